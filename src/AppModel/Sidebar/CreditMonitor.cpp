/*
 * Turns account balances into low-credit warnings. A stale look starts a background chain that
 * reads the key, fetches the credits and hands them to check, the same entry that outside usage
 * figures take. check keeps the low balance and the last warned bucket, and a warning goes to the
 * targets set beforehand and to the signal.
 */
#include "AppModel/Sidebar/CreditMonitor.h"

#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "ModelKit/CreditThresholds.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/OpenRouterProvider.h"

#include <QCoroTask>

namespace pellox {

namespace {

// A function of its own, not a capturing lambda: its inputs outlive the
// suspensions (the monitor only weakly).
QCoro::Task<> fetchBalance(QPointer<CreditMonitor> monitor, QString key, QUrl host)
{
    const OpenRouterProvider provider = UsageStats::routerClient(key, host);
    std::optional<OpenRouterProvider::Credits> credits;
    try {
        credits = co_await provider.fetchCredits();
    } catch (...) {
        // Dropped: the next turn after the window tries again.
    }
    // The monitor may have been destroyed during the request; the weak pointer is then null and
    // the result is dropped.
    if (!monitor || !credits)
        co_return;
    UsageStats stats;
    stats.accountBalance = credits->balance();
    stats.manageURL = UsageStats::keyManagementPage();
    monitor->check(stats);
}

QCoro::Task<> evaluate(QPointer<CreditMonitor> monitor, QUrl host)
{
    // The keyring is read off the GUI thread.
    const QString key = co_await AgentViewModel::apiKey(Backend::openRouter);
    if (key.isEmpty() || !monitor)
        co_return;
    co_await fetchBalance(monitor, key, host);
}

} // namespace

CreditMonitor &CreditMonitor::shared()
{
    static CreditMonitor *monitor = new CreditMonitor();
    return *monitor;
}

CreditMonitor::CreditMonitor(QObject *parent) : CreditMonitor(Options{}, parent) {}

CreditMonitor::CreditMonitor(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    if (m_options.routerHost.isEmpty())
        m_options.routerHost = QUrl(QString::fromLatin1(OpenRouterProvider::defaultHost));
}

void CreditMonitor::setAlertTargets(BoardNotifier *notifier, WorkspaceViewModel *workspace)
{
    m_notifier = notifier;
    m_workspace = workspace;
}

QDateTime CreditMonitor::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

void CreditMonitor::check(const UsageStats &stats)
{
    if (!stats.accountBalance)
        return;
    const double balance = *stats.accountBalance;
    if (!CreditThresholds::isLow(balance)) {
        // A balance that is no longer low forgets the last warned bucket, so the next fall warns
        // afresh.
        m_lastAlertedBucket.reset();
        // exchange clears the value and tells whether there was one, so a balance that stays out
        // of the low range emits nothing.
        if (std::exchange(m_lowCreditBalance, std::nullopt))
            Q_EMIT lowCreditBalanceChanged();
        return;
    }
    if (m_lowCreditBalance != balance) {
        m_lowCreditBalance = balance;
        Q_EMIT lowCreditBalanceChanged();
    }
    const int bucket = CreditThresholds::bucket(balance);
    if (CreditThresholds::shouldAlert(bucket, m_lastAlertedBucket)) {
        // Recorded before alert runs, so a slot that calls check again with the same balance finds
        // this bucket already warned about.
        m_lastAlertedBucket = bucket;
        alert(balance);
    }
}

void CreditMonitor::evaluateIfStale()
{
    const QDateTime now = this->now();
    if (m_lastProactiveCheck && m_lastProactiveCheck->secsTo(now) < staleAfterSeconds)
        return;
    // Stamped before the request starts, so turns within the window return above even while it is
    // under way: 599 seconds later they are skipped, at 600 a new look begins.
    m_lastProactiveCheck = now;
    evaluate(QPointer<CreditMonitor>(this), m_options.routerHost);
}

QString CreditMonitor::alertText(double balance)
{
    const QString host = CreditThresholds::topUpURL().host();
    return QStringLiteral("Your account balance is down to $%1 — API requests may soon fail with a 402 error. "
                          "Top up at %2/settings/credits.")
        .arg(balance, 0, 'f', 2)
        .arg(host);
}

void CreditMonitor::alert(double balance)
{
    const QString text = alertText(balance);
    // Each QPointer turns null when its target is destroyed, so the two are tested separately and
    // the signal goes out regardless.
    if (m_notifier)
        m_notifier->post(QString::fromLatin1(alertTitle), text);
    if (m_workspace)
        m_workspace->notify(text);
    Q_EMIT lowCreditAlert(balance);
}

} // namespace pellox
