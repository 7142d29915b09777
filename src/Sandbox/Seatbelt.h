#pragma once

#include "Sandbox/SandboxProfile.h"

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

// The confinement of the commands the agent runs on the user's machine:
// bubblewrap with a read-only view of the system, the workspace writable, the
// home folder hidden but for what developer tools read, the application's data
// and per-user sockets hidden, git folders read-only, a cache folder of its
// own, bounds on memory, processes and files, and a pid namespace of its own
// so that nothing the command starts outlives it.
namespace pellox::Seatbelt {

// The launcher, at its fixed place: never looked up on a search path that a
// sandboxed command could have changed.
QString executable();

// "PELLOX_BROWSER_CDP_PORT" when its whole value is a base-10 integer (an
// optional sign allowed), else 9222. Read afresh on every call.
int defaultCDPPort();

// The user's cache folder: $XDG_CACHE_HOME when absolute, else ~/.cache.
QString cacheFolder();
// The sandbox's own cache folder, `pellox/sandbox-cache` in the user's: bound
// writable at cacheFolder() in the sandbox, so that what a command leaves in a
// tool's cache (pip's, pre-commit's) is never what the tool runs outside.
QString sandboxCacheFolder();

// The temporary folders ("/tmp", "/var/tmp"): inside the sandbox, the
// session's own folder or a fresh one, never the host's.
QStringList temporaryFolders();

// A session's own temporary folder, `pellox-session-<UUID>` in the
// application's temporary folder, made private (0700) when missing. Throws
// IoError when it cannot be made.
QString sessionTemporaryFolder(const QString &sessionId);

// Whether this bubblewrap can size a tmpfs (`--size`, bubblewrap 0.7 and later).
bool canSizeTemporaryFolders();

// The bounds of commands that run without asking: 512 MiB of data per
// process, 256 processes more than the user runs, 256 MiB in each private
// temporary folder and in /dev/shm (where bubblewrap can size them).
ResourceBounds readOnlyCommandBounds();
// The bounds of every other sandboxed command and of the kernel: generous
// enough for a build or a large data frame, small enough that a runaway one
// cannot take the machine.
ResourceBounds commandBounds();
inline constexpr qint64 kCommandDataBytes = qint64(16) << 30;
inline constexpr qint64 kCommandProcesses = 4096;
inline constexpr qint64 kCommandTemporaryBytes = qint64(4) << 30;
inline constexpr qint64 kCommandFileBytes = qint64(8) << 30;

// The processes and threads of this user now, from /proc.
qint64 userProcessCount();

// Home-relative entries a sandboxed command may read: what developer tools
// read (git's config but never its credentials, toolchains installed in the
// home folder). The rest of the home folder is hidden.
QStringList homeReadableEntries();
// Home-relative folders no sandboxed command may read, even when the
// workspace holds the home folder.
QStringList privateHomeFolders();
// The user's own folders named by the XDG user-dirs file (a German desktop's
// ~/Dokumente), absolute; the home folder itself never.
QStringList userDirectories();
// Home-relative files no sandboxed command may read, even when the workspace
// holds the home folder.
QStringList credentialFiles();

struct ProfileOptions {
    std::optional<QString> venv{}; // the private Python environment, when it has been set up
    bool allowNetwork = true;
    int cdpDebugPort = 9222;
    QStringList readableExtra{};   // the session's reference folders
    QString temporaryFolder{};     // the session's own (sessionTemporaryFolder); empty: a fresh one per command
};

// The rules for commands in `workspace`. Reads the file system (symbolic
// links, git files, which private entries exist and what they are) and the
// environment (home, the per-user runtime folder, the session bus, X11
// authority and SSH agent sockets) and makes the sandbox's cache folder when
// missing; never fails. The home folder and the application's data folder
// are hidden but for homeReadableEntries(), the workspace, the extra folders
// and the Python environment; the bounds are commandBounds().
SandboxProfile profile(const QString &workspace, const ProfileOptions &options = {});

// A linked worktree's git folder and the repository's common folder, read
// from `<workspace>/.git` when it is a "gitdir:" file; none otherwise.
QStringList gitWorktreePaths(const QString &workspace);

struct WrapOptions {
    QString workingDirectory{}; // inside the sandbox; empty: the launcher's own
    int statusDescriptor = -1;  // bubblewrap's JSON status is written there
    std::optional<qint64> userProcesses{}; // the user's processes at launch (bounds); absent: userProcessCount()
};

struct Command {
    QString program;
    QStringList arguments{};
    bool operator==(const Command &) const = default;
};

// The complete launcher command line for running `program` with `arguments`
// under `profile`. Pure given `options.userProcesses`: the same profile
// always gives the same arguments. With bounds, the program starts through
// /usr/bin/prlimit inside the sandbox, with a process limit of the user's
// count at launch plus the bound's margin: where the kernel counts the
// sandbox's processes alone (its own user namespace, Linux 5.14 and later)
// that is looser by the count, and where it counts every one of the user's,
// a desktop's hundreds of threads never leave the command without a fork.
//
// What bubblewrap cannot express while the network is on: closing a single
// port (the browser's debugging port stays reachable on 127.0.0.1) and hiding
// abstract unix sockets, which belong to the network namespace (an X server's
// "@/tmp/.X11-unix/X0" among them; hence no DISPLAY and no X authority inside).
Command wrap(const QString &program, const QStringList &arguments, const SandboxProfile &profile,
             const WrapOptions &options = {});

// The names a sandboxed command may see from the application's environment.
bool isPassedToSandbox(const QString &name);

// The environment of a sandboxed command: the allowed variables of `from`,
// TMPDIR at the sandbox's own /tmp, then `extra` over them. Handed over as the process environment, never on
// the command line, which every user of the machine can read.
QProcessEnvironment environment(const QProcessEnvironment &from, const QMap<QString, QString> &extra);

} // namespace pellox::Seatbelt
