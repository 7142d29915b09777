// Stopping a turn and archiving the session.
#include "AppModel/Session/AgentViewModel.h"

#include <QPointer>

namespace pellox {

namespace {

QCoro::Task<> interruptKernel(std::shared_ptr<PythonKernel> kernel)
{
    co_await kernel->interrupt();
}

QCoro::Task<> closeBrowser(std::shared_ptr<BrowserSession> browser)
{
    try {
        co_await browser->shutdown();
    } catch (...) {
        // A driver that fails to close leaves nothing for the session to do.
    }
}

} // namespace

void AgentViewModel::cancelTurn()
{
    if (!m_isRunning)
        return;
    // What waits on the user ends as denied or skipped, so the turn goes on to its end.
    cancelPendingApproval();
    cancelPendingQuestion();
    // A cell the turn started stops; the kernel and its variables stay.
    if (m_kernel)
        interruptKernel(m_kernel); // runs from its creation; nobody waits for it
}

QCoro::Task<> AgentViewModel::archive()
{
    QPointer<AgentViewModel> self(this);
    setArchived(true);
    cancelTurn();
    if (const std::shared_ptr<BrowserSession> browser = m_browser)
        co_await closeBrowser(browser);
    if (!self)
        co_return;
    co_await self->persist(true);
}

QStringList AgentViewModel::retainedWorktreeFolders() const
{
    // The turn execution, which makes the sub-agents' and external agents'
    // worktrees, reports them here; until it does, a session holds none.
    return {};
}

} // namespace pellox
