// Moves between columns: the texts, events, chain cap and notifications.
#include "AppModel/Boards/BoardsViewModel.h"

#include "BoardKit/BoardRender.h"
#include "support/Deadlines.h"
#include "support/app/NotifyingWorkspaceFixture.h"

#include "support/KeyringLock.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

class BoardMovesTest : public NotifyingWorkspaceFixture {
protected:
    // The card sessions here must find no back-end key (so no turn starts):
    // other suites store and remove them in the one test keyring.
    const pellox::test::KeyringLock m_keyringLock;

    // Columns Todo, Doing (per-card action), Batch (aggregate), Manual, Closed
    // (agent may not advance), Plain.
    PersistedBoard makeBoard()
    {
        PersistedBoard board = boardWithColumns(u"Work"_s, {u"Todo"_s, u"Doing"_s, u"Batch"_s, u"Manual"_s, u"Closed"_s, u"Plain"_s});
        // The length matters: "Implement it. " is 14 characters, so the instruction has 114. An
        // event detail keeps the first 80, which gives the "…(34 more chars)" expected below.
        board.columns[1].action = ColumnAction{.instruction = u"Implement it. "_s + QString(100, u'x'), .scope = u"perCard"_s};
        board.columns[2].action = ColumnAction{.instruction = u"Summarise"_s, .scope = u"aggregate"_s};
        board.columns[3].action = ColumnAction{.instruction = u"Ship"_s, .scope = u"perCard"_s, .trigger = u"manual"_s};
        board.columns[4].action = ColumnAction{.instruction = u"Review"_s, .scope = u"perCard"_s};
        // Closed has a per-card action like Doing, so this flag alone makes an agent's move skip
        // it even at depth 0.
        board.columns[4].agentMayAdvanceInto = false;
        return board;
    }
    // Returns the first column with this title, or a null id when there is none, so a misspelt
    // title shows up only later, as a refused move.
    QUuid column(const PersistedBoard &board, const QString &title)
    {
        for (const Column &c : board.columns)
            if (c.title == title)
                return c.id;
        return {};
    }
    // Returns a copy of the card as it is now, so call it again after each change. The card must
    // be in the cache, because the lookup result is dereferenced unchecked.
    Card cached(const QUuid &id) { return boards.card(id)->card; }
};

} // namespace

TEST_F(BoardMovesTest, OutcomesTable)
{
    const QString longInstruction = u"Implement it. "_s + QString(100, u'x');
    // Depth counts the automatic advances in a row. The rows show its rules: a user's move resets
    // it (3 becomes 0), an agent's move that fires an action raises it (0 becomes 1), and an
    // agent's move that fires nothing leaves it (1 stays 1 into Plain, 3 stays 3 into Manual).
    const struct {
        CardEvent::Actor actor;
        qint64 depth;
        QString to;
        QString text;
        QStringList events; // after the move event
        qint64 depthAfter;
        qsizetype queued;
        int comments;
    } cases[] = {
        {CardEvent::Actor::user, 1, u"Plain"_s, u"Moved \"C\": Todo → Plain."_s, {}, 0, 0, 0},
        {CardEvent::Actor::pellox, 1, u"Plain"_s, u"Moved \"C\": Todo → Plain."_s, {}, 1, 0, 0},
        {CardEvent::Actor::user, 1, u"Doing"_s, u"Moved \"C\": Todo → Doing. Fired the Doing action."_s,
         {u"Fired Doing: "_s + longInstruction.left(80) + u"…(34 more chars)"_s}, 0, 1, 0},
        {CardEvent::Actor::pellox, 0, u"Doing"_s, u"Moved \"C\": Todo → Doing. Fired the Doing action."_s,
         {u"Fired Doing: "_s + longInstruction.left(80) + u"…(34 more chars)"_s}, 1, 1, 0},
        {CardEvent::Actor::pellox, 1, u"Doing"_s, u"Moved \"C\": Todo → Doing. (Doing action skipped — chain cap.)"_s,
         {u"Skipped Doing action (auto-advance chain cap reached)"_s}, 1, 0, 1},
        {CardEvent::Actor::pellox, 0, u"Closed"_s, u"Moved \"C\": Todo → Closed. (Closed action skipped — chain cap.)"_s,
         {u"Skipped Closed action (auto-advance chain cap reached)"_s}, 0, 0, 1},
        {CardEvent::Actor::user, 3, u"Manual"_s, u"Moved \"C\": Todo → Manual. (The Manual action is manual — the user runs it with ▶.)"_s, {}, 0, 0, 0},
        {CardEvent::Actor::pellox, 3, u"Manual"_s, u"Moved \"C\": Todo → Manual. (The Manual action is manual — the user runs it with ▶.)"_s, {}, 3, 0, 0},
        {CardEvent::Actor::user, 2, u"Batch"_s, u"Moved \"C\": Todo → Batch. Triggered the Batch batch action."_s,
         {u"Triggered Batch batch action: Summarise"_s}, 0, 0, 0},
    };
    makeWithBoards();
    for (const auto &c : cases) {
        PersistedBoard board = makeBoard();
        Card card = boardCard(board.columns[0].id, u"C"_s);
        card.actionChainDepth = c.depth;
        // The other card already sits in the target column with order 6, so the moved card must
        // land behind it with order 7.
        board.cards = {card, boardCard(column(board, c.to), u"other"_s, 6)};
        boards.replaceInCache(board);
        const QString text = runTask(boards.moveCard(card.id, column(board, c.to), c.actor));
        EXPECT_EQ(text, c.text);
        const Card after = cached(card.id);
        EXPECT_EQ(after.columnID, column(board, c.to));
        EXPECT_EQ(after.order, 7);
        // Stops the test on a mismatch, because the lines below index into the events. A move into
        // Doing gives two, the move and the firing; one into Plain gives only the move.
        ASSERT_EQ(after.events.size(), 1 + c.events.size()) << text.toStdString();
        EXPECT_EQ(after.events[0].kind, u"moved"_s);
        EXPECT_EQ(after.events[0].actor, toString(c.actor));
        EXPECT_EQ(after.events[0].detail, u"Todo → "_s + c.to);
        // What follows the move is logged as pellox's doing even when the user moved the card, and
        // a skipped action has the same kind as a fired one; only the detail tells them apart.
        for (qsizetype i = 0; i < c.events.size(); ++i) {
            EXPECT_EQ(after.events[i + 1].actor, u"pellox"_s);
            EXPECT_EQ(after.events[i + 1].kind, u"actionFired"_s);
            EXPECT_EQ(after.events[i + 1].detail, c.events[i]);
        }
        EXPECT_EQ(after.resolvedActionChainDepth(), c.depthAfter) << text.toStdString();
        EXPECT_EQ(after.queue.size(), c.queued);
        // The queue carries the full 114 characters; only the event text is shortened. Batch
        // queues nothing on the card, since its action is an aggregate one.
        if (c.queued) {
            EXPECT_EQ(after.queue[0].text, longInstruction);
            EXPECT_EQ(after.queue[0].executor, QueuedInstruction::Executor::pellox);
        }
        ASSERT_EQ(after.comments.size(), c.comments);
        // Both ways of skipping, the depth reached and a column closed to the agent, leave this
        // same comment on the card.
        if (c.comments)
            EXPECT_EQ(after.comments[0].body, u"Auto-advance reached its chain cap, so the "_s + c.to
                                                  + u" action did not fire automatically. Move the card again to run it."_s);
        // Pending writes must be finished before the board is loaded from the store and compared
        // with the cached one.
        runTask(boards.flush());
        EXPECT_EQ(boards.store()->load(board.id)->toJson(), boards.board(board.id)->toJson());
    }
}

TEST_F(BoardMovesTest, RefusalsChangeNothing)
{
    makeWithBoards();
    PersistedBoard board = makeBoard();
    Card card = boardCard(board.columns[0].id, u"C"_s);
    // Its column id is random and so matches no column of the board.
    Card orphan = boardCard(QUuid::createUuid(), u"Orphan"_s);
    board.cards = {card, orphan};
    boards.replaceInCache(board);
    EXPECT_EQ(runTask(boards.moveCard(card.id, board.columns[0].id, CardEvent::Actor::user)), u"Card is already in Todo."_s);
    EXPECT_EQ(runTask(boards.moveCard(card.id, QUuid::createUuid(), CardEvent::Actor::user)), u"Card or column not found."_s);
    EXPECT_EQ(runTask(boards.moveCard(QUuid::createUuid(), board.columns[0].id, CardEvent::Actor::user)),
              u"Card or column not found."_s);
    // Comparing the whole board as JSON also catches a stray event or a changed order. It has to
    // come before the orphan's move, which does change the board.
    EXPECT_EQ(boards.board(board.id)->toJson(), board.toJson());
    // A card whose column is gone moves from "?".
    EXPECT_EQ(runTask(boards.moveCard(orphan.id, column(board, u"Plain"_s), CardEvent::Actor::user)),
              u"Moved \"Orphan\": ? → Plain."_s);

    // The card and the Plain column are both real here; without a store the move is still refused,
    // with the same text as for an unknown id.
    BoardsViewModel storeless(nullptr);
    storeless.replaceInCache(board);
    EXPECT_EQ(runTask(storeless.moveCard(card.id, column(board, u"Plain"_s), CardEvent::Actor::user)),
              u"Card or column not found."_s);
}

TEST_F(BoardMovesTest, AgentMovesPostMovedAndAutoAdvancedNotifications)
{
    makeWithBoards();
    PersistedBoard board = makeBoard();
    Card card = boardCard(board.columns[0].id, u"C"_s);
    board.cards = {card};
    boards.replaceInCache(board);
    // Calls are counted from here, so any that the setup caused do not shift the indexes below.
    const qsizetype before = server.notifyCalls().size();
    runTask(boards.moveCard(card.id, column(board, u"Plain"_s), CardEvent::Actor::pellox));
    ASSERT_TRUE(eventually([&] { return server.notifyCalls().size() == before + 2; }, std::chrono::seconds(10)));
    // The expected texts come from the same builders, so this checks which notices go out and in
    // what order, not their wording.
    const BoardNotification::Text moved = BoardNotification::moved(u"C"_s, u"Todo"_s, u"Plain"_s, u"Work"_s, BoardNotification::Mover::pellox);
    const BoardNotification::Text advanced = BoardNotification::autoAdvanced(u"C"_s, u"Todo"_s, u"Plain"_s, u"Work"_s);
    EXPECT_EQ(server.notifyCalls()[before].summary, moved.title);
    EXPECT_EQ(server.notifyCalls()[before].body, moved.body);
    EXPECT_EQ(server.notifyCalls()[before + 1].summary, advanced.title);
}

TEST_F(BoardMovesTest, LastMoveWasAutoAndRevert)
{
    makeWithBoards();
    PersistedBoard board = makeBoard();
    Card card = boardCard(board.columns[0].id, u"C"_s);
    board.cards = {card};
    boards.replaceInCache(board);
    // A new card has no events, hence no last move that could be automatic.
    EXPECT_FALSE(boards.lastMoveWasAuto(card.id));
    runTask(boards.moveCard(card.id, column(board, u"Plain"_s), CardEvent::Actor::pellox));
    EXPECT_TRUE(boards.lastMoveWasAuto(card.id));
    boards.applyToCache(card.id, [](Card &c) { c.queue = {QueuedInstruction::forPellox(u"pending"_s)}; });

    // The revert finishes later through the event loop, so its result is polled for.
    boards.revertLastMove(card.id);
    ASSERT_TRUE(eventually([&] { return cached(card.id).columnID == board.columns[0].id; }, std::chrono::seconds(10)));
    EXPECT_TRUE(cached(card.id).queue.isEmpty());
    EXPECT_FALSE(boards.lastMoveWasAuto(card.id));
    // The revert is logged as a move of its own by the user, which is why the last move no longer
    // counts as automatic.
    EXPECT_EQ(cached(card.id).events.last().detail, u"Plain → Todo"_s);
    EXPECT_EQ(cached(card.id).events.last().actor, u"user"_s);

    // A detail that does not split in two, or names no column, does nothing.
    for (const QString &detail : {u"A → B → C"_s, u"Gone → Todo"_s}) {
        // The appended event becomes the newest move, the one a revert reads. The first detail
        // splits into three parts; the second splits in two, but its origin "Gone" is not a column
        // here.
        boards.applyToCache(card.id, [&](Card &c) {
            c.events.append(CardEvent::make(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), CardEvent::Actor::pellox,
                                            CardEvent::Kind::moved, detail));
            c.queue = {QueuedInstruction::forPellox(u"kept"_s)};
        });
        boards.revertLastMove(card.id);
        // There is no change to wait for, so a few passes of the event loop give a wrongly started
        // revert time to show itself by emptying the queue.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(cached(card.id).queue.size(), 1);
    }
}

TEST_F(BoardMovesTest, RevertingAnAutomaticMoveFiresTheOriginsActionAgain)
{
    makeWithBoards();
    PersistedBoard board = makeBoard();
    Card card = boardCard(column(board, u"Doing"_s), u"C"_s);
    card.targetDirectory = m_home.root();
    board.cards = {card};
    boards.replaceInCache(board);
    runTask(boards.moveCard(card.id, column(board, u"Plain"_s), CardEvent::Actor::pellox));
    ASSERT_TRUE(boards.lastMoveWasAuto(card.id));
    // The card's session is in a turn when the move is reverted.
    AgentViewModel *session = runTask(boards.ensureCardSession(*boards.board(board.id), cached(card.id)));
    ASSERT_TRUE(session);
    // The running state is set by hand, as no real turn can start here.
    session->setIsRunning(true);

    boards.revertLastMove(card.id);
    ASSERT_TRUE(eventually([&] { return cached(card.id).columnID == column(board, u"Doing"_s); },
                           std::chrono::seconds(20)));
    // The revert asked the running session to stop. The turn is then ended by hand and the queue
    // dispatched explicitly.
    EXPECT_TRUE(session->pendingStopSnapshot().has_value());
    session->setIsRunning(false);
    runTask(boards.dispatchNext(card.id));
    const Card after = cached(card.id);
    EXPECT_EQ(after.columnID, column(board, u"Doing"_s));
    // A revert counts as a user's move, so the depth starts again from 0 and the chain cap does
    // not hold back the Doing action.
    EXPECT_EQ(after.resolvedActionChainDepth(), 0);
    EXPECT_EQ(after.events.last().detail, u"Fired Doing: "_s + BoardRender::truncate(board.columns[1].action->instruction, 80));
    // No model can run here: the fired instruction ends up waiting at the head of the queue.
    ASSERT_TRUE(eventually([&] { return cached(card.id).queue.size() == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(cached(card.id).queue[0].text, board.columns[1].action->instruction);
}
