// Ctrl+Q, pressed on the display's keyboard, quits from every window of the
// application: the settings window, the card sheet and the new-session and
// new-board sheets, as it does from a main window.
#include "AppTestSupport.h"
#include "support/app/WidgetDriving.h"
#include "support/app/e2e/EachWindow.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using QuitEveryWindow = test::EachWindowApp;

TEST_P(QuitEveryWindow, CtrlQOnTheKeyboardQuits)
{
    seed();
    start();
    QWidget *window = open();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::scaledMs(5000)));
    window->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }));

    // The application quits inside its event loop (as the menu's Quit does);
    // the loop ends there, or after the guard's time with 1.
    const test::QuitWatcher watcher;
    bool pressed = false;
    QTimer::singleShot(0, window, [&pressed] { pressed = test::pressOnDisplay(u"ctrl+q"_s); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(test::scaledMs(20000));
    EXPECT_EQ(QCoreApplication::exec(), 0) << "Ctrl+Q did not quit";
    EXPECT_TRUE(pressed) << "xdotool did not press the keys";
    EXPECT_GT(watcher.quits(), 0);
}

INSTANTIATE_TEST_SUITE_P(EachWindow, QuitEveryWindow, test::everyAppWindow(), test::appWindowName);

} // namespace
} // namespace pellox
