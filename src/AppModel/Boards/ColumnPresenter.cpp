/*
 * Computes what one board column displays from copies taken at construction. The constructor
 * splits the column's cards into a full list and a shown list, and the const methods derive
 * counts, texts, control states and menu entries from those lists, the column and the filter.
 * Nothing updates the lists afterwards, so a changed board, filter or batch state needs a new
 * presenter. Answers about completed cards read the full list, while the count text and the run
 * control depend on the shown one.
 */
#include "AppModel/Boards/ColumnPresenter.h"

#include "AppModel/Boards/BoardColors.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

QList<Column> orderedColumns(const PersistedBoard &board)
{
    QList<Column> columns = board.columns;
    // Stability matters for duplicate orders: A, B, C with orders 1, 0, 1 give B, A, C, while a
    // plain sort promises nothing about A and C.
    std::stable_sort(columns.begin(), columns.end(), [](const Column &a, const Column &b) { return a.order < b.order; });
    return columns;
}

ColumnPresenter::ColumnPresenter(const PersistedBoard &board, const Column &column, Filter filter, bool batchRunning)
    : m_board(board), m_column(column), m_filter(std::move(filter)), m_batchRunning(batchRunning)
{
    // Kept beside the shown list because the total and the completed-card checks must still see
    // cards that the filters drop.
    m_all = board.cardsIn(column.id);
    m_total = int(m_all.size());
    const bool hide = column.resolvedHideCompleted();
    // Text left in a switched-off column filter hides nothing.
    const bool byColumn = m_filter.filteringColumn && !m_filter.columnQuery.isEmpty();
    const auto shown = [&](const Card &card) {
        if (hide && card.resolvedCompleted())
            return false;
        if (!m_filter.searchQuery.isEmpty() && !card.matches(m_filter.searchQuery))
            return false;
        return !byColumn || card.matches(m_filter.columnQuery);
    };
    // Most often every card shows: the two lists then share one copy.
    if (std::all_of(m_all.cbegin(), m_all.cend(), shown)) {
        // An empty column takes this path too, since all_of holds for an empty range.
        m_cards = m_all;
        return;
    }
    // as_const keeps the loop from detaching the implicitly shared list.
    for (const Card &card : std::as_const(m_all)) {
        if (shown(card))
            m_cards.append(card);
    }
}

bool ColumnPresenter::isFiltering() const
{
    return !m_filter.searchQuery.isEmpty() || (m_filter.filteringColumn && !m_filter.columnQuery.isEmpty());
}

int ColumnPresenter::hiddenCompletedCount() const
{
    // Counted without regard to the queries: a completed card that also fails the search is still
    // included.
    if (!m_column.resolvedHideCompleted())
        return 0;
    return int(std::count_if(m_all.cbegin(), m_all.cend(), [](const Card &c) { return c.resolvedCompleted(); }));
}

int ColumnPresenter::columnIndex() const
{
    // The position is taken in display order, not in stored order. An id the board lacks answers
    // 0, like the leftmost column.
    const QList<Column> columns = orderedColumns(m_board);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).id == m_column.id)
            return int(i);
    }
    return 0;
}

bool ColumnPresenter::isBatchAction() const
{
    return m_column.action && m_column.action->resolvedScope() == ColumnAction::Scope::aggregate;
}

QString ColumnPresenter::countText() const
{
    // With 5 cards, 2 of them completed and hidden, and one other matching the query, this reads
    // "1/5". Without a query it reads "3", and hiddenDoneText() accounts for the rest with "+2
    // done".
    if (isFiltering())
        return u"%1/%2"_s.arg(m_cards.size()).arg(m_total);
    return QString::number(m_cards.size());
}

std::optional<QString> ColumnPresenter::hiddenDoneText() const
{
    const int hidden = hiddenCompletedCount();
    if (hidden < 1)
        return std::nullopt;
    return u"+%1 done"_s.arg(hidden);
}

bool ColumnPresenter::showsNoMatches() const
{
    // The total tells a column emptied by filtering from one that holds no cards at all.
    return isFiltering() && m_cards.isEmpty() && m_total > 0;
}

QString ColumnPresenter::actionGearHelp() const
{
    if (!m_column.action)
        return {};
    const QString kind = isBatchAction() ? u"Batch action (all cards)"_s : u"Per-card action"_s;
    const QString timing = m_column.action->resolvedTrigger() == ColumnAction::Trigger::manual
                               ? u"manual \u25B6 only"_s
                               : u"runs on entry"_s;
    return kind + u", "_s + timing + u": "_s + m_column.action->instruction;
}

QString ColumnPresenter::actionRunHelp() const
{
    // Both values go through one arg() call. With chained calls, a title containing "%2" would
    // itself be taken for a placeholder.
    if (isBatchAction())
        return u"Run the %1 action now over all %2 card(s)"_s.arg(m_column.title, QString::number(m_cards.size()));
    return u"Run the %1 action now on each card"_s.arg(m_column.title);
}

ColumnPresenter::RunControl ColumnPresenter::runControl() const
{
    if (!m_column.isAutomated())
        return RunControl::none;
    // Tested before the shown cards, so the running mark stays even when a filter empties the list
    // during a batch run.
    if (isBatchAction() && m_batchRunning)
        return RunControl::running;
    return m_cards.isEmpty() ? RunControl::none : RunControl::run;
}

bool ColumnPresenter::holdsCompletedCard() const
{
    // Must look at the full list: once completed cards are hidden, the shown list has none, and
    // the toggle that brings them back would vanish.
    return std::any_of(m_all.cbegin(), m_all.cend(), [](const Card &c) { return c.resolvedCompleted(); });
}

bool ColumnPresenter::showsHideCompletedToggle() const
{
    return holdsCompletedCard();
}

QString ColumnPresenter::hideCompletedSymbol() const
{
    // The symbol shows the present state, whereas hideCompletedHelp() names what a click will do.
    return m_column.resolvedHideCompleted() ? u"eye.slash"_s : u"eye"_s;
}

QString ColumnPresenter::hideCompletedHelp() const
{
    return m_column.resolvedHideCompleted() ? u"Show completed cards"_s : u"Hide completed cards"_s;
}

QString ColumnPresenter::filterToggleHelp() const
{
    return m_filter.filteringColumn ? u"Clear the column filter"_s : u"Filter cards in this column"_s;
}

QString ColumnPresenter::cardListName() const
{
    return u"Cards in "_s + m_column.title;
}

QString ColumnPresenter::filterToggleName() const
{
    return (m_filter.filteringColumn ? u"Clear the filter in "_s : u"Filter cards in "_s) + m_column.title;
}

QString ColumnPresenter::hideCompletedName() const
{
    return hideCompletedHelp() + u" in "_s + m_column.title;
}

QString ColumnPresenter::addCardName() const
{
    return u"Add a card in "_s + m_column.title;
}

std::optional<CardSortKey> ColumnPresenter::sortSelection() const
{
    return m_column.resolvedSortKey();
}

QList<ColumnPresenter::MenuEntry> ColumnPresenter::menu() const
{
    const int index = columnIndex();
    const int columns = int(m_board.columns.size());
    // Separator entries leave the other fields at their defaults, so their action reads as rename;
    // test the separator flag before the action. With three columns, index 0 can only move right,
    // index 1 both ways and index 2 only left.
    QList<MenuEntry> entries{
        {u"Rename Column"_s, u"pencil"_s, MenuAction::rename},
        {m_column.isAutomated() ? u"Edit Column Action\u2026"_s : u"Add Column Action\u2026"_s, u"gearshape"_s,
         MenuAction::editAction},
        {u"Move Left"_s, u"chevron.left"_s, MenuAction::moveLeft, index >= 1},
        {u"Move Right"_s, u"chevron.right"_s, MenuAction::moveRight, index < columns - 1},
        {.separator = true},
        {u"Sort Cards By"_s, u"arrow.up.arrow.down"_s, MenuAction::sort},
        {.separator = true},
    };
    // The separator is added together with the toggle, so two separators never stand side by side.
    if (holdsCompletedCard()) {
        const bool hiding = m_column.resolvedHideCompleted();
        entries.append({hiding ? u"Show Completed Cards"_s : u"Hide Completed Cards"_s,
                        hiding ? u"eye.slash"_s : u"eye"_s, MenuAction::toggleHideCompleted});
        entries.append({.separator = true});
    }
    // Deleting needs a second column, because the cards move to a remaining one.
    entries.append({u"Delete Column"_s, u"trash"_s, MenuAction::deleteColumn, columns >= 2, true});
    return entries;
}

QList<ColumnPresenter::SortChoice> ColumnPresenter::sortChoices()
{
    // Manual carries no key, which is also what sortSelection() answers for manual order, so the
    // two can be compared directly.
    return {
        {u"Manual"_s, std::nullopt},
        {u"Name"_s, CardSortKey::name},
        {u"Tag"_s, CardSortKey::tag},
        {u"Date (Newest First)"_s, CardSortKey::newestFirst},
        {u"Date (Oldest First)"_s, CardSortKey::oldestFirst},
    };
}

QString ColumnPresenter::deleteTitle() const
{
    return u"Delete \"%1\"?"_s.arg(m_column.title);
}

QString ColumnPresenter::deleteMessage() const
{
    // Uses the full count, so hidden or filtered cards are announced as moving too.
    return m_total > 0 ? u"Cards in this column will be moved to the first remaining column."_s
                       : u"This column has no cards."_s;
}

std::optional<QColor> ColumnPresenter::color() const
{
    if (m_column.color)
        return colorFromBoardHex(*m_column.color);
    return colorFromBoardHex(m_board.resolvedColor());
}

} // namespace pellox
