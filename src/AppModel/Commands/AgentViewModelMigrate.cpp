// A session moving into the git worktree made for it, and the /worktree
// command that asks the host for one.
#include "AppModel/Session/AgentViewModel.h"

#include "KernelKit/PythonKernel.h"

#include <QPointer>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

TranscriptItem worktreeRow(QString body, bool isError = false)
{
    TranscriptItem row;
    row.kind = TranscriptItem::Kind::system;
    row.title = u"worktree"_s;
    row.body = std::move(body);
    row.isError = isError;
    return row;
}

// The host's answer lands only in the session that asked for it.
QCoro::Task<> awaitIsolation(QPointer<AgentViewModel> self, IsolationCallback isolate, QUuid asked)
{
    const std::optional<QString> message = co_await isolate();
    if (!self || self->sessionID() != asked || !message)
        co_return;
    self->append(worktreeRow(*message));
}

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
    setBaseBranch(base.isEmpty() ? std::nullopt : std::optional<QString>(base));
    // The kernel runs in the old folder; the next cell starts one in the worktree.
    dropKernel();
    refreshSubagents();
}

void AgentViewModel::dropKernel()
{
    if (std::shared_ptr<PythonKernel> old = m_kernel) {
        setKernel(nullptr);
        stopKernel(std::move(old)); // nobody waits for it
    }
}

void AgentViewModel::isolateWorktree()
{
    if (m_isRunning) {
        append(worktreeRow(u"Finish the current turn first."_s, true));
        return;
    }
    if (isIsolated()) {
        append(worktreeRow(u"Already isolated in worktree branch "_s + sessionBranch().value_or(QString()) + u"."_s));
        return;
    }
    if (!m_onIsolateWorktree) {
        append(worktreeRow(u"Worktree isolation is available in the app (open this session there)."_s));
        return;
    }
    append(worktreeRow(u"Isolating in a git worktree…"_s));
    awaitIsolation(QPointer(this), m_onIsolateWorktree, m_sessionID); // nobody waits for it
}

} // namespace pellox
