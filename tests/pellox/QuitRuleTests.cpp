#include "AppModel/Workspace/SessionDefaults.h"
#include "pellox/AppDelegate.h"
#include "pellox/PelloxApp.h"
#include "AppTestSupport.h"
#include "support/Deadlines.h"
#include "support/app/e2e/TrayHost.h"

#include <QMainWindow>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>

namespace pellox {
namespace {

TEST(AppDelegate, LastWindowClosingQuitsUnlessTheTrayIconIsReallyShown)
{
    struct Case {
        bool showMenuBarIcon;
        bool systemTrayAvailable;
        bool quits;
    };
    const Case cases[] = {
        {true, true, false},
        // The setting alone would leave a process nobody can reach.
        {true, false, true},
        {false, true, true},
        {false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << c.showMenuBarIcon << ", tray " << c.systemTrayAvailable);
        EXPECT_EQ(AppDelegate::applicationShouldTerminateAfterLastWindowClosed(c.showMenuBarIcon, c.systemTrayAvailable),
                  c.quits);
    }
}

using test::TrayHost;
using QuitRule = test::AppTest;

TEST_F(QuitRule, WithATrayHostTheIconShowsAndClosingTheWindowKeepsTheApplication)
{
    TrayHost tray;
    ASSERT_TRUE(tray.waitUntilAvailable()) << "trayer did not provide a system tray";

    const auto app = PelloxApp::start();
    ASSERT_TRUE(app);
    // The icon comes once the window has painted.
    ASSERT_TRUE(test::eventually([&] { return app->trayIcon() != nullptr; }, std::chrono::seconds(10)));
    EXPECT_TRUE(app->trayIcon()->isVisible());
    // Embedded in the tray, the icon has a place on the screen.
    EXPECT_TRUE(test::eventually([&] { return !app->trayIcon()->geometry().isEmpty(); }, std::chrono::seconds(10)));

    EXPECT_FALSE(test::closingQuits(app->mainWindows().first()));
    EXPECT_TRUE(app->mainWindows().isEmpty());

    // The panel brings a main window back.
    QWidget *panel = app->showTrayPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, test::scaledMs(5000)));
    const QRect icon = app->trayIcon()->geometry();
    EXPECT_TRUE(panel->geometry().left() == icon.left() || panel->geometry().right() == panel->screen()->availableGeometry().right())
        << "panel at the icon";
    auto *open = panel->findChild<QWidget *>(QStringLiteral("openMainWindow"));
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_EQ(app->mainWindows().size(), 1);
    EXPECT_TRUE(app->mainWindows().first()->isVisible());
    EXPECT_FALSE(panel->isVisible());

    // Turning the setting off removes the icon at once; closing then quits.
    SettingsStore::standard().setBool(QString::fromLatin1(SessionDefaults::showMenuBarIconKey), false);
    EXPECT_FALSE(app->trayIcon());
    EXPECT_TRUE(test::closingQuits(app->mainWindows().first()));
}

TEST_F(QuitRule, WithoutATrayHostClosingTheLastWindowQuits)
{
    if (!test::eventually([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(5)))
        GTEST_SKIP() << "the display has a system tray of its own";

    const auto app = PelloxApp::start();
    ASSERT_TRUE(app);
    // The setting is on (absent reads as on), but no tray can show the icon.
    EXPECT_TRUE(SessionDefaults::showMenuBarIcon());
    ASSERT_EQ(app->mainWindows().size(), 1);
    EXPECT_TRUE(test::closingQuits(app->mainWindows().first()));
}

} // namespace
} // namespace pellox
