#pragma once

#include <QString>

namespace pellox::Paths {

// `$XDG_DATA_HOME/pellox` (usually ~/.local/share/pellox); created on demand.
QString userDataDir();

// `<workspace>/.pellox`; not created here.
QString workspaceDataDir(const QString &workspaceRoot);

// The last part of a path, trailing slashes ignored: "a/b/" gives "b", "/"
// gives "/", "" gives "".
QString lastPathComponent(QString path);

// A new empty file `pellox-<what>-<UUID>` in the temporary folder, mode 0600.
// Throws IoError when it cannot be created.
QString createTempFile(const QString &what);

} // namespace pellox::Paths
