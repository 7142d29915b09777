#pragma once

#include "ToolKit/ToolContext.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace pellox {

// Reading and replacing whole files for the tools that change the workspace.
// Every open, create, rename and remove runs through the context's operations
// beneath the root, so a link swapped after the containment check cannot lead
// a change outside.
namespace WorkspaceFiles {


// The file's bytes. Throws ToolContainmentError, ToolError::badArguments for
// what is not a regular file (a folder: std::system_error EISDIR), and
// std::system_error for the file system's own failures (ENOENT: not there).
QByteArray readBytes(const ToolContext &context, const QString &path);

// The file's whole text for a tool that changes it. Throws ToolContainmentError,
// ToolError::badArguments for a file that is not UTF-8 (never "not found"),
// and otherwise mapFileError(…, path, action).
QString readText(const ToolContext &context, const QString &path, const QString &action);

// The file's text, or none when it cannot be read as UTF-8 for any reason.
// Throws ToolContainmentError only.
std::optional<QString> readTextIfAny(const ToolContext &context, const QString &path);

// The refusal text when `path` (or, for a link, where it leads) lies inside a
// `.git` folder: git runs hooks and configured programs from there, outside
// every sandbox.
std::optional<QString> gitFolderRefusal(const ToolContext &context, const QString &path);

struct ReplaceOptions {
    bool createFolders = false; // create the missing folders above the file first
};

// Replaces the file with `bytes`: written to a temporary file beside it, given
// the file's mode, synced and renamed over it, so a crash leaves the old file
// or the new one and a hard link to the file keeps the old content. A link is
// followed to its target beneath the root, which is replaced; the link stays.
// Throws ToolContainmentError, ToolError::denied inside a `.git` folder, and
// std::system_error for the file system's own failures.
void replaceFile(const ToolContext &context, const QString &path, const QByteArray &bytes, ReplaceOptions options);

} // namespace WorkspaceFiles

} // namespace pellox
