#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace pellox {

// Limits for every sandboxed command, so that one cannot take the machine's
// memory, process table or disk.
struct ResourceBounds {
    qint64 dataBytes = 0; // each process's data size (RLIMIT_DATA: heap and private writable maps)
    // Processes and threads the command may add to those its user runs when
    // it starts (RLIMIT_NPROC is per user: a bare number would count the
    // user's browser and desktop too).
    qint64 processes = 0;
    std::optional<qint64> temporaryBytes{}; // size of each private temporary folder and of /dev/shm; none: this bubblewrap cannot size one
    std::optional<qint64> fileBytes{};      // largest file a process may write (RLIMIT_FSIZE); none: unbounded

    bool operator==(const ResourceBounds &) const = default;
};

// The rules one sandboxed command runs under, as values rather than a text: the
// launcher's arguments are built from them (Seatbelt::wrap), so what a command
// may touch can be read and compared before anything runs. Every path is
// absolute, with symbolic links resolved and no trailing slash.
//
// Everything is readable except the unreadable entries; writes go only to the
// writable roots. Where entries nest, the deeper one decides: a workspace inside
// an unreadable folder stays readable and writable, a git folder inside the
// workspace stays read-only.
struct SandboxProfile {
    bool allowsNetwork = false;
    QStringList writableRoots{};     // the workspace first
    QStringList readOnlyPaths{};     // git folders and files: never writable, even inside a writable root
    QStringList unreadableFolders{}; // shown as empty folders
    QStringList unreadableFiles{};   // shown as empty files (sockets too)
    QStringList readableFolders{};   // readable even inside an unreadable or temporary folder: the workspace, then the extra folders (or files)
    QStringList scratchFolders{};    // fresh, empty and writable, private to the command (a /tmp for sort); gone with it
    QString closedFolder{};          // the workspace's worktree folder, read-only; empty when it does not exist
    // Folders the sandbox gets a private, writable one of in place of the
    // host's (target: source): unsandboxed tools execute code from the host's
    // caches, so a command must not write there.
    QMap<QString, QString> standInFolders{};
    int cdpDebugPort = 0;            // the session browser's debugging port; see Seatbelt::wrap on what is enforced
    // The session's own temporary folder, bound at /tmp and /var/tmp, so that
    // what one command leaves there the next finds; empty: a fresh, empty one
    // for each command. Never the host's /tmp.
    QString temporaryFolder{};
    std::optional<ResourceBounds> bounds{}; // none: unbounded

    // Network off and the one writable root `worktree`, nothing else.
    static SandboxProfile shell(const QString &worktree);

    bool operator==(const SandboxProfile &) const = default;
};

} // namespace pellox
