// The credit monitor: low balances warn once per rung as they fall, through a
// desktop notification and the workspace's notice, and a stale monitor looks
// at the router's credits once per 600 seconds, with the key of the keyring.
#include "AppModel/Sidebar/CreditMonitor.h"

#include "ModelKit/EnvironmentKeys.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/app/NotifyingWorkspaceFixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// One step of a sequence: the balance handed to check(), then the banner and the alert expected
// from it.
struct Reading {
    std::optional<double> balance;
    std::optional<double> banner; // lowCreditBalance afterwards
    bool alerts;
};

// Replays the readings on one monitor, so each result depends on those before it. The spy is
// emptied at every step, which makes the count that of a single check.
void expectReadings(CreditMonitor &monitor, const QList<Reading> &readings)
{
    QSignalSpy alerts(&monitor, &CreditMonitor::lowCreditAlert);
    for (const Reading &reading : readings) {
        SCOPED_TRACE(reading.balance ? QString::number(*reading.balance).toStdString() : std::string("none"));
        alerts.clear();
        monitor.check(UsageStats{.accountBalance = reading.balance});
        EXPECT_EQ(monitor.lowCreditBalance(), reading.banner);
        EXPECT_EQ(alerts.size(), reading.alerts ? 1 : 0);
    }
}

TEST(CreditMonitor, WarnsOncePerRungAsTheBalanceFalls)
{
    // The rungs open at 10, 5, 1 and 0.25, limits included. In the first case 8 alerts, 7 is still
    // on that rung, 4, 0.9 and 0.2 each reach a new one, and 0 stays on the last. A fall past
    // several rungs alerts once, as 5 does when it comes first. Going back up to 3 re-arms
    // nothing; 11 clears the banner, and 9 then alerts again.
    const struct {
        const char *name;
        QList<Reading> readings;
    } cases[] = {
        {"falling",
         {{12, std::nullopt, false}, {8, 8, true}, {7, 7, false}, {4, 4, true}, {0.9, 0.9, true}, {0.2, 0.2, true},
          {0, 0, false}}},
        {"exactly 10 is low", {{10, 10, true}, {10, 10, false}}},
        {"exactly 5, 1 and 0.25 open the next rungs", {{5, 5, true}, {1, 1, true}, {0.25, 0.25, true}}},
        {"5.01 and 1.01 stay on the rung above", {{5.01, 5.01, true}, {1.01, 1.01, true}, {0.26, 0.26, true}}},
        {"a negative balance is on the last rung", {{-2.5, -2.5, true}, {0.1, 0.1, false}, {-4, -4, false}}},
        {"figures without a balance change nothing", {{3, 3, true}, {std::nullopt, 3, false}}},
        {"a partial top-up re-arms nothing",
         {{0.9, 0.9, true}, {3, 3, false}, {0.9, 0.9, false}, {11, std::nullopt, false}, {9, 9, true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new monitor for each case, since the rungs already warned about would carry over.
        CreditMonitor monitor;
        expectReadings(monitor, c.readings);
    }
}

TEST(CreditMonitor, TheAlertTextNamesTheBalanceWithTwoDecimals)
{
    EXPECT_EQ(CreditMonitor::alertText(4.5), u"Your account balance is down to $4.50 — API requests may soon fail "
                                             u"with a 402 error. Top up at openrouter.ai/settings/credits."_s);
    EXPECT_TRUE(CreditMonitor::alertText(0).contains(u"$0.00 —"_s));
}

class CreditMonitorAlerts : public NotifyingWorkspaceFixture {
protected:
    // Counts by title and body together, so a notification about anything else does not match.
    int notificationsWith(const QString &body) const
    {
        return int(std::ranges::count_if(server.notifyCalls(), [&](const FakeNotificationServer::NotifyCall &call) {
            return call.summary == u"Low OpenRouter credits"_s && call.body == body;
        }));
    }
};

TEST_F(CreditMonitorAlerts, AnAlertNotifiesAndShowsTheNoticeUnlessNotificationsAreOff)
{
    WorkspaceViewModel &made = make();
    CreditMonitor monitor;
    monitor.setAlertTargets(&notifier, &made);

    monitor.check(UsageStats{.accountBalance = 4.5});
    const QString text = CreditMonitor::alertText(4.5);
    // The notice is there as soon as check() returns, while the notification reaches the server
    // later and has to be waited for.
    EXPECT_EQ(made.notice(), text);
    ASSERT_TRUE(eventually([&] { return notificationsWith(text) == 1; }));

    // A balance on the same rung neither notifies nor changes the notice.
    made.dismissNotice();
    // 3 lies between 1 and 5, as 4.5 does. The notice was dismissed first, so showing it again
    // would be noticed.
    monitor.check(UsageStats{.accountBalance = 3});
    EXPECT_FALSE(made.notice().has_value());

    // With board notifications off the notice still shows and the banner is set.
    SessionDefaults::setBoardNotificationsEnabled(false);
    // 0.5 reaches the rung that opens at 1, so this is a real alert with only its desktop
    // notification held back.
    monitor.check(UsageStats{.accountBalance = 0.5});
    EXPECT_EQ(made.notice(), CreditMonitor::alertText(0.5));
    EXPECT_EQ(monitor.lowCreditBalance(), 0.5);

    // Turned on again, the next rung notifies; the server saw nothing between.
    SessionDefaults::setBoardNotificationsEnabled(true);
    // 0.1 is below 0.25 and so on a new rung; 0.5 has already used up the one above, even though
    // it sent no notification.
    monitor.check(UsageStats{.accountBalance = 0.1});
    ASSERT_TRUE(eventually([&] { return notificationsWith(CreditMonitor::alertText(0.1)) == 1; }));
    EXPECT_EQ(notificationsWith(CreditMonitor::alertText(0.5)), 0);
    EXPECT_EQ(notificationsWith(CreditMonitor::alertText(3)), 0);
    // The two are those for 4.5 and 0.1.
    EXPECT_EQ(server.notifyCalls().size(), 2);
}

// The proactive look, against the router on loopback, with the key in the
// real keyring or none at all.
class CreditMonitorLook : public ::testing::Test {
protected:
    // The route answers with 5.0 credits and 4.5 used, which is the balance of 0.5 the tests wait
    // for. A key left in the keyring by an earlier run is removed, or the test without a key would
    // find it.
    CreditMonitorLook()
    {
        server.route(OpenRouterProvider::creditsPath,
                     ScriptedResponse::json(200, R"({"data":{"total_credits":5.0,"total_usage":4.5}})"));
        // No key from the environment: only the keyring's counts.
        EnvironmentKeys::takeFromEnvironment();
        Keychain::remove(QString::fromLatin1(Keychain::openRouterAccount));
    }
    ~CreditMonitorLook() override { Keychain::remove(QString::fromLatin1(Keychain::openRouterAccount)); }

    // Counts only requests for the credits path, so any other request to the server leaves the
    // figure alone.
    int creditRequests() const
    {
        return int(std::ranges::count_if(server.requests(), [](const RecordedRequest &request) {
            return request.path == OpenRouterProvider::creditsPath;
        }));
    }
    // Lets a look that was started read the keyring and end.
    void settle() { spinFor(std::chrono::milliseconds(300)); }

    // Declared first, so it is taken before the constructor touches the keyring and released last,
    // after the destructor has removed the key.
    const KeyringLock keyringLock;
    const ScopedEnv noVariable{"OPENROUTER_API_KEY", std::nullopt};
    LoopbackHttpServer server;
    // The monitor's clock. Tests move it by assignment, so 600 seconds pass without waiting.
    QDateTime now = QDateTime(QDate(2026, 12, 19), QTime(9, 0), Qt::UTC);
    // Has to come after server and now: members are initialised in order, and this one asks the
    // server for its URL and reads now through the captured pointer.
    CreditMonitor monitor{CreditMonitor::Options{.now = [this] { return now; }, .routerHost = server.url()}};
};

TEST_F(CreditMonitorLook, WithAKeyOneLookPer600Seconds)
{
    ASSERT_TRUE(Keychain::set(u"sk-or-ring"_s, QString::fromLatin1(Keychain::openRouterAccount)));
    const QDateTime start = now;
    monitor.evaluateIfStale();
    // The look runs in the background, so its result is waited for: 5.0 - 4.5 = 0.5.
    ASSERT_TRUE(eventually([&] { return monitor.lowCreditBalance() == 0.5; }));
    EXPECT_EQ(creditRequests(), 1);
    EXPECT_EQ(server.requests().first().headers.value("authorization"), "Bearer sk-or-ring");
    EXPECT_EQ(monitor.lastProactiveCheck(), start);

    // Inside the window nothing starts at all.
    now = start.addSecs(599);
    monitor.evaluateIfStale();
    EXPECT_EQ(creditRequests(), 1);
    // The time is stamped as soon as a look starts, so an unchanged stamp shows that none did,
    // without waiting for a request that should not come.
    EXPECT_EQ(monitor.lastProactiveCheck(), start);

    // The limit itself counts as stale: 599 seconds is too early, 600 is enough.
    now = start.addSecs(600);
    monitor.evaluateIfStale();
    ASSERT_TRUE(eventually([&] { return creditRequests() == 2; }));
    EXPECT_EQ(monitor.lastProactiveCheck(), now);
}

TEST_F(CreditMonitorLook, WithoutAKeyTheTimeIsStampedAndAKeyAddedThenWaits)
{
    const QDateTime start = now;
    monitor.evaluateIfStale();
    // Stamped at once, before it is known whether the keyring holds a key.
    EXPECT_EQ(monitor.lastProactiveCheck(), start);
    // The first look must finish with the keyring still empty. If the key were stored sooner, that
    // look could pick it up and send a request.
    settle();
    ASSERT_TRUE(Keychain::set(u"sk-or-late"_s, QString::fromLatin1(Keychain::openRouterAccount)));

    now = start.addSecs(599);
    monitor.evaluateIfStale();
    // The key is there now, but the look without one has used up the window, which lasts until
    // second 600.
    EXPECT_EQ(creditRequests(), 0);

    now = start.addSecs(600);
    monitor.evaluateIfStale();
    ASSERT_TRUE(eventually([&] { return creditRequests() == 1; }));
    EXPECT_TRUE(eventually([&] { return monitor.lowCreditBalance() == 0.5; }));
}

TEST_F(CreditMonitorLook, AFailedLookChangesNothing)
{
    ASSERT_TRUE(Keychain::set(u"sk-or-ring"_s, QString::fromLatin1(Keychain::openRouterAccount)));
    // Gives the monitor a banner to lose; without it, a failed look that cleared the balance would
    // go unseen.
    monitor.check(UsageStats{.accountBalance = 2});
    // Takes the place of the good answer set in the constructor.
    server.route(OpenRouterProvider::creditsPath, ScriptedResponse::json(500, R"({"error":"down"})"));
    // Created after the check above, so it counts only changes made by the look.
    QSignalSpy changes(&monitor, &CreditMonitor::lowCreditBalanceChanged);
    monitor.evaluateIfStale();
    ASSERT_TRUE(eventually([&] { return creditRequests() == 1; }));
    // The server records the request before the monitor has dealt with the answer, so the failure
    // needs time to arrive.
    settle();
    EXPECT_EQ(monitor.lowCreditBalance(), 2);
    EXPECT_EQ(changes.size(), 0);
}

} // namespace
