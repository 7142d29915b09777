/*
 * Translates between drag text and board changes. The payload functions write the text, onCard and
 * onColumn read it back and work out a Decision without changing the board, and apply passes that
 * decision to the view model. An empty Decision means refuse, so every early return turns the drop
 * down.
 */
#include "AppModel/Boards/ColumnDrop.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "BoardKit/BoardPaths.h"

using namespace Qt::StringLiterals;

namespace pellox::ColumnDrop {

namespace {

// A card's payload holds only hex digits and dashes, so this prefix cannot be mistaken for one.
constexpr QStringView kColumnPrefix = u"column:";

qsizetype shownIndexOf(const QList<Card> &shown, const QUuid &id)
{
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown.at(i).id == id)
            return i;
    }
    return -1;
}

// The pointer leads into board.cards and is valid only while that list is unchanged.
const Card *boardCard(const PersistedBoard &board, const QUuid &id)
{
    for (const Card &card : board.cards) {
        if (card.id == id)
            return &card;
    }
    return nullptr;
}

} // namespace

QString cardPayload(const QUuid &cardID)
{
    return cardID.toString(QUuid::WithoutBraces).toUpper();
}

QString columnPayload(const QUuid &columnID)
{
    return kColumnPrefix.toString() + cardPayload(columnID);
}

// The shown cards may be only part of the column, so the place is matched by card id. With A, B,
// C, D in the column and B, D shown, visible 1 is D and gives 3.
qsizetype fullIndex(const PersistedBoard &board, const QUuid &columnID, const QList<Card> &shown, qsizetype visible)
{
    if (visible < 0 || visible >= shown.size())
        return visible;
    const QUuid id = shown.at(visible).id;
    const QList<Card> full = board.cardsIn(columnID);
    for (qsizetype i = 0; i < full.size(); ++i) {
        if (full.at(i).id == id)
            return i;
    }
    return visible;
}

Decision onCard(const PersistedBoard &board, const QUuid &columnID, const QList<Card> &shown, qsizetype target,
                const std::optional<QString> &text)
{
    if (!text)
        return {};
    const std::optional<QUuid> id = BoardPaths::idFromText(*text);
    if (!id)
        return {};
    // A card dropped on itself stays where it is.
    if (target >= 0 && target < shown.size() && shown.at(target).id == *id)
        return {};
    if (const qsizetype from = shownIndexOf(shown, *id); from >= 0) {
        // Taking out a card from above the target shifts the target up by one. In A, B, C, D,
        // dragging A (0) onto C (2) gives place 1, so A lands just before C; dragging D (3) onto B
        // (1) needs no shift and gives 1.
        const qsizetype to = fullIndex(board, columnID, shown, from < target ? target - 1 : target);
        return {Decision::Kind::reorder, *id, to};
    }
    const Card *card = boardCard(board, *id);
    // A card of this column that is not among the shown ones is refused, as is an id the board
    // does not hold.
    if (!card || card->columnID == columnID)
        return {};
    return {Decision::Kind::move, *id};
}

Decision onColumn(const PersistedBoard &board, const QUuid &columnID, qsizetype columnIndex,
                  const std::optional<QString> &text)
{
    if (!text)
        return {};
    // The prefix is tested first, and only the text after it is read as an id.
    if (text->startsWith(kColumnPrefix)) {
        const std::optional<QUuid> column = BoardPaths::idFromText(QStringView(*text).mid(kColumnPrefix.size()));
        if (!column)
            return {};
        return {Decision::Kind::moveColumn, *column, columnIndex};
    }
    const std::optional<QUuid> id = BoardPaths::idFromText(*text);
    if (!id)
        return {};
    const Card *card = boardCard(board, *id);
    // Dropping a card on its own column sends it to the end: with four cards, to index 3.
    if (card && card->columnID == columnID)
        return {Decision::Kind::reorder, *id, board.cardsIn(columnID).size() - 1};
    return {Decision::Kind::move, *id};
}

void apply(BoardsViewModel &boards, const QUuid &boardID, const QUuid &columnID, const Decision &decision)
{
    switch (decision.kind) {
    case Decision::Kind::refuse:
        return;
    case Decision::Kind::reorder:
        boards.userReorderCard(decision.id, decision.index);
        return;
    case Decision::Kind::move:
        // A move carries no index; only the target column is passed on.
        boards.userMoveCard(decision.id, columnID);
        return;
    case Decision::Kind::moveColumn:
        boards.moveColumn(boardID, decision.id, decision.index);
        return;
    }
}

} // namespace pellox::ColumnDrop
