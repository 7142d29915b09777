#pragma once

#include "AppModel/Session/UsageStats.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

namespace pellox {

class BoardNotifier;
class WorkspaceViewModel;

// Watches the prepaid OpenRouter balance and warns once per rung as it falls:
// a desktop notification and the main window's notice. Fed by the usage
// figures others fetch anyway (check) and by its own look at the account's
// credits when a turn starts and its last look is stale (evaluateIfStale).
// Nothing of it is stored. Lives on the GUI thread.
class CreditMonitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<double> lowCreditBalance READ lowCreditBalance NOTIFY lowCreditBalanceChanged)

public:
    static constexpr qint64 staleAfterSeconds = 600;

    struct Options {
        // The wall clock of the 600-second window; the system's when unset.
        std::function<QDateTime()> now{};
        // Where the router answers (ProviderFactory::Environment's host of
        // OpenRouter); its public host when empty.
        QUrl routerHost{};
    };

    // The application's monitor, made on first use on the GUI thread.
    static CreditMonitor &shared();

    explicit CreditMonitor(QObject *parent = nullptr);
    explicit CreditMonitor(Options options, QObject *parent = nullptr);

    // Where an alert goes besides lowCreditAlert: the notification poster
    // and the workspace's notice. The application joins the shared ones at
    // start; either may be none.
    void setAlertTargets(BoardNotifier *notifier, WorkspaceViewModel *workspace);
    void setRouterHost(const QUrl &host) { m_options.routerHost = host; }

    // Takes the balance of `stats` into account; nothing without one.
    void check(const UsageStats &stats);
    // Returns at once. When the last look is missing or at least 600 seconds
    // old it stamps the time (also without a key, so a key added now waits
    // for the next window) and, with an OpenRouter key, fetches the
    // account's credits in the background; a failed fetch changes nothing.
    void evaluateIfStale();

    // The balance while it is low.
    const std::optional<double> &lowCreditBalance() const { return m_lowCreditBalance; }
    const std::optional<int> &lastAlertedBucket() const { return m_lastAlertedBucket; }
    const std::optional<QDateTime> &lastProactiveCheck() const { return m_lastProactiveCheck; }

    // The alert's text for `balance`: two decimals, the top-up page named as
    // plain text.
    static QString alertText(double balance);
    static constexpr auto alertTitle = "Low OpenRouter credits";

Q_SIGNALS:
    void lowCreditBalanceChanged();
    // The balance has reached a lower rung than the last warning.
    void lowCreditAlert(double balance);

private:
    void alert(double balance);
    QDateTime now() const;

    Options m_options;
    QPointer<BoardNotifier> m_notifier;
    QPointer<WorkspaceViewModel> m_workspace;
    std::optional<double> m_lowCreditBalance{};
    std::optional<int> m_lastAlertedBucket{};
    std::optional<QDateTime> m_lastProactiveCheck{};
};

} // namespace pellox
