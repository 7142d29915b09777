/*
 * Compares the texts built for agent sessions with stored fixture files, then checks single
 * fragments for pieces that depend on their inputs. The first tests match whole texts, so a change
 * in wording, spacing or sample data needs the matching fixture changed too. Random ids from the
 * builders are replaced on the board and on the cards used there, which keeps the texts the same
 * from run to run. The later tests cover limits and empty input without fixtures.
 */
#include "BoardBuilders.h"

#include "BoardKit/BoardFraming.h"

#include <QFile>
#include <gtest/gtest.h>
#include "support/TempWorkspace.h"

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened fails the check and yields empty text, so the comparison fails as
// well. EXPECT is used because ASSERT cannot return from a function that has a result.
QString fixture(const char *name)
{
    QFile file(testData(u"BoardKit/framing/"_s + QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

const QUuid framedBoardID{u"11111111-2222-3333-4444-555555555555"_s};

// The board and card the fixtures were written for.
struct Scene {
    PersistedBoard board;
    Card card;
};

Scene scene()
{
    // The list order of the columns differs from their order values, so a text that lists them
    // shows which of the two it follows.
    Column done = makeColumn(u"Done"_s, 2);
    Column backlog = makeColumn(u"Backlog"_s, 0);
    Column doing = makeColumn(u"Doing"_s, 1);
    PersistedBoard board = makeBoard(u"Launch"_s, {done, backlog, doing});
    board.id = framedBoardID;
    // Two entries differ only by a trailing slash. The first equals the card's target directory
    // and is not listed as a reference, while the last counts as another folder and is.
    board.linkedDirectories = {u"/work/app"_s, u""_s, u"/work/docs"_s, u"/work/app/"_s};

    Card card = makeCard(u"Fix login"_s, doing.id);
    card.id = fixedId(1);
    card.targetDirectory = u"/work/app"_s;
    card.description = u"  Users cannot log in after the update.\n\n"_s;
    card.complexity = u"moderate"_s;
    card.attachments = QList<CardAttachment>{
        {.id = QUuid::createUuid(), .name = u"shot.png"_s, .fileName = u"1234ABCD-shot.png"_s, .bytes = 2500000, .isImage = true},
        {.id = QUuid::createUuid(), .name = u"notes.txt"_s, .fileName = u"5678EFAB-notes.txt"_s, .bytes = 1999},
    };
    // Ten comments are more than the four that the turn context shows. The two long bodies come
    // last, so they stay inside a window that keeps only the latest comments.
    for (int i = 1; i <= 10; ++i) {
        QString body = u"Comment %1"_s.arg(i);
        if (i == 9)
            body = QString(240, u'z');
        if (i == 10)
            body = QString(401, u'y');
        card.comments.append(Comment{.id = QUuid::createUuid(), .author = i % 2 ? u"user"_s : u"pellox"_s, .body = body});
    }
    // The scene holds the card twice, as a copy in the board and on its own. Later changes to
    // s.card do not reach the board's copy.
    board.cards = {card};
    return {board, card};
}

// The last part of the path is fixedId(1), the id of the scene's card.
const QString attachmentsFolder = u"/data/attachments/AAAAAAAA-0000-0000-0000-000000000001"_s;

TEST(BoardFraming, TextsMatchTheirFixtures)
{
    const Scene s = scene();
    EXPECT_EQ(BoardFraming::cardSession(s.board, s.card,
                                        {.workingDirectory = u"/work/wt/fix-login"_s,
                                         .isIsolated = true,
                                         .attachmentsDirectory = attachmentsFolder}),
              fixture("cardSession.txt"));
    EXPECT_EQ(BoardFraming::cardTurnContext(s.board, s.card), fixture("cardTurnContext.txt"));
    EXPECT_EQ(BoardFraming::externalCardTask(s.board, s.card, u"Add a retry to the login call."_s, attachmentsFolder),
              fixture("externalCardTask.txt"));
    EXPECT_EQ(BoardFraming::openSessionSeed(s.board, s.card), fixture("openSessionSeed.txt"));
}

TEST(BoardFraming, ColumnTextsMatchTheirFixtures)
{
    Column backlog = makeColumn(u"Backlog"_s, 0);
    Column doing = makeColumn(u"Doing"_s, 1);
    Column review = makeColumn(u"Review"_s, 2);
    review.action = ColumnAction{.instruction = u"Open a pull request for every card."_s,
                                 .scope = u"aggregate"_s,
                                 .targetDirectory = u"/work/app"_s};
    PersistedBoard board = makeBoard(u"Launch"_s, {backlog, doing, review});
    board.id = framedBoardID;
    EXPECT_EQ(BoardFraming::columnActionSession(board, review), fixture("columnActionSession.txt"));

    QList<Card> cards;
    // Twenty-five cards go past the twenty that the last test shows to fit without a "…plus" line.
    // The unusual values sit on the first five cards, which keeps them among the earliest by
    // order.
    for (int i = 1; i <= 25; ++i) {
        Card card = makeCard(u"Card %1"_s.arg(i), review.id, i);
        card.id = fixedId(i);
        card.targetDirectory = i == 2 ? u""_s : u"/work/app"_s;
        if (i == 1)
            card.description = u" "_s + QString(205, u'd');
        if (i == 3)
            card.complexity = u"trivial"_s;
        if (i == 4)
            card.complexity = u"Trivial"_s; // no rating
        if (i == 5)
            card.description = u" \n "_s;
        cards.append(card);
    }
    // Looking up a context by card id has to settle several cases here: card 1 has two entries,
    // card 2 has an empty branch, and card 30 is not among the cards passed in. The fixture
    // records the result.
    const QList<CardWorkContext> contexts{
        {.cardID = fixedId(1), .branch = u"card-1"_s, .base = u"main"_s, .worktreePath = u"/work/wt/card-1"_s, .isLive = true},
        {.cardID = fixedId(2), .branch = u""_s, .base = u"main"_s},
        {.cardID = fixedId(30), .branch = u"ghost"_s},
        {.cardID = fixedId(1), .branch = u"second-context"_s},
    };
    EXPECT_EQ(BoardFraming::aggregateRun(board, review, cards, contexts), fixture("aggregateRun.txt"));
}

TEST(BoardFraming, PiecesComeAndGoWithTheirInputs)
{
    Scene s = scene();
    const CardSessionPlace isolated{.workingDirectory = u"/w"_s, .isIsolated = true, .attachmentsDirectory = attachmentsFolder};
    struct Case {
        const char *what;
        CardSessionPlace place;
        const char *fragment;
        bool present;
    };
    // The fragment for the card's own folder ends in a newline. Without it, the listed line for
    // /work/app/ would match too, and the row expecting absence would fail.
    const Case cases[] = {
        {"isolation needs the flag", {.workingDirectory = u"/w"_s, .isIsolated = false}, "ISOLATED WORKTREE", false},
        {"isolation needs a directory", {.workingDirectory = u""_s, .isIsolated = true}, "ISOLATED WORKTREE", false},
        {"isolation with both", isolated, "ISOLATED WORKTREE", true},
        {"attachments need their folder", {.attachmentsDirectory = u""_s}, "Card attachments", false},
        {"attachments with their folder", isolated, "Card attachments", true},
        {"the card's own folder is no reference", isolated, "\n- /work/app\n", false},
        {"a trailing slash makes another folder", isolated, "\n- /work/app/", true},
    };
    for (const Case &c : cases) {
        const QString text = BoardFraming::cardSession(s.board, s.card, c.place);
        EXPECT_EQ(text.contains(QString::fromUtf8(c.fragment)), c.present) << c.what;
    }

    // A card in no column, without rating or comments.
    Card bare = makeCard(u"Bare"_s, QUuid::createUuid());
    // The value unspecified counts as no rating, so no complexity line may appear.
    bare.complexity = u"unspecified"_s;
    // The whole text is compared, so nothing may follow the column, not even a final newline.
    EXPECT_EQ(BoardFraming::cardTurnContext(s.board, bare), u"[Card state this turn]\n- Current column: ?"_s);
    EXPECT_TRUE(BoardFraming::externalCardTask(s.board, bare, u"go"_s, std::nullopt).contains(u"(column: ?)"_s));
    EXPECT_FALSE(BoardFraming::openSessionSeed(s.board, bare).contains(u"Complexity"_s));

    // A blank description gives no block; 801 characters are cut to 800.
    bare.description = u" \n\t"_s;
    EXPECT_FALSE(BoardFraming::openSessionSeed(s.board, bare).contains(u"Card description"_s));
    bare.description = QString(801, u'q');
    EXPECT_TRUE(BoardFraming::cardSession(s.board, bare, {}).contains(
        u"Card description:\n"_s + QString(800, u'q') + u"…(1 more chars)\n"_s));

    // Comment windows: six comments show the last 4, all 6, all 6.
    s.card.comments = s.card.comments.mid(0, 6);
    // Counts lines that open with a dash and a bracket. This equals the number of comments only
    // while no other list in these texts starts that way.
    const auto shown = [](const QString &text) { return text.count(u"\n- ["_s); };
    EXPECT_EQ(shown(BoardFraming::cardTurnContext(s.board, s.card)), 4);
    EXPECT_EQ(shown(BoardFraming::externalCardTask(s.board, s.card, u"go"_s, std::nullopt)), 6);
    EXPECT_EQ(shown(BoardFraming::openSessionSeed(s.board, s.card)), 6);
}

TEST(BoardFraming, AggregateRunEdges)
{
    Column column = makeColumn(u"Ship"_s, 0);
    PersistedBoard board = makeBoard(u"B"_s, {column});
    // With no cards and no action on the column a text is still built: it gives the count as 0 and
    // goes straight on to the working directory.
    const QString empty = BoardFraming::aggregateRun(board, column, {}, {});
    EXPECT_TRUE(empty.startsWith(u"\n\nRun this column action over ALL 0 card(s) currently in \"Ship\" on board \"B\":\n\nWork from"_s))
        << empty.toStdString();

    QList<Card> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.append(makeCard(u"c"_s, column.id, i));
    // Twenty is the boundary: all of them fit, so no line about further cards may appear.
    EXPECT_FALSE(BoardFraming::aggregateRun(board, column, twenty, {}).contains(u"…plus"_s));
}

} // namespace
