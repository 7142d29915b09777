// The update checker: off without a feed, and against a feed served on
// loopback, what each feed document makes of the running version.
#include "AppModel/Settings/AppUpdater.h"
#include "AppModel/Settings/UpdaterCommands.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "support/Deadlines.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempWorkspace.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::LoopbackHttpServer;
using pellox::test::ScriptedResponse;

namespace {

// Taken from the updater's own constant, so the store lookups below follow the key if it is ever
// renamed.
const QString checksKey = QString::fromLatin1(AppUpdater::automaticChecksKey);

// Member order matters: the store's path comes from the folder, so the folder must be built first
// and outlive it. Each test makes its own Feed, so a switch stored by one test is not seen by
// another.
struct Feed {
    LoopbackHttpServer server;
    test::TempWorkspace folder;
    SettingsStore store{folder.path(u"pellox.conf"_s)};
};

// Runs one user-started check and gives what it found.
UpdateCheckResult checkOnce(AppUpdater &updater)
{
    // The spy must exist before the check starts. Its wait counts only signals that arrive while
    // it waits, so this helper relies on the check ending from the event loop and not inside
    // checkForUpdates().
    QSignalSpy finished(&updater, &AppUpdater::checkFinished);
    updater.checkForUpdates();
    // Read before the event loop runs, so the answer cannot have been delivered yet and the
    // updater must still be busy.
    EXPECT_FALSE(updater.canCheckForUpdates()) << "a check is running";
    EXPECT_TRUE(finished.wait(10000));
    EXPECT_TRUE(updater.canCheckForUpdates());
    // With no result at all, a default one is returned, so the caller's comparisons fail instead
    // of an empty optional being read.
    return updater.lastResult().value_or(UpdateCheckResult{});
}

} // namespace

TEST(AppUpdater, withoutAFeedNothingChecksAndTheSwitchOnlyChangesItsValue)
{
    Feed feed;
    // The build's feed is empty by default, and addresses that are not https
    // (nor loopback http) leave it off too.
    for (const std::optional<QUrl> &address :
         {std::optional<QUrl>{}, std::optional<QUrl>(QUrl(u"http://updates.example.com/feed.json"_s)),
          std::optional<QUrl>(QUrl(u"ftp://127.0.0.1/feed.json"_s)), std::optional<QUrl>(QUrl())}) {
        // Each pass builds a new updater on the same store. The switch starts on again every time
        // only because the false set in the pass before was never stored.
        AppUpdater updater(address, u"1.4"_s, feed.store);
        EXPECT_FALSE(updater.isActive());
        EXPECT_FALSE(updater.canCheckForUpdates());
        EXPECT_TRUE(updater.automaticallyChecksForUpdates());

        const UpdaterCommands commands(updater);
        // An assertion that stops the test, since first() below must not be called on an empty
        // list.
        ASSERT_EQ(commands.items().size(), 1);
        EXPECT_EQ(commands.items().first().title, u"Check for Updates…"_s);
        EXPECT_FALSE(commands.items().first().enabled);
        // The disabled item is refused here as well: perform() reports whether it started
        // something.
        EXPECT_FALSE(commands.perform(MenuCommand::checkForUpdates));

        QSignalSpy finished(&updater, &AppUpdater::checkFinished);
        updater.checkForUpdates();
        updater.checkAtLaunch();
        updater.setAutomaticallyChecksForUpdates(false);
        // The value does change in memory; only the store stays untouched.
        EXPECT_FALSE(updater.automaticallyChecksForUpdates());
        // Without a feed there is no network to wait on: what the calls queued has run.
        ASSERT_TRUE(test::poolWorkDelivered());
        EXPECT_TRUE(finished.isEmpty());
        EXPECT_FALSE(feed.store.contains(checksKey)) << "the switch of an inactive updater is not kept";
    }
    EXPECT_TRUE(feed.server.requests().isEmpty());
    // Holds only for a build configured without a feed; one that names a feed fails here.
    EXPECT_FALSE(AppUpdater::buildFeed().has_value()) << "this build names no feed";
}

TEST(AppUpdater, aFeedIsJudgedAgainstTheRunningVersion)
{
    using Outcome = UpdateCheckResult::Outcome;
    // For a failed outcome the version and page are left empty and the version is not compared.
    // For an up-to-date one the page is expected empty even when the feed sent a link.
    struct Case {
        const char *name;
        QByteArray body;
        Outcome outcome;
        QString version;
        QUrl page;
    };
    const QUrl page(u"https://pellox.example/releases/1.5"_s);
    // Versions compare part by part, a missing part counting as zero: 1.4.1 is newer than 1.4,
    // 1.4.0 equals it, and 1.3.9 is older because 3 < 4 settles it before the 9 is reached. The
    // result keeps the feed's own spelling, "1.4.0". A page is needed only when the version is
    // newer. The script row uses the raw string delimiter j because its body contains the
    // characters that would end a plain raw string.
    const QList<Case> cases{
        {"newer", R"({"version": "1.5", "url": "https://pellox.example/releases/1.5"})", Outcome::updateAvailable,
         u"1.5"_s, page},
        {"newer by a third part", R"({"version": "1.4.1", "url": "https://pellox.example/releases/1.5"})",
         Outcome::updateAvailable, u"1.4.1"_s, page},
        {"same", R"({"version": "1.4", "url": "https://pellox.example/releases/1.4"})", Outcome::upToDate, u"1.4"_s,
         {}},
        {"same with a trailing zero", R"({"version": "1.4.0"})", Outcome::upToDate, u"1.4.0"_s, {}},
        {"older", R"({"version": "1.3.9", "url": "https://pellox.example/releases/1.3.9"})", Outcome::upToDate,
         u"1.3.9"_s, {}},
        {"not JSON", "<html>Moved</html>", Outcome::failed, {}, {}},
        {"JSON but no object", "[1, 2]", Outcome::failed, {}, {}},
        {"no version", R"({"url": "https://pellox.example/"})", Outcome::failed, {}, {}},
        {"plain http page", R"({"version": "2.0", "url": "http://pellox.example/releases/2.0"})", Outcome::failed, {},
         {}},
        {"script page", R"j({"version": "2.0", "url": "javascript:alert(1)"})j", Outcome::failed, {}, {}},
        {"newer without a page", R"({"version": "2.0"})", Outcome::failed, {}, {}},
    };
    Feed feed;
    // One updater serves all the rows, so this also shows that a failed check leaves it ready for
    // the next. The loopback address is accepted although it is plain http.
    AppUpdater updater(feed.server.url(u"/feed.json"_s), u"1.4"_s, feed.store);
    ASSERT_TRUE(updater.isActive());
    EXPECT_TRUE(updater.canCheckForUpdates());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Queued before the check starts, one answer for one request. The status is 200 in every
        // row, so the body alone decides the outcome.
        feed.server.enqueue(ScriptedResponse::json(200, c.body));
        const UpdateCheckResult result = checkOnce(updater);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_TRUE(result.userInitiated);
        if (c.outcome == Outcome::failed) {
            EXPECT_FALSE(result.reason.isEmpty());
            EXPECT_TRUE(result.page.isEmpty()) << "a link that is not https is never offered";
        } else {
            EXPECT_EQ(result.version, c.version);
            EXPECT_EQ(result.page, c.page);
        }
    }
    // Every check is one GET of the feed.
    ASSERT_EQ(feed.server.requests().size(), cases.size());
    EXPECT_EQ(feed.server.requests().first().method, "GET");
    EXPECT_EQ(feed.server.requests().first().path, "/feed.json");

    // A feed that answers with an error status is a failure too.
    feed.server.enqueue(ScriptedResponse::text(503, "busy"));
    const UpdateCheckResult unavailable = checkOnce(updater);
    EXPECT_EQ(unavailable.outcome, Outcome::failed);
    EXPECT_TRUE(unavailable.reason.contains(u"503"_s)) << unavailable.reason.toStdString();
}

TEST(AppUpdater, theSwitchIsKeptAndTheLaunchChecksOnlyWhileItIsOn)
{
    Feed feed;
    // A route, unlike a queued answer, serves both the launch check and the menu check below.
    feed.server.route("/feed.json", ScriptedResponse::json(200, R"({"version": "9.0", "url": "https://p.example/9"})"));
    {
        // Lives only in this block, so the updater made after it can learn the switch's value from
        // the store alone.
        AppUpdater updater(feed.server.url(u"/feed.json"_s), u"1.4"_s, feed.store);
        EXPECT_TRUE(updater.automaticallyChecksForUpdates());
        QSignalSpy finished(&updater, &AppUpdater::checkFinished);
        updater.checkAtLaunch();
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_EQ(updater.lastResult()->outcome, UpdateCheckResult::Outcome::updateAvailable);
        // The launch check differs from one started by hand only in this flag; checkOnce() above
        // expects it to be true.
        EXPECT_FALSE(updater.lastResult()->userInitiated);

        const UpdaterCommands commands(updater);
        EXPECT_TRUE(commands.items().first().enabled);
        EXPECT_TRUE(commands.perform(MenuCommand::checkForUpdates));
        // items() is asked again after each step because the enabled state follows the running
        // check.
        EXPECT_FALSE(commands.items().first().enabled) << "disabled while its check runs";
        EXPECT_FALSE(commands.perform(MenuCommand::checkForUpdates)) << "a second check does not start";
        ASSERT_TRUE(finished.wait(10000));
        // One request from the launch and one from the menu; the refused second command sent
        // nothing.
        EXPECT_EQ(feed.server.requests().size(), 2);

        updater.setAutomaticallyChecksForUpdates(false);
        EXPECT_EQ(feed.store.boolValue(checksKey), false);
    }
    AppUpdater relaunched(feed.server.url(u"/feed.json"_s), u"1.4"_s, feed.store);
    EXPECT_FALSE(relaunched.automaticallyChecksForUpdates());
    relaunched.checkAtLaunch();
    // A check it started would hold this off until the feed had answered it.
    ASSERT_TRUE(test::eventually([&] { return relaunched.canCheckForUpdates(); }));
    EXPECT_EQ(feed.server.requests().size(), 2) << "no launch check while the switch is off";
}

TEST(AppUpdater, versionString)
{
    struct Case {
        QString version, build, shown;
    };
    // The build is added in parentheses only when it is present and differs from the version: 1.4
    // with 1.4 stays "1.4", while 1.4 with 212 gives "1.4 (212)". A missing version becomes a
    // dash, and the build still follows it.
    for (const Case &c : QList<Case>{{u"1.4"_s, u"1.4"_s, u"1.4"_s},
                                     {u"1.4"_s, u"212"_s, u"1.4 (212)"_s},
                                     {u"1.4"_s, {}, u"1.4"_s},
                                     {{}, {}, u"—"_s},
                                     {{}, u"212"_s, u"— (212)"_s}})
        EXPECT_EQ(AppUpdater::versionString(c.version, c.build), c.shown) << c.version.toStdString();
}
