// Every window of the application shows the chosen scheme, the sheets over a
// main window too, and follows a change of it while it is open.
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppUI/Kit/Theme.h"
#include "support/app/e2e/EachWindow.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using EveryWindowScheme = test::EachWindowApp;

TEST_P(EveryWindowScheme, OpensInTheChosenSchemeAndFollowsAChange)
{
    const QString key = QString::fromLatin1(SessionDefaults::colorSchemeKey);
    // Stored before start(), so that dark is already the chosen scheme when the window opens.
    SettingsStore::standard().setString(key, u"dark"_s);
    seed();
    start();
    QWidget *window = open();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::scaledMs(5000)));
    // The first round writes the value that is already stored and so checks the scheme the window
    // opened in; the next two switch to light and back to dark, which covers both directions.
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        SettingsStore::standard().setString(key, scheme == ColorScheme::dark ? u"dark"_s : u"light"_s);
        // The colours are compared only after schemeOf reports the new scheme, since the change
        // may reach the window a moment after the setting is written.
        EXPECT_TRUE(waitFor([&] { return Kit::schemeOf(window) == scheme; }));
        const QPalette expected = Kit::palette(scheme);
        EXPECT_EQ(window->palette().color(QPalette::Window), expected.color(QPalette::Window));
        EXPECT_EQ(window->palette().color(QPalette::WindowText), expected.color(QPalette::WindowText));
        screenshot(scheme == ColorScheme::dark ? u"dark"_s : u"light"_s, window, false);
    }
    // The store is not part of the fixture, so the test takes its key out again itself.
    SettingsStore::standard().remove(key);
}

INSTANTIATE_TEST_SUITE_P(EachWindow, EveryWindowScheme, test::everyAppWindow(), test::appWindowName);

} // namespace
} // namespace pellox
