// Running and needs-you counts, from the cache and the workspace's live sessions.
#include "AppModel/Boards/BoardsViewModel.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/LiveStatus.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"

namespace pellox {

// Hooks up the sessions that are live at this moment, so it has to run again when that set
// changes.
void BoardsViewModel::watchLive()
{
    // The old connections go first; otherwise each further run would make one change emit
    // runningStateChanged once more.
    for (const QMetaObject::Connection &connection : std::as_const(m_liveConnections))
        disconnect(connection);
    m_liveConnections.clear();
    if (!m_workspace)
        return;
    const auto changed = [this] { Q_EMIT runningStateChanged(); };
    for (AgentViewModel *session : m_workspace->live()) {
        // What sessionID, isRunning and liveStatus read.
        m_liveConnections << connect(session, &AgentViewModel::sessionIDChanged, this, changed)
                          << connect(session, &AgentViewModel::isRunningChanged, this, changed)
                          << connect(session, &AgentViewModel::pendingApprovalChanged, this, changed)
                          << connect(session, &AgentViewModel::pendingQuestionsChanged, this, changed)
                          << connect(session, &AgentViewModel::lastTurnErroredChanged, this, changed)
                          << connect(session, &AgentViewModel::historyChanged, this, changed);
    }
}

// Rebuilds the map only when m_liveGeneration has moved on. The map holds plain pointers, so
// whatever adds or removes a live session has to raise the generation before the next lookup.
BoardsViewModel::LiveByID BoardsViewModel::liveSessionsByID() const
{
    if (m_liveByIDGeneration == m_liveGeneration)
        return m_liveByID;
    LiveByID byID;
    // If two sessions share an id, the first in the workspace's order is kept. Without a workspace
    // the map is empty.
    if (m_workspace)
        for (AgentViewModel *session : m_workspace->live())
            if (!byID.contains(session->sessionID()))
                byID.insert(session->sessionID(), session);
    m_liveByID = byID;
    m_liveByIDGeneration = m_liveGeneration;
    return byID;
}

AgentViewModel *BoardsViewModel::liveSession(const QUuid &sessionID) const
{
    return m_workspace ? m_workspace->liveSession(sessionID) : nullptr;
}

// The workspace closes by the session's own id(), which is not the sessionID used for the lookup.
// A found session also implies that m_workspace is set.
void BoardsViewModel::closeLiveSession(const QUuid &sessionID)
{
    if (AgentViewModel *session = liveSession(sessionID))
        m_workspace->close(session->id());
}

BoardsViewModel::BoardRollup BoardsViewModel::rollup(const PersistedBoard &board) const
{
    // Kept only for the cached board itself: a copy may differ from it.
    const PersistedBoard *cached = this->board(board.id);
    // Compares addresses, not contents. A board edited locally but not yet put back has the same
    // id, and storing its counts would give wrong numbers for the cached one.
    if (cached != &board)
        return rollup(board, liveSessionsByID());
    MemoRollup &memo = m_rollups[board.id];
    const quint64 stamp = m_boardStamps.value(board.id);
    // The memo holds as long as the board's stamp, the epoch and the live generation all stand
    // still. A change in a session's status therefore has to raise the generation to be counted.
    if (memo.boardStamp != stamp || memo.epoch != m_epoch || memo.liveGeneration != m_liveGeneration) {
        // The counting overload doesn't touch m_rollups, so the reference to the memo stays valid
        // across the call.
        memo.rollup = rollup(board, liveSessionsByID());
        memo.boardStamp = stamp;
        memo.epoch = m_epoch;
        memo.liveGeneration = m_liveGeneration;
    }
    return memo.rollup;
}

// Counts afresh without any memo. Sessions that aren't in the map add nothing, but a card's
// pending question counts even when its session is not live.
BoardsViewModel::BoardRollup BoardsViewModel::rollup(const PersistedBoard &board, const LiveByID &liveByID) const
{
    BoardRollup counts;
    for (const Card &card : board.cards) {
        if (card.sessionID) {
            if (const AgentViewModel *session = liveByID.value(*card.sessionID)) {
                const LiveStatus status = session->liveStatus();
                if (status == LiveStatus::needsApproval) {
                    ++counts.needsYou;
                    // A card that waits for approval and also has a pending question counts once
                    // in needsYou. A running card with a question counts once in each number.
                    continue;
                }
                if (status == LiveStatus::running)
                    ++counts.running;
            }
        }
        if (card.pendingQuestion)
            ++counts.needsYou;
    }
    // A column's action session counts like a card's, except that a column has no pending
    // question.
    for (const Column &column : board.columns) {
        if (!column.actionSessionID)
            continue;
        const AgentViewModel *session = liveByID.value(*column.actionSessionID);
        if (!session)
            continue;
        const LiveStatus status = session->liveStatus();
        if (status == LiveStatus::running)
            ++counts.running;
        else if (status == LiveStatus::needsApproval)
            ++counts.needsYou;
    }
    return counts;
}

int BoardsViewModel::totalNeedsYou() const
{
    int total = 0;
    // Passes the elements of m_boards themselves, not copies, so the memo can answer for boards
    // that haven't changed.
    for (const PersistedBoard &board : m_boards)
        total += rollup(board).needsYou;
    return total;
}

bool BoardsViewModel::isCardRunning(const QUuid &cardID) const
{
    const std::optional<CardPlace> place = card(cardID);
    if (!place || !place->card.sessionID)
        return false;
    const AgentViewModel *session = liveSessionsByID().value(*place->card.sessionID);
    return session && session->isRunning();
}

bool BoardsViewModel::isColumnActionRunning(const QUuid &columnID) const
{
    // Must come before the lookup, because the index stores positions in m_boards and in the
    // board's columns, and these are only good for the current lists.
    ensureIndex();
    const auto place = m_columnIndex.constFind(columnID);
    if (place == m_columnIndex.cend())
        return false;
    const Column &column = m_boards.at(place->board).columns.at(place->item);
    if (!column.actionSessionID)
        return false;
    const AgentViewModel *session = liveSessionsByID().value(*column.actionSessionID);
    return session && session->isRunning();
}

} // namespace pellox
