// Opening, creating and closing sessions.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/ProjectFolders.h"

namespace pellox {

QCoro::Task<> WorkspaceViewModel::open(QUuid sessionID) { Q_UNUSED(sessionID) co_return; }
void WorkspaceViewModel::close(const QUuid &id) { Q_UNUSED(id) }
QCoro::Task<bool> WorkspaceViewModel::savedSessionExists(QUuid sessionID) { Q_UNUSED(sessionID) co_return false; }
QCoro::Task<AgentViewModel *> WorkspaceViewModel::spawnCardSession(QUrl home, std::optional<bool> isolate)
{
    Q_UNUSED(isolate)
    co_return add(makeSession(home), home);
}
QList<SessionSummary> WorkspaceViewModel::recentNotLive() const { return {}; }
QList<SessionSummary> WorkspaceViewModel::archivedNotLive() const { return {}; }
void WorkspaceViewModel::newSession(const QUrl &home, std::optional<bool> isolate) { Q_UNUSED(home) Q_UNUSED(isolate) }
void WorkspaceViewModel::newProject(const QString &name, const QUrl &parent, const ProjectTemplate &projectTemplate,
                                    const QString &description)
{
    Q_UNUSED(name) Q_UNUSED(parent) Q_UNUSED(projectTemplate) Q_UNUSED(description)
}
QList<QUrl> WorkspaceViewModel::recentFolders() const { return {}; }
AgentViewModel *WorkspaceViewModel::launchInstallSession(const QString &toolName, const std::optional<QString> &fixCommand,
                                                         const QString &verifyCommand)
{
    Q_UNUSED(toolName) Q_UNUSED(fixCommand) Q_UNUSED(verifyCommand)
    return nullptr;
}
QString WorkspaceViewModel::slug(const QString &name) { return pellox::slug(name); }
QCoro::Task<AgentViewModel *> WorkspaceViewModel::isolatedSession(QUrl home, QString prefix)
{
    Q_UNUSED(prefix)
    co_return add(makeSession(home), home);
}
QString WorkspaceViewModel::uniqueFolder(const QString &name, const QUrl &parent) const
{
    return pellox::uniqueFolder(name, parent.toLocalFile());
}
QCoro::Task<> WorkspaceViewModel::applyWorktreeRemoval(QUrl repo, Worktree worktree, bool scanPR)
{
    Q_UNUSED(repo) Q_UNUSED(worktree) Q_UNUSED(scanPR) co_return;
}

} // namespace pellox
