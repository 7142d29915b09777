#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "BoardKit/CardSortKey.h"
#include "BoardKit/PersistedBoard.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace pellox {

// What one column of the board canvas shows, read from the board as the
// canvas has it and the column's own filter state: the shown cards, the
// header's counts and help texts, which controls show and which menu items
// are enabled. The column view draws exactly this and decides nothing.
class ColumnPresenter
{
public:
    struct Filter {
        QString searchQuery;        // the canvas's search text, untrimmed
        bool filteringColumn = false;
        QString columnQuery;        // the column's own filter text
    };

    // `batchRunning`: the view model reports the column's action running.
    ColumnPresenter(const PersistedBoard &board, const Column &column, Filter filter, bool batchRunning = false);

    const PersistedBoard &board() const { return m_board; }
    const Column &column() const { return m_column; }

    // The column's cards by order, completed ones dropped while the column
    // hides them, then those matching the search, then the column filter.
    const QList<Card> &cards() const { return m_cards; }
    // Every card of the column, completed and filtered ones included.
    int totalCount() const { return m_total; }
    // Either query is non-empty as typed: a query of blanks counts.
    bool isFiltering() const;
    int hiddenCompletedCount() const;
    int columnIndex() const;
    bool isBatchAction() const;

    // "3", or "1/5" while filtering.
    QString countText() const;
    // "+2 done"; none while nothing is hidden.
    std::optional<QString> hiddenDoneText() const;
    bool showsNoMatches() const;

    QString actionGearHelp() const;
    QString actionRunHelp() const;
    // Beside the gear: the running mark of a batch run, the run button, or nothing.
    enum class RunControl { none, run, running };
    RunControl runControl() const;

    // The eye in the header and the show/hide menu item: only while the column holds a completed card.
    bool showsHideCompletedToggle() const;
    QString hideCompletedSymbol() const;
    QString hideCompletedHelp() const;
    QString filterToggleHelp() const;
    // What a screen reader calls the column's list of cards.
    QString cardListName() const;
    // The header's buttons as a screen reader names them: each says which
    // column it acts on, where their help texts say "this column".
    QString filterToggleName() const;
    QString hideCompletedName() const;
    QString addCardName() const;

    // The stored sort key; none for manual order and for a text that names no key.
    std::optional<CardSortKey> sortSelection() const;

    enum class MenuAction { rename, editAction, moveLeft, moveRight, sort, toggleHideCompleted, deleteColumn };
    struct MenuEntry {
        QString text;
        QString symbol;
        MenuAction action = MenuAction::rename;
        bool enabled = true;
        bool destructive = false;
        bool separator = false;
        bool operator==(const MenuEntry &) const = default;
    };
    QList<MenuEntry> menu() const;
    struct SortChoice {
        QString text;
        std::optional<CardSortKey> key;
    };
    static QList<SortChoice> sortChoices();

    QString deleteTitle() const;
    QString deleteMessage() const;

    // The column's colour: its own, the board's, else the default purple.
    std::optional<QColor> color() const;

private:
    bool holdsCompletedCard() const;

    PersistedBoard m_board;
    Column m_column;
    Filter m_filter;
    bool m_batchRunning;
    QList<Card> m_all;
    QList<Card> m_cards;
    int m_total = 0;
};

// The board's columns left to right: by order, equal orders as stored.
QList<Column> orderedColumns(const PersistedBoard &board);

} // namespace pellox
