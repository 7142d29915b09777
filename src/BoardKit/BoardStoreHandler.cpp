/*
 * Turns a board request into a read of the store, a change in memory and at most one board save,
 * and answers in text. handle() moves the work to a worker thread, and perform() does it under the
 * store's exclusive hold, choosing the method by the request's type. Requests that name a card go
 * through findCard(), which yields the whole decoded board plus the card's index, so a change to
 * the card is a change to the board that touch() then writes. A missing board, card or column
 * becomes a refused result, while store errors leave perform() as exceptions and reach whoever
 * awaits handle().
 */
#include "BoardKit/BoardStoreHandler.h"

#include "BoardKit/BoardJson.h"
#include "BoardKit/BoardPaths.h"
#include "BoardKit/BoardRender.h"
#include "BoardKit/BoardTemplates.h"
#include "BoardKit/CardOps.h"
#include "Support/Error.h"
#include "Support/Ids.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <variant>

using namespace Qt::StringLiterals;

namespace pellox {

// Owns the board and refers to the card by index, so moving a Found leaves no pointer into another
// board's list. The index holds only while board.cards keeps its element order, and card() must
// not be used once the card has been removed.
struct BoardStoreHandler::Found {
    PersistedBoard board;
    qsizetype cardIndex = 0; // in board.cards
    Card &card() { return board.cards[cardIndex]; }
};

// An empty `found` together with entries in `unreadable` does not prove that the card is gone;
// cardNotFound() passes that doubt on. When `found` is set, the callers ignore `unreadable`.
struct BoardStoreHandler::Search {
    std::optional<Found> found{};
    QStringList unreadable{}; // why each board file passed over could not be read
};

namespace {

BoardToolResult boardNotFound(const QUuid &boardID)
{
    return BoardToolResult::refused(u"No board with id "_s + Ids::uuidText(boardID) + u'.');
}

// A change of column and a reorder inside one are both recorded as Kind::moved; only the detail
// tells them apart, such as "To Do → Done" against "Reordered to position 2".
CardEvent movedEvent(const QString &detail)
{
    return CardEvent::make(QUuid::createUuid(), BoardJson::now(), CardEvent::Actor::pellox, CardEvent::Kind::moved,
                           detail);
}

} // namespace

std::shared_ptr<BoardStoreHandler> BoardStoreHandler::make(std::shared_ptr<BoardStore> store)
{
    // std::make_shared cannot reach the private constructor, hence the plain new. Ownership by a
    // shared_ptr from the start is what lets asHandler() and handle() call shared_from_this().
    return std::shared_ptr<BoardStoreHandler>(new BoardStoreHandler(std::move(store)));
}

BoardStoreHandler::BoardStoreHandler(std::shared_ptr<BoardStore> store)
    : m_store(std::move(store))
{
}

BoardOpHandler BoardStoreHandler::asHandler()
{
    return [self = shared_from_this()](BoardOp op) { return self->handle(std::move(op)); };
}

QCoro::Task<BoardToolResult> BoardStoreHandler::handle(BoardOp op)
{
    using Outcome = std::variant<BoardToolResult, std::exception_ptr>;
    // The worker holds the handler, so it outlives a caller that lets go mid-way.
    const std::shared_ptr<BoardStoreHandler> self = shared_from_this();
    // Built in a statement of its own: g++ 12 may destroy temporaries of an awaited expression twice.
    const QFuture<Outcome> future = QtConcurrent::run([self, op = std::move(op)]() -> Outcome {
        // Exceptions come back as a value of the variant, because QtConcurrent would hand one that
        // is not a QException to the waiting side as QUnhandledException. This way the caller
        // catches the type that was thrown.
        try {
            return self->perform(op);
        } catch (...) {
            return std::current_exception();
        }
    });
    Outcome outcome = co_await future;
    // The rethrow happens in the coroutine, after the worker has finished, so it surfaces at the
    // caller's co_await.
    if (const auto *error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    co_return std::get<BoardToolResult>(std::move(outcome));
}

BoardToolResult BoardStoreHandler::perform(const BoardOp &op)
{
    return m_store->exclusively([&] {
        return std::visit(
            [this](const auto &request) -> BoardToolResult {
                using Request = std::decay_t<decltype(request)>;
                // The chain is resolved at compile time for each request type. The final else
                // takes whatever is not named above it, so a new request type needs its own branch
                // before that else; without one it would be passed to deleteCard(), which accepts
                // only a CardDelete.
                if constexpr (std::is_same_v<Request, BoardOp::List>)
                    return list(request);
                else if constexpr (std::is_same_v<Request, BoardOp::Get>)
                    return get(request);
                else if constexpr (std::is_same_v<Request, BoardOp::CardGet>)
                    return cardGet(request);
                else if constexpr (std::is_same_v<Request, BoardOp::BoardCreate>)
                    return createBoard(request);
                else if constexpr (std::is_same_v<Request, BoardOp::CardCreate>)
                    return createCard(request);
                else if constexpr (std::is_same_v<Request, BoardOp::CardComment>)
                    return comment(request);
                else if constexpr (std::is_same_v<Request, BoardOp::CardUpdate>)
                    return updateCard(request);
                else if constexpr (std::is_same_v<Request, BoardOp::CardMove>)
                    return move(request);
                else if constexpr (std::is_same_v<Request, BoardOp::CardReorder>)
                    return reorder(request);
                else
                    return deleteCard(request);
            },
            op.request);
    });
}

// Tries the boards in the order of listActiveThenArchived() and stops at the first that holds the
// card. Boards after the hit are not opened, so `unreadable` names just those passed over before
// it.
BoardStoreHandler::Search BoardStoreHandler::findCard(const QUuid &cardID)
{
    Search search;
    const QList<BoardSummary> boards = m_store->listActiveThenArchived();
    for (const BoardSummary &summary : boards) {
        std::optional<PersistedBoard> board;
        try {
            // Only Error counts as an unreadable board; another kind of exception ends the search
            // and the operation.
            board = m_store->loadIfMentions(summary.id, cardID);
        } catch (const Error &error) {
            search.unreadable.append(error.description());
            continue;
        }
        if (!board)
            continue;
        // A mention in the file is not yet a hit, as the id may stand somewhere other than in a
        // card's own id, so the cards are compared one by one.
        for (qsizetype i = 0; i < board->cards.size(); ++i) {
            if (board->cards.at(i).id == cardID) {
                // The move empties `board`, which the loop condition reads, so the return has to
                // follow at once.
                search.found = Found{.board = std::move(*board), .cardIndex = i};
                return search;
            }
        }
    }
    return search;
}

BoardToolResult BoardStoreHandler::cardNotFound(const QUuid &cardID, const Search &search) const
{
    QString text = u"No card with id "_s + Ids::uuidText(cardID) + u" on any board."_s;
    // With two unreadable boards the refusal gains a second line that begins "Skipped 2 board
    // file(s)" and ends with both reasons, separated by "; ".
    if (!search.unreadable.isEmpty())
        text += u"\nSkipped "_s + QString::number(search.unreadable.size())
            + u" board file(s) that could not be read (the card may be on one of them): "_s
            + search.unreadable.join(u"; "_s);
    return BoardToolResult::refused(text);
}

// Has to come after the last change to the board: the new date goes out in the same save, and
// whatever is altered later stays in memory only.
void BoardStoreHandler::touch(PersistedBoard &board)
{
    board.updatedAt = BoardJson::now();
    m_store->save(board);
}

BoardToolResult BoardStoreHandler::list(const BoardOp::List &op)
{
    const QList<BoardSummary> summaries = op.includeArchived ? m_store->listActiveThenArchived() : m_store->list(false);
    return BoardToolResult::ok(BoardRender::list(summaries));
}

BoardToolResult BoardStoreHandler::get(const BoardOp::Get &op)
{
    const std::optional<PersistedBoard> board = m_store->load(op.boardID);
    if (!board)
        return boardNotFound(op.boardID);
    return BoardToolResult::ok(BoardRender::board(*board));
}

BoardToolResult BoardStoreHandler::cardGet(const BoardOp::CardGet &op)
{
    Search search = findCard(op.cardID);
    if (!search.found)
        return cardNotFound(op.cardID, search);
    const Card &card = search.found->card();
    // Stays empty for a card without attachments, so the renderer gets a folder only when the card
    // lists something to look for there.
    std::optional<QString> folder;
    if (!card.resolvedAttachments().isEmpty())
        folder = BoardPaths::attachmentsDirectory(m_store->location(), card.id);
    return BoardToolResult::ok(BoardRender::card(card, search.found->board, folder));
}

BoardToolResult BoardStoreHandler::createBoard(const BoardOp::BoardCreate &op)
{
    // instantiate() has already set both dates, so the board is saved directly and not through
    // touch(), which would set updatedAt again.
    const PersistedBoard board =
        BoardTemplates::instantiate(op.templateID, op.title, op.linkedDirectories, op.skills);
    m_store->save(board);
    return BoardToolResult::ok(BoardRender::created(board));
}

BoardToolResult BoardStoreHandler::createCard(const BoardOp::CardCreate &op)
{
    std::optional<PersistedBoard> board = m_store->load(op.boardID);
    if (!board)
        return boardNotFound(op.boardID);
    // Works on the local copy of the board. An error result skips the save, and the copy is
    // dropped with whatever was changed in it.
    BoardToolResult result = CardOps::create(*board, op);
    if (!result.isError)
        touch(*board);
    return result;
}

BoardToolResult BoardStoreHandler::comment(const BoardOp::CardComment &op)
{
    // Capturing by reference is enough, since editCard() calls the function before it returns and
    // does not keep it.
    return editCard(op.cardID, [&](Card &card) { return CardOps::comment(card, op.body); });
}

BoardToolResult BoardStoreHandler::updateCard(const BoardOp::CardUpdate &op)
{
    return editCard(op.cardID, [&](Card &card) { return CardOps::update(card, op); });
}

// An edit of one card: stamped, re-sorted in its column and saved unless it failed.
BoardToolResult BoardStoreHandler::editCard(const QUuid &cardID, const std::function<BoardToolResult(Card &)> &edit)
{
    Search search = findCard(cardID);
    if (!search.found)
        return cardNotFound(cardID, search);
    Found &found = *search.found;
    // An error returns before the save, so even a half-made edit disappears with the local board.
    BoardToolResult result = edit(found.card());
    if (result.isError)
        return result;
    // Stamped before the sort, so that a sort going by the card's date would already see the new
    // one.
    found.card().updatedAt = BoardJson::now();
    found.board.applyColumnSort(found.card().columnID);
    touch(found.board);
    return result;
}

BoardToolResult BoardStoreHandler::move(const BoardOp::CardMove &op)
{
    Search search = findCard(op.cardID);
    if (!search.found)
        return cardNotFound(op.cardID, search);
    PersistedBoard &board = search.found->board;

    // Titles match without regard to case but are not trimmed: "in progress" finds "In Progress",
    // "In Progress " does not. If two columns share a title, the first in stored order is taken.
    const QString wanted = op.toColumn.toLower();
    const auto target = std::find_if(board.columns.cbegin(), board.columns.cend(),
                                     [&](const Column &column) { return column.title.toLower() == wanted; });
    if (target == board.columns.cend()) {
        // The refusal lists the titles in board order so the caller can pick a valid one. The sort
        // works on a copy, and columns with equal order keep their stored sequence.
        QList<Column> byOrder = board.columns;
        std::stable_sort(byOrder.begin(), byOrder.end(),
                         [](const Column &a, const Column &b) { return a.order < b.order; });
        QStringList titles;
        for (const Column &column : byOrder)
            titles.append(column.title);
        return BoardToolResult::refused(u"No column \""_s + op.toColumn + u"\" on this board. Columns: "_s
                                        + titles.join(u", "_s));
    }
    // Id and titles are copied now because `target` points into board.columns, which the calls on
    // the board below might change, and because the old title can no longer be looked up once
    // columnID is overwritten.
    const QUuid targetID = target->id;
    const QString targetTitle = target->title;
    const QString oldTitle = board.columnTitle(search.found->card().columnID);
    // Moving a card to where it already is counts as success and writes nothing, so neither the
    // dates nor the event trail change.
    if (search.found->card().columnID == targetID)
        return BoardToolResult::ok(u"Card is already in "_s + targetTitle + u'.');

    // The card joins the target column before the bottom is worked out, so its own old order
    // counts too. Beside cards ordered 0, 1 and 2, an old order of 0 gives 3 and an old order of 7
    // gives 8: a gap, but still last.
    search.found->card().columnID = targetID;
    qint64 bottom = 0;
    for (const Card &card : board.cardsIn(targetID))
        bottom = std::max(bottom, card.order + 1);
    Card &card = search.found->card();
    card.order = bottom;
    card.updatedAt = BoardJson::now();
    board.applyColumnSort(targetID);
    const QString detail = oldTitle + u" → "_s + targetTitle;
    // card() goes through cardIndex again here, so this relies on the sort having left the card at
    // the same element of board.cards.
    search.found->card().events.append(movedEvent(detail));
    const QString title = search.found->card().title;
    touch(board);
    return BoardToolResult::ok(u"Moved \""_s + title + u"\": "_s + detail + u'.');
}

BoardToolResult BoardStoreHandler::reorder(const BoardOp::CardReorder &op)
{
    Search search = findCard(op.cardID);
    if (!search.found)
        return cardNotFound(op.cardID, search);
    PersistedBoard &board = search.found->board;
    const QUuid columnID = search.found->card().columnID;
    // Positions in this method count within this list of the column's cards, not within
    // board.cards. The column id was read from the card itself, so the card is expected in the
    // list and the list is not empty, which the clamp below needs for its upper bound.
    const QList<Card> column = board.cardsIn(columnID);
    const auto at = std::find_if(column.cbegin(), column.cend(), [&](const Card &card) { return card.id == op.cardID; });
    const qint64 current = at - column.cbegin();
    // In a column of four cards, 9 becomes 3 and -2 becomes 0, so an index outside the column
    // means its nearest end and is not an error.
    const qint64 wanted = std::clamp<qint64>(op.toIndex, 0, column.size() - 1);
    // reorderCard() runs only if the place differs. If it returns false, the answer is the same as
    // for an unchanged place and nothing is saved.
    if (wanted == current || !board.reorderCard(op.cardID, wanted))
        return BoardToolResult::ok(u"Card is already at position "_s + QString::number(current) + u'.');
    // The user's or the agent's hand order wins over a standing sort from now on.
    board.setColumnSortKey(std::nullopt, columnID);
    // Records the clamped position, not the number that was asked for.
    search.found->card().events.append(movedEvent(u"Reordered to position "_s + QString::number(wanted)));
    const QString title = search.found->card().title;
    touch(board);
    return BoardToolResult::ok(u"Reordered \""_s + title + u"\": position "_s + QString::number(current) + u" → "_s
                               + QString::number(wanted) + u'.');
}

BoardToolResult BoardStoreHandler::deleteCard(const BoardOp::CardDelete &op)
{
    Search search = findCard(op.cardID);
    if (!search.found)
        return cardNotFound(op.cardID, search);
    // If this returns an error, neither the board file nor the attachments are touched. After a
    // success cardIndex no longer stands for the card, so the rest uses op.cardID.
    BoardToolResult result = CardOps::remove(search.found->board, op.cardID);
    if (result.isError)
        return result;
    touch(search.found->board);
    // Only once the board no longer names the card: a failed save keeps its files.
    m_store->deleteAttachments(op.cardID);
    return result;
}

} // namespace pellox
