// The credit monitor: low balances warn once per rung as they fall, and a
// stale monitor fetches the balance once.
#include "AppModel/Sidebar/CreditMonitor.h"

#include "support/Printers.h"
#include "support/RunTask.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pellox;

namespace {

QCoro::Task<std::optional<double>> countedBalance(std::shared_ptr<int> calls, double balance)
{
    ++*calls;
    co_return balance;
}

TEST(CreditMonitor, WarnsOncePerRungAsTheBalanceFalls)
{
    struct Step {
        std::optional<double> balance;
        std::optional<double> low;
        bool alerted;
    };
    const QList<Step> steps = {
        {12.0, std::nullopt, false}, {8.0, 8.0, true},   {7.0, 7.0, false},         {std::nullopt, 7.0, false},
        {0.5, 0.5, true},           {0.75, 0.75, false}, {20.0, std::nullopt, false}, {9.0, 9.0, true},
    };
    CreditMonitor monitor([] { return countedBalance(std::make_shared<int>(), 0); });
    QSignalSpy alerts(&monitor, &CreditMonitor::lowCreditAlert);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.balance.value_or(-1));
        alerts.clear();
        monitor.check(UsageStats{.accountBalance = step.balance});
        EXPECT_EQ(monitor.lowCreditBalance(), step.low);
        EXPECT_EQ(alerts.size(), step.alerted ? 1 : 0);
    }
}

TEST(CreditMonitor, AStaleMonitorFetchesTheBalanceOnce)
{
    auto calls = std::make_shared<int>(0);
    CreditMonitor monitor([calls] { return countedBalance(calls, 3.0); });
    monitor.evaluateIfStale();
    ASSERT_TRUE(pellox::test::eventually([&] { return monitor.lowCreditBalance().has_value(); }));
    EXPECT_EQ(monitor.lowCreditBalance(), 3.0);
    EXPECT_TRUE(monitor.lastCheck().has_value());
    monitor.evaluateIfStale();
    EXPECT_EQ(*calls, 1);
}

} // namespace
