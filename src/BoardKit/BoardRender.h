#pragma once

#include "BoardKit/BoardSummary.h"
#include "BoardKit/Card.h"
#include "BoardKit/PersistedBoard.h"

#include <QList>
#include <QString>
#include <optional>

// The texts that show boards and cards to the agent. Every board and card
// carries its id, so the model can name it in its next call, and long free
// texts are cut with a tail that says how much was left out.
namespace pellox::BoardRender {

// `text` when it has at most `limit` characters (grapheme clusters); else its
// first `limit` characters and "…(<cut> more chars)".
QString truncate(const QString &text, qsizetype limit);

// The board list, one line per board in the order given.
QString list(const QList<BoardSummary> &summaries);

// One board: its columns by order and each column's cards.
QString board(const PersistedBoard &board);

// The confirmation of a new board, followed by the board.
QString created(const PersistedBoard &board);

// One card in full. With `attachmentsDirectory` (the card's attachment
// folder) the attachment lines give the stored files' absolute paths.
QString card(const Card &card, const PersistedBoard &board,
             const std::optional<QString> &attachmentsDirectory = std::nullopt);

} // namespace pellox::BoardRender
