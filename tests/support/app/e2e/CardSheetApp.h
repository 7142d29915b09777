#pragma once

#include "AppUI/Boards/BoardCanvasView.h"
#include "AppUI/Boards/BoardsSidebarList.h"
#include "AppUI/Boards/ColumnView.h"
#include "AppUI/CardDetail/CardDetailView.h"
#include "BoardKit/PersistedBoard.h"
#include "support/app/e2e/AppHarness.h"

#include <QMainWindow>

namespace pellox::test {

// The application with its boards shown: a card is opened as a user would,
// by a click on its chip in the canvas. The column must hold that one card.
class CardSheetApp : public AppHarness {
public:
    // The same in `window`, for fixtures built on another harness.
    static CardDetailView *openFromCanvas(QMainWindow &window, const PersistedBoard &board, const Column &column)
    {
        using namespace Qt::StringLiterals;
        key(&window, Qt::Key_2, Qt::ControlModifier);
        auto *sidebar = waitForVisible<BoardsSidebarList>(u"BoardsSidebarList"_s, std::chrono::seconds(5), &window);
        auto *canvas = waitForVisible<BoardCanvasView>(u"BoardCanvasView"_s, std::chrono::seconds(5), &window);
        if (!sidebar || !canvas || !waitFor([&] { return sidebar->model().rowOf(board.id) >= 0; }))
            return nullptr;
        BoardRowsView *rows = sidebar->list();
        click(rows->viewport(), rows->visualRect(sidebar->model().index(sidebar->model().rowOf(board.id))).center());
        if (!waitFor([&] { return canvas->column(column.id) != nullptr; }))
            return nullptr;
        CardListView *cards = canvas->column(column.id)->list();
        if (!waitFor([&] { return cards->model()->rowCount() == 1; }))
            return nullptr;
        const QRect chip = cards->visualRect(cards->model()->index(0, 0));
        click(cards->viewport(), chip.center() + QPoint(chip.width() / 4, 0));
        return waitForVisible<CardDetailView>(u"CardDetailView"_s);
    }

protected:
    CardDetailView *openFromCanvas(const PersistedBoard &board, const Column &column)
    {
        return openFromCanvas(mainWindow(), board, column);
    }
};

} // namespace pellox::test
