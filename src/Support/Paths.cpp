#include "Support/Paths.h"
#include "Support/Error.h"
#include "Support/Ids.h"

#include <QDir>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace pellox::Paths {

using namespace Qt::StringLiterals;

QString userDataDir()
{
    // GenericDataLocation honours XDG_DATA_HOME and falls back to ~/.local/share.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/pellox"_s;
    QDir().mkpath(dir);
    return dir;
}

QString workspaceDataDir(const QString &workspaceRoot)
{
    return QDir(workspaceRoot).filePath(u".pellox"_s);
}

QString lastPathComponent(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path == u"/")
        return path;
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString createTempFile(const QString &what)
{
    const QString path = QDir::temp().filePath(u"pellox-%1-%2"_s.arg(what, Ids::newUuidText()));
    // O_EXCL: never reuse a file somebody else placed there first.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        throw IoError(u"cannot create temporary file %1: %2"_s.arg(path, QString::fromLocal8Bit(strerror(errno))));
    ::close(fd);
    return path;
}

} // namespace pellox::Paths
