// Ctrl+Q, pressed on the display's keyboard, quits from every window of the
// application: the settings window, the card sheet and the new-session and
// new-board sheets, as it does from a main window.
#include "AppUI/Boards/BoardsSidebarList.h"
#include "AppUI/CardDetail/CardDetailView.h"
#include "AppUI/CardDetail/NewBoardSheet.h"
#include "AppUI/Shell/NewSessionSheet.h"
#include "BoardKit/PersistedBoard.h"
#include "pellox/PelloxApp.h"
#include "AppTestSupport.h"
#include "support/app/WidgetDriving.h"
#include "support/app/e2e/CardSheetApp.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

enum class Opened { mainWindow, settings, newSessionSheet, newBoardSheet, cardSheet };

std::string quitCaseName(const testing::TestParamInfo<Opened> &info)
{
    switch (info.param) {
    case Opened::mainWindow: return "MainWindow";
    case Opened::settings: return "Settings";
    case Opened::newSessionSheet: return "NewSessionSheet";
    case Opened::newBoardSheet: return "NewBoardSheet";
    case Opened::cardSheet: return "CardSheet";
    }
    return "?";
}

void PrintTo(Opened opened, std::ostream *out)
{
    *out << quitCaseName(testing::TestParamInfo<Opened>(opened, 0));
}

class QuitEveryWindow : public test::CardSheetApp, public testing::WithParamInterface<Opened> {
protected:
    // The window the case opens, shown and active.
    QWidget *open()
    {
        QMainWindow &window = mainWindow();
        switch (GetParam()) {
        case Opened::mainWindow:
            return &window;
        case Opened::settings:
            return app().showSettingsWindow();
        case Opened::newSessionSheet:
            key(&window, Qt::Key_N, Qt::ControlModifier);
            return waitForVisible<NewSessionSheet>(u"NewSessionSheet"_s);
        case Opened::newBoardSheet: {
            key(&window, Qt::Key_2, Qt::ControlModifier);
            auto *boards = waitForVisible<BoardsSidebarList>(u"BoardsSidebarList"_s, std::chrono::seconds(5), &window);
            if (!boards)
                return nullptr;
            click(boards->newBoardButton());
            return waitForVisible<NewBoardSheet>(u"NewBoardSheet"_s);
        }
        case Opened::cardSheet:
            return openFromCanvas(m_board, m_board.columns[0]);
        }
        return nullptr;
    }

    void seed()
    {
        m_board = seedBoard(u"Shop"_s);
        m_board.columns = {Column{.id = QUuid::createUuid(), .title = u"Todo"_s, .order = 0}};
        Card card;
        card.id = QUuid::createUuid();
        card.title = u"Login page"_s;
        card.columnID = m_board.columns[0].id;
        card.updatedAt = QDateTime::currentDateTimeUtc();
        m_board.cards = {card};
        seedBoard(m_board);
    }

    PersistedBoard m_board;
};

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

INSTANTIATE_TEST_SUITE_P(EachWindow, QuitEveryWindow,
                         testing::Values(Opened::mainWindow, Opened::settings, Opened::newSessionSheet,
                                         Opened::newBoardSheet, Opened::cardSheet),
                         quitCaseName);

} // namespace
} // namespace pellox
