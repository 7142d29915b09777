// Running and needs-you counts over the cache and the workspace's live sessions.
#include "AppModel/Boards/BoardsViewModel.h"

#include "support/app/NotifyingWorkspaceFixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// The two flags a session can have, in all four combinations: a session can run and wait for an
// approval at once.
enum class State { idle, running, approval, runningApproval };

// Sets both flags each time, the unset ones too, so a session used again for the next row keeps
// nothing from the row before.
void put(AgentViewModel *session, State state)
{
    session->setIsRunning(state == State::running || state == State::runningApproval);
    if (state == State::approval || state == State::runningApproval)
        session->setPendingApproval(ApprovalRequest{.id = QUuid::createUuid(), .toolName = u"shell"_s, .summary = u"ls"_s});
    else
        session->setPendingApproval(std::nullopt);
}

class BoardRollupTest : public NotifyingWorkspaceFixture {};

} // namespace

TEST_F(BoardRollupTest, CountsCardsAndColumnActionsByTheirSessions)
{
    makeWithBoards();
    AgentViewModel *cardSession = spawn();
    AgentViewModel *columnSession = spawn();
    const QUuid closedSession = QUuid::createUuid();

    // The rollup is {running, needsYou}. A card adds at most one to each: an approval and a
    // question together give {0, 1}, not {0, 2}. A session that runs but waits for an approval
    // counts as needing you and not as running, {0, 1}, while isCardRunning() still says true. A
    // running card with an open question counts on both sides, {1, 1}. The column's action is
    // counted beside the card, so a question on the card and an approval in the column give {0,
    // 2}.
    const struct {
        std::optional<State> card; // none: no live session
        bool question;
        std::optional<State> column;
        BoardsViewModel::BoardRollup rollup;
        bool cardRunning;
        bool columnRunning;
    } cases[] = {
        {std::nullopt, false, std::nullopt, {0, 0}, false, false},
        {State::approval, true, std::nullopt, {0, 1}, false, false},
        {State::runningApproval, false, std::nullopt, {0, 1}, true, false},
        {State::running, true, std::nullopt, {1, 1}, true, false},
        {std::nullopt, true, std::nullopt, {0, 1}, false, false},
        {State::idle, false, State::idle, {0, 0}, false, false},
        {State::idle, true, State::approval, {0, 2}, false, false},
        {State::idle, false, State::running, {1, 0}, false, true},
        {State::running, false, State::running, {2, 0}, true, true},
    };
    int row = 0;
    for (const auto &c : cases) {
        // The row number is raised here, so the messages of the first case say 1.
        PersistedBoard board = boardWithColumns(u"B%1"_s.arg(row++), {u"Todo"_s, u"Act"_s});
        Card card = boardCard(board.columns[0].id, u"card"_s);
        // A row without a live session still has a session id, one that no open session carries.
        // The count has to come from the live sessions, not from the id being set.
        card.sessionID = c.card ? cardSession->sessionID() : closedSession;
        if (c.question)
            card.pendingQuestion = u"Which?"_s;
        board.cards = {card};
        board.columns[1].actionSessionID = c.column ? columnSession->sessionID() : closedSession;
        put(cardSession, c.card.value_or(State::idle));
        put(columnSession, c.column.value_or(State::idle));
        // The total and the two running checks take no board and look in the cache, so the board
        // has to be there first.
        boards.replaceInCache(board);
        EXPECT_EQ(boards.rollup(board), c.rollup) << row;
        // With the map of sessions passed in, the result has to be the same as when rollup() finds
        // them itself.
        EXPECT_EQ(boards.rollup(board, boards.liveSessionsByID()), c.rollup) << row;
        EXPECT_EQ(boards.totalNeedsYou(), c.rollup.needsYou) << row;
        EXPECT_EQ(boards.isCardRunning(card.id), c.cardRunning) << row;
        EXPECT_EQ(boards.isColumnActionRunning(board.columns[1].id), c.columnRunning) << row;
        // One board at a time counts.
        boards.replaceInCache(PersistedBoard{.id = board.id, .title = board.title});
    }
    put(cardSession, State::idle);
    put(columnSession, State::idle);
    // An id that no cached card or column has is answered with false.
    EXPECT_FALSE(boards.isCardRunning(QUuid::createUuid()));
    EXPECT_FALSE(boards.isColumnActionRunning(QUuid::createUuid()));
}

TEST_F(BoardRollupTest, TheFirstLiveSessionWithAnIdDecidesAndChangesAreForwarded)
{
    makeWithBoards();
    AgentViewModel *first = spawn();
    AgentViewModel *second = spawn();
    // The spies start after both sessions exist, so the signal expected below comes from the
    // change of the id and not from the spawning.
    QSignalSpy running(&boards, &BoardsViewModel::runningStateChanged);
    QSignalSpy needsYou(&boards, &BoardsViewModel::totalNeedsYouChanged);
    // From here two live sessions carry the same id, and the card below belongs to both by that
    // id.
    second->setSessionID(first->sessionID());
    EXPECT_GE(running.count(), 1);

    PersistedBoard board = boardWithColumns(u"B"_s, {u"Todo"_s});
    Card card = boardCard(board.columns[0].id, u"card"_s);
    card.sessionID = first->sessionID();
    board.cards = {card};
    boards.replaceInCache(board);

    // The second session's approval leaves the count at zero, because the first one with the id is
    // idle. Once the first asks too, the count is 1 and the signal has come once in all.
    put(second, State::approval);
    EXPECT_EQ(boards.rollup(board), (BoardsViewModel::BoardRollup{0, 0}));
    put(first, State::approval);
    EXPECT_EQ(boards.rollup(board), (BoardsViewModel::BoardRollup{0, 1}));
    EXPECT_EQ(needsYou.count(), 1);
    // How many signals came so far is left open, so the next change is measured against this
    // count.
    const int before = int(running.count());
    // This also clears the first session's approval, which is why the card now counts as running.
    put(first, State::running);
    EXPECT_GT(running.count(), before);
    EXPECT_TRUE(boards.isCardRunning(card.id));
    put(first, State::idle);
    put(second, State::idle);
}
