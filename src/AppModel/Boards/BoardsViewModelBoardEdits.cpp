// The user's edits of boards and columns: each changes the cache at once and
// writes the board in a task of its own.
#include "AppModel/Boards/BoardsViewModel.h"

#include <algorithm>

namespace pellox {

namespace {

QString trimmedTitle(const QString &title)
{
    return title.trimmed();
}

// The columns in display order: by `order`, equal orders keeping their place.
QList<Column> displayOrder(QList<Column> columns)
{
    std::stable_sort(columns.begin(), columns.end(), [](const Column &a, const Column &b) { return a.order < b.order; });
    return columns;
}

// Rewrites each `order` to the column's place in the list, so the orders run from 0 without gaps
// or ties; orders 2, 5, 5 become 0, 1, 2. The list must already be in display order, because this
// step does not sort.
void renumber(QList<Column> &columns)
{
    for (qsizetype i = 0; i < columns.size(); ++i)
        columns[i].order = i;
}

} // namespace

// Moves the boards at `offsets` together, keeping their relative order. Both `offsets` and
// `destination` count positions in the list as it stands before the move, and `destination` names
// the gap to insert at, so the list's size is a valid value.
void BoardsViewModel::moveBoard(const QList<qsizetype> &offsets, qsizetype destination)
{
    if (offsets.isEmpty() || m_boards.isEmpty())
        return;
    QList<qsizetype> sorted = offsets;
    // `std::unique` drops only neighbouring duplicates and the `std::binary_search` below needs
    // ascending input, so the sort comes first.
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    sorted.removeIf([this](qsizetype i) { return i < 0 || i >= m_boards.size(); });
    if (sorted.isEmpty())
        return;
    QList<PersistedBoard> taken;
    for (const qsizetype i : std::as_const(sorted))
        taken.append(m_boards.at(i));
    QList<PersistedBoard> rest;
    for (qsizetype i = 0; i < m_boards.size(); ++i)
        if (!std::binary_search(sorted.begin(), sorted.end(), i))
            rest.append(m_boards.at(i));
    // Taking out boards that sat before the destination shifts it left by their number. With A B C
    // D, offset 0 and destination 3, one board precedes it, so A goes in at 2 of B C D, giving B C
    // A D.
    const qsizetype before = std::count_if(sorted.begin(), sorted.end(), [&](qsizetype i) { return i < destination; });
    const qsizetype at = std::clamp<qsizetype>(destination - before, 0, rest.size());
    for (qsizetype k = 0; k < taken.size(); ++k)
        rest.insert(at + k, taken.at(k));

    QList<QUuid> renumbered;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (qsizetype i = 0; i < rest.size(); ++i) {
        // A board whose resolved order already matches its position keeps its timestamp and is
        // neither announced nor written. Only the ids collected here go through the loops below.
        if (rest[i].resolvedOrder() == i)
            continue;
        rest[i].order = i;
        rest[i].updatedAt = now;
        renumbered.append(rest[i].id);
    }
    // The new list is in place before any signal goes out, so a slot that reads the boards sees
    // the finished order.
    m_boards = std::move(rest);
    invalidateCache();
    for (const QUuid &id : std::as_const(renumbered))
        invalidateBoard(id);
    for (const QUuid &id : std::as_const(renumbered))
        Q_EMIT boardChanged(id);
    Q_EMIT boardsChanged();
    // Each write is queued now, in list order; the worker keeps that order.
    for (const QUuid &id : std::as_const(renumbered))
        persistBoardIn(QPointer(this), id);
}

// Returns the new column's id, or nothing when the title is blank after trimming or the edit never
// ran, since `added` is filled only inside the lambda.
std::optional<QUuid> BoardsViewModel::addColumn(const QUuid &boardID, const QString &title)
{
    const QString trimmed = trimmedTitle(title);
    if (trimmed.isEmpty())
        return std::nullopt;
    std::optional<QUuid> added;
    editBoard(boardID, [&](PersistedBoard &changed) {
        added = changed.addColumn(trimmed).id;
        return true;
    });
    return added;
}

void BoardsViewModel::renameColumn(const QUuid &boardID, const QUuid &columnID, const QString &title)
{
    const QString trimmed = trimmedTitle(title);
    if (trimmed.isEmpty())
        return;
    editColumn(boardID, columnID, [&](PersistedBoard &, Column &column) {
        column.title = trimmed;
        return true;
    });
}

// `toIndex` is the column's final index in display order, not a gap as in moveBoard. Values out of
// range land at the nearest end.
void BoardsViewModel::moveColumn(const QUuid &boardID, const QUuid &fromColumnID, qsizetype toIndex)
{
    editBoard(boardID, [&](PersistedBoard &changed) {
        QList<Column> columns = displayOrder(changed.columns);
        const auto found =
            std::find_if(columns.begin(), columns.end(), [&](const Column &c) { return c.id == fromColumnID; });
        if (found == columns.end())
            return false;
        const qsizetype from = found - columns.begin();
        // An empty list has already returned above, so the upper bound is never below zero, which
        // `std::clamp` requires. With three columns, a `toIndex` of 9 becomes 2.
        const qsizetype target = std::clamp<qsizetype>(toIndex, 0, columns.size() - 1);
        if (target == from)
            return false;
        columns.move(from, target);
        renumber(columns);
        changed.columns = std::move(columns);
        return true;
    });
}

// Shifts a column by `delta` places. Unlike moveColumn, a step past either end is refused rather
// than clamped: in four columns, index 2 with a delta of 1 goes to 3, while a delta of 2 does
// nothing.
void BoardsViewModel::moveColumnRelative(const QUuid &boardID, const QUuid &columnID, qsizetype delta)
{
    if (delta == 0)
        return;
    editBoard(boardID, [&](PersistedBoard &changed) {
        QList<Column> columns = displayOrder(changed.columns);
        const auto found = std::find_if(columns.begin(), columns.end(), [&](const Column &c) { return c.id == columnID; });
        if (found == columns.end())
            return false;
        const qsizetype from = found - columns.begin();
        const qsizetype target = from + delta;
        if (target < 0 || target >= columns.size())
            return false;
        columns.move(from, target);
        renumber(columns);
        changed.columns = std::move(columns);
        return true;
    });
}

void BoardsViewModel::deleteColumn(const QUuid &boardID, const QUuid &columnID)
{
    editColumn(boardID, columnID, [&](PersistedBoard &changed, Column &doomed) {
        // The last column stays, because deleteColumnOf needs a remaining column to take the
        // cards.
        if (changed.columns.size() < 2)
            return false;
        deleteColumnOf(changed, doomed);
        return true;
    });
}

void BoardsViewModel::deleteColumnOf(PersistedBoard &changed, const Column &doomed)
{
    // Copied first because `doomed` can refer to an element of `changed.columns`, which is
    // replaced below.
    const QUuid columnID = doomed.id;
    const std::optional<QUuid> actionSession = doomed.actionSessionID;
    pendingAggregateRuns.remove(columnID);
    if (actionSession)
        closeLiveSession(*actionSession);

    QList<Column> rest = changed.columns;
    rest.removeIf([&](const Column &c) { return c.id == columnID; });
    rest = displayOrder(std::move(rest));
    renumber(rest);
    changed.columns = rest;
    // The first remaining column in display order inherits the cards. The reference points into
    // the local `rest`, which is not changed again, so it stays valid through the loop.
    const Column &fallback = rest.first();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (Card &card : changed.cards) {
        if (card.columnID != columnID)
            continue;
        // The maximum is taken afresh for each card, so cards moved earlier in the loop count too.
        // If the fallback's highest order is 4, cards with orders 1 and 2 get 5 and 6; a card with
        // order 7 gets 8.
        qint64 highest = card.order;
        for (const Card &other : std::as_const(changed.cards))
            if (other.columnID == fallback.id)
                highest = std::max(highest, other.order);
        card.columnID = fallback.id;
        card.order = highest + 1;
        card.events.append(CardEvent::make(QUuid::createUuid(), now, CardEvent::Actor::user, CardEvent::Kind::moved,
                                           QStringLiteral("Column deleted → ") + fallback.title));
    }
    // Runs once all the cards have their new column, so the sort takes in the moved ones as well.
    changed.applyColumnSort(fallback.id);
}

void BoardsViewModel::toggleColumnHideCompleted(const QUuid &boardID, const QUuid &columnID)
{
    editColumn(boardID, columnID, [](PersistedBoard &, Column &column) {
        column.hideCompleted = !column.resolvedHideCompleted();
        return true;
    });
}

void BoardsViewModel::sortColumn(const QUuid &boardID, const QUuid &columnID, std::optional<CardSortKey> key)
{
    if (!m_store)
        return;
    editBoard(boardID, [&](PersistedBoard &changed) {
        const bool keyChanged = changed.setColumnSortKey(key, columnID);
        // Computed apart from the key change, so that the `||` below cannot skip the sort when the
        // key changed. Without a key, the column's key is cleared and the cards keep their order.
        const bool orderChanged = key && changed.sortCards(columnID, *key);
        return keyChanged || orderChanged;
    });
}

void BoardsViewModel::updateBoardMetadata(const QUuid &boardID, const QString &title, const QStringList &skills)
{
    const QString trimmed = trimmedTitle(title);
    if (trimmed.isEmpty())
        return;
    editBoard(boardID, [&](PersistedBoard &changed) {
        changed.title = trimmed;
        // An empty skill list is stored as no value rather than as an empty list.
        changed.skills = skills.isEmpty() ? std::nullopt : std::optional(skills);
        return true;
    });
}

} // namespace pellox
