// The tray's usage figures against the router on loopback, with the key in
// the real keyring or the start environment, and the tray's request slot.
#include "AppModel/Sidebar/TrayUsageModel.h"

#include "AppModel/Sidebar/CreditMonitor.h"
#include "AppModel/Sidebar/TrayBridge.h"
#include "ModelKit/EnvironmentKeys.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened fails the test through EXPECT, but the function still returns, with
// an empty body, so the failures that follow in the caller stem from that first one.
QByteArray recorded(const QString &name)
{
    QFile file(testData(u"ModelKit/model-streams/http/openrouter/"_s + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

const QString account = QString::fromLatin1(Keychain::openRouterAccount);

// Member order matters here. The lock is the first member, so it is held before the constructor
// body touches the keyring and is let go only after the destructor body has removed the item. The
// model comes last because it takes the server's address and a pointer to the monitor, and so it
// is also destroyed before them.
class TrayUsageModelTest : public ::testing::Test {
protected:
    TrayUsageModelTest()
    {
        // Runs after the members are built, so the variable is already unset by noVariable when
        // the environment is read.
        EnvironmentKeys::takeFromEnvironment();
        // An item left behind by an interrupted run would otherwise give the model a key before a
        // test stores one.
        Keychain::remove(account);
        server.route(OpenRouterProvider::keyPath, ScriptedResponse::json(200, recorded(u"key_200.body"_s)));
        server.route(OpenRouterProvider::creditsPath, ScriptedResponse::json(200, recorded(u"credits_200.body"_s)));
    }
    ~TrayUsageModelTest() override { Keychain::remove(account); }

    // The model is told to look again after the item is written, since the tests expect hasKey to
    // be settled before they refresh. A failed ASSERT leaves only this helper, not the test that
    // called it.
    void storeKey(const QString &key = u"sk-or-tray"_s)
    {
        ASSERT_TRUE(Keychain::set(key, account));
        runTask(usage.updateHasKey());
    }
    // Starts a refresh and waits for its end.
    void refreshAndWait()
    {
        usage.refresh();
        ASSERT_TRUE(eventually([&] { return !usage.isFetching(); }));
    }
    // Counts over the whole test, because the server's list of requests is not cleared between
    // refreshes.
    int requestsTo(const char *path) const
    {
        return int(std::ranges::count_if(server.requests(),
                                         [&](const RecordedRequest &request) { return request.path == path; }));
    }

    const KeyringLock keyringLock;
    const ScopedEnv noVariable{"OPENROUTER_API_KEY", std::nullopt};
    LoopbackHttpServer server;
    QDateTime now = QDateTime(QDate(2026, 12, 19), QTime(9, 0), Qt::UTC);
    CreditMonitor monitor;
    // The clock function captures the fixture and reads the member at each call, so a test moves
    // time just by assigning to now.
    TrayUsageModel usage{TrayUsageModel::Options{.now = [this] { return now; }, .routerHost = server.url(), .monitor = &monitor}};
};

TEST_F(TrayUsageModelTest, TheFirstOpeningFetchesNothingARefreshDoesThenEvery300Seconds)
{
    storeKey();
    usage.panelAppeared();
    EXPECT_FALSE(usage.isFetching());
    EXPECT_TRUE(server.requests().isEmpty());

    refreshAndWait();
    ASSERT_TRUE(usage.stats().has_value());
    // Key status first, then the credits; the recorded figures.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].path, OpenRouterProvider::keyPath);
    EXPECT_EQ(server.requests()[1].headers.value("authorization"), "Bearer sk-or-tray");
    EXPECT_EQ(usage.stats()->label, u"sk-or-v1-au7...890"_s);
    EXPECT_EQ(usage.stats()->usage, 25.5);
    EXPECT_EQ(usage.stats()->limit, 100.0);
    EXPECT_EQ(usage.stats()->accountBalance, 74.75);
    EXPECT_TRUE(usage.stats()->manageURL.endsWith(u"/settings/keys"_s));
    EXPECT_EQ(usage.fetchedAt(), now);
    EXPECT_FALSE(usage.lastError().has_value());

    // Request counts are cumulative, two for each fetch. At 299 seconds the figures are still
    // fresh. At 300 they are fetched again, which starts a new period: 599 is only 299 seconds
    // after that fetch, and 605 is 305 after it, so the count goes 2, 4, 4, 6.
    const struct {
        int afterSeconds;
        int requests;
    } openings[] = {{299, 2}, {300, 4}, {300 + 299, 4}, {600 + 5, 6}};
    // Kept apart because now is overwritten in the loop while the offsets all count from the first
    // fetch.
    const QDateTime start = now;
    for (const auto &opening : openings) {
        SCOPED_TRACE(opening.afterSeconds);
        now = start.addSecs(opening.afterSeconds);
        usage.panelAppeared();
        ASSERT_TRUE(eventually([&] { return !usage.isFetching(); }));
        EXPECT_EQ(server.requests().size(), opening.requests);
    }
}

TEST_F(TrayUsageModelTest, AFailedKeyStatusKeepsTheEarlierFiguresAndFailedCreditsGiveNoBalance)
{
    storeKey();
    refreshAndWait();
    const UsageStats earlier = *usage.stats();
    const QDateTime fetched = *usage.fetchedAt();

    server.route(OpenRouterProvider::keyPath, ScriptedResponse::json(500, R"({"error":{"message":"down"}})"));
    // Without moving the clock, a failed fetch that stamped its own time would look the same as
    // one that left the earlier time alone.
    now = now.addSecs(400);
    refreshAndWait();
    EXPECT_EQ(usage.stats(), earlier);
    EXPECT_EQ(usage.fetchedAt(), fetched);
    ASSERT_TRUE(usage.lastError().has_value());
    EXPECT_FALSE(usage.lastError()->isEmpty());
    // Still the one request of the first refresh: a failed key status ends the fetch before the
    // credits are asked for.
    EXPECT_EQ(requestsTo(OpenRouterProvider::creditsPath), 1);

    // Credits that cannot be read: a success without a balance.
    server.route(OpenRouterProvider::keyPath, ScriptedResponse::json(200, R"({"data":{"usage":2,"limit":5}})"));
    server.route(OpenRouterProvider::creditsPath,
                 ScriptedResponse::json(403, recorded(u"credits_403_not_management_key.body"_s)));
    refreshAndWait();
    ASSERT_TRUE(usage.stats().has_value());
    EXPECT_EQ(usage.stats()->accountBalance, std::nullopt);
    EXPECT_EQ(usage.stats()->label, u"OpenRouter key"_s);
    // The clock still stands at 400 seconds past the start, so this success has replaced the time
    // kept through the failure.
    EXPECT_EQ(usage.fetchedAt(), now);
    EXPECT_FALSE(usage.lastError().has_value());
}

TEST_F(TrayUsageModelTest, EachSuccessReachesTheCreditMonitor)
{
    storeKey();
    // The balance is credits less usage: 25.0 - 21.0 = 4.0, low enough for the monitor to report
    // it.
    server.route(OpenRouterProvider::creditsPath,
                 ScriptedResponse::json(200, R"({"data":{"total_credits":25.0,"total_usage":21.0}})"));
    refreshAndWait();
    EXPECT_EQ(usage.stats()->accountBalance, 4.0);
    EXPECT_EQ(monitor.lowCreditBalance(), 4.0);

    // The recorded credits give 74.75 again, and a balance that high must withdraw the earlier
    // warning.
    server.route(OpenRouterProvider::creditsPath, ScriptedResponse::json(200, recorded(u"credits_200.body"_s)));
    refreshAndWait();
    EXPECT_EQ(monitor.lowCreditBalance(), std::nullopt);
}

TEST_F(TrayUsageModelTest, WithoutAKeyARefreshClearsTheFiguresAndAsksNobody)
{
    // A variable set to nothing counts as none.
    for (const std::optional<QByteArray> &variable : {std::optional<QByteArray>(), std::optional(QByteArray())}) {
        SCOPED_TRACE(variable ? "an empty variable" : "no variable");
        {
            // The variable exists only within this block, and the environment is read before the
            // block ends. With no value the optional stays empty and the fixture's unset variable
            // applies.
            std::optional<ScopedEnv> set;
            if (variable)
                set.emplace("OPENROUTER_API_KEY", *variable);
            EnvironmentKeys::takeFromEnvironment();
        }
        runTask(usage.updateHasKey());
        EXPECT_FALSE(usage.hasKey());
        refreshAndWait();
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_FALSE(usage.stats().has_value());
        EXPECT_FALSE(usage.lastError().has_value());
    }
}

// A key the application was started with stays in memory for the rest of the
// process: this case runs in a child of this test binary started with one.
constexpr auto startKeyChild = "PELLOX_TEST_TRAY_START_KEY";

TEST_F(TrayUsageModelTest, AKeyFromTheStartEnvironmentIsUsed)
{
    // The keyring lock is held, and no item stored, while the child runs.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The address does double duty: it tells the child which server to ask, and its presence tells
    // the child's test not to skip itself.
    env.insert(QString::fromLatin1(startKeyChild), server.url().toString());
    env.insert(u"OPENROUTER_API_KEY"_s, u"sk-or-env"_s);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The filter names the suite without the fixture. A child that built the fixture would ask for
    // the keyring lock this process is holding.
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=TrayUsageModelStartKey.*"_s});
    // The server answers from this process's event loop meanwhile.
    ASSERT_TRUE(eventually([&] { return child.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    EXPECT_EQ(child.exitCode(), 0);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer sk-or-env");
}

TEST(TrayUsageModelStartKey, IsUsed)
{
    // In an ordinary run of the whole binary there is no parent server to talk to, so the case
    // steps aside.
    if (!qEnvironmentVariableIsSet(startKeyChild))
        GTEST_SKIP() << "run by AKeyFromTheStartEnvironmentIsUsed";
    const QUrl host(qEnvironmentVariable(startKeyChild));
    // Has to come before updateHasKey, which can find the key only once it has been taken from the
    // environment.
    EnvironmentKeys::takeFromEnvironment();
    CreditMonitor monitor;
    TrayUsageModel usage{TrayUsageModel::Options{.now = {}, .routerHost = host, .monitor = &monitor}};
    runTask(usage.updateHasKey());
    ASSERT_TRUE(usage.hasKey());
    usage.refresh();
    ASSERT_TRUE(eventually([&] { return !usage.isFetching(); }));
    EXPECT_TRUE(usage.stats().has_value());
}

TEST_F(TrayUsageModelTest, AStoredEmptyKeyEndsTheFetchWithNoChange)
{
    storeKey();
    refreshAndWait();
    const UsageStats earlier = *usage.stats();
    // An item that holds the empty text, as another program may leave one.
    QProcess tool;
    tool.start(u"secret-tool"_s, {u"store"_s, u"--label=empty key"_s, u"service"_s,
                                  QString::fromLatin1(Keychain::service), u"account"_s, account});
    ASSERT_TRUE(tool.waitForStarted());
    // secret-tool reads the secret from its standard input, so closing the channel without writing
    // stores an empty one and lets the tool finish.
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished());
    runTask(usage.updateHasKey());
    // The presence of an item counts as having a key, whatever its text. The empty text shows only
    // when the fetch reads it.
    ASSERT_TRUE(usage.hasKey());
    const qsizetype before = server.requests().size();
    refreshAndWait();
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_EQ(usage.stats(), earlier);
}

// The spy's count goes up when the pending value changes, not at each post: 1 after two equal
// posts, 2 when it is cleared, 3 when it is posted again. The first board makes 4, the equal one
// adds nothing, and a different board makes 5.
TEST(TrayBridge, PostsBeforeConsumptionNotifyOnceAndAgainAfter)
{
    TrayBridge bridge;
    QSignalSpy changes(&bridge, &TrayBridge::pendingChanged);
    bridge.setPending(TrayBridge::ShowSessions{});
    bridge.setPending(TrayBridge::ShowSessions{});
    EXPECT_EQ(changes.size(), 1);
    bridge.setPending(std::nullopt);
    bridge.setPending(TrayBridge::ShowSessions{});
    EXPECT_EQ(changes.size(), 3);
    // Two board requests are equal when their boards are.
    const QUuid board = QUuid::createUuid();
    bridge.setPending(TrayBridge::ShowBoard{board});
    bridge.setPending(TrayBridge::ShowBoard{board});
    bridge.setPending(TrayBridge::ShowBoard{QUuid::createUuid()});
    EXPECT_EQ(changes.size(), 5);
}

} // namespace
