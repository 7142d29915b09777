// A session moving into the git worktree made for it.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Workspace/WorkspaceSupport.h"

namespace pellox {

namespace {

QCoro::Task<> stopKernel(std::shared_ptr<PythonKernel> kernel)
{
    try {
        co_await kernel->shutdown();
    } catch (...) {
        // A kernel that will not stop cleanly is ended with its object.
    }
}

} // namespace

void AgentViewModel::migrateToWorktree(const QUrl &path, const QUrl &home, const QString &base)
{
    setWorkingDirectory(path);
    setRepoHome(home);
    setBaseBranch(base);
    // The kernel runs in the old folder; the next cell starts one in the worktree.
    if (std::shared_ptr<PythonKernel> old = m_kernel) {
        setKernel(nullptr);
        workspace::startTask(stopKernel(std::move(old)));
    }
    refreshSubagents();
}

} // namespace pellox
