#pragma once

#include "Sandbox/SandboxProfile.h"

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

// The confinement of the commands the agent runs on the user's machine:
// bubblewrap with a read-only view of the system, the workspace writable, the
// user's private folders and per-user sockets hidden, git folders read-only,
// and a pid namespace of its own so that nothing the command starts outlives it.
namespace pellox::Seatbelt {

// The launcher, at its fixed place: never looked up on a search path that a
// sandboxed command could have changed.
QString executable();

// "PELLOX_BROWSER_CDP_PORT" when its whole value is a base-10 integer (an
// optional sign allowed), else 9222. Read afresh on every call.
int defaultCDPPort();

// Home-relative folders that stay writable (tools' caches).
QStringList homeCacheFolders();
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
// process, 256 processes, 256 MiB in each private temporary folder (where
// bubblewrap can size it).
ResourceBounds readOnlyCommandBounds();
// Home-relative folders no sandboxed command may read.
QStringList privateHomeFolders();
// Home-relative files no sandboxed command may read.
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
// authority and SSH agent sockets); never fails.
SandboxProfile profile(const QString &workspace, const ProfileOptions &options = {});

// A linked worktree's git folder and the repository's common folder, read
// from `<workspace>/.git` when it is a "gitdir:" file; none otherwise.
QStringList gitWorktreePaths(const QString &workspace);

struct WrapOptions {
    QString workingDirectory{}; // inside the sandbox; empty: the launcher's own
    int statusDescriptor = -1;  // bubblewrap's JSON status is written there
};

struct Command {
    QString program;
    QStringList arguments{};
    bool operator==(const Command &) const = default;
};

// The complete launcher command line for running `program` with `arguments`
// under `profile`. Pure: the same profile always gives the same arguments.
// With bounds, the program starts through /usr/bin/prlimit inside the
// sandbox: the process count is per user and namespace (Linux 5.14 and
// later), so only set inside does it count the sandbox's processes alone.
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
