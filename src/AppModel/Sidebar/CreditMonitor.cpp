#include "AppModel/Sidebar/CreditMonitor.h"

#include "AppModel/Session/AgentViewModel.h"
#include "ModelKit/CreditThresholds.h"
#include "ModelKit/OpenRouterProvider.h"

#include <QPointer>

namespace pellox {

namespace {

QCoro::Task<std::optional<double>> openRouterBalance()
{
    const QString key = co_await AgentViewModel::apiKey(Backend::openRouter);
    if (key.isEmpty())
        co_return std::nullopt;
    std::optional<double> balance;
    try {
        const OpenRouterProvider provider(key, QString(), Capabilities{});
        const OpenRouterProvider::Credits credits = co_await provider.fetchCredits();
        balance = credits.balance();
    } catch (...) {
        // A failed look leaves the state as it was; the next stale check tries again.
    }
    co_return balance;
}

QCoro::Task<> fetchAndApply(QPointer<CreditMonitor> monitor, CreditMonitor::BalanceFetch fetch)
{
    const std::optional<double> balance = co_await fetch();
    if (monitor && balance)
        monitor->check(UsageStats{.accountBalance = balance});
}

} // namespace

CreditMonitor &CreditMonitor::shared()
{
    static CreditMonitor *monitor = new CreditMonitor();
    return *monitor;
}

CreditMonitor::CreditMonitor(BalanceFetch fetch, QObject *parent)
    : QObject(parent), m_fetch(fetch ? std::move(fetch) : BalanceFetch(openRouterBalance))
{
}

void CreditMonitor::check(const UsageStats &stats)
{
    if (stats.accountBalance)
        apply(*stats.accountBalance);
}

void CreditMonitor::apply(double balance)
{
    if (!CreditThresholds::isLow(balance)) {
        m_lastAlertedBucket.reset();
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
        m_lastAlertedBucket = bucket;
        Q_EMIT lowCreditAlert(balance);
    }
}

void CreditMonitor::evaluateIfStale()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_lastCheck && m_lastCheck->secsTo(now) < staleAfterSeconds)
        return;
    m_lastCheck = now;
    fetchAndApply(QPointer<CreditMonitor>(this), m_fetch);
}

} // namespace pellox
