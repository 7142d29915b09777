#pragma once

#include "BoardKit/BoardOp.h"
#include "BoardKit/BoardStore.h"

#include <QCoroTask>
#include <QStringList>
#include <memory>

namespace pellox {

// Carries out the board operations directly on the board files: no cache, no
// column automation, no queued work, no notifications; its only effect is
// saved boards. Each operation holds the store (BoardStore::exclusively) from
// its first read to its last save, so operations of any callers of the same
// store never interleave. Card searches decode only the boards whose files
// mention the card; one that does but does not decode is passed over and
// named in the answer when the card is not found, so one damaged board never
// blocks work on the others.
class BoardStoreHandler : public std::enable_shared_from_this<BoardStoreHandler> {
public:
    static std::shared_ptr<BoardStoreHandler> make(std::shared_ptr<BoardStore> store);

    const std::shared_ptr<BoardStore> &store() const { return m_store; }

    // A handler that calls handle() and keeps this object alive while it exists.
    BoardOpHandler asHandler();

    // Runs the operation on a worker thread and awaits it; throws the store's
    // error when a board cannot be written or the board asked for by id does
    // not decode.
    QCoro::Task<BoardToolResult> handle(BoardOp op);

    // The same on the calling thread.
    BoardToolResult perform(const BoardOp &op);

private:
    explicit BoardStoreHandler(std::shared_ptr<BoardStore> store);

    struct Found;
    struct Search;
    Search findCard(const QUuid &cardID);
    BoardToolResult cardNotFound(const QUuid &cardID, const Search &search) const;
    void touch(PersistedBoard &board);
    BoardToolResult editCard(const QUuid &cardID, const std::function<BoardToolResult(Card &)> &edit);

    BoardToolResult list(const BoardOp::List &op);
    BoardToolResult get(const BoardOp::Get &op);
    BoardToolResult cardGet(const BoardOp::CardGet &op);
    BoardToolResult createBoard(const BoardOp::BoardCreate &op);
    BoardToolResult createCard(const BoardOp::CardCreate &op);
    BoardToolResult comment(const BoardOp::CardComment &op);
    BoardToolResult updateCard(const BoardOp::CardUpdate &op);
    BoardToolResult move(const BoardOp::CardMove &op);
    BoardToolResult reorder(const BoardOp::CardReorder &op);
    BoardToolResult deleteCard(const BoardOp::CardDelete &op);

    std::shared_ptr<BoardStore> m_store;
};

} // namespace pellox
