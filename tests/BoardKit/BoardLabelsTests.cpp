/*
 * Checks label handling across boards that belong together because they share a linked folder. The
 * boards are built in memory, and the id of one card tells BoardLabels which project is meant.
 * Reading goes in two steps: census counts the labels on the project's other cards and rank turns
 * those counts into suggestions. Rename and delete change the board list passed to them and report
 * which boards were touched, so assertions look at both the result and the list.
 */
#include "BoardBuilders.h"

#include "BoardKit/BoardLabels.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// No labels can be given as std::nullopt or as a list. The difference matters because deleting a
// card's last label is expected to leave std::nullopt.
Card labelled(const QString &title, const QUuid &columnID, std::optional<QStringList> labels)
{
    Card card = makeCard(title, columnID);
    card.labels = std::move(labels);
    return card;
}

// Builds a board with a single column and puts the given cards in it, so callers may pass a null
// column id when they make a card.
PersistedBoard linkedBoard(const QString &title, QStringList directories, QList<Card> cards)
{
    PersistedBoard board = makeBoard(title, {makeColumn(u"A"_s, 0)});
    board.linkedDirectories = std::move(directories);
    // The column gets its id only when the board is made, so the cards are pointed at it here,
    // before they are moved into the board.
    for (Card &card : cards)
        card.columnID = board.columns[0].id;
    board.cards = std::move(cards);
    return board;
}

QStringList titlesOf(const QList<PersistedBoard> &boards)
{
    QStringList titles;
    for (const PersistedBoard &board : boards)
        titles.append(board.title);
    return titles;
}

TEST(BoardLabels, ProjectsAreBoardsSharingAFolder)
{
    const Card home = labelled(u"home"_s, {}, std::nullopt);
    // Card home sits on A, which links /one and /two. B shares /two and joins the project. C
    // shares nothing, and B2 stays out because "/two/" is compared as written, trailing slash
    // included.
    const QList<PersistedBoard> boards{
        linkedBoard(u"C"_s, {u"/three"_s}, {}),
        linkedBoard(u"A"_s, {u"/one"_s, u"/two"_s}, {home}),
        linkedBoard(u"B"_s, {u"/two"_s}, {}),
        linkedBoard(u"B2"_s, {u"/two/"_s}, {}),
    };
    EXPECT_EQ(titlesOf(BoardLabels::projectBoards(boards, home.id)), (QStringList{u"A"_s, u"B"_s}));

    const Card alone = labelled(u"alone"_s, {}, std::nullopt);
    // Two boards without linked folders do not count as sharing one, so the project of a card on X
    // is X alone.
    const QList<PersistedBoard> unlinked{linkedBoard(u"X"_s, {}, {alone}), linkedBoard(u"Y"_s, {}, {})};
    EXPECT_EQ(titlesOf(BoardLabels::projectBoards(unlinked, alone.id)), (QStringList{u"X"_s}));
    EXPECT_TRUE(BoardLabels::projectBoards(unlinked, QUuid::createUuid()).isEmpty());
    EXPECT_EQ(BoardLabels::census(unlinked, QUuid::createUuid()), std::nullopt);
}

TEST(BoardLabels, CensusCountsTheOtherCards)
{
    const Card home = labelled(u"home"_s, {}, QStringList{u"mine"_s, u"ui"_s});
    // "urgent" comes to 3: twice from card a, where a repeated label counts each time, and once
    // from b. Card d is outside the project. "ui" is 1 because the copy on home goes into own
    // instead of counts.
    const QList<PersistedBoard> boards{
        linkedBoard(u"A"_s, {u"/p"_s}, {home, labelled(u"a"_s, {}, QStringList{u"urgent"_s, u"urgent"_s})}),
        linkedBoard(u"B"_s, {u"/p"_s}, {labelled(u"b"_s, {}, QStringList{u"urgent"_s, u"ui"_s}), labelled(u"c"_s, {}, std::nullopt)}),
        linkedBoard(u"Other"_s, {u"/q"_s}, {labelled(u"d"_s, {}, QStringList{u"urgent"_s})}),
    };
    const auto census = BoardLabels::census(boards, home.id);
    // Stops the test here on an empty result, since the lines below dereference it.
    ASSERT_TRUE(census);
    EXPECT_EQ(census->counts, (QMap<QString, qint64>{{u"urgent"_s, 3}, {u"ui"_s, 1}}));
    EXPECT_EQ(census->own, (QSet<QString>{u"mine"_s, u"ui"_s}));
}

TEST(BoardLabels, RankFiltersAndOrdersSuggestions)
{
    // The card already has "mine", so that spelling is left out in spite of its count of 4, while
    // "Mine" remains a candidate.
    const LabelCensus census{
        .counts = {{u"urgent"_s, 2}, {u"Security"_s, 5}, {u"ui"_s, 1}, {u"beta"_s, 2}, {u"Alpha"_s, 2}, {u"Mine"_s, 1}, {u"mine"_s, 4}},
        .own = {u"mine"_s},
    };
    struct Case {
        QString query;
        qsizetype limit;
        QStringList expected;
    };
    // The query is trimmed and matched anywhere in the label without regard to case, so "  UR "
    // finds Security and urgent. Higher counts come first: Security with 5, then the three labels
    // with 2 in alphabetical order ignoring case, then Mine and ui with 1. A blank query matches
    // all candidates, and a limit of 0 gives an empty list.
    const Case cases[] = {
        {u"  UR "_s, 10, {u"Security"_s, u"urgent"_s}},
        {u""_s, 10, {u"Security"_s, u"Alpha"_s, u"beta"_s, u"urgent"_s, u"Mine"_s, u"ui"_s}},
        {u" \n"_s, 2, {u"Security"_s, u"Alpha"_s}},
        {u"a"_s, 0, {}},
        {u"MINE"_s, 10, {u"Mine"_s}}, // differs from the card's own only in case
    };
    for (const Case &c : cases)
        EXPECT_EQ(BoardLabels::rank(census, c.query, c.limit), c.expected) << c.query.toStdString();
}

TEST(BoardLabels, LabelsEqualButForCaseRankTheSameEveryTime)
{
    // Built in both insertion orders: the result may not depend on it.
    const QStringList spellings{u"todo"_s, u"TODO"_s, u"ToDo"_s, u"tODO"_s};
    QStringList first;
    for (int round = 0; round < 2; ++round) {
        LabelCensus census;
        for (qsizetype i = 0; i < spellings.size(); ++i)
            census.counts.insert(spellings.at(round == 0 ? i : spellings.size() - 1 - i), 3);
        const QStringList ranked = BoardLabels::rank(census, u"do"_s, 10);
        EXPECT_EQ(ranked, (QStringList{u"TODO"_s, u"ToDo"_s, u"tODO"_s, u"todo"_s}));
        if (round == 0)
            first = ranked;
        EXPECT_EQ(ranked, first);
    }
}

TEST(BoardLabels, RenameAcrossTheProject)
{
    const Card home = labelled(u"home"_s, {}, QStringList{u"Urgent"_s, u"ui"_s});
    const Card other = labelled(u"other"_s, {}, QStringList{u"ui"_s, u"URGENT"_s, u"Blocker"_s});
    const Card untouched = labelled(u"plain"_s, {}, QStringList{u"docs"_s});
    const Card outside = labelled(u"outside"_s, {}, QStringList{u"urgent"_s});
    QList<PersistedBoard> boards{
        linkedBoard(u"A"_s, {u"/p"_s}, {home, untouched}),
        linkedBoard(u"B"_s, {u"/p"_s}, {other}),
        linkedBoard(u"C"_s, {u"/q"_s}, {outside}),
    };
    // Rename edits boards in place, so this copy supplies the labels and times from before.
    const QList<PersistedBoard> before = boards;

    // A new name that is blank once trimmed changes no card.
    EXPECT_EQ(BoardLabels::renameLabel(boards, home.id, u"Urgent"_s, u" \n "_s).cardsChanged, 0);
    EXPECT_EQ(boards[0].cards[0].labels, before[0].cards[0].labels);

    // The old name matches in any case, so "Urgent" on home and "URGENT" on other both change,
    // giving 2 cards on two boards. The new name is trimmed to "blocker". On home it takes the old
    // label's place in the list; on other the old label is just dropped, because "Blocker" is
    // there already.
    const LabelOpResult result = BoardLabels::renameLabel(boards, home.id, u"Urgent"_s, u" blocker "_s);
    EXPECT_EQ(result.cardsChanged, 2);
    EXPECT_EQ(result.affectedBoardIDs, (QSet<QUuid>{boards[0].id, boards[1].id}));
    EXPECT_EQ(boards[0].cards[0].labels, (QStringList{u"blocker"_s, u"ui"_s}));
    EXPECT_EQ(boards[1].cards[0].labels, (QStringList{u"ui"_s, u"Blocker"_s})); // present already: kept as spelled
    EXPECT_EQ(boards[0].cards[1].labels, QStringList{u"docs"_s});
    EXPECT_TRUE(boards[0].cards[1].events.isEmpty());
    EXPECT_EQ(boards[2].cards[0].labels, QStringList{u"urgent"_s});
    EXPECT_EQ(boards[2].updatedAt, before[2].updatedAt);
    EXPECT_GT(boards[0].updatedAt, before[0].updatedAt);

    // A changed card gets an event that records the old and new names as they were asked for, the
    // new one trimmed.
    const CardEvent &event = boards[0].cards[0].events.last();
    EXPECT_EQ(event.actor, u"user"_s);
    EXPECT_EQ(event.kind, u"labeled"_s);
    EXPECT_EQ(event.detail, u"~[Urgent→blocker]"_s);
    EXPECT_TRUE(boards[0].cards[0].updatedAt);

    // Starts again from the unchanged home card. A new name that differs from the old one only in
    // case must not be taken for a label already present, or the rename would merely remove it.
    QList<PersistedBoard> caseOnly{linkedBoard(u"A"_s, {}, {home})};
    BoardLabels::renameLabel(caseOnly, home.id, u"Urgent"_s, u"urgent"_s);
    EXPECT_EQ(caseOnly[0].cards[0].labels, (QStringList{u"urgent"_s, u"ui"_s}));
    EXPECT_EQ(caseOnly[0].cards[0].events.last().detail, u"~[Urgent→urgent]"_s);
}

TEST(BoardLabels, DeleteAcrossTheProjectAndResort)
{
    Card home = labelled(u"b-home"_s, {}, QStringList{u"urgent"_s});
    Card second = labelled(u"a-second"_s, {}, QStringList{u"URGENT"_s, u"ui"_s, u"Urgent"_s});
    Card third = labelled(u"c-third"_s, {}, QStringList{u"zeta"_s});
    home.order = 0;
    second.order = 1;
    third.order = 2;
    QList<PersistedBoard> boards{
        linkedBoard(u"A"_s, {u"/p"_s}, {home, second, third}),
        linkedBoard(u"C"_s, {u"/q"_s}, {labelled(u"outside"_s, {}, QStringList{u"Urgent"_s})}),
    };
    // Only the key is set here; the cards keep orders 0, 1 and 2. The order checked at the end
    // therefore has to come from the delete.
    boards[0].columns[0].sortKey = u"tag"_s;

    // Both spellings on the second card go in one step, so it counts as one changed card with one
    // event. The home card loses its last label and ends with std::nullopt, not an empty list.
    const LabelOpResult result = BoardLabels::deleteLabel(boards, home.id, u"Urgent"_s);
    EXPECT_EQ(result.cardsChanged, 2);
    EXPECT_EQ(result.affectedBoardIDs, QSet<QUuid>{boards[0].id});
    EXPECT_EQ(boards[0].cards[0].labels, std::nullopt);
    EXPECT_EQ(boards[0].cards[1].labels, QStringList{u"ui"_s});
    EXPECT_EQ(boards[0].cards[1].events.size(), 1);
    EXPECT_EQ(boards[0].cards[1].events.last().detail, u"−[Urgent] everywhere"_s);
    EXPECT_EQ(boards[1].cards[0].labels, QStringList{u"Urgent"_s});

    // The tag sort of the column is applied again: ui, zeta, then the untagged card.
    QStringList order;
    for (const Card &card : boards[0].cardsIn(boards[0].columns[0].id))
        order.append(card.title);
    EXPECT_EQ(order, (QStringList{u"a-second"_s, u"c-third"_s, u"b-home"_s}));

    // A card id that is on no board selects no project, so nothing is deleted and nothing is
    // suggested.
    EXPECT_EQ(BoardLabels::deleteLabel(boards, QUuid::createUuid(), u"ui"_s).cardsChanged, 0);
    EXPECT_EQ(BoardLabels::suggestions(boards, QUuid::createUuid(), u""_s, 10), QStringList{});
    EXPECT_EQ(BoardLabels::suggestions(boards, home.id, u""_s, 10), (QStringList{u"ui"_s, u"zeta"_s}));
}

} // namespace
