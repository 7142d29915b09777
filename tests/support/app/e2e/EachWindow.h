/*
 * Runs one test case against several of the application's windows: the enum value is the test
 * parameter, and open() turns it into a shown window by keys, clicks or a direct call. seed()
 * fills `m_board`, which open() reads for the card sheet, so it has to run before that case. A new
 * window needs its enumerator, a name, an entry in the value list and a branch in open().
 */
#pragma once

#include "AppUI/Boards/BoardsSidebarList.h"
#include "AppUI/CardDetail/CardDetailView.h"
#include "AppUI/CardDetail/NewBoardSheet.h"
#include "AppUI/Shell/NewSessionSheet.h"
#include "BoardKit/PersistedBoard.h"
#include "pellox/PelloxApp.h"
#include "support/app/e2e/CardSheetApp.h"

#include <QMainWindow>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace pellox::test {

// The application's windows a test may run its case in, each opened as a
// user opens it.
enum class AppWindow { mainWindow, settings, newSessionSheet, newBoardSheet, cardSheet };

inline std::string appWindowName(const testing::TestParamInfo<AppWindow> &info)
{
    switch (info.param) {
    case AppWindow::mainWindow: return "MainWindow";
    case AppWindow::settings: return "Settings";
    case AppWindow::newSessionSheet: return "NewSessionSheet";
    case AppWindow::newBoardSheet: return "NewBoardSheet";
    case AppWindow::cardSheet: return "CardSheet";
    }
    return "?";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the enum's namespace.
// The index 0 is a filler: the name depends on the parameter alone.
inline void PrintTo(AppWindow window, std::ostream *out)
{
    *out << appWindowName(testing::TestParamInfo<AppWindow>(window, 0));
}

// Listed by hand: an enumerator left out here still compiles, but its case never runs.
inline auto everyAppWindow()
{
    return testing::Values(AppWindow::mainWindow, AppWindow::settings, AppWindow::newSessionSheet,
                           AppWindow::newBoardSheet, AppWindow::cardSheet);
}

// The application over a board "Shop" whose one column holds one card, for
// the card sheet; open() opens the case's window.
class EachWindowApp : public CardSheetApp, public testing::WithParamInterface<AppWindow> {
protected:
    void seed()
    {
        using namespace Qt::StringLiterals;
        m_board = seedBoard(u"Shop"_s);
        m_board.columns = {Column{.id = QUuid::createUuid(), .title = u"Todo"_s, .order = 0}};
        Card card;
        card.id = QUuid::createUuid();
        card.title = u"Login page"_s;
        // Ties the card to the column that openFromCanvas() looks in; it waits for exactly one row
        // there and gives null otherwise.
        card.columnID = m_board.columns[0].id;
        card.updatedAt = QDateTime::currentDateTimeUtc();
        m_board.cards = {card};
        seedBoard(m_board);
    }

    // The case's window, shown.
    QWidget *open()
    {
        using namespace Qt::StringLiterals;
        QMainWindow &window = mainWindow();
        switch (GetParam()) {
        case AppWindow::mainWindow:
            return &window;
        case AppWindow::settings:
            return app().showSettingsWindow();
        case AppWindow::newSessionSheet:
            key(&window, Qt::Key_N, Qt::ControlModifier);
            return waitForVisible<NewSessionSheet>(u"NewSessionSheet"_s);
        case AppWindow::newBoardSheet: {
            key(&window, Qt::Key_2, Qt::ControlModifier);
            // The button belongs to the sidebar, so the click has to wait until Ctrl+2 has brought
            // that up; null after five seconds without it.
            auto *boards = waitForVisible<BoardsSidebarList>(u"BoardsSidebarList"_s, std::chrono::seconds(5), &window);
            if (!boards)
                return nullptr;
            click(boards->newBoardButton());
            return waitForVisible<NewBoardSheet>(u"NewBoardSheet"_s);
        }
        case AppWindow::cardSheet:
            return openFromCanvas(m_board, m_board.columns[0]);
        }
        return nullptr;
    }

    PersistedBoard m_board;
};

} // namespace pellox::test
