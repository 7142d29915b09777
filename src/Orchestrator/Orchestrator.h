#pragma once

#include "Orchestrator/WorktreeManager.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>

namespace pellox {

// What a parallel task reports.
struct ParallelOutcome {
    bool ok = false;
    QString summary{};
};

// One unit of a parallel run: `run` gets the folder of its own worktree. It is
// called on the orchestrator's thread; a coroutine lambda loses its captures at
// its first suspension, so `run` should hand its inputs to a named coroutine.
struct ParallelTask {
    QString name{}; // the worktree's name, and the result's
    std::function<QCoro::Task<ParallelOutcome>(QString worktree)> run{};
};

// One finished task.
struct SessionResult {
    QString name{};
    QString worktree{}; // where the task ran
    ParallelOutcome outcome{};
};

// Runs a batch of tasks side by side, each in a new worktree of one
// repository, and hands back one result per task, sorted by name.
class Orchestrator {
public:
    enum class Worktrees { remove, keep };

    explicit Orchestrator(QString repo, QStringList searchPathPrefix = {});

    const WorktreeManager &worktrees() const { return m_worktrees; }

    // Fails, before any task runs, when the folder is no repository or a
    // worktree cannot be created (worktrees made before it stay). Once the
    // tasks have started it returns every result; a task that throws counts
    // as one that failed. With Worktrees::remove each worktree goes with its
    // branch afterwards, whatever the task committed there.
    QCoro::Task<QList<SessionResult>> runParallel(QList<ParallelTask> tasks, Worktrees afterwards) const;

private:
    WorktreeManager m_worktrees;
};

} // namespace pellox
