/*
 * Clears away the worktrees a turn still holds and words what had to stay. removePreservingWork
 * gives the isolation a callback that runs removeOne on a folder; these runs write to one shared
 * Outcome, which is sorted once discardAll is done and which note turns into paragraphs.
 */
#include "AppModel/Turn/RetainedWorktrees.h"

#include "AgentCore/SessionLogging.h"
#include "AgentCore/StoppedTurnReport.h"
#include "Orchestrator/WorktreeManager.h"
#include "Support/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace pellox {
}

namespace pellox::RetainedWorktrees {

using namespace Qt::StringLiterals;

namespace {

// A worktree folder is "<repository>/.pellox/worktrees/<name>".
QString repositoryOf(const QString &folder)
{
    // Three steps up from /r/.pellox/worktrees/a pass worktrees and .pellox and end at /r.
    QDir dir(QDir::cleanPath(folder));
    for (int level = 0; level < 3; ++level)
        dir.cdUp();
    return dir.absolutePath();
}

QCoro::Task<> removeOne(QString folder, QStringList searchPathPrefix, std::shared_ptr<Outcome> outcome)
{
    const WorktreeManager manager(repositoryOf(folder), searchPathPrefix);
    // The path is cleaned first because fileName() is empty for a path that ends in a slash.
    const Worktree worktree = manager.worktreeNamed(QFileInfo(QDir::cleanPath(folder)).fileName());
    try {
        const WorktreeManager::RemovalOutcome removal = co_await manager.removePreservingWork(worktree);
        if (const auto *kept = std::get_if<WorktreeManager::KeptBranch>(&removal))
            outcome->keptBranches.append(kept->branch);
        else if (const auto *left = std::get_if<WorktreeManager::KeptWorktree>(&removal))
            outcome->keptWorktrees.append(left->path);
    } catch (const Error &error) {
        // A removal that throws an Error counts as a worktree left standing, so the user still
        // learns of the folder.
        qCWarning(lcSession) << "removing the worktree" << folder << "failed:" << error.description();
        outcome->keptWorktrees.append(folder);
    }
}

} // namespace

QCoro::Task<Outcome> removePreservingWork(std::shared_ptr<WorktreeIsolation> isolation, QStringList searchPathPrefix)
{
    if (!isolation)
        co_return Outcome{};
    const auto outcome = std::make_shared<Outcome>();
    co_await isolation->discardAll([searchPathPrefix, outcome](QString folder) -> QCoro::Task<> {
        // The task's parameters are by value, so they last across its suspensions.
        return removeOne(std::move(folder), searchPathPrefix, outcome);
    });
    // Sorted so that the order in which removals finish does not show in the note.
    outcome->keptBranches.sort();
    outcome->keptWorktrees.sort();
    Outcome result = *outcome;
    co_return result;
}

QString note(const Outcome &outcome)
{
    QStringList paragraphs;
    if (!outcome.keptBranches.isEmpty())
        paragraphs.append(StoppedTurnReport::keptWorkNote(outcome.keptBranches));
    if (!outcome.keptWorktrees.isEmpty())
        paragraphs.append(u"Left "_s + (outcome.keptWorktrees.size() == 1 ? u"the worktree "_s : u"the worktrees "_s)
                          + outcome.keptWorktrees.join(u", "_s)
                          + u" in place — its changes could not be committed (configure git user.name/email to "
                            u"enable this)."_s);
    return paragraphs.join(u"\n\n"_s);
}

} // namespace pellox::RetainedWorktrees
