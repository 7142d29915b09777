#pragma once

#include "Sandbox/SandboxProfile.h"
#include "Support/BeneathRoot.h"
#include "Support/CancelToken.h"
#include "Support/FileDescriptor.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace pellox {

// The session's workspace as one tool call sees it, and the rules for which
// paths a tool may touch. Locations are absolute path strings.
struct ToolContext {
    QString workingDirectory;            // where relative paths resolve and commands start
    QString root;                        // writes (and reads outside readOnlyRoots) stay below it
    bool allowOutsideRoot = false;       // the session's out-of-workspace switch: no containment check
    QStringList readOnlyRoots;           // further folders that reading tools may read
    std::optional<SandboxProfile> sandboxProfile; // none: the session's sandbox is off, commands run unwrapped
    QMap<QString, QString> extraEnv;     // added to the environment of processes that tools start
    CancelToken cancel;                  // the turn's stop; tools pass it to the programs they run
    // Hides the secrets that `extraEnv` and the turn's key files hand to
    // programs from what those programs print back; none: nothing to hide.
    std::function<QString(const QString &)> redactOutput;

    // Everything but the working directory, by name:
    // `ToolContext(dir, {.root = r, .readOnlyRoots = {refs}})`.
    struct Options {
        std::optional<QString> root{}; // without one, the working directory is the root
        bool allowOutsideRoot = false;
        QStringList readOnlyRoots{};
        std::optional<SandboxProfile> sandboxProfile{};
        QMap<QString, QString> extraEnv{};
        CancelToken cancel{};
        std::function<QString(const QString &)> redactOutput{};
    };

    explicit ToolContext(QString workingDirectory);
    ToolContext(QString workingDirectory, Options options);

    // `text` with the turn's environment secrets hidden (as it is without a redactor).
    QString redacted(const QString &text) const { return redactOutput ? redactOutput(text) : text; }

    // The path against the working directory; no check, no tilde expansion.
    QString resolve(const QString &path) const;

    // For paths a tool writes, moves or deletes. Throws ToolContainmentError when
    // the location lies outside the root and outside access is off.
    QString resolveContained(const QString &path) const;

    // For paths a tool only reads: also accepts locations inside readOnlyRoots.
    QString resolveReadable(const QString &path) const;

    // "." removed and ".." folded without looking at the file system; ".." above
    // "/" stays at "/".
    static QString standardized(const QString &location);

    // The location with every symbolic link resolved (Paths::realPath: worked out
    // on the file system's bytes, none when a component cannot be examined or the
    // links loop or grow past PATH_MAX), decoded for display.
    static std::optional<QString> realPath(const QString &location);

    // Both as written and with links resolved, `location` is `folder` or below it.
    static bool isContained(const QString &location, const QString &folder);

    // File operations held to the folder their path was checked against. The
    // path is resolved as resolveContained resolves it (resolveReadable for
    // reading), with the same refusals; the call then runs beneath the workspace
    // root, or the read-only root that holds the location, through BeneathRoot,
    // so a link changed after the check cannot lead it outside. With
    // allowOutsideRoot they are plain calls. A path that leads outside at the
    // moment of the call throws ToolContainmentError; any other failure throws
    // std::system_error, for mapFileError.
    // Reads open a regular file (or a folder, whose read fails with EISDIR);
    // anything else (a FIFO, socket or device) throws ToolError::badArguments
    // and is never waited on.
    FileDescriptor openForReading(const QString &path) const;
    // Creates the missing folders above the file, then creates or truncates it.
    // Throws ToolError for what is not a regular file and ToolError::denied for
    // a file with more than one hard link: nothing writes through a hard link.
    FileDescriptor openForWriting(const QString &path) const;
    void createFolders(const QString &path) const;
    // Creates the missing folders above `to`; never replaces what is there.
    void move(const QString &from, const QString &to) const;
    // A file, a link (not its target) or an empty folder.
    void remove(const QString &path) const;

    // Where those operations run for a path, for file work beyond them (listing
    // a folder, status): the folder to stay beneath (unconfined when outside
    // access is on), the location relative to it in the file system's bytes,
    // and the location as resolveContained or resolveReadable returns it.
    struct Placement {
        BeneathRoot folder;
        QByteArray relative;
        QString location;
    };
    Placement placeContained(const QString &path) const;
    Placement placeReadable(const QString &path) const;

    // openForReading's open and refusals for a placement already made; `path`
    // is the text its errors name.
    static FileDescriptor openPlacedForReading(const Placement &placement, const QString &path);

    // The workspace and its rules; the turn's cancel token and redactor are not part of it.
    bool operator==(const ToolContext &other) const;
};

} // namespace pellox
