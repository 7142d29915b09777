/*
 * Starts the whole application in each test and checks which palette its windows carry as the
 * stored color scheme setting and the system's preference change. The first test sets the system's
 * scheme directly on the app's appearance object, the second sends it through a fake desktop
 * portal, and the third saves pictures in both schemes. setColorScheme stores the setting as raw
 * text, and paintedIn compares a widget with Kit::palette. The first test checks right after a
 * change, with no wait, so it passes only if windows are repainted within the call that makes the
 * change.
 */
#include "AppModel/Shell/SystemAppearanceObserver.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppUI/Kit/Theme.h"
#include "pellox/PelloxApp.h"
#include "support/Deadlines.h"
#include "support/app/FakeDesktopPortal.h"
#include "support/app/Screenshots.h"
#include "AppTestSupport.h"

#include <QMainWindow>
#include <QTest>

namespace pellox {
namespace {

using WindowScheme = test::AppTest;

// The results double as setting texts: the screenshot test stores them through setColorScheme.
const char *nameOf(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? "dark" : "light";
}

// Whether the widget is painted with the scheme's palette.
testing::AssertionResult paintedIn(const QWidget *widget, ColorScheme scheme)
{
    // Four roles stand for the whole palette, and the first that differs ends the check with a
    // message naming the widget and the scheme.
    const QPalette expected = Kit::palette(scheme);
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text}) {
        if (widget->palette().color(role) != expected.color(role))
            return testing::AssertionFailure() << widget->objectName().toStdString() << " is not painted " << nameOf(scheme);
    }
    return testing::AssertionSuccess();
}

// Takes raw text, not a ColorScheme, so that a test can also store a value that names no scheme,
// such as "sepia".
void setColorScheme(const QString &raw)
{
    SettingsStore::standard().setString(QString::fromLatin1(SessionDefaults::colorSchemeKey), raw);
}

TEST_F(WindowScheme, BothWindowsFollowTheSettingAtOnceAndTheSystemForSystem)
{
    const auto app = PelloxApp::start();
    ASSERT_TRUE(app);
    QMainWindow *main = app->mainWindows().first();
    QWidget *settings = app->showSettingsWindow();
    QWidget *panel = app->showTrayPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main, test::scaledMs(5000)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, test::scaledMs(5000)));
    app->appearance().setScheme(ColorScheme::light);

    // A fixed choice holds whatever the system says; the tray panel follows the system.
    for (const ColorScheme system : {ColorScheme::light, ColorScheme::dark}) {
        app->appearance().setScheme(system);
        // With the system dark and the setting "light", both windows must be light while the panel
        // is dark, so a panel that obeyed the setting would fail here.
        for (const auto &[raw, scheme] : {std::pair{"light", ColorScheme::light}, std::pair{"dark", ColorScheme::dark}}) {
            SCOPED_TRACE(std::string("setting ") + raw + ", system " + nameOf(system));
            setColorScheme(QString::fromLatin1(raw));
            EXPECT_EQ(app->resolvedScheme(), scheme);
            EXPECT_TRUE(paintedIn(main, scheme));
            EXPECT_TRUE(paintedIn(settings, scheme));
            EXPECT_TRUE(paintedIn(panel, system));
        }
    }

    // "system", an unknown text and one that differs only in case follow the
    // system, and its changes, without a restart.
    for (const char *raw : {"system", "Dark", "sepia"}) {
        SCOPED_TRACE(std::string("setting ") + raw);
        setColorScheme(QString::fromLatin1(raw));
        // Ending on light makes the next text begin with a real change to dark. Only for "system"
        // does the dark step change nothing, as the loop above left the system dark.
        for (const ColorScheme system : {ColorScheme::dark, ColorScheme::light}) {
            app->appearance().setScheme(system);
            EXPECT_TRUE(paintedIn(main, system));
            EXPECT_TRUE(paintedIn(settings, system));
        }
    }

    // A main window opened later starts in the current scheme.
    setColorScheme(QStringLiteral("dark"));
    // The system was left light, so the dark palette can only come from the setting.
    EXPECT_TRUE(paintedIn(app->openMainWindow(), ColorScheme::dark));
}

// End to end through the desktop portal on the session bus: the first window
// comes up dark while the desktop prefers dark, and turns light when the
// desktop does, without a restart.
TEST_F(WindowScheme, TheDesktopsPreferenceReachesTheWindowsThroughThePortal)
{
    // Created before the app, so that the dark preference is already on the bus when the app
    // starts.
    test::FakeDesktopPortal portal(test::FakeDesktopPortal::prefersDark);
    ASSERT_TRUE(portal.isRegistered());
    const auto app = PelloxApp::start();
    ASSERT_TRUE(app);
    QMainWindow *main = app->mainWindows().first();
    // The preference arrives through the event loop, so the palette is polled. The result is
    // reduced to a bool, so a timeout does not show paintedIn's message.
    EXPECT_TRUE(test::eventually([&] { return paintedIn(main, ColorScheme::dark); }, std::chrono::seconds(10)));
    portal.setColorScheme(test::FakeDesktopPortal::prefersLight);
    EXPECT_TRUE(test::eventually([&] { return paintedIn(main, ColorScheme::light); }, std::chrono::seconds(10)));
    portal.setColorScheme(test::FakeDesktopPortal::prefersDark);
    EXPECT_TRUE(test::eventually([&] { return paintedIn(app->showSettingsWindow(), ColorScheme::dark); },
                                 std::chrono::seconds(10)));
}

TEST_F(WindowScheme, ScreenshotsInLightAndDark)
{
    const auto app = PelloxApp::start();
    ASSERT_TRUE(app);
    QMainWindow *main = app->mainWindows().first();
    QWidget *settings = app->showSettingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main, test::scaledMs(5000)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, test::scaledMs(5000)));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // A fixed choice keeps the pictures independent of the desktop's preference.
        setColorScheme(QString::fromLatin1(nameOf(scheme)));
        const QString suffix = QStringLiteral("-") + QString::fromLatin1(nameOf(scheme));
        EXPECT_FALSE(test::saveScreenshot(*main, QStringLiteral("pellox-main-window") + suffix).isEmpty());
        EXPECT_FALSE(test::saveScreenshot(*settings, QStringLiteral("pellox-settings-window") + suffix).isEmpty());
    }
}

} // namespace
} // namespace pellox
