// Stopping a turn, the kernel restart, the browser's teardown and archiving.
// A stop never ends the turn itself: the agent ends its event stream and the
// turn's end does the rest.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/Agent.h"
#include "AgentCore/SubagentLane.h"
#include "BrowserKit/BrowserSession.h"
#include "KernelKit/PythonKernel.h"
#include "Support/Error.h"

#include <QPointer>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> interruptKernel(std::shared_ptr<PythonKernel> kernel)
{
    try {
        co_await kernel->interrupt();
    } catch (...) {
        // A kernel that cannot be reached has nothing running to stop.
    }
}

QCoro::Task<> closeBrowser(std::shared_ptr<BrowserSession> browser)
{
    try {
        co_await browser->shutdown();
    } catch (...) {
        // A driver that fails to close leaves nothing for the session to do.
    }
}

QCoro::Task<> restartThenReport(QPointer<AgentViewModel> self, std::shared_ptr<PythonKernel> kernel)
{
    if (kernel) {
        try {
            co_await kernel->restart();
        } catch (...) {
            // The variables are gone either way: the row says so.
        }
    }
    if (!self)
        co_return;
    TranscriptItem row;
    row.kind = TranscriptItem::Kind::system;
    row.title = u"kernel"_s;
    row.body = u"Kernel restarted — state cleared."_s;
    self->append(std::move(row));
}

// The last row of `kind` that `accepts`, searched from the end.
template<typename Accept>
const TranscriptItem *lastRow(const QList<TranscriptItem> &rows, TranscriptItem::Kind kind, Accept accepts)
{
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (it->kind == kind && accepts(*it))
            return &*it;
    }
    return nullptr;
}

std::optional<QString> phrase(Activity activity)
{
    switch (activity.value) {
    case Activity::reading:
    case Activity::writingCode:
    case Activity::runningCode:
    case Activity::testing:
    case Activity::researching:
    case Activity::creatingMedia:
        return activity.label();
    case Activity::planning:
    case Activity::waitingForUser:
    case Activity::idle:
        break;
    }
    return std::nullopt;
}

} // namespace

void AgentViewModel::stop()
{
    if (!m_isRunning)
        return;
    setPendingStopSnapshot(captureStopSnapshot());
    cancelTurn();
}

StoppedTurnReport::Snapshot AgentViewModel::captureStopSnapshot() const
{
    StoppedTurnReport::Snapshot snapshot;
    const QList<TranscriptItem> &rows = m_transcript->items();

    QSet<QString> writers;
    for (const SubagentDefinition &definition : m_availableSubagents) {
        if (definition.isolation == SubagentDefinition::Isolation::worktree)
            writers.insert(definition.name.toLower());
    }
    if (const TranscriptItem *card = lastRow(rows, TranscriptItem::Kind::subagents, [](const auto &) { return true; })) {
        for (const SubagentLane &lane : card->subagents) {
            if (lane.phase != SubagentLane::Phase::running)
                continue;
            snapshot.subagents.append({.name = lane.name,
                                       .task = lane.task,
                                       .lastActivity = lane.lastActivity,
                                       .isWriter = writers.contains(lane.name.toLower())});
        }
    }

    if (const std::optional<QString> doing = phrase(activity())) {
        QString line = u"Was "_s + *doing;
        if (const std::optional<QString> &file = currentFile(); file && !file->isEmpty())
            line += u" — `"_s + *file + u'`';
        snapshot.activityLine = line + u'.';
    }

    const TranscriptItem *plan = lastRow(rows, TranscriptItem::Kind::todos,
                                         [](const TranscriptItem &row) { return !row.todos.isEmpty(); });
    if (plan) {
        snapshot.todosTotal = int(plan->todos.size());
        for (const TodoItem &item : plan->todos) {
            if (item.status == TodoItem::Status::completed)
                ++snapshot.todosDone;
            else if (item.status == TodoItem::Status::inProgress)
                snapshot.inProgressTodos.append(item.content);
        }
    }

    if (m_runStartedAt)
        snapshot.elapsed = double(m_runStartedAt->msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    return snapshot;
}

void AgentViewModel::cancelTurn()
{
    if (!m_isRunning)
        return;
    // An agent not made or not yet running cannot hear the cancel below.
    m_stopRequested = true;
    // What waits on the user ends as denied or skipped, so the turn goes on to its end.
    cancelPendingApproval();
    cancelPendingQuestion();
    const std::shared_ptr<Agent> agent = m_currentAgent;
    const std::shared_ptr<PythonKernel> kernel = m_kernel;
    // The agent ends its event stream; the turn's end does the rest.
    if (agent)
        agent->cancel();
    // An external agent's run ends with what its runner then reports.
    if (m_externalRunTask)
        m_externalRunTask->cancel();
    // A cell the turn started stops; the kernel and its variables stay.
    if (kernel)
        interruptKernel(kernel); // runs from its creation; nobody waits for it
}

void AgentViewModel::restartKernel()
{
    restartThenReport(QPointer<AgentViewModel>(this), m_kernel); // runs from its creation; nobody waits for it
}

QCoro::Task<bool> AgentViewModel::tearDownBrowser()
{
    if (!m_browser)
        co_return false;
    const std::shared_ptr<BrowserSession> browser = m_browser;
    setBrowser(nullptr);
    setBrowserVisible(std::nullopt);
    setBrowserVisibleOverride(false);
    co_await closeBrowser(browser);
    co_return true;
}

QCoro::Task<> AgentViewModel::archive()
{
    QPointer<AgentViewModel> self(this);
    setArchived(true);
    cancelTurn();
    co_await tearDownBrowser();
    if (!self)
        co_return;
    co_await self->persist(true);
}

QCoro::Task<> AgentViewModel::turnEnded()
{
    // A handle of its own: a turn launched meanwhile replaces the member.
    const TaskHandlePtr turn = m_turnTask;
    if (turn)
        co_await TaskHandle::wait(turn);
}

QStringList AgentViewModel::retainedWorktreeFolders() const
{
    // The turn execution, which makes the sub-agents' and external agents'
    // worktrees, reports them through setRetainedWorktreeFolders.
    return m_retainedWorktreeFolders;
}

} // namespace pellox
