// The agent's board tools: edits of cached boards run here, on the GUI
// thread, against the same cache as the user's; reads and edits of boards
// that are not cached go to the store-only handler.
#include "AppModel/Boards/BoardsViewModel.h"

#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Boards/BoardOpTiming.h"
#include "BoardKit/BoardRender.h"
#include "BoardKit/BoardStoreHandler.h"
#include "BoardKit/BoardTemplates.h"
#include "BoardKit/BoardsLogging.h"
#include "BoardKit/CardOps.h"
#include "Support/Error.h"
#include "Support/Ids.h"

#include <QCoroFuture>
#include <QPromise>
#include <QThread>
#include <QtConcurrent>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

const QString kUnavailable = u"boards unavailable"_s;

BoardToolResult noCard(const QUuid &cardID)
{
    return BoardToolResult::refused(u"No card with id "_s + Ids::uuidText(cardID) + u"."_s);
}

BoardToolResult noCardOnAnyBoard(const QUuid &cardID)
{
    return BoardToolResult::refused(u"No card with id "_s + Ids::uuidText(cardID) + u" on any board."_s);
}

} // namespace

// The handler holds a weak pointer, so it may outlive the model; calls made after that are refused
// as unavailable.
BoardOpHandler BoardsViewModel::makeHandler()
{
    QPointer<BoardsViewModel> self(this);
    return [self](BoardOp op) { return handleFromAnyThread(self, std::move(op)); };
}

QCoro::Task<BoardToolResult> BoardsViewModel::handleFromAnyThread(QPointer<BoardsViewModel> self, BoardOp op)
{
    // Taken before any change of thread, so the logged timing can include the wait for the GUI
    // thread.
    const BoardOpTiming::Clock::time_point requestedAt = BoardOpTiming::Clock::now();
    if (!self)
        co_return BoardToolResult::refused(kUnavailable);
    // On the model's own thread the operation runs directly. Queuing it would only add a trip
    // through the event loop.
    if (QThread::currentThread() == self->thread())
        co_return co_await handleTimed(self, std::move(op), requestedAt);

    // Off the GUI thread: the operation runs there and this thread waits for its answer.
    auto promise = std::make_shared<QPromise<BoardToolResult>>();
    QFuture<BoardToolResult> answer = promise->future();
    // The promise is started before the operation is queued, so the future is already under way
    // when the other thread reports into it.
    promise->start();
    QMetaObject::invokeMethod(
        self.data(),
        [self, op, requestedAt, promise] { relayTimed(self, op, requestedAt, promise); },
        Qt::QueuedConnection);
    co_await answer;
    // The model went away before the operation could start.
    if (answer.isCanceled() || answer.resultCount() == 0)
        co_return BoardToolResult::refused(kUnavailable);
    co_return answer.result();
}

// Runs the operation on the model's thread and passes its outcome to the coroutine waiting on the
// future.
QCoro::Task<> BoardsViewModel::relayTimed(QPointer<BoardsViewModel> self, BoardOp op,
                                          BoardOpTiming::Clock::time_point requestedAt,
                                          std::shared_ptr<QPromise<BoardToolResult>> promise)
{
    try {
        promise->addResult(co_await handleTimed(self, std::move(op), requestedAt));
    } catch (...) {
        // Nobody awaits this task for an error, so the exception is handed to the future instead
        // of being thrown on here.
        promise->setException(std::current_exception());
    }
    // Reached on both paths; without it the waiting coroutine would not be resumed after a result.
    promise->finish();
}

// Wraps handleOp so that its time is logged whether it returns or throws. An exception is passed
// on after the logging.
QCoro::Task<BoardToolResult> BoardsViewModel::handleTimed(QPointer<BoardsViewModel> self, BoardOp op,
                                                          BoardOpTiming::Clock::time_point requestedAt)
{
    if (!self)
        co_return BoardToolResult::refused(kUnavailable);
    const BoardOpTiming::Clock::time_point startedAt = BoardOpTiming::Clock::now();
    BoardToolResult result;
    try {
        // `op` is copied rather than moved, because both log calls still read it afterwards.
        result = co_await handleOp(self, op);
    } catch (...) {
        BoardOpTiming::log(op, requestedAt, startedAt);
        throw;
    }
    BoardOpTiming::log(op, requestedAt, startedAt);
    co_return result;
}

// Routes one operation. Board creation goes to the cache; card creation, comment, update and
// deletion do so only when their board or card is cached. Moves and reorders go to the cache path
// without a check, so an uncached card is refused there. Whatever has not returned by the end goes
// to the store-only handler.
QCoro::Task<BoardToolResult> BoardsViewModel::handleOp(QPointer<BoardsViewModel> self, BoardOp op)
{
    if (!self || !self->m_handler)
        co_return BoardToolResult::refused(kUnavailable);
    // A counted reference keeps the handler alive while its own coroutine is suspended, even if
    // the model is destroyed meanwhile.
    const std::shared_ptr<BoardStoreHandler> storeOnly = self->m_handler;
    if (const auto *create = std::get_if<BoardOp::BoardCreate>(&op.request))
        co_return co_await agentBoardCreate(self, *create);
    if (const auto *create = std::get_if<BoardOp::CardCreate>(&op.request)) {
        if (self->board(create->boardID))
            co_return co_await agentCardCreate(self, *create);
    } else if (const auto *comment = std::get_if<BoardOp::CardComment>(&op.request)) {
        if (self->card(comment->cardID)) {
            // The card is marked before the comment is applied, so the mark is set even when
            // CardOps refuses the comment.
            self->cardsCommentedThisTurn.insert(comment->cardID);
            // The lambda captures its own copy of the text, so the mutation does not depend on the
            // lifetime of `op`.
            const QString body = comment->body;
            co_return co_await agentMutateCard(self, comment->cardID,
                                               [body](Card &card) { return CardOps::comment(card, body); });
        }
    } else if (const auto *update = std::get_if<BoardOp::CardUpdate>(&op.request)) {
        if (self->card(update->cardID)) {
            const BoardOp::CardUpdate request = *update;
            co_return co_await agentMutateCard(self, update->cardID,
                                               [request](Card &card) { return CardOps::update(card, request); });
        }
    } else if (const auto *move = std::get_if<BoardOp::CardMove>(&op.request)) {
        co_return co_await agentCardMove(self, move->cardID, move->toColumn);
    } else if (const auto *reorder = std::get_if<BoardOp::CardReorder>(&op.request)) {
        co_return co_await agentCardReorder(self, reorder->cardID, reorder->toIndex);
    } else if (const auto *remove = std::get_if<BoardOp::CardDelete>(&op.request)) {
        if (self->card(remove->cardID))
            co_return co_await agentCardDelete(self, remove->cardID);
    }
    co_return co_await storeOnly->handle(std::move(op));
}

// Adds the new board to the cache and announces it, then answers once the write has been awaited.
QCoro::Task<BoardToolResult> BoardsViewModel::agentBoardCreate(QPointer<BoardsViewModel> self, BoardOp::BoardCreate create)
{
    if (!self->m_store)
        co_return BoardToolResult::refused(kUnavailable);
    if (self->m_notifier)
        self->m_notifier->requestAuthorizationIfNeeded();
    const PersistedBoard board =
        BoardTemplates::instantiate(create.templateID, create.title, create.linkedDirectories, create.skills);
    // Prepended and then sorted, so the board's final place comes from the cache's sort and not
    // from the insertion.
    self->m_boards.prepend(board);
    self->sortBoardsCache();
    Q_EMIT self->boardChanged(board.id);
    co_await persistBoardIn(self, board.id);
    // The answer is rendered from the local copy and does not touch the model, which may be gone
    // after the wait.
    co_return BoardToolResult::ok(BoardRender::created(board));
}

QCoro::Task<BoardToolResult> BoardsViewModel::agentCardCreate(QPointer<BoardsViewModel> self, BoardOp::CardCreate create)
{
    PersistedBoard *cached = self->cachedBoard(create.boardID);
    if (!cached)
        co_return BoardToolResult::refused(u"No board with id "_s + Ids::uuidText(create.boardID) + u"."_s);
    // Works on the cached board itself. A refusal returns before the timestamp, the publish and
    // the write.
    const BoardToolResult result = CardOps::create(*cached, create);
    if (result.isError)
        co_return result;
    cached->updatedAt = QDateTime::currentDateTimeUtc();
    self->publish(create.boardID);
    co_await persistBoardIn(self, create.boardID);
    co_return BoardToolResult::ok(result.text);
}

// Shared path of agent comments and updates: applies `mutation` to the cached card, then stamps,
// sorts, publishes and writes. A refused mutation is returned as it is, with none of those later
// steps.
QCoro::Task<BoardToolResult> BoardsViewModel::agentMutateCard(QPointer<BoardsViewModel> self, QUuid cardID,
                                                              std::function<BoardToolResult(Card &)> mutation)
{
    PersistedBoard *holder = self->cachedBoardContaining(cardID);
    if (!holder)
        co_return noCardOnAnyBoard(cardID);
    // Dereferenced without a check, relying on cachedBoardContaining to return only a board that
    // holds the card.
    Card &card = *std::find_if(holder->cards.begin(), holder->cards.end(), [&](const Card &c) { return c.id == cardID; });
    const BoardToolResult result = mutation(card);
    if (result.isError)
        co_return result;
    card.updatedAt = QDateTime::currentDateTimeUtc();
    holder->updatedAt = QDateTime::currentDateTimeUtc();
    // The edit may have changed a field the column is sorted by, so the standing sort is applied
    // before the board is published.
    holder->applyColumnSort(card.columnID);
    self->publishInPlaceEdit(holder->id, cardID);
    co_await persistBoardIn(self, holder->id);
    co_return BoardToolResult::ok(result.text);
}

QCoro::Task<BoardToolResult> BoardsViewModel::agentCardMove(QPointer<BoardsViewModel> self, QUuid cardID,
                                                            QString toColumnName)
{
    const std::optional<CardPlace> place = self->card(cardID);
    if (!place)
        co_return noCard(cardID);
    // Titles are compared without regard to case, so "in progress" finds a column called "In
    // Progress". If several match, the first in stored order is used.
    const QString wanted = toColumnName.toLower();
    for (const Column &column : place->board.columns)
        if (column.title.toLower() == wanted)
            co_return co_await moveCardIn(self, cardID, column.id, CardEvent::Actor::pellox);
    // The refusal lists the titles in the order the board shows them, giving the agent the names
    // it can choose from.
    QList<Column> columns = place->board.columns;
    std::stable_sort(columns.begin(), columns.end(), [](const Column &a, const Column &b) { return a.order < b.order; });
    QStringList titles;
    for (const Column &column : std::as_const(columns))
        titles << column.title;
    co_return BoardToolResult::refused(u"No column \""_s + toColumnName + u"\" on this board. Columns: "_s
                                       + titles.join(u", "_s));
}

// Agent's counterpart of userReorderCard. It edits a copy and puts it into the cache only after
// the reorder succeeded, so the early answers change nothing.
QCoro::Task<BoardToolResult> BoardsViewModel::agentCardReorder(QPointer<BoardsViewModel> self, QUuid cardID, qint64 toIndex)
{
    if (!self->m_store)
        co_return BoardToolResult::refused(kUnavailable);
    std::optional<PersistedBoard> holder = self->boardContaining(cardID);
    if (!holder)
        co_return noCard(cardID);
    PersistedBoard board = std::move(*holder);
    const auto found = std::find_if(board.cards.cbegin(), board.cards.cend(), [&](const Card &c) { return c.id == cardID; });
    const QUuid columnID = found->columnID;
    const QList<Card> inColumn = board.cardsIn(columnID);
    const qsizetype from =
        std::find_if(inColumn.cbegin(), inColumn.cend(), [&](const Card &c) { return c.id == cardID; }) - inColumn.cbegin();
    // Returning here also means the column has at least one card below, so the upper bound of the
    // clamp is not negative.
    if (from == inColumn.size())
        co_return noCard(cardID);
    // In a column of four cards, a `toIndex` of 9 becomes 3; for a card at 1 the answer then reads
    // "position 1 → 3".
    const qsizetype to = std::clamp<qint64>(toIndex, 0, inColumn.size() - 1);
    // Asking for the place the card already has is answered as a success, not a refusal, and so is
    // a reorder that reports no change.
    const BoardToolResult already = BoardToolResult::ok(u"Card is already at position "_s + QString::number(from) + u"."_s);
    if (to == from || !board.reorderCard(cardID, toIndex))
        co_return already;
    // The agent's hand order wins over a standing sort from now on.
    board.setColumnSortKey(std::nullopt, columnID);
    QString title;
    for (Card &card : board.cards)
        if (card.id == cardID) {
            card.events.append(CardEvent::make(QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                               CardEvent::Actor::pellox, CardEvent::Kind::moved,
                                               u"Reordered to position "_s + QString::number(to)));
            title = card.title;
            break;
        }
    board.updatedAt = QDateTime::currentDateTimeUtc();
    const QUuid boardID = board.id;
    // The cache is replaced before the signal, so slots that look the card up find its new place.
    self->replaceInCache(board);
    Q_EMIT self->cardChanged(cardID);
    co_await persistBoardIn(self, boardID);
    co_return BoardToolResult::ok(u"Reordered \""_s + title + u"\": position "_s + QString::number(from) + u" → "_s
                               + QString::number(to) + u"."_s);
}

QCoro::Task<BoardToolResult> BoardsViewModel::agentCardDelete(QPointer<BoardsViewModel> self, QUuid cardID)
{
    PersistedBoard *holder = self->cachedBoardContaining(cardID);
    if (!holder)
        co_return noCardOnAnyBoard(cardID);
    // The session id has to be read before the card is removed, as it is stored only on the card
    // here.
    std::optional<QUuid> sessionID;
    for (const Card &card : std::as_const(holder->cards))
        if (card.id == cardID) {
            sessionID = card.sessionID;
            break;
        }
    const QUuid boardID = holder->id;
    const BoardToolResult result = CardOps::remove(*holder, cardID);
    if (result.isError)
        co_return result;
    holder->updatedAt = QDateTime::currentDateTimeUtc();
    self->publish(boardID);
    Q_EMIT self->cardChanged(cardID);
    // The live session is closed only after the removal succeeded, so a refused deletion leaves it
    // running.
    if (sessionID)
        self->closeLiveSession(*sessionID);
    // The agent gets its answer only after the board's write and the attachment cleanup have been
    // awaited, whereas deleteCard starts the same task without waiting.
    co_await deleteAttachmentsAfterSave(self, boardID, cardID);
    co_return BoardToolResult::ok(result.text);
}

} // namespace pellox
