#pragma once

#include "Support/FileDescriptor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox::Paths {

// `$XDG_DATA_HOME/pellox` (usually ~/.local/share/pellox); created on demand.
QString userDataDir();

// `$XDG_CACHE_HOME/pellox` (usually ~/.cache/pellox): what can be made again
// and is kept only to be quicker; created on demand.
QString userCacheDir();

// The application's own folders, the two above and the settings file's
// (`$XDG_CONFIG_HOME/pellox`), none created here. Only this user may look
// into them: the folders made there are 0700 and the files
// written there 0600, folder by folder and write by write, never through the
// umask, which the files the agent writes elsewhere go on obeying.
QStringList ownFolders();
bool insideOwnFolders(const QString &path);

// Like QDir::mkpath, but what it makes inside the application's own folders
// is 0700. False when `folder` is not a folder afterwards.
bool makeFolders(const QString &folder);

// Takes group and others' access away from `root` and everything below it
// that this user owns, links never followed, other file systems never
// entered; the owner's own bits stay (a program stays runnable). Entries
// that cannot be examined are left alone.
void narrowToOwner(const QString &root);

// At start: the own folders at once (which alone shuts others out), what they
// hold on a worker thread, so start-up does not wait for a long walk.
void narrowOwnFoldersAtStart();

// `<workspace>/.pellox`; not created here.
QString workspaceDataDir(const QString &workspaceRoot);

// The last part of a path, trailing slashes ignored: "a/b/" gives "b", "/"
// gives "/", "" gives "".
QString lastPathComponent(QString path);

// Creates the folder (and its missing parents) and makes sure it is a real
// folder of this user that only this user can enter (mode 0700, narrowed when
// it was wider). Throws IoError when it cannot be made so.
void makePrivateFolder(const QString &path);

// A new empty file `pellox-<what>-<UUID>` in the temporary folder, mode 0600.
// Throws IoError when it cannot be created.
QString createTempFile(const QString &what);

// A new file in the temporary folder that has no name there: made with
// O_TMPFILE, or where the file system lacks it created as
// `pellox-<what>-<UUID>` and unlinked at once, so that nothing is left behind
// should the application crash. Open for reading and writing, close-on-exec;
// its mode is 0400, so that no other process of the user can open it again
// for writing through /proc/<pid>/fd. Throws IoError when it cannot be made.
FileDescriptor openAnonymousTempFile(const QString &what);

// The location with every symbolic link resolved, worked out on the file
// system's own bytes (names need not be UTF-8); a relative location is taken
// from the current directory. The missing tail is appended as written, and a
// dangling link is followed to where a write through it would land. None when
// the location holds a NUL byte, when the links loop or expand past PATH_MAX,
// or when a component cannot be examined for any reason other than not
// existing: what cannot be seen is never assumed to be absent.
std::optional<QByteArray> realPath(const QByteArray &location);

} // namespace pellox::Paths
