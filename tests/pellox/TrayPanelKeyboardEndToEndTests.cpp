// The tray panel opened from the keyboard in the real application: View ›
// "Usage Panel" (Ctrl+Alt+U, pressed on the display's keyboard) opens it at
// the tray icon where a tray shows one, else centred on the main window, with
// the keyboard in it. It is placed at the size it shows at: opened again
// after boards were added while it was hidden, it lies inside the screen's
// available area, also where its old origin would have put its foot below.
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Shell/MenuItem.h"
#include "AppUI/Shell/MainMenu.h"
#include "AppUI/Sidebar/TrayPanel.h"
#include "pellox/PelloxApp.h"
#include "support/RunTask.h"
#include "support/app/WidgetDriving.h"
#include "support/app/e2e/AppHarness.h"
#include "support/app/e2e/TrayHost.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

std::string text(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString();
}

class TrayPanelKeyboardEndToEnd : public test::AppHarness {
protected:
    // Ctrl+Alt+U on the display's keyboard; the panel once it shows with the keyboard in it.
    TrayPanel *openFromTheKeyboard()
    {
        EXPECT_TRUE(test::pressOnDisplay(u"ctrl+alt+u"_s));
        TrayPanel *panel = nullptr;
        const bool shown = waitFor([&] {
            panel = qobject_cast<TrayPanel *>(app().trayPanel());
            return panel && panel->isVisible() && panel->isAncestorOf(QApplication::focusWidget());
        });
        EXPECT_TRUE(shown) << "Ctrl+Alt+U opened no panel with the keyboard in it";
        return shown ? panel : nullptr;
    }
    static int boardRows(const TrayPanel &panel)
    {
        int rows = 0;
        for (const TrayRowStyle *row : panel.findChildren<TrayRowStyle *>())
            rows += row->objectName().startsWith(u"trayRow:board:"_s) && row->isVisible();
        return rows;
    }
};

TEST_F(TrayPanelKeyboardEndToEnd, UsagePanelOpensCentredOnTheWindowWithoutATrayAndFitsTheScreenAfterAChange)
{
    ASSERT_TRUE(test::eventually([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(5)))
        << "the display has a system tray of its own";
    start();
    QMainWindow &window = mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QAction *item = menuAction(&window, MenuCommand::showUsagePanel);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), u"Usage Panel"_s);
    EXPECT_EQ(item->shortcut(), QKeySequence(u"Ctrl+Alt+U"_s));
    // Low on the screen: a panel that grows below its old origin leaves it.
    const QRect available = window.screen()->availableGeometry();
    window.setGeometry(available.left() + 140, available.bottom() - 460, 1000, 400);
    ASSERT_TRUE(waitFor([&] { return window.geometry().width() == 1000 && window.geometry().bottom() > 900; }))
        << text(window.geometry());

    TrayPanel *panel = openFromTheKeyboard();
    ASSERT_TRUE(panel);
    const auto centredAndInside = [&] {
        const QRect shown = panel->frameGeometry();
        return available.contains(shown) && std::abs(shown.center().x() - window.frameGeometry().center().x()) <= 1;
    };
    EXPECT_TRUE(waitFor(centredAndInside)) << text(panel->frameGeometry()) << " in " << text(available)
                                           << " over " << text(window.frameGeometry());
    const int firstHeight = panel->height();
    screenshot(u"opened-by-keys"_s, panel, false);
    ASSERT_TRUE(test::pressOnDisplay(u"Escape"_s));
    ASSERT_TRUE(waitFor([&] { return !panel->isVisible() && QApplication::activeWindow() == &window; }));

    // Boards made while it is hidden: the panel grows by their rows.
    for (int i = 1; i <= 9; ++i) {
        const std::optional<PersistedBoard> made = test::runTask(
            BoardsViewModel::shared().createBoard(u"blank"_s, u"Board %1"_s.arg(i), {}, std::nullopt));
        ASSERT_TRUE(made);
    }
    ASSERT_FALSE(panel->isVisible());
    panel = openFromTheKeyboard();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitFor([&] { return boardRows(*panel) == 8 && panel->height() > firstHeight; }));
    EXPECT_TRUE(waitFor(centredAndInside)) << text(panel->frameGeometry()) << " in " << text(available)
                                           << " over " << text(window.frameGeometry());
    screenshot(u"reopened-after-a-change"_s, panel, false);
    ASSERT_TRUE(test::pressOnDisplay(u"Escape"_s));
    ASSERT_TRUE(waitFor([&] { return !panel->isVisible(); }));
}

TEST_F(TrayPanelKeyboardEndToEnd, UsagePanelOpensAtTheTrayIconWhereATrayShowsIt)
{
    test::TrayHost tray;
    ASSERT_TRUE(tray.waitUntilAvailable()) << "trayer did not provide a system tray";
    start();
    QMainWindow &window = mainWindow();
    ASSERT_TRUE(waitFor([&] { return app().trayIcon() && !app().trayIcon()->geometry().isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));
    const QRect icon = app().trayIcon()->geometry();

    TrayPanel *panel = openFromTheKeyboard();
    ASSERT_TRUE(panel);
    const QRect available = window.screen()->availableGeometry();
    // trayer stands on the top edge: the panel drops from the icon, inside the screen.
    EXPECT_TRUE(waitFor([&] {
        const QRect shown = panel->frameGeometry();
        return available.contains(shown) && shown.top() == std::max(icon.bottom() + 1, available.top())
               && shown.left() <= icon.left()
               && shown.right() >= icon.right();
    })) << text(panel->frameGeometry()) << " under the icon at " << text(icon) << " in " << text(available);
    ASSERT_TRUE(test::pressOnDisplay(u"Escape"_s));
    ASSERT_TRUE(waitFor([&] { return !panel->isVisible(); }));
}

} // namespace
} // namespace pellox
