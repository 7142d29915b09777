// The user's edits of single cards.
#include "AppModel/Boards/BoardsViewModel.h"

#include "BoardKit/BoardStore.h"
#include "BoardKit/BoardsLogging.h"
#include "Support/Error.h"
#include "ToolKit/TodoItem.h"

#include <QCoroFuture>
#include <QtConcurrent>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

CardEvent userEvent(CardEvent::Kind kind, QString detail)
{
    return CardEvent::make(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), CardEvent::Actor::user, kind,
                           std::move(detail));
}

} // namespace

// Returns the new card's id, or nothing when the title is blank or the edit did not run. The card
// signal goes out only when an id was set.
std::optional<QUuid> BoardsViewModel::addCard(const QUuid &boardID, const QUuid &columnID, const QString &title,
                                              const std::optional<QString> &targetDir)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    std::optional<QUuid> added;
    editBoard(boardID, [&](PersistedBoard &changed) {
        // The new card goes one past the highest order in its column: orders 0 and 3 give 4, and
        // an empty column gives 0.
        qint64 order = 0;
        const QList<Card> inColumn = changed.cardsIn(columnID);
        for (const Card &card : inColumn)
            order = std::max(order, card.order + 1);
        Card card;
        card.id = QUuid::createUuid();
        card.title = trimmed;
        card.columnID = columnID;
        card.order = order;
        // A directory that was passed in wins even if it is an empty string; only an absent one
        // falls back to the board's first linked directory.
        card.targetDirectory = targetDir ? *targetDir
                                         : (changed.linkedDirectories.isEmpty() ? QString() : changed.linkedDirectories.first());
        card.events = {userEvent(CardEvent::Kind::createdBy, u"Created"_s)};
        card.updatedAt = QDateTime::currentDateTimeUtc();
        changed.cards.append(card);
        // The card must be in the list before this call, or the column would be sorted without it.
        changed.applyColumnSort(columnID);
        added = card.id;
        return true;
    });
    if (added)
        Q_EMIT cardChanged(*added);
    return added;
}

// Works on a copy of the board and saves it at the end, so each early return leaves the cache as
// it was. Dropping a card where it already lies therefore keeps the column's sort key and adds no
// event.
void BoardsViewModel::userReorderCard(const QUuid &cardID, qsizetype toIndex)
{
    if (!m_store)
        return;
    const std::optional<PersistedBoard> holder = boardContaining(cardID);
    if (!holder)
        return;
    PersistedBoard changed = *holder;
    // Dereferenced below without a check, relying on boardContaining to return only a board that
    // holds this card.
    const auto found = std::find_if(changed.cards.cbegin(), changed.cards.cend(), [&](const Card &c) { return c.id == cardID; });
    const QUuid columnID = found->columnID;
    const QList<Card> inColumn = changed.cardsIn(columnID);
    const qsizetype from =
        std::find_if(inColumn.cbegin(), inColumn.cend(), [&](const Card &c) { return c.id == cardID; }) - inColumn.cbegin();
    // The clamped index decides whether anything moves and is the position named in the event. In
    // a column of four cards, a `toIndex` of 10 means 3, so the last card stays put.
    const qsizetype target = std::clamp<qsizetype>(toIndex, 0, inColumn.size() - 1);
    if (target == from)
        return;
    if (!changed.reorderCard(cardID, toIndex))
        return;
    // The sort key is dropped only after the reorder succeeded. If it stayed, a later
    // applyColumnSort could undo the order set by hand.
    changed.setColumnSortKey(std::nullopt, columnID);
    for (Card &card : changed.cards)
        if (card.id == cardID) {
            card.events.append(userEvent(CardEvent::Kind::moved, u"Reordered to position "_s + QString::number(target)));
            break;
        }
    saveBoardNow(std::move(changed));
    Q_EMIT cardChanged(cardID);
}

void BoardsViewModel::userMoveCard(const QUuid &cardID, const QUuid &columnID)
{
    userMoveTask(QPointer(this), cardID, columnID);
}

// The ids are taken by value because the coroutine may still be running after the caller's
// references are gone.
QCoro::Task<> BoardsViewModel::userMoveTask(QPointer<BoardsViewModel> self, QUuid cardID, QUuid columnID)
{
    if (!self)
        co_return;
    co_await self->moveCard(cardID, columnID, CardEvent::Actor::user);
}

void BoardsViewModel::setCardCompleted(const QUuid &cardID, bool completed)
{
    mutateNow(cardID, [completed](Card &card) {
        // An unset flag counts as incomplete, so marking such a card incomplete changes nothing
        // and logs no event. Only a real change of state is recorded.
        if (card.completed ? *card.completed == completed : !completed)
            return;
        card.completed = completed;
        card.events.append(userEvent(CardEvent::Kind::labeled, completed ? u"Marked complete"_s : u"Marked incomplete"_s));
    });
}

void BoardsViewModel::toggleCardCompleted(const QUuid &cardID)
{
    const std::optional<CardPlace> place = card(cardID);
    if (!place)
        return;
    setCardCompleted(cardID, !place->card.resolvedCompleted());
}

void BoardsViewModel::deleteCard(const QUuid &cardID)
{
    if (!m_store)
        return;
    // Done while the card is still in the cache, since the lookup that yields its session id fails
    // once the card is removed.
    if (const std::optional<CardPlace> place = card(cardID); place && place->card.sessionID)
        closeLiveSession(*place->card.sessionID);
    PersistedBoard *holder = cachedBoardContaining(cardID);
    if (!holder)
        return;
    holder->cards.removeIf([&](const Card &c) { return c.id == cardID; });
    holder->updatedAt = QDateTime::currentDateTimeUtc();
    // Copied out so that the steps after the publish need not read through a pointer into the
    // cache.
    const QUuid boardID = holder->id;
    publish(boardID);
    Q_EMIT cardChanged(cardID);
    deleteAttachmentsAfterSave(QPointer(this), boardID, cardID);
}

// Waits for the board's write to finish before removing attachments, so they are not deleted ahead
// of the write that drops their card. The model may be gone after the wait, hence the second
// check.
QCoro::Task<> BoardsViewModel::deleteAttachmentsAfterSave(QPointer<BoardsViewModel> self, QUuid boardID, QUuid cardID)
{
    co_await persistBoardIn(self, boardID);
    if (!self || !self->m_store)
        co_return;
    // The worker holds its own reference, so the store outlives the model if need be.
    const std::shared_ptr<BoardStore> store = self->m_store;
    co_await QtConcurrent::run(&self->m_storeWorker, [store, cardID] {
        // A failed removal is only logged; the card itself stays deleted.
        try {
            store->deleteAttachments(cardID);
        } catch (const Error &error) {
            qCWarning(lcBoards) << "a deleted card's attachments could not be removed:" << error.description();
        }
    });
}

void BoardsViewModel::renameCard(const QUuid &cardID, const QString &title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return;
    mutateNow(cardID, [&](Card &card) { card.title = trimmed; });
}

// Stored as given, without trimming, so an empty text clears the description; renameCard ignores
// an empty title instead.
void BoardsViewModel::setCardDescription(const QUuid &cardID, const QString &description)
{
    mutateNow(cardID, [&](Card &card) { card.description = description; });
}

void BoardsViewModel::setCardPlan(const QUuid &cardID, const QList<TodoItem> &plan)
{
    mutateNow(cardID, [&](Card &card) { card.plan = plan; });
}

void BoardsViewModel::setCardComplexity(const QUuid &cardID, Card::Complexity complexity)
{
    mutateNow(cardID, [&](Card &card) {
        // Unspecified is stored as no value; any other level is stored in its text form.
        if (complexity == Card::Complexity::unspecified)
            card.complexity.reset();
        else
            card.complexity = toString(complexity);
    });
}

} // namespace pellox
