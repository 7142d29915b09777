// Running and needs-you counts, from the cache and the workspace's live sessions.
#include "AppModel/Boards/BoardsViewModel.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"

namespace pellox {

void BoardsViewModel::watchLive()
{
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

BoardsViewModel::LiveByID BoardsViewModel::liveSessionsByID() const
{
    LiveByID byID;
    if (!m_workspace)
        return byID;
    for (AgentViewModel *session : m_workspace->live())
        if (!byID.contains(session->sessionID()))
            byID.insert(session->sessionID(), session);
    return byID;
}

AgentViewModel *BoardsViewModel::liveSession(const QUuid &sessionID) const
{
    if (!m_workspace)
        return nullptr;
    for (AgentViewModel *session : m_workspace->live())
        if (session->sessionID() == sessionID)
            return session;
    return nullptr;
}

void BoardsViewModel::closeLiveSession(const QUuid &sessionID)
{
    if (AgentViewModel *session = liveSession(sessionID))
        m_workspace->close(session->id());
}

BoardsViewModel::BoardRollup BoardsViewModel::rollup(const PersistedBoard &board) const
{
    return rollup(board, liveSessionsByID());
}

BoardsViewModel::BoardRollup BoardsViewModel::rollup(const PersistedBoard &board, const LiveByID &liveByID) const
{
    BoardRollup counts;
    for (const Card &card : board.cards) {
        if (card.sessionID) {
            if (const AgentViewModel *session = liveByID.value(*card.sessionID)) {
                const LiveStatus status = session->liveStatus();
                if (status == LiveStatus::needsApproval) {
                    ++counts.needsYou;
                    continue;
                }
                if (status == LiveStatus::running)
                    ++counts.running;
            }
        }
        if (card.pendingQuestion)
            ++counts.needsYou;
    }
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
    const LiveByID live = liveSessionsByID();
    int total = 0;
    for (const PersistedBoard &board : m_boards)
        total += rollup(board, live).needsYou;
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
    for (const PersistedBoard &board : m_boards)
        for (const Column &column : board.columns) {
            if (column.id != columnID)
                continue;
            if (!column.actionSessionID)
                return false;
            const AgentViewModel *session = liveSessionsByID().value(*column.actionSessionID);
            return session && session->isRunning();
        }
    return false;
}

} // namespace pellox
