#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The markdown note shown after the user stopped a turn: how long it ran, what
// was interrupted, which writer sub-agents' work was discarded or kept on a
// branch, how far the plan got, and what the user can do next. Capturing the snapshot is the
// application's; this renders it.
namespace pellox::StoppedTurnReport {

struct RunningSubagent {
    QString name;
    QString task;
    QString lastActivity{};  // may be empty or blank
    bool isWriter = false;   // it works in a worktree of its own

    friend bool operator==(const RunningSubagent &, const RunningSubagent &) = default;
};

struct Snapshot {
    QList<RunningSubagent> subagents{};
    std::optional<QString> activityLine{};
    int todosDone = 0;
    int todosTotal = 0;
    QStringList inProgressTodos{};
    double elapsed = 0;  // seconds from the start of the turn to the stop
    // The branches that keep writers' unapplied work once their worktrees are
    // gone; when there are any, they are named instead of the discarded changes.
    QStringList keptBranches{};

    friend bool operator==(const Snapshot &, const Snapshot &) = default;
};

QString render(const Snapshot &snapshot);
// The sentence naming the branches that keep unapplied sub-agent work.
QString keptWorkNote(const QStringList &branches);
// "59s", "1m 00s", "62m 05s": seconds rounded half away from zero, never negative.
QString formatElapsed(double seconds);

} // namespace pellox::StoppedTurnReport
