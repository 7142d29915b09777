#pragma once

#include "Sandbox/SandboxProfile.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

// The git worktrees of one turn's writer runs (sub-agents and external
// agents): made by name, remembered by run id with the paths each run
// changed until they are applied or discarded, then removed. The owner
// supplies how a worktree is made, removed and confined. Used only on the
// turn's thread; its awaits let other calls run, so an entry is stored only
// once its worktree exists and taken out before its worktree is removed.
//
// When the workspace is a subfolder of its repository, a run works in the
// same subfolder of its worktree and its paths are relative to it.
class WorktreeIsolation {
public:
    // A new worktree of the workspace's repository under that name; its folder. Throws when it cannot.
    using Create = std::function<QCoro::Task<QString>(QString name)>;
    // Removes the worktree at that folder (and its branch); never fails.
    using Remove = std::function<QCoro::Task<>(QString folder)>;
    // The sandbox of commands run in that worktree folder; none leaves the caller's.
    using ProfileBuilder = std::function<std::optional<SandboxProfile>(QString folder)>;

    // `workspace` is the folder the runs stand in for; without it runs work
    // at the top of their worktrees.
    WorktreeIsolation(Create create, Remove remove, ProfileBuilder profileBuilder = {},
                      std::optional<QString> workspace = std::nullopt);

    // Makes the run's worktree and retains the run (replacing an earlier run
    // of that id); the folder the run works in. Throws what creation throws.
    QCoro::Task<QString> makeWorkspace(QString runID);
    // The folder the retained run works in.
    std::optional<QString> workspace(const QString &runID) const;
    // The top of the retained run's worktree.
    std::optional<QString> worktree(const QString &runID) const;
    // The commit the run's worktree was made from; none when unknown.
    std::optional<QString> baseCommit(const QString &runID) const;
    // The path of the workspace inside its repository ("" at the top, else ending in "/").
    std::optional<QString> repositoryPrefix(const QString &runID) const;
    std::optional<SandboxProfile> sandboxProfile(const QString &runID) const;
    // Adds the non-empty paths to a retained run's changed set.
    QCoro::Task<> recordChanges(QString runID, QStringList paths);
    // The changed paths in plain ascending order; empty for an unknown run.
    QStringList changes(const QString &runID) const;
    QStringList retainedRunIDs() const;
    // Forgets the run and removes its worktree; whether it was retained.
    QCoro::Task<bool> discard(QString runID);
    // Forgets every run, then removes their worktrees one after another with
    // `removing` when given (the owner keeping unapplied work), else with its own.
    QCoro::Task<> discardAll(Remove removing = {});

    // The files git reports changed in the run folder `folder` (a run's
    // workspace) against the commit its worktree was made from, commands'
    // writes included, relative to that folder ("../" for a file above it);
    // none for a folder that is no retained run's.
    QCoro::Task<QStringList> scanChanges(QString folder) const;

    // "sa-" + the run id with every character but letters and digits
    // replaced by "-", "-" and six characters of a new UUID.
    static QString worktreeName(const QString &runID);

private:
    struct Entry {
        QString dir;       // the worktree's top
        QString workspace; // where the run works: `dir` plus the repository prefix
        QString prefix;
        QString base;
        QSet<QString> changed;
    };

    Create m_create;
    Remove m_remove;
    ProfileBuilder m_profileBuilder;
    std::optional<QString> m_workspace;
    std::optional<QString> m_prefix; // the workspace's place in its repository, read once
    QHash<QString, Entry> m_entries;
};

} // namespace pellox
