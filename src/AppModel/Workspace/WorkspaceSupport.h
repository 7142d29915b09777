#pragma once

#include <QCoroTask>
#include <QDir>
#include <QString>
#include <QUrl>

// Small helpers shared by the workspace model's files.
namespace pellox::workspace {

// A folder's path with dot segments resolved and no trailing slash: how the
// workspace compares folders.
inline QString standardizedPath(const QUrl &folder)
{
    return QDir::cleanPath(folder.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments).toLocalFile());
}

inline QUrl standardizedFolder(const QUrl &folder)
{
    return QUrl::fromLocalFile(standardizedPath(folder));
}

// Starts `work` on the GUI thread's event loop; nobody awaits it. The work
// catches its own failures.
inline void startTask(QCoro::Task<> work)
{
    Q_UNUSED(work) // a QCoro task runs from its creation and outlives its handle
}

} // namespace pellox::workspace
