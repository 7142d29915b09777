/*
 * Checks how a template id becomes a board: an id the library does not know gives blank instead of
 * an error, and instantiate fills in columns, colours, the review action and skills. Only returned
 * values are read, so no store or folder is needed. The expected ids, colours and instruction are
 * written out here, so a change to the starter library has to be matched in these tests.
 */
#include "BoardKit/BoardTemplates.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

TEST(BoardTemplates, TemplatesAreFoundByLowerCasedIdElseBlank)
{
    struct Case {
        std::optional<QString> id;
        QString expected;
    };
    // Only letter case is folded. " engineering" keeps its leading space, matches no id and gives
    // blank, the same answer as for an unknown id or none at all.
    const Case cases[] = {
        {u"Engineering"_s, u"engineering"_s}, {u"ENGINEERING"_s, u"engineering"_s},
        {u" engineering"_s, u"blank"_s},      {u"kanban"_s, u"blank"_s},
        {std::nullopt, u"blank"_s},           {u"content"_s, u"content"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BoardTemplates::templateFor(c.id).id, c.expected) << c.id.value_or(u"(none)"_s).toStdString();

    QStringList ids;
    for (const BoardTemplate &t : BoardTemplates::starterLibrary())
        ids.append(t.id);
    // The lists are compared in order, so moving a template within the library fails here too.
    EXPECT_EQ(ids, (QStringList{u"blank"_s, u"engineering"_s, u"product"_s, u"marketing"_s, u"design"_s, u"content"_s}));
    EXPECT_EQ(BoardTemplates::templateFor(u"product"_s).summary, u"Idea → ship product pipeline."_s);
}

TEST(BoardTemplates, InstantiateBuildsColumnsColoursActionsAndSkills)
{
    const PersistedBoard board =
        BoardTemplates::instantiate(u"engineering"_s, u"Ship it"_s, {u"/work/app"_s}, std::nullopt);
    EXPECT_EQ(board.title, u"Ship it"_s);
    EXPECT_EQ(board.color, std::optional<QString>(u"#2E9BFF"_s));
    EXPECT_EQ(board.templateID, std::optional<QString>(u"engineering"_s));
    EXPECT_EQ(board.linkedDirectories, QStringList{u"/work/app"_s});
    // nullopt for the skills takes the template's own suggestions; a list passed in replaces them,
    // as the design case below shows.
    EXPECT_EQ(board.skills, std::optional<QStringList>({u"code-review"_s, u"commit-messages"_s, u"pr-description"_s}));
    EXPECT_TRUE(board.cards.isEmpty());
    EXPECT_FALSE(board.archived.has_value());
    EXPECT_FALSE(board.order.has_value());

    const QStringList colours{u"#7C5CFF"_s, u"#2E9BFF"_s, u"#16B364"_s, u"#FF8A00"_s, u"#F0457E"_s};
    // Has to end the test on a mismatch: the loop indexes colours, which has five entries, and the
    // review column is read at index 3.
    ASSERT_EQ(board.columns.size(), 5);
    for (qsizetype i = 0; i < board.columns.size(); ++i) {
        const Column &column = board.columns.at(i);
        EXPECT_EQ(column.order, i);
        EXPECT_EQ(column.color, std::optional<QString>(colours.at(i)));
        EXPECT_FALSE(column.agentMayAdvanceInto.has_value());
        EXPECT_EQ(column.isAutomated(), column.title == u"In Review"_s);
    }
    const ColumnAction &review = *board.columns.at(3).action;
    EXPECT_EQ(review.instruction,
              u"Review the diff for correctness and security, then comment your findings on the card."_s);
    EXPECT_EQ(review.scope, u"perCard"_s);
    EXPECT_EQ(review.trigger, std::optional<QString>(u"onEntry"_s));
    EXPECT_FALSE(review.targetDirectory.has_value());
    EXPECT_EQ(BoardTemplates::paletteColor(6), u"#7C5CFF"_s); // a seventh column starts the palette again

    // An explicit empty list, and blank's empty suggestions, leave skills absent.
    EXPECT_FALSE(BoardTemplates::instantiate(u"engineering"_s, u"x"_s, {}, QStringList{}).skills.has_value());
    EXPECT_FALSE(BoardTemplates::instantiate(std::nullopt, u"x"_s, {}, std::nullopt).skills.has_value());
    EXPECT_EQ(BoardTemplates::instantiate(u"design"_s, u"x"_s, {}, QStringList{u"mine"_s}).skills,
              std::optional<QStringList>(QStringList{u"mine"_s}));
    const PersistedBoard unknown = BoardTemplates::instantiate(u"kanban"_s, u""_s, {}, std::nullopt);
    // The board records the template that was used, not the one asked for.
    EXPECT_EQ(unknown.templateID, std::optional<QString>(u"blank"_s));
    EXPECT_EQ(unknown.columns.size(), 3);

    QSet<QUuid> ids;
    for (const PersistedBoard &b : {board, BoardTemplates::instantiate(u"engineering"_s, u"x"_s, {}, std::nullopt)})
        for (const Column &column : b.columns)
            ids.insert(column.id);
    // Two boards of five columns give 2 × 5 = 10 ids only when each instantiation makes new ones;
    // ids fixed in the template would leave 5.
    EXPECT_EQ(ids.size(), 10);
}

} // namespace
