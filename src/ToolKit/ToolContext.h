#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// The session's workspace as one tool call sees it, and the rules for which
// paths a tool may touch. Locations are absolute path strings.
struct ToolContext {
    QString workingDirectory;            // where relative paths resolve and commands start
    QString root;                        // writes (and reads outside readOnlyRoots) stay below it
    bool allowOutsideRoot = false;       // the session's out-of-workspace switch: no containment check
    QStringList readOnlyRoots;           // further folders that reading tools may read
    std::optional<QString> sandboxProfile;
    QMap<QString, QString> extraEnv;     // added to the environment of processes that tools start

    // Without a root, the working directory is the root.
    explicit ToolContext(QString workingDirectory, std::optional<QString> root = std::nullopt,
                         bool allowOutsideRoot = false, QStringList readOnlyRoots = {},
                         std::optional<QString> sandboxProfile = std::nullopt, QMap<QString, QString> extraEnv = {});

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

    // The location with every symbolic link resolved, the missing tail appended
    // as written. A link counts as present even when its target is missing, so a
    // dangling link is followed to where a write through it would land. None when
    // the links loop or cannot be read.
    static std::optional<QString> realPath(const QString &location);

    // Both as written and with links resolved, `location` is `folder` or below it.
    static bool isContained(const QString &location, const QString &folder);

    bool operator==(const ToolContext &) const = default;
};

} // namespace pellox
