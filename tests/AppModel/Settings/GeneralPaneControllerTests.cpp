// The General pane's fields as read from the settings file, and each edit's key.
#include "AppModel/Settings/GeneralPaneController.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "support/Deadlines.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <memory>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// The pane reads and writes the process-wide standard store, so its file is removed on both sides
// of each test: before, to start from the defaults, and after, to leave nothing for later tests.
class GeneralPane : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(SettingsStore::standard().filePath()); }
    void TearDown() override { QFile::remove(SettingsStore::standard().filePath()); }
};

TEST_F(GeneralPane, InitialFieldsFromStoredSettings)
{
    // The callback writes the settings a row starts from; the remaining members are the fields the
    // pane must then show.
    struct Case {
        const char *name;
        std::function<void(SettingsStore &)> store;
        QString home;
        ColorSchemePreference scheme;
        bool menuBar, worktrees, browser, desktop;
    };
    // The home expected when no other folder has been stored.
    const QString userHome = QDir::homePath();
    const QList<Case> cases = {
        {"nothing stored", [](SettingsStore &) {}, userHome, ColorSchemePreference::system, true, false, false, false},
        {"all set",
         [](SettingsStore &s) {
             s.setString(u"pellox.defaultHome"_s, u"/srv/projects"_s);
             s.setString(u"pellox.colorScheme"_s, u"dark"_s);
             // The menu bar icon is on by default and the other three toggles are off. This row
             // stores the opposite of each, so a field that ignored its key would show up.
             s.setBool(u"pellox.showMenuBarIcon"_s, false);
             s.setBool(u"pellox.alwaysWorktrees"_s, true);
             s.setBool(u"pellox.showBrowser"_s, true);
             s.setBool(u"pellox.desktopControl"_s, true);
         },
         u"/srv/projects"_s, ColorSchemePreference::dark, false, true, true, true},
        {"odd scheme, empty home, non-Boolean toggles",
         [](SettingsStore &s) {
             s.setString(u"pellox.defaultHome"_s, u""_s);
             // Scheme names match by exact case: "Dark" is not "dark", so the pane falls back to
             // system.
             s.setString(u"pellox.colorScheme"_s, u"Dark"_s);
             // Text under a toggle's key does not count as true; the toggle keeps its default,
             // off.
             s.setString(u"pellox.alwaysWorktrees"_s, u"yes"_s);
         },
         userHome, ColorSchemePreference::system, true, false, false, false},
        {"light", [](SettingsStore &s) { s.setString(u"pellox.colorScheme"_s, u"light"_s); }, userHome,
         ColorSchemePreference::light, true, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, not once per row. Without this removal the values of
        // "all set" would leak into the rows after it.
        QFile::remove(SettingsStore::standard().filePath());
        c.store(SettingsStore::standard());
        // Built only after the row's settings are stored, since the test is about the fields a new
        // pane starts with.
        const GeneralPaneController pane;
        // Both sides are cleaned so that a trailing or doubled slash does not make equal folders
        // differ.
        EXPECT_EQ(QDir::cleanPath(pane.home().toLocalFile()), QDir::cleanPath(c.home));
        EXPECT_EQ(pane.colorSchemePref(), c.scheme);
        EXPECT_EQ(pane.showMenuBarIcon(), c.menuBar);
        EXPECT_EQ(pane.alwaysWorktrees(), c.worktrees);
        EXPECT_EQ(pane.showBrowser(), c.browser);
        EXPECT_EQ(pane.desktopControl(), c.desktop);
    }
}

TEST_F(GeneralPane, EachEditStoresItsKeyAtOnce)
{
    SettingsStore &store = SettingsStore::standard();
    GeneralPaneController pane;
    // Connected before the first edit, so the counts below cover every change of the home folder.
    QSignalSpy homeChanged(&pane, &GeneralPaneController::homeChanged);

    test::TempWorkspace folder;
    pane.pickHome(QUrl::fromLocalFile(folder.root()));
    EXPECT_EQ(store.stringValue(u"pellox.defaultHome"_s), folder.root());
    EXPECT_EQ(pane.home().toLocalFile(), folder.root());
    EXPECT_EQ(homeChanged.size(), 1);
    // An empty URL changes nothing: the stored folder stays and no second signal is sent.
    pane.pickHome(QUrl()); // a cancelled picker
    EXPECT_EQ(store.stringValue(u"pellox.defaultHome"_s), folder.root());
    EXPECT_EQ(homeChanged.size(), 1);

    pane.setColorSchemePref(ColorSchemePreference::dark);
    EXPECT_EQ(store.stringValue(u"pellox.colorScheme"_s), u"dark"_s);
    pane.setColorSchemePref(ColorSchemePreference::system);
    EXPECT_EQ(store.stringValue(u"pellox.colorScheme"_s), u"system"_s) << "system is stored, never removed";

    pane.setShowMenuBarIcon(false);
    EXPECT_EQ(store.boolValue(u"pellox.showMenuBarIcon"_s), false);
    EXPECT_FALSE(pane.showMenuBarIcon());
    // Written behind the pane's back, straight to the store: the getter must follow the key and
    // not a copy kept from the last edit.
    store.setBool(u"pellox.showMenuBarIcon"_s, true);
    EXPECT_TRUE(pane.showMenuBarIcon()) << "bound to its key";

    pane.setAlwaysWorktrees(true);
    EXPECT_EQ(store.boolValue(u"pellox.alwaysWorktrees"_s), true);
    pane.setShowBrowser(true);
    EXPECT_EQ(store.boolValue(u"pellox.showBrowser"_s), true);
}

TEST_F(GeneralPane, DesktopControlReadsBothPermissionsAgainAtEachTick)
{
    GeneralPaneController pane;
    // The tick counts the reads asked for, this spy the reads that have ended. The two are checked
    // apart because the answers arrive later.
    QSignalSpy read(&pane, &GeneralPaneController::permissionsChanged);
    EXPECT_EQ(pane.permissionTick(), 0);
    pane.setDesktopControl(true);
    EXPECT_EQ(SettingsStore::standard().boolValue(u"pellox.desktopControl"_s), true);
    // The tick has already moved when the setter returns, while the statuses are waited for on the
    // next line.
    EXPECT_EQ(pane.permissionTick(), 1);
    // Waits for the first read to end before the statuses are looked at; until then they need not
    // be one of the two final answers.
    ASSERT_TRUE(test::eventually([&] { return read.size() == 1; }, std::chrono::seconds(15)));
    // Only the two answers the Linux checks give.
    for (TCCStatus status : {pane.screenRecordingStatus(), pane.accessibilityStatus()})
        EXPECT_TRUE(status == TCCStatus::granted || status == TCCStatus::denied) << toString(status).toStdString();
    // Asking for the permission also causes a new read, so the tick goes from 1 to 2 and a second
    // signal follows.
    pane.grantScreenRecording();
    ASSERT_TRUE(test::eventually([&] { return pane.permissionTick() == 2 && read.size() == 2; },
                                 std::chrono::seconds(15)));
    pane.setDesktopControl(false);
    EXPECT_EQ(SettingsStore::standard().boolValue(u"pellox.desktopControl"_s), false);
    // Switching the control off moves the tick too, from 2 to 3.
    EXPECT_EQ(pane.permissionTick(), 3);
}

TEST(GeneralPaneTexts, StatusDotsAndTrayCaption)
{
    EXPECT_EQ(GeneralPaneController::statusRole(TCCStatus::granted), ColorRole::green);
    EXPECT_EQ(GeneralPaneController::statusRole(TCCStatus::denied), ColorRole::red);
    // Undecided and unknown share orange: red is kept for a clear refusal.
    EXPECT_EQ(GeneralPaneController::statusRole(TCCStatus::undecided), ColorRole::orange);
    EXPECT_EQ(GeneralPaneController::statusRole(TCCStatus::unknown), ColorRole::orange);
    EXPECT_FALSE(GeneralPaneController::trayCaption(true).contains(u"no tray icons"_s));
    // The expected text begins with a space because the notice is appended to the caption as a
    // further sentence.
    EXPECT_TRUE(GeneralPaneController::trayCaption(false).endsWith(
        u" This desktop shows no tray icons, so pellox quits when its last window closes."_s));
}

} // namespace

#include "support/app/FakeNotificationServer.h"

namespace {

TEST_F(GeneralPane, NotificationStatusFollowsWhetherAServiceAnswers)
{
    struct Case {
        const char *name;
        bool serverPresent;
        NotificationAuthStatus expected;
    };
    for (const Case &c : {Case{"no server", false, NotificationAuthStatus::unavailable},
                          Case{"server", true, NotificationAuthStatus::authorized}}) {
        SCOPED_TRACE(c.name);
        // Tests running beside this one own the desktop's names on the same
        // bus only while they hold the lock: without a server, none may own it.
        const test::DesktopServicesLock lock;
        ASSERT_TRUE(lock.isHeld());
        // Declared after the lock and before the pane, so at the end of a pass the pane goes
        // first, then the server, and the lock last. The server's name is thus given up while the
        // lock is still held.
        std::unique_ptr<test::FakeNotificationServer> server;
        if (c.serverPresent) {
            server = std::make_unique<test::FakeNotificationServer>();
            ASSERT_TRUE(server->isRegistered());
        }
        // A new pane for each row, so the status starts out empty and the wait below cannot be met
        // by the answer from the row before.
        GeneralPaneController pane;
        EXPECT_FALSE(pane.notificationAuthStatus()) << "none until the first answer";
        pane.refreshNotificationStatus(0);
        ASSERT_TRUE(test::eventually([&] { return pane.notificationAuthStatus().has_value(); },
                                     std::chrono::seconds(10)));
        // The status is an optional; comparing it with the plain value also requires that it is
        // set.
        EXPECT_EQ(pane.notificationAuthStatus(), c.expected);
    }
    EXPECT_EQ(GeneralPaneController::notificationStatusText(NotificationAuthStatus::unavailable),
              u"No notification service answered on this desktop."_s);
    EXPECT_EQ(GeneralPaneController::notificationStatusRole(NotificationAuthStatus::authorized), ColorRole::green);
    // With no error there is no line at all, as opposed to an empty one.
    EXPECT_FALSE(GeneralPaneController::notificationErrorLine(std::nullopt));
    EXPECT_EQ(GeneralPaneController::notificationErrorLine(u"Access denied"_s),
              u"The notification service refused: Access denied"_s);
}

TEST_F(GeneralPane, TheNotificationsToggleStoresItsKey)
{
    GeneralPaneController pane;
    // Reading the default must not write it: the next line checks that the key is still absent.
    EXPECT_TRUE(pane.boardNotifications()) << "on while absent";
    EXPECT_FALSE(SettingsStore::standard().contains(u"pellox.boardNotifications"_s));
    pane.setBoardNotifications(false);
    EXPECT_EQ(SettingsStore::standard().boolValue(u"pellox.boardNotifications"_s), false);
    // Switching back to the default stores true explicitly instead of removing the key.
    pane.setBoardNotifications(true);
    EXPECT_EQ(SettingsStore::standard().boolValue(u"pellox.boardNotifications"_s), true);
}

} // namespace
