// A session whose project folder moved.
#include "AppModel/Session/AgentViewModel.h"

#include <QPointer>

namespace pellox {

namespace {

// The save after a move, awaited by nobody; the view model may be gone when
// it runs on.
QCoro::Task<> saveAfterMove(QPointer<AgentViewModel> session)
{
    if (session)
        co_await session->persist(false);
}

} // namespace

void AgentViewModel::relocate(const QUrl &folder)
{
    // The next turn tells the agent where the project went; a session that
    // never talked needs no such note.
    if (!m_history.isEmpty())
        setWorkspaceMovedFrom(m_workingDirectory);
    setWorkingDirectory(folder);
    // The kernel runs in the old folder; the next cell starts one in the new.
    dropKernel();
    refreshSubagents();
    saveAfterMove(QPointer(this));
}

} // namespace pellox
