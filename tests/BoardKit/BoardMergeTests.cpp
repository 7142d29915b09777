/*
 * Checks the three-way merge of board JSON. A table pairs two edited versions with the expected
 * merge and the titles expected to be reported lost, all measured against one common base. The
 * inputs are raw JSON text, so members without a counterpart in the board types can be tested as
 * well. The loop parses base, mine and theirs, merges them and compares both parts of the result.
 */
#include "BoardKit/BoardMerge.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// Parses a test literal into an object. A typo in the text is reported with the text itself and
// the test goes on, because gtest's ASSERT macros cannot be used in a function that returns a
// value.
QJsonObject json(const char *text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    // Text that failed to parse, or whose top level is not an object, yields an empty object here.
    return document.object();
}

} // namespace

// A board changed here and, meanwhile, by another program: each side's
// change survives where the other left the member alone, lists of items by
// id are merged item by item down to a card's comments, mine decides where
// both changed the same member, and a change here to a card removed there is
// named as lost.
TEST(BoardMerge, EachSidesChangeSurvivesAndAChangeToACardRemovedThereIsLost)
{
    // The common ancestor of the cases. A side counts as changed only where it differs from this
    // text, so an edit here alters the meaning of the cases below.
    const char *base = R"({"title":"Work","cards":[
        {"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]},
        {"id":"B","title":"Call the bank"}]})";
    // Items added on both sides are both kept, theirs before mine: cards T then M, comments c3
    // then c2. The unknown member "later" is carried over from their side. Removal wins over a
    // change in either direction, but only a change made here and removed there is reported; a
    // card removed here and changed there disappears without an entry.
    const struct {
        const char *name;
        const char *mine;
        const char *theirs;
        // The order of cards and comments counts in the comparison, since they are JSON arrays.
        // The order of members inside an object does not.
        const char *merged;
        // Holds the title as edited here, "Call the bank at nine", not the base title. It stays
        // empty when the removed card was left alone on this side.
        QStringList lost;
    } cases[] = {
        {"only there",
         R"({"title":"Work","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]},{"id":"B","title":"Call the bank"}]})",
         R"({"title":"Home","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]},{"id":"B","title":"Call the bank"}]})",
         R"({"title":"Home","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]},{"id":"B","title":"Call the bank"}]})",
         {}},
        {"the same member on both sides",
         R"({"title":"Mine","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]},{"id":"B","title":"Call the bank"}]})",
         R"({"title":"Theirs","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]},{"id":"B","title":"Call the bank"}]})",
         R"({"title":"Mine","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]},{"id":"B","title":"Call the bank"}]})",
         {}},
        {"a card added on each side, and a member only a newer version knows",
         R"({"title":"Work","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]},{"id":"B","title":"Call the bank"},{"id":"M","title":"mine"}]})",
         R"({"title":"Work","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]},{"id":"B","title":"Call the bank"},{"id":"T","title":"theirs"}],"later":1})",
         R"({"title":"Work","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]},{"id":"B","title":"Call the bank"},{"id":"T","title":"theirs"},{"id":"M","title":"mine"}],"later":1})",
         {}},
        {"a comment added to one card on each side, its title changed here",
         R"({"title":"Work","cards":[{"id":"A","title":"Write the quarterly report","comments":[{"id":"c1","body":"first"},{"id":"c2","body":"mine"}]},{"id":"B","title":"Call the bank"}]})",
         R"({"title":"Work","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"},{"id":"c3","body":"theirs"}]},{"id":"B","title":"Call the bank"}]})",
         R"({"title":"Work","cards":[{"id":"A","title":"Write the quarterly report","comments":[{"id":"c1","body":"first"},{"id":"c3","body":"theirs"},{"id":"c2","body":"mine"}]},{"id":"B","title":"Call the bank"}]})",
         {}},
        {"a card changed here and removed there",
         R"({"title":"Work","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]},{"id":"B","title":"Call the bank at nine"}]})",
         R"({"title":"Work","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]}]})",
         R"({"title":"Work","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]}]})",
         {u"Call the bank at nine"_s}},
        {"a card removed here and changed there",
         R"({"title":"Work","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]}]})",
         R"({"title":"Work","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]},{"id":"B","title":"Call the bank at nine"}]})",
         R"({"title":"Work","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]}]})",
         {}},
        {"a card left alone here and removed there",
         R"({"title":"Work","cards":[{"id":"A","title":"Write the report!","comments":[{"id":"c1","body":"first"}]},{"id":"B","title":"Call the bank"}]})",
         R"({"title":"Work","cards":[{"id":"A","title":"Write the report","comments":[{"id":"c1","body":"first"}]}]})",
         R"({"title":"Work","cards":[{"id":"A","title":"Write the report!","comments":[{"id":"c1","body":"first"}]}]})",
         {}},
    };
    for (const auto &c : cases) {
        // Adds the case name to failure messages, which would otherwise not tell one row of the
        // table from another.
        SCOPED_TRACE(c.name);
        // The argument order is base, mine, theirs. Swapping the last two would turn round who
        // wins a conflict and whose additions come first.
        const BoardMerge::Result result = BoardMerge::merged(json(base), json(c.mine), json(c.theirs));
        // On a mismatch the merged board is printed as compact JSON, so it can be held against the
        // expected text in the table.
        EXPECT_EQ(result.board, json(c.merged))
            << QJsonDocument(result.board).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_EQ(result.lostCards, c.lost);
    }
}
