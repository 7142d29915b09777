// The General pane's About section over an update checker of a loopback
// feed, and over one of a build without a feed.
#include "AppModel/Settings/AppUpdater.h"
#include "AppModel/Settings/GeneralPaneController.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppUI/Settings/GeneralPane.h"
#include "support/app/WorkspaceFixture.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempWorkspace.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

class AboutSection : public test::WorkspaceFixture {};

} // namespace

TEST_F(AboutSection, activeItOffersTheSwitchAndACheckThatWaitsForItsAnswer)
{
    test::LoopbackHttpServer feed;
    // The feed announces 0.0.1 while the updater below is built as 1.4, so a completed check finds
    // nothing newer and ends as upToDate.
    test::ScriptedResponse late = test::ScriptedResponse::json(200, R"({"version": "0.0.1"})");
    // Holding back the first chunk for 300 ms keeps the check pending long enough to observe the
    // button while it waits.
    late.chunks.first().delayMs = 300;
    feed.route("/feed.json", late);
    test::TempWorkspace folder;
    SettingsStore store(folder.path(u"pellox.conf"_s));
    AppUpdater updater(feed.url(u"/feed.json"_s), u"1.4"_s, store);
    GeneralPaneController controller(nullptr, &make());
    // Locals are destroyed in reverse order, so the pane goes first, while the controller, updater
    // and store beneath it still exist.
    GeneralPane pane(controller, nullptr, &updater);
    pane.resize(640, 800);
    pane.show();

    EXPECT_FALSE(pane.findChild<QLabel *>(u"general.updatesOff"_s));
    EXPECT_TRUE(pane.findChild<QLabel *>(u"general.version"_s)->text().startsWith(u"pellox "_s));
    auto *automatic = pane.findChild<QCheckBox *>(u"general.automaticUpdates"_s);
    auto *check = pane.findChild<QPushButton *>(u"checkForUpdates"_s);
    ASSERT_TRUE(automatic && check);
    EXPECT_EQ(automatic->text(), u"Automatically check for updates"_s);
    EXPECT_TRUE(automatic->isChecked());
    // The box is ticked although the key is absent, so on is the default; only the click below
    // stores a value, false.
    EXPECT_FALSE(store.contains(QString::fromLatin1(AppUpdater::automaticChecksKey))) << "showing writes nothing";
    automatic->click();
    EXPECT_EQ(store.boolValue(QString::fromLatin1(AppUpdater::automaticChecksKey)), false);

    // The spy has to be connected before the click, or an early signal would be missed.
    QSignalSpy finished(&updater, &AppUpdater::checkFinished);
    ASSERT_TRUE(check->isEnabled());
    // Automatic checks were just switched off, yet a check by hand must still run.
    check->click();
    // No event loop has run since the click, so the button must be disabled within the click
    // itself.
    EXPECT_FALSE(check->isEnabled());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(check->isEnabled());
    EXPECT_EQ(updater.lastResult()->outcome, UpdateCheckResult::Outcome::upToDate);
}

TEST_F(AboutSection, withoutAFeedOnlyTheVersionAndTheCaptionShow)
{
    test::TempWorkspace folder;
    SettingsStore store(folder.path(u"pellox.conf"_s));
    // An empty optional in place of the feed URL stands for a build without a feed.
    AppUpdater updater(std::nullopt, u"1.4"_s, store);
    GeneralPaneController controller(nullptr, &make());
    GeneralPane pane(controller, nullptr, &updater);
    EXPECT_EQ(pane.findChild<QLabel *>(u"general.updatesOff"_s)->text(), u"Automatic updates run in the installed app."_s);
    // The pane is never shown here; findChild returns null for a widget that was not created, not
    // for one that is merely hidden.
    EXPECT_FALSE(pane.findChild<QCheckBox *>(u"general.automaticUpdates"_s));
    EXPECT_FALSE(pane.findChild<QPushButton *>(u"checkForUpdates"_s));
}
