#pragma once

#include "AppModel/Session/UsageStats.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <functional>
#include <optional>

namespace pellox {

// Watches the prepaid OpenRouter balance and warns once per rung as it falls.
// Fed by the usage figures a session fetches (check) and by its own fetch of
// the account's credits when its last look is stale (evaluateIfStale). Lives
// on the GUI thread.
class CreditMonitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<double> lowCreditBalance READ lowCreditBalance NOTIFY lowCreditBalanceChanged)

public:
    // The account's balance in US dollars; none without an OpenRouter key.
    // Failures are the fetch's own to swallow.
    using BalanceFetch = std::function<QCoro::Task<std::optional<double>>()>;

    static constexpr qint64 staleAfterSeconds = 600;

    // The application's monitor, made on first use on the GUI thread.
    static CreditMonitor &shared();

    // Without `fetch`, the balance comes from OpenRouter with the stored key.
    explicit CreditMonitor(BalanceFetch fetch = {}, QObject *parent = nullptr);

    // Takes the balance of `stats` into account; nothing without one.
    void check(const UsageStats &stats);
    // Returns at once; fetches the balance in the background when the last
    // look is missing or at least ten minutes old.
    void evaluateIfStale();

    // The balance while it is low.
    const std::optional<double> &lowCreditBalance() const { return m_lowCreditBalance; }
    const std::optional<int> &lastAlertedBucket() const { return m_lastAlertedBucket; }
    const std::optional<QDateTime> &lastCheck() const { return m_lastCheck; }

Q_SIGNALS:
    void lowCreditBalanceChanged();
    // The balance has reached a lower rung than the last warning.
    void lowCreditAlert(double balance);

private:
    void apply(double balance);

    BalanceFetch m_fetch;
    std::optional<double> m_lowCreditBalance{};
    std::optional<int> m_lastAlertedBucket{};
    std::optional<QDateTime> m_lastCheck{};
};

} // namespace pellox
