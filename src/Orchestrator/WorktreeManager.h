#pragma once

#include "Orchestrator/Worktree.h"
#include "Orchestrator/WorktreeRecords.h"
#include "Sandbox/GitRunner.h"
#include "Support/Error.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <variant>

namespace pellox {

// Keeps the worktrees of one repository in which isolated sessions, card
// sessions, writer sub-agents and parallel runs work, each on its own branch.
// Every git command goes through GitRunner with a time-out of 60 s.
class WorktreeManager {
public:
    class WorktreeError : public Error {
    public:
        enum class Kind { notARepo, git, invalidName };
        WorktreeError(Kind kind, QString payload);
        Kind kind() const { return m_kind; }
        const QString &payload() const { return m_payload; }

    private:
        Kind m_kind;
        QString m_payload;
    };

    // The outcomes of removePreservingWork.
    struct KeptBranch {
        QString branch{}; // git refused to delete it: it holds unmerged commits
        bool operator==(const KeptBranch &) const = default;
    };
    struct KeptWorktree {
        QString path{}; // committing the uncommitted work failed: nothing removed
        bool operator==(const KeptWorktree &) const = default;
    };
    struct RemovedClean {
        bool operator==(const RemovedClean &) const = default;
    };
    using RemovalOutcome = std::variant<KeptBranch, KeptWorktree, RemovedClean>;

    enum class BranchOnRemoval { keep, remove };

    static constexpr std::chrono::seconds kTimeout{60};

    // `searchPathPrefix` goes to every GitRunner (GitRunner::Options).
    // `recordsDirectory` holds the records of the worktrees made here
    // (WorktreeRecords; empty: the per-user folder).
    explicit WorktreeManager(QString repo, QStringList searchPathPrefix = {}, QString recordsDirectory = {});

    const QString &repo() const { return m_repo; }
    const WorktreeRecords &records() const { return m_records; }

    // Succeeds when `repo` is inside a git work tree.
    QCoro::Task<> ensureRepo() const;

    // A new worktree "<repo>/.pellox/worktrees/<name>" on a new branch
    // "pellox/<name>" from the repository's current commit. Fails with
    // `invalidName` for a name that could leave that folder or is no branch name.
    // The repository's local exclude file (`info/exclude` in git's common
    // folder, shared by all its work trees) names the worktrees folder from
    // then on, so worktrees never count as untracked changes of the checkout.
    // The new worktree is recorded as this installation's.
    QCoro::Task<Worktree> create(QString name) const;

    // Removes the worktree by force and, when asked, its branch; uncommitted
    // work and unmerged commits are discarded. Failures are ignored, and a
    // worktree that is not one of this manager's is left alone.
    QCoro::Task<> remove(Worktree worktree, BranchOnRemoval branch) const;

    // Removes the worktree, keeping unfinished work: uncommitted changes
    // become a work-in-progress commit and a branch with unmerged commits stays.
    QCoro::Task<RemovalOutcome> removePreservingWork(Worktree worktree) const;

    // Uncommitted changes, or commits on its branch that the repository's
    // current commit lacks.
    QCoro::Task<bool> hasUnmergedWork(Worktree worktree) const;

    // The paths `git status` reports in `folder` (any work tree), every file of
    // an untracked folder named; with `base`, also the files that differ from
    // that commit (work committed since). Relative to the work tree's top, in
    // git's order, each once; none on failure.
    QCoro::Task<QStringList> changedFiles(QString folder, QString base = {}) const;

    // git's short status text (`status --porcelain`) to its paths, in git's
    // order: the new path of a rename, quoted names unquoted.
    static QStringList changedPaths(const QString &porcelain);

    // The repository's worktree folders, its main work tree first.
    QCoro::Task<QStringList> list() const;
    // The same, or none where git fails (not a repository, gone), without
    // throwing.
    QCoro::Task<std::optional<QStringList>> listIfRepository() const;

    // Clears git's records of worktrees whose folders are gone.
    QCoro::Task<> prune() const;

    // The worktree of that name as create makes it (with an empty base), for
    // callers that know only the name or the folder.
    Worktree worktreeNamed(const QString &name) const;

    // A name that stays one folder inside ".pellox/worktrees" (the branch
    // check is create's).
    static bool isPlainName(const QString &name);

private:
    QCoro::Task<QString> git(QStringList arguments) const;
    QCoro::Task<bool> isDirty(Worktree worktree) const;
    QCoro::Task<> excludeWorktreesFolder() const;
    // Whether `worktree` is exactly what worktreeNamed gives for its name.
    bool owns(const Worktree &worktree) const;
    // `git worktree list --porcelain` output to its folders.
    static QStringList listedPaths(const QString &porcelain);
    GitRunner runner(QString folder) const;

    QString m_repo;
    QStringList m_searchPathPrefix;
    WorktreeRecords m_records;
};

} // namespace pellox
