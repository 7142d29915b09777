/*
 * Pins the exact wording of the notification texts. A table pairs the result of a builder function
 * with the expected title and body, and one loop compares them.
 */
#include "BoardKit/BoardNotification.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;
using BoardNotification::Text;

namespace {

TEST(BoardNotification, TextsQuoteTitlesAndNameBothColumns)
{
    // Both texts are built while the table is initialised, so the loop only compares.
    struct Case {
        Text actual;
        Text expected;
    };
    // An automatic move and a move by pellox share a title, but only the automatic one invites the
    // reader to review or revert. A count of 1 gives "card", while 0 and 2 give "cards". An empty
    // session title falls back to "Session complete"; two spaces are not empty and are quoted as
    // they are.
    const Case cases[] = {
        {BoardNotification::inputNeeded(u"Fix login"_s, u"Web"_s, u"Which provider?"_s),
         {u"“Fix login” has a question for you"_s, u"On the Web board: Which provider?. Open the card's session to answer."_s}},
        {BoardNotification::autoAdvanced(u"Fix login"_s, u"Doing"_s, u"Review"_s, u"Web"_s),
         {u"pellox moved “Fix login” → Review"_s, u"On the Web board (Doing → Review). Open the card to review or revert."_s}},
        {BoardNotification::moved(u"Fix login"_s, u"Doing"_s, u"Review"_s, u"Web"_s, BoardNotification::Mover::pellox),
         {u"pellox moved “Fix login” → Review"_s, u"On the Web board (Doing → Review)."_s}},
        {BoardNotification::moved(u"Fix login"_s, u"Doing"_s, u"Review"_s, u"Web"_s, BoardNotification::Mover::user),
         {u"You moved “Fix login” → Review"_s, u"On the Web board (Doing → Review)."_s}},
        {BoardNotification::columnActionStarted(u"Review"_s, u"Web"_s, 1),
         {u"Review action running"_s, u"Batch run over 1 card on the Web board."_s}},
        {BoardNotification::columnActionStarted(u"Review"_s, u"Web"_s, 0),
         {u"Review action running"_s, u"Batch run over 0 cards on the Web board."_s}},
        {BoardNotification::columnActionStarted(u"Review"_s, u"Web"_s, 2),
         {u"Review action running"_s, u"Batch run over 2 cards on the Web board."_s}},
        {BoardNotification::sessionCompleted(u""_s),
         {u"Session complete"_s, u"pellox finished its turn. Open the session to review."_s}},
        {BoardNotification::sessionCompleted(u"  "_s),
         {u"“  ” finished"_s, u"pellox finished its turn. Open the session to review."_s}},
    };
    for (const Case &c : cases) {
        // Title and body are compared separately, so a failure shows which of them differs.
        EXPECT_EQ(c.actual.title, c.expected.title);
        EXPECT_EQ(c.actual.body, c.expected.body);
    }
}

} // namespace
