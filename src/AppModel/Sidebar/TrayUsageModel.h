#pragma once

#include "AppModel/Session/UsageStats.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

namespace pellox {

class CreditMonitor;

// The OpenRouter spend figures at the foot of the tray panel: the account's
// balance and the router key's spend, fetched when the user asks and, once a
// first fetch has succeeded, again whenever the panel opens and they are 300
// seconds old. Every success also reaches the credit monitor. Nothing is
// stored. Lives on the GUI thread; the keyring is read off it.
class TrayUsageModel : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 staleAfterSeconds = 300;

    struct Options {
        // The wall clock of fetchedAt; the system's when unset.
        std::function<QDateTime()> now{};
        // Where the router answers; its public host when empty.
        QUrl routerHost{};
        // Where each success goes; the shared monitor when none.
        CreditMonitor *monitor = nullptr;
    };

    // The application's model, made on first use on the GUI thread.
    static TrayUsageModel &shared();

    explicit TrayUsageModel(QObject *parent = nullptr);
    explicit TrayUsageModel(Options options, QObject *parent = nullptr);

    void setRouterHost(const QUrl &host) { m_options.routerHost = host; }

    // The figures of the last success; absent before one, and after a
    // refresh without a key.
    const std::optional<UsageStats> &stats() const { return m_stats; }
    const std::optional<QDateTime> &fetchedAt() const { return m_fetchedAt; }
    bool isFetching() const { return m_isFetching; }
    // The failure of the last fetch; absent after a success.
    const std::optional<QString> &lastError() const { return m_lastError; }
    // Whether an OpenRouter key is configured (a keyring item, else a
    // non-empty OPENROUTER_API_KEY at start), as last worked out.
    bool hasKey() const { return m_hasKey; }

    // Works hasKey out again, the keyring off the GUI thread.
    QCoro::Task<> updateHasKey();
    // The panel appeared: hasKey again, and a refresh when the figures are stale.
    void panelAppeared();
    // A fetch now unless one runs; without a key the figures go.
    void refresh();
    // Refreshes when the last success is 300 seconds old or older; never the first fetch.
    void refreshIfStale();

Q_SIGNALS:
    // Any of the fields above changed.
    void changed();

private:
    friend QCoro::Task<> fetchTrayUsage(QPointer<TrayUsageModel> self, QUrl host);
    void setFetching(bool fetching);
    void fetchFailed(const QString &error);
    void fetchSucceeded(const UsageStats &stats);
    void fetchEnded();
    QDateTime now() const;

    Options m_options;
    std::optional<UsageStats> m_stats;
    std::optional<QDateTime> m_fetchedAt;
    bool m_isFetching = false;
    std::optional<QString> m_lastError;
    bool m_hasKey = false;
};

} // namespace pellox
