// The model's lookups and rollups answer as plain scans of the cache and the
// live sessions would, on generated boards with repeated card and session ids,
// also after the cache and the sessions change.
#include "AppModel/Boards/BoardsViewModel.h"

#include "AppModel/Session/LiveStatus.h"
#include "support/app/NotifyingWorkspaceFixture.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// The scans the index stands in for.
struct Scans {
    const QList<PersistedBoard> &boards;
    const QList<AgentViewModel *> &live;

    // Gives null for an id that no live session has, which the callers below count as not running.
    // Where an id repeats, list order decides.
    AgentViewModel *session(const QUuid &id) const
    {
        for (AgentViewModel *s : live)
            if (s->sessionID() == id)
                return s;
        return nullptr;
    }
    BoardsViewModel::BoardRollup rollup(const PersistedBoard &board) const
    {
        // Counts links, not sessions: two cards linked to one running session add two to running,
        // and a column action linked to it adds a third.
        BoardsViewModel::BoardRollup r;
        for (const Card &card : board.cards) {
            if (card.sessionID)
                if (AgentViewModel *s = session(*card.sessionID)) {
                    if (s->liveStatus() == LiveStatus::needsApproval) {
                        ++r.needsYou;
                        // Keeps a card from counting twice: one whose session waits for approval
                        // and which also has a pending question adds 1 to needsYou, not 2. A
                        // running card with a question goes on to the check below and adds 1 to
                        // both numbers.
                        continue;
                    }
                    if (s->liveStatus() == LiveStatus::running)
                        ++r.running;
                }
            if (card.pendingQuestion)
                ++r.needsYou;
        }
        for (const Column &column : board.columns)
            if (column.actionSessionID)
                if (AgentViewModel *s = session(*column.actionSessionID)) {
                    if (s->liveStatus() == LiveStatus::running)
                        ++r.running;
                    else if (s->liveStatus() == LiveStatus::needsApproval)
                        ++r.needsYou;
                }
        return r;
    }
    // The first board in cache order wins when several hold the id, so the answer can change when
    // boards are reordered.
    std::optional<QUuid> holder(const QUuid &cardID) const
    {
        for (const PersistedBoard &board : boards)
            for (const Card &card : board.cards)
                if (card.id == cardID)
                    return board.id;
        return std::nullopt;
    }
    bool cardRunning(const QUuid &cardID) const
    {
        for (const PersistedBoard &board : boards)
            for (const Card &card : board.cards)
                if (card.id == cardID) {
                    // The first card with the id settles the answer. If it has no session, or a
                    // closed one, the result is false even when a later card with the same id has
                    // a running session.
                    AgentViewModel *s = card.sessionID ? session(*card.sessionID) : nullptr;
                    return s && s->isRunning();
                }
        return false;
    }
    bool columnRunning(const QUuid &columnID) const
    {
        for (const PersistedBoard &board : boards)
            for (const Column &column : board.columns)
                if (column.id == columnID) {
                    // As with cards, the first column with the id decides, and later ones are not
                    // looked at.
                    AgentViewModel *s = column.actionSessionID ? session(*column.actionSessionID) : nullptr;
                    return s && s->isRunning();
                }
        return false;
    }
};

class BoardIndexTest : public NotifyingWorkspaceFixture {};

} // namespace

TEST_F(BoardIndexTest, AnswersEqualTheScans)
{
    WorkspaceViewModel &made = makeWithBoards();
    // The fixed seed gives the same draws on each run, so a mismatch reported for one round can be
    // reproduced.
    QRandomGenerator random(53);
    QList<AgentViewModel *> sessions;
    for (int i = 0; i < 6; ++i)
        sessions << spawn();
    // Two live sessions share an id: the first in the live list decides.
    sessions[5]->setSessionID(sessions[1]->sessionID());
    // Ends up with seven entries: positions 1 and 5 hold the same id, and the last belongs to no
    // live session. Cards and columns draw their links from this list, so shared, repeated and
    // dead links all occur.
    QList<QUuid> sessionIDs;
    for (AgentViewModel *s : sessions)
        sessionIDs << s->sessionID();
    sessionIDs << QUuid::createUuid(); // closed

    QList<QUuid> cardIDs, columnIDs;
    for (int b = 0; b < 5; ++b) {
        PersistedBoard board = boardWithColumns(u"B%1"_s.arg(b), {u"Todo"_s, u"Doing"_s});
        for (Column &column : board.columns) {
            if (random.bounded(2))
                column.actionSessionID = sessionIDs[random.bounded(sessionIDs.size())];
            // Recorded before the second column of boards 1 to 4 takes over another id. Four of
            // these ten ids therefore end up on no board and check the answer for an unknown
            // column.
            columnIDs << column.id;
        }
        // A column id repeated on a later board.
        if (b > 0)
            board.columns[1].id = columnIDs.first();
        for (int c = 0; c < 30; ++c) {
            Card card = boardCard(board.columns[random.bounded(2)].id, u"c"_s, c);
            // Now and then a card id that an earlier board holds already.
            if (!cardIDs.isEmpty() && random.bounded(6) == 0)
                card.id = cardIDs[random.bounded(cardIDs.size())];
            if (random.bounded(3))
                card.sessionID = sessionIDs[random.bounded(sessionIDs.size())];
            if (random.bounded(4) == 0)
                card.pendingQuestion = u"?"_s;
            board.cards << card;
            // Repeated ids are recorded again, and the list already holds this board's earlier
            // cards, so a repeat can also fall within one board.
            cardIDs << card.id;
        }
        boards.replaceInCache(board);
    }
    // An id that no card has: the model must find no board for it and report it as not running.
    cardIDs << QUuid::createUuid();

    const auto compare = [&](int round) {
        // Built afresh on each call, so the scans read the cache and the live list as they stand
        // at that moment.
        const Scans scans{boards.boards(), made.live()};
        int needsYou = 0;
        for (const PersistedBoard &board : boards.boards()) {
            EXPECT_EQ(boards.rollup(board), scans.rollup(board)) << round;
            // Summed from the scans rather than from the model's own rollups, so the total is
            // checked independently of them.
            needsYou += scans.rollup(board).needsYou;
        }
        EXPECT_EQ(boards.totalNeedsYou(), needsYou) << round;
        for (const QUuid &id : cardIDs) {
            EXPECT_EQ(boards.isCardRunning(id), scans.cardRunning(id)) << round;
            const std::optional<PersistedBoard> holder = boards.boardContaining(id);
            EXPECT_EQ(holder ? std::optional(holder->id) : std::nullopt, scans.holder(id)) << round;
        }
        for (const QUuid &id : columnIDs)
            EXPECT_EQ(boards.isColumnActionRunning(id), scans.columnRunning(id)) << round;
    };
    for (int round = 0; round < 12; ++round) {
        for (AgentViewModel *s : sessions) {
            // 0 is idle, 1 running, 2 waiting for approval. Both setters run for each state, so
            // nothing is left over from the round before. The two sessions with one id draw
            // separately, so picking the wrong one can show in the results.
            const int state = random.bounded(3);
            s->setIsRunning(state == 1);
            s->setPendingApproval(state == 2 ? std::optional(ApprovalRequest{.id = QUuid::createUuid(), .toolName = u"shell"_s})
                                             : std::nullopt);
        }
        // Since the last comparison only session states have changed, so an answer kept from
        // before those changes would show here.
        compare(round);
        // Changes of the cache between rounds: questions, links, order.
        const QUuid some = cardIDs[random.bounded(cardIDs.size() - 1)];
        boards.applyToCache(some, [&](Card &card) {
            card.pendingQuestion = card.pendingQuestion ? std::nullopt : std::optional(u"?"_s);
            card.sessionID = sessionIDs[random.bounded(sessionIDs.size())];
        });
        // True in rounds 3, 7 and 11. Moving the first board to the end can change which board
        // comes first for a repeated card or column id.
        if (round % 4 == 3)
            boards.moveBoard({0}, boards.boards().size());
        compare(round);
    }
    // The last round leaves random states behind; this ends the test with no session running or
    // waiting for approval.
    for (AgentViewModel *s : sessions) {
        s->setIsRunning(false);
        s->setPendingApproval(std::nullopt);
    }
}
