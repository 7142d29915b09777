/*
 * Pins the plain text in which boards and cards are rendered, down to blank lines and symbols.
 * BoardRender takes values and returns strings, so the tests build boards and cards in memory and
 * compare whole texts. The samples are made to trip the limits: lists one longer than what is
 * shown, texts longer than the cut, and optional parts both set and missing. Fixed ids and times
 * keep the expected text stable.
 */
#include "BoardBuilders.h"

#include "BoardKit/BoardRender.h"
#include "BoardKit/CardTimeFormatter.h"
#include "Support/Ids.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

TEST(BoardRender, TruncateKeepsShortTextsAndCountsWhatItCuts)
{
    struct Case {
        QString text;
        qsizetype limit;
        QString expected;
    };
    const QString family = u"👨‍👩‍👧"_s; // one character of five code points
    // The limit covers the kept characters only; the note about the rest is added on top. With 250
    // characters and a limit of 200, 200 stay and the note says 50. A text exactly at the limit is
    // returned unchanged, and a limit of 0 leaves just the note. The emoji sample is three
    // characters but 18 UTF-16 units, so cutting by QString length would split a character.
    const Case cases[] = {
        {u""_s, 0, u""_s},
        {u"abc"_s, 3, u"abc"_s},
        {u"abcd"_s, 3, u"abc…(1 more chars)"_s},
        {u"abc"_s, 0, u"…(3 more chars)"_s},
        {QString(250, u'x'), 200, QString(200, u'x') + u"…(50 more chars)"_s},
        // Characters are grapheme clusters: a family emoji and an accented letter count once.
        {family + family + u"e\u0301"_s, 3, family + family + u"e\u0301"_s},
        {family + family + u"e\u0301"_s, 1, family + u"…(2 more chars)"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BoardRender::truncate(c.text, c.limit), c.expected) << c.text.toStdString() << " / " << c.limit;
}

TEST(BoardRender, ListNamesEveryBoardWithItsIdAndCount)
{
    EXPECT_EQ(BoardRender::list({}),
              u"No boards yet. Create one with card_create after a board exists, or tell the user to make a board in the Boards sidebar."_s);
    // The number given to fixedId appears as the last digits of the id, which makes the expected
    // texts easy to match to their objects.
    const BoardSummary active{.id = fixedId(1), .title = u"Web"_s, .updatedAt = at("2026-12-01T08:00:00Z"), .cardCount = 3};
    const BoardSummary archived{.id = fixedId(2), .title = u"Old"_s, .updatedAt = at("2026-12-01T08:00:00Z"),
                                .cardCount = 1, .archived = true};
    EXPECT_EQ(BoardRender::list({archived}),
              u"Boards (1):\n• Old (id AAAAAAAA-0000-0000-0000-000000000002) — 1 card(s) [archived]"_s);
    EXPECT_EQ(BoardRender::list({active, archived}),
              u"Boards (2):\n• Web (id AAAAAAAA-0000-0000-0000-000000000001) — 3 card(s)\n"
              u"• Old (id AAAAAAAA-0000-0000-0000-000000000002) — 1 card(s) [archived]"_s);
}

TEST(BoardRender, BoardShowsColumnsByOrderWithActionsAndCardLines)
{
    // A board without columns or linked folders renders as its header line alone, with no "Linked
    // dirs" line.
    PersistedBoard bare = makeBoard(u"Bare"_s);
    bare.id = fixedId(9);
    EXPECT_EQ(BoardRender::board(bare), u"📋 Bare (id AAAAAAAA-0000-0000-0000-000000000009)"_s);

    Column review = makeColumn(u"Review"_s, 1);
    review.id = fixedId(20);
    // The action text is 10 characters over the 160 that are shown, hence "…(10 more chars)"
    // below.
    review.action = ColumnAction::make(QString(170, u'r'), ColumnAction::Scope::perCard, std::nullopt,
                                       ColumnAction::Trigger::manual);
    Column todo = makeColumn(u"To Do"_s, 0);
    todo.id = fixedId(21);
    Card busy = makeCard(u"Busy"_s, todo.id, 1);
    busy.id = fixedId(30);
    busy.targetDirectory = u"/work/app"_s;
    // White space at both ends is dropped, but the line break inside stays, and the second line
    // gets no indent.
    busy.description = u"\n  First line\nsecond 👍🏽 line  \n"_s;
    busy.queue = {QueuedInstruction::forPellox(u"a"_s), QueuedInstruction::forPellox(u"b"_s)};
    busy.comments = {Comment::make(fixedId(40), Comment::Author::user, u"hi"_s, at("2026-12-01T08:00:00Z"))};
    busy.attachments = QList<CardAttachment>{{.id = fixedId(41), .name = u"a.txt"_s, .fileName = u"x-a.txt"_s}};
    busy.sessionID = fixedId(42);
    Card quiet = makeCard(u"Quiet"_s, todo.id, 0);
    quiet.id = fixedId(31);
    // A description of nothing but white space counts as missing, so Quiet gets no description
    // line.
    quiet.description = u" \n\t "_s;
    // Columns and cards are passed in the reverse of their order values. The expected text has To
    // Do before Review and Quiet before Busy, so rendering must sort by order and not by position
    // in the lists.
    PersistedBoard board = makeBoard(u"Web"_s, {review, todo}, {busy, quiet});
    board.id = fixedId(10);
    board.archived = true;
    board.linkedDirectories = {u"/work/app"_s, u"/work/lib"_s};

    // Quiet has no target directory and still shows empty brackets, whereas its missing queue,
    // comments, attachments and session leave no trace. A column without cards says so in words.
    EXPECT_EQ(BoardRender::board(board),
              u"📋 Web (id AAAAAAAA-0000-0000-0000-000000000010) [archived]\n"
              u"Linked dirs: /work/app, /work/lib\n"
              u"\n── To Do ──\n"
              u"   • Quiet (id AAAAAAAA-0000-0000-0000-000000000031) []\n"
              u"   • Busy (id AAAAAAAA-0000-0000-0000-000000000030) [/work/app] ⏳2 queued 💬1 📎1 · has session\n"
              u"     First line\nsecond 👍🏽 line\n"
              u"\n── Review ──  ⚙\uFE0E auto-runs on entry\n"
              u"   action: "_s + QString(160, u'r') + u"…(10 more chars)\n"
              u"   (no cards)"_s);

    // The skills line belongs to the text for a newly created board and stands between the
    // confirmation and the normal board text. Without skills the line goes and a single blank line
    // remains.
    board.skills = QStringList{u"seo"_s, u"docx"_s};
    EXPECT_EQ(BoardRender::created(board), u"✅ Created board \"Web\" (id AAAAAAAA-0000-0000-0000-000000000010).\n"
                                           u"Skills: seo, docx\n\n"_s + BoardRender::board(board));
    board.skills.reset();
    EXPECT_TRUE(BoardRender::created(board).startsWith(u"✅ Created board \"Web\" (id AAAAAAAA-0000-0000-0000-000000000010).\n\n📋"_s));
}

TEST(BoardRender, CardShowsEverySectionCutToItsLimits)
{
    Column todo = makeColumn(u"To Do"_s, 0);
    PersistedBoard board = makeBoard(u"Web"_s, {todo});
    board.id = fixedId(10);
    Card card = makeCard(u"Fix login"_s, todo.id);
    card.id = fixedId(30);
    card.targetDirectory = u"/work/app"_s;
    card.updatedAt = at("2026-12-03T10:15:00Z");
    card.sessionID = fixedId(42);
    // Spend is shown with four decimals, so half a cent reads $0.0050 and does not round away.
    card.costUSD = 0.005;
    card.labels = QStringList{u"bug"_s, u"auth"_s};
    card.description = u"  Steps to reproduce.  "_s;
    // The sizes sit at the borders between units. 999 stays in bytes, 1500 becomes 1 KB and 999999
    // becomes 999 KB because kilobytes are cut down, while 1260000 is rounded to 1.3 MB. The last
    // stored name leads out of the attachment folder, so that file is listed without a path.
    card.attachments = QList<CardAttachment>{
        {.id = fixedId(1), .name = u"small.txt"_s, .fileName = u"AAAAAAAA-small.txt"_s, .bytes = 999},
        {.id = fixedId(2), .name = u"shot.png"_s, .fileName = u"AAAAAAAA-shot.png"_s, .bytes = 1500, .isImage = true},
        {.id = fixedId(3), .name = u"mid.bin"_s, .fileName = u"AAAAAAAA-mid.bin"_s, .bytes = 999999},
        {.id = fixedId(4), .name = u"big.zip"_s, .fileName = u"../escape.zip"_s, .bytes = 1260000},
    };
    // One instruction more than the eight that are shown. The first has a different executor, to
    // show that the name in brackets comes from the item.
    for (int i = 1; i <= 9; ++i)
        card.queue.append({.executor = i == 1 ? QueuedInstruction::Executor::codex : QueuedInstruction::Executor::pellox,
                           .text = u"step %1"_s.arg(i)});
    // One comment more than the twelve that are shown. The newest are kept, so comment 1 is the
    // one summed up as "…(1 earlier)".
    for (int i = 1; i <= 13; ++i)
        card.comments.append(Comment::make(QUuid::createUuid(), i == 13 ? Comment::Author::pellox : Comment::Author::user,
                                           u"comment %1"_s.arg(i), at("2026-12-01T08:00:00Z")));
    // One event more than the six that are shown. Event 1 is dropped as well, but here no line
    // says how many are missing.
    for (int i = 1; i <= 7; ++i)
        card.events.append(CardEvent::make(QUuid::createUuid(), at("2026-12-01T08:00:00Z"), CardEvent::Actor::user,
                                           CardEvent::Kind::moved, u"event %1"_s.arg(i)));

    // The time goes through the same formatter and default locale as the rendered card, so the
    // comparison holds under other locale settings.
    QString expected = u"Card: Fix login (id AAAAAAAA-0000-0000-0000-000000000030)\n"
                       u"Board: Web (id AAAAAAAA-0000-0000-0000-000000000010) · Column: To Do\n"
                       u"Target dir: /work/app\n"
                       u"Updated: "_s
        + CardTimeFormatter::dateAndTime(at("2026-12-03T10:15:00Z"), QLocale()) + u"\n"
        u"Session: AAAAAAAA-0000-0000-0000-000000000042\n"
        u"Model spend so far: $0.0050\n"
        u"Labels: bug, auth\n"
        u"\nDescription:\nSteps to reproduce.\n"
        u"\nAttachments (4) — read-only user files (absolute paths):\n"
        u"  📎 small.txt (999 B, file) at /store/att/AAAAAAAA-small.txt\n"
        u"  📎 shot.png (1 KB, image — use analyze_image) at /store/att/AAAAAAAA-shot.png\n"
        u"  📎 mid.bin (999 KB, file) at /store/att/AAAAAAAA-mid.bin\n"
        u"  📎 big.zip (1.3 MB, file)\n"
        u"\nQueued instructions (9):\n"
        u"  ⏳ [codex] step 1\n"_s;
    for (int i = 2; i <= 8; ++i)
        expected += u"  ⏳ [pellox] step %1\n"_s.arg(i);
    expected += u"  …(1 more)\n\nComments (13):\n  …(1 earlier)\n"_s;
    for (int i = 2; i <= 12; ++i)
        expected += u"  [user] comment %1\n"_s.arg(i);
    expected += u"  [pellox] comment 13\n\nRecent activity:\n"_s;
    for (int i = 2; i <= 7; ++i)
        expected += u"  • event %1\n"_s.arg(i);
    // The loop ends each line with a line break, while the rendered card has none at its end.
    expected.chop(1);
    // Compared as std::string so that gtest prints a mismatch as readable text.
    EXPECT_EQ(BoardRender::card(card, board, u"/store/att"_s).toStdString(), expected.toStdString());

    // Without the folder the header ends in ":" and no line names a path.
    const QString withoutFolder = BoardRender::card(card, board);
    EXPECT_TRUE(withoutFolder.contains(u"Attachments (4) — read-only user files:\n  📎 small.txt (999 B, file)\n"_s));
    EXPECT_FALSE(withoutFolder.contains(u" at /"_s));

    // The column id is on no column of the board, which gives "?". The empty target directory
    // keeps its line, and a blank description becomes "(none)" here, unlike in the board view,
    // where it is left out. Sections with nothing in them are absent.
    Card bare = makeCard(u"Bare"_s, QUuid::createUuid());
    bare.id = fixedId(31);
    bare.description = u"\n \n"_s;
    EXPECT_EQ(BoardRender::card(bare, board),
              u"Card: Bare (id AAAAAAAA-0000-0000-0000-000000000031)\n"
              u"Board: Web (id AAAAAAAA-0000-0000-0000-000000000010) · Column: ?\n"
              u"Target dir: \n"
              u"Updated: "_s
                  + CardTimeFormatter::dateAndTime(bare.resolvedUpdatedAt(), QLocale()) + u"\n\nDescription:\n(none)"_s);
}

} // namespace
