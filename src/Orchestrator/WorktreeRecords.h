#pragma once

#include "Support/FileDescriptor.h"

#include <QString>

#include <memory>

namespace pellox {

// The worktrees this installation made, one record each in its data folder,
// and the locks by which a running instance says it is working in one. Only a
// worktree recorded here and held by no process is an orphan this
// installation may remove: another installation's (another home's) worktree
// is never recorded here, and a live session's is held.
class WorktreeRecords {
public:
    // Held while it lives; dropping it (or the process ending) releases it.
    class Hold {
    public:
        explicit Hold(FileDescriptor fd) : m_fd(std::move(fd)) {}

    private:
        FileDescriptor m_fd;
    };

    // "worktrees" in the per-user data folder.
    static QString defaultDirectory();

    // Empty: the default folder.
    explicit WorktreeRecords(QString directory = {});

    const QString &directory() const { return m_directory; }

    // Records a worktree this installation made. Throws IoError.
    void record(const QString &worktreePath) const;
    bool isRecorded(const QString &worktreePath) const;
    // Drops the record (and its lock file) of a worktree that is gone.
    void forget(const QString &worktreePath) const;

    // Holds the worktree for this process; none when the lock cannot be made.
    std::shared_ptr<Hold> hold(const QString &worktreePath) const;
    // Whether any process, this one included, holds the worktree.
    bool isHeld(const QString &worktreePath) const;
    // The file whose flock(2) holds the worktree: shared by each holder.
    QString lockPath(const QString &worktreePath) const;

private:
    // The record's path without its extension: named after the worktree's
    // resolved path, so that every spelling of one folder finds one record.
    QString stem(const QString &worktreePath) const;

    QString m_directory;
};

} // namespace pellox
