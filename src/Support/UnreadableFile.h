#pragma once

#include <QString>
#include <optional>

// The words every store uses for a file it found but could not read: such a
// file is kept as it is, and a save that would replace it is refused.
namespace pellox::UnreadableFile {

// "<path> cannot be read (<reason>). It was left as it is and nothing was
// saved": what a refused save says after "Couldn't save: ".
QString leftAsItIs(const QString &path, const QString &reason);

// The same, as the whole message of a refused save: "Couldn't save: " first.
QString refusedSave(const QString &path, const QString &reason);

// "Couldn't save: <path> was written by a newer version of Pellox and is
// open read-only. It was left as it is and nothing was saved": a refused save
// or change of a file that a newer version wrote.
QString newerVersionRefusal(const QString &path);

// Why the folder a store keeps its files in cannot hold them: "<folder> is
// not a folder" (a plain file, a FIFO or a link to one stands there),
// "cannot create the folder <folder>", or "<folder> cannot be written
// (<system reason>)". None for a folder this user can write to, or one that
// is missing and can be made.
std::optional<QString> folderProblem(const QString &folder);

} // namespace pellox::UnreadableFile
