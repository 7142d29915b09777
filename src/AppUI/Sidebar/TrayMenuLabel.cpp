/*
 * Derives the tray icon's badge and tooltip from a count taken afresh over the live sessions at
 * each call, so no stored number can go out of date. The one thing kept is the list of session
 * connections, which is replaced whenever the live list changes. Signals from the workspace and
 * its sessions all end in changed().
 */
#include "AppUI/Sidebar/TrayMenuLabel.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/LiveStatus.h"
#include "AppModel/Sidebar/TrayPanelPresenter.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Sidebar/TrayIcon.h"

namespace pellox {

TrayMenuLabel::TrayMenuLabel(WorkspaceViewModel &workspace, QObject *parent) : QObject(parent), m_workspace(workspace)
{
    connect(&workspace, &WorkspaceViewModel::liveChanged, this, [this] {
        watch();
        Q_EMIT changed();
    });
    watch();
}

void TrayMenuLabel::watch()
{
    // Without this, a session that stays live would gain a second set of connections at each
    // change.
    for (const QMetaObject::Connection &connection : std::as_const(m_sessionConnections))
        disconnect(connection);
    m_sessionConnections.clear();
    for (AgentViewModel *session : m_workspace.live()) {
        for (auto signal : {&AgentViewModel::pendingApprovalChanged, &AgentViewModel::pendingQuestionsChanged})
            m_sessionConnections.append(connect(session, signal, this, &TrayMenuLabel::changed));
    }
}

int TrayMenuLabel::needsYouCount() const
{
    int count = 0;
    for (const AgentViewModel *session : m_workspace.live()) {
        if (session->liveStatus() == LiveStatus::needsApproval)
            ++count;
    }
    return count;
}

QIcon TrayMenuLabel::icon(ColorScheme scheme) const
{
    return TrayIcon::icon(scheme, TrayPanelPresenter::iconBadge(needsYouCount()));
}

QString TrayMenuLabel::toolTip() const
{
    return TrayPanelPresenter::iconToolTip(needsYouCount());
}

} // namespace pellox
