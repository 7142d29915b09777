/*
 * Runs several tasks at once, each in a worktree of its own, and returns one result per task,
 * sorted by name. The worktrees are created one after another before any work starts; then all
 * tasks are started, all are awaited, and the worktrees are removed if asked. A task's failure
 * becomes a result, not an exception, so the others still finish and the removal still runs.
 */
#include "Orchestrator/Orchestrator.h"

#include "Support/Error.h"

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// The parameters are taken by value because the coroutine outlives the loop step that starts it;
// its own copy of the task keeps the callable alive while the work is suspended.
QCoro::Task<> runOne(ParallelTask task, QString worktree, std::shared_ptr<QList<SessionResult>> finished)
{
    ParallelOutcome outcome;
    try {
        outcome = co_await task.run(worktree);
    } catch (...) {
        outcome = ParallelOutcome{.ok = false, .summary = describeError(std::current_exception())};
    }
    // Reached after success and failure alike, so results gather in the order the tasks finish.
    finished->append(SessionResult{.name = task.name, .worktree = worktree, .outcome = outcome});
}

// Unicode scalar values of the canonical (NFC) form.
QList<uint> sortKey(const QString &name)
{
    // Comparing scalar values differs from comparing UTF-16 units: U+1F600 sorts after U+FF5E
    // here, but its first surrogate, D83D, would sort before it.
    return name.normalized(QString::NormalizationForm_C).toUcs4();
}

} // namespace

Orchestrator::Orchestrator(QString repo, QStringList searchPathPrefix)
    : m_worktrees(std::move(repo), std::move(searchPathPrefix))
{
}

QCoro::Task<QList<SessionResult>> Orchestrator::runParallel(QList<ParallelTask> tasks, Worktrees afterwards) const
{
    // Copied: the orchestrator may go while the run awaits.
    const WorktreeManager worktrees = m_worktrees;
    co_await worktrees.ensureRepo();

    QList<Worktree> created;
    // One worktree per task, in task order, so created[i] belongs to tasks[i] below.
    for (const ParallelTask &task : std::as_const(tasks))
        created.append(co_await worktrees.create(task.name));

    auto finished = std::make_shared<QList<SessionResult>>();
    std::vector<QCoro::Task<>> running;
    running.reserve(size_t(tasks.size()));
    // Each task starts at its call and runs until its first suspension; all
    // of them are under way before the first is awaited.
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (!tasks[i].run) {
            finished->append(SessionResult{.name = tasks[i].name, .worktree = created[i].path,
                                           .outcome = {.ok = false, .summary = u"no work given"_s}});
            continue;
        }
        running.push_back(runOne(tasks[i], created[i].path, finished));
    }
    for (QCoro::Task<> &child : running)
        co_await std::move(child);

    // Must follow the awaits above, since the tasks work in these directories. The branches go
    // too, and the paths in the results then name removed worktrees.
    if (afterwards == Worktrees::remove) {
        for (const Worktree &worktree : std::as_const(created))
            co_await worktrees.remove(worktree, WorktreeManager::BranchOnRemoval::remove);
    }

    QList<SessionResult> results = *finished;
    // Tasks whose names have equal keys stay in the order they finished.
    std::stable_sort(results.begin(), results.end(), [](const SessionResult &a, const SessionResult &b) {
        return sortKey(a.name) < sortKey(b.name);
    });
    co_return results;
}

} // namespace pellox
