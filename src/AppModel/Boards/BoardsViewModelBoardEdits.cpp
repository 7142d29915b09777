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

void renumber(QList<Column> &columns)
{
    for (qsizetype i = 0; i < columns.size(); ++i)
        columns[i].order = i;
}

Column *findColumn(PersistedBoard &board, const QUuid &columnID)
{
    for (Column &column : board.columns)
        if (column.id == columnID)
            return &column;
    return nullptr;
}

} // namespace

void BoardsViewModel::moveBoard(const QList<qsizetype> &offsets, qsizetype destination)
{
    if (offsets.isEmpty() || m_boards.isEmpty())
        return;
    QList<qsizetype> sorted = offsets;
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
    const qsizetype before = std::count_if(sorted.begin(), sorted.end(), [&](qsizetype i) { return i < destination; });
    const qsizetype at = std::clamp<qsizetype>(destination - before, 0, rest.size());
    for (qsizetype k = 0; k < taken.size(); ++k)
        rest.insert(at + k, taken.at(k));

    QList<QUuid> renumbered;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i].resolvedOrder() == i)
            continue;
        rest[i].order = i;
        rest[i].updatedAt = now;
        renumbered.append(rest[i].id);
    }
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

std::optional<QUuid> BoardsViewModel::addColumn(const QUuid &boardID, const QString &title)
{
    const QString trimmed = trimmedTitle(title);
    if (trimmed.isEmpty())
        return std::nullopt;
    const PersistedBoard *cached = board(boardID);
    if (!cached)
        return std::nullopt;
    PersistedBoard changed = *cached;
    const Column column = changed.addColumn(trimmed);
    saveBoardNow(std::move(changed));
    return column.id;
}

void BoardsViewModel::renameColumn(const QUuid &boardID, const QUuid &columnID, const QString &title)
{
    const QString trimmed = trimmedTitle(title);
    if (trimmed.isEmpty())
        return;
    const PersistedBoard *cached = board(boardID);
    if (!cached)
        return;
    PersistedBoard changed = *cached;
    Column *column = findColumn(changed, columnID);
    if (!column)
        return;
    column->title = trimmed;
    saveBoardNow(std::move(changed));
}

void BoardsViewModel::moveColumn(const QUuid &boardID, const QUuid &fromColumnID, qsizetype toIndex)
{
    const PersistedBoard *cached = board(boardID);
    if (!cached)
        return;
    QList<Column> columns = displayOrder(cached->columns);
    const auto found = std::find_if(columns.begin(), columns.end(), [&](const Column &c) { return c.id == fromColumnID; });
    if (found == columns.end())
        return;
    const qsizetype from = found - columns.begin();
    const qsizetype target = std::clamp<qsizetype>(toIndex, 0, columns.size() - 1);
    if (target == from)
        return;
    columns.move(from, target);
    renumber(columns);
    PersistedBoard changed = *cached;
    changed.columns = std::move(columns);
    saveBoardNow(std::move(changed));
}

void BoardsViewModel::moveColumnRelative(const QUuid &boardID, const QUuid &columnID, qsizetype delta)
{
    const PersistedBoard *cached = board(boardID);
    if (!cached || delta == 0)
        return;
    QList<Column> columns = displayOrder(cached->columns);
    const auto found = std::find_if(columns.begin(), columns.end(), [&](const Column &c) { return c.id == columnID; });
    if (found == columns.end())
        return;
    const qsizetype from = found - columns.begin();
    const qsizetype target = from + delta;
    if (target < 0 || target >= columns.size())
        return;
    columns.move(from, target);
    renumber(columns);
    PersistedBoard changed = *cached;
    changed.columns = std::move(columns);
    saveBoardNow(std::move(changed));
}

void BoardsViewModel::deleteColumn(const QUuid &boardID, const QUuid &columnID)
{
    const PersistedBoard *cached = board(boardID);
    if (!cached || cached->columns.size() < 2)
        return;
    PersistedBoard changed = *cached;
    const Column *doomed = findColumn(changed, columnID);
    if (!doomed)
        return;
    const std::optional<QUuid> actionSession = doomed->actionSessionID;
    pendingAggregateRuns.remove(columnID);
    if (actionSession)
        closeLiveSession(*actionSession);

    QList<Column> rest = changed.columns;
    rest.removeIf([&](const Column &c) { return c.id == columnID; });
    rest = displayOrder(std::move(rest));
    renumber(rest);
    changed.columns = rest;
    const Column &fallback = rest.first();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (Card &card : changed.cards) {
        if (card.columnID != columnID)
            continue;
        qint64 highest = card.order;
        for (const Card &other : std::as_const(changed.cards))
            if (other.columnID == fallback.id)
                highest = std::max(highest, other.order);
        card.columnID = fallback.id;
        card.order = highest + 1;
        card.events.append(CardEvent::make(QUuid::createUuid(), now, CardEvent::Actor::user, CardEvent::Kind::moved,
                                           QStringLiteral("Column deleted → ") + fallback.title));
    }
    changed.applyColumnSort(fallback.id);
    saveBoardNow(std::move(changed));
}

void BoardsViewModel::toggleColumnHideCompleted(const QUuid &boardID, const QUuid &columnID)
{
    const PersistedBoard *cached = board(boardID);
    if (!cached)
        return;
    PersistedBoard changed = *cached;
    Column *column = findColumn(changed, columnID);
    if (!column)
        return;
    column->hideCompleted = !column->resolvedHideCompleted();
    saveBoardNow(std::move(changed));
}

void BoardsViewModel::sortColumn(const QUuid &boardID, const QUuid &columnID, std::optional<CardSortKey> key)
{
    if (!m_store)
        return;
    const PersistedBoard *cached = board(boardID);
    if (!cached)
        return;
    PersistedBoard changed = *cached;
    const bool keyChanged = changed.setColumnSortKey(key, columnID);
    if (!key) {
        if (!keyChanged)
            return;
    } else {
        const bool orderChanged = changed.sortCards(columnID, *key);
        if (!keyChanged && !orderChanged)
            return;
    }
    saveBoardNow(std::move(changed));
}

void BoardsViewModel::updateBoardMetadata(const QUuid &boardID, const QString &title, const QStringList &skills)
{
    const PersistedBoard *cached = board(boardID);
    if (!cached)
        return;
    const QString trimmed = trimmedTitle(title);
    if (trimmed.isEmpty())
        return;
    PersistedBoard changed = *cached;
    changed.title = trimmed;
    changed.skills = skills.isEmpty() ? std::nullopt : std::optional(skills);
    saveBoardNow(std::move(changed));
}

} // namespace pellox
