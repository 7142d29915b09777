#pragma once

#include <QJsonObject>
#include <QStringList>

namespace pellox::BoardMerge {

struct Result {
    QJsonObject board;
    // The titles of the cards changed on one side that the other side had
    // removed meanwhile: the change has nothing left to go to.
    QStringList lostCards;
};

// A board changed in two places since they last agreed: `base` as both had
// it, `mine` as this writer holds it now, `theirs` as the other (the file,
// written by another program) holds it now. Member by member, a side that
// left a member as it was takes the other side's; where both changed it,
// lists of objects with an "id" (columns, cards, their comments) are merged
// item by item, and anything else keeps mine. An item one side added stays;
// one a side removed goes, and mine changed but theirs removed is a lost card.
Result merged(const QJsonObject &base, const QJsonObject &mine, const QJsonObject &theirs);

} // namespace pellox::BoardMerge
