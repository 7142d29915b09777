// Renaming, archiving, deleting and moving sessions.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AppModel/Session/AgentViewModel.h"

namespace pellox {

void WorkspaceViewModel::rename(const QUuid &sessionID, const QString &title) { Q_UNUSED(sessionID) Q_UNUSED(title) }
void WorkspaceViewModel::setArchived(bool archived, const QUuid &sessionID) { Q_UNUSED(archived) Q_UNUSED(sessionID) }
void WorkspaceViewModel::archiveLive(const QUuid &id) { Q_UNUSED(id) }
QCoro::Task<std::optional<QString>> WorkspaceViewModel::unmergedWarning(QUuid sessionID)
{
    Q_UNUSED(sessionID) co_return std::nullopt;
}
void WorkspaceViewModel::remove(const QUuid &sessionID) { Q_UNUSED(sessionID) }
void WorkspaceViewModel::removeFromLists(const QUuid &sessionID) { Q_UNUSED(sessionID) }
void WorkspaceViewModel::moveProject(const QUuid &sessionID, const QUrl &toParent) { Q_UNUSED(sessionID) Q_UNUSED(toParent) }
void WorkspaceViewModel::moveLiveProject(AgentViewModel *session, const QUrl &toParent) { Q_UNUSED(session) Q_UNUSED(toParent) }
QCoro::Task<> WorkspaceViewModel::moveSavedProject(QUuid sessionID, QUrl toParent)
{
    Q_UNUSED(sessionID) Q_UNUSED(toParent) co_return;
}
std::optional<QUrl> WorkspaceViewModel::resolveMoveDestination(const QUrl &source, const QUrl &newParent)
{
    Q_UNUSED(source) Q_UNUSED(newParent) return std::nullopt;
}
QCoro::Task<bool> WorkspaceViewModel::moveFolder(QUrl from, QUrl to) { Q_UNUSED(from) Q_UNUSED(to) co_return false; }

} // namespace pellox
