#pragma once

#include "AgentCore/WorktreeIsolation.h"

#include <QCoroTask>
#include <QStringList>
#include <memory>

namespace pellox {

// The end of a turn's writer worktrees. What a run changed and nobody applied
// is not thrown away: its worktree goes, its work stays as a commit on its
// branch. Applied runs were discarded (with their branches) when applied.
namespace RetainedWorktrees {

struct Outcome {
    QStringList keptBranches{};  // branches holding unapplied work
    QStringList keptWorktrees{}; // worktrees left standing: their work could not be committed

    bool operator==(const Outcome &) const = default;
};

// Removes every worktree `isolation` still retains, preserving unfinished
// work. `searchPathPrefix` goes to git's runner. Never fails.
QCoro::Task<Outcome> removePreservingWork(std::shared_ptr<WorktreeIsolation> isolation,
                                          QStringList searchPathPrefix = {});

// The system row's text naming the kept branches and worktrees; empty for none.
QString note(const Outcome &outcome);

} // namespace RetainedWorktrees

} // namespace pellox
