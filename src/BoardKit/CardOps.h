#pragma once

#include "BoardKit/BoardOp.h"
#include "BoardKit/Card.h"
#include "BoardKit/PersistedBoard.h"

#include <QString>
#include <QUuid>

// The card edits the agent's board tools make on a board or card in memory.
// Each records what it did as an event by the agent and answers with the text
// for the model; a refusal is a result with isError set and leaves the record
// as it was. None stamps updatedAt or touches a file: the caller does.
namespace pellox::CardOps {

// A new card at the bottom of the named column (the first column by order
// when none is named or none matches). A working folder the request names
// must be one of the board's linked folders.
BoardToolResult create(PersistedBoard &board, const BoardOp::CardCreate &request);
BoardToolResult comment(Card &card, const QString &body);
BoardToolResult update(Card &card, const BoardOp::CardUpdate &request);
// Only cards the agent created may be deleted by it.
BoardToolResult remove(PersistedBoard &board, const QUuid &cardID);

} // namespace pellox::CardOps
