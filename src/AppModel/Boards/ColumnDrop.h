#pragma once

#include "BoardKit/PersistedBoard.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

class BoardsViewModel;

// What a drop on a column of the board canvas does, from the dropped text
// alone. A card drags its id's upper-case text, a column "column:" and its id.
namespace ColumnDrop {

QString cardPayload(const QUuid &cardID);
QString columnPayload(const QUuid &columnID);

struct Decision {
    enum class Kind { refuse, reorder, move, moveColumn };
    Kind kind = Kind::refuse;
    QUuid id;             // the dragged card or column
    qsizetype index = 0;  // reorder: the card's place in its column; moveColumn: the column's place
    bool accepted() const { return kind != Kind::refuse; }
    bool operator==(const Decision &) const = default;
};

// A place among the shown cards as a place in the column's full order; a
// place outside the shown cards, or of a card the column no longer holds,
// is returned unchanged.
qsizetype fullIndex(const PersistedBoard &board, const QUuid &columnID, const QList<Card> &shown, qsizetype visible);

// A drop on the shown card at `target`. `text`: the first item, none when the drag carries none.
Decision onCard(const PersistedBoard &board, const QUuid &columnID, const QList<Card> &shown, qsizetype target,
                const std::optional<QString> &text);
// A drop on the column itself, the column standing at `columnIndex`.
Decision onColumn(const PersistedBoard &board, const QUuid &columnID, qsizetype columnIndex,
                  const std::optional<QString> &text);

// Carries the decision out through the view model; a move to another
// column starts there and completes after the drop returns.
void apply(BoardsViewModel &boards, const QUuid &boardID, const QUuid &columnID, const Decision &decision);

} // namespace ColumnDrop

} // namespace pellox
