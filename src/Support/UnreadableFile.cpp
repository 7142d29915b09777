/*
 * Words the refusals for files that must not be overwritten, and checks whether a folder can hold
 * files. That check is not purely a query: it creates a missing folder.
 */
#include "Support/UnreadableFile.h"
#include "Support/Paths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellox::UnreadableFile {

QString leftAsItIs(const QString &path, const QString &reason)
{
    // Both values go in through one call, so a "%2" inside the path is not taken for a
    // placeholder.
    return u"%1 cannot be read (%2). It was left as it is and nothing was saved"_s.arg(path, reason);
}

QString refusedSave(const QString &path, const QString &reason)
{
    return u"Couldn't save: "_s + leftAsItIs(path, reason);
}

QString newerVersionRefusal(const QString &path)
{
    return u"Couldn't save: %1 was written by a newer version of Pellox and is open read-only. It was left as it "
           u"is and nothing was saved"_s.arg(path);
}

std::optional<QString> folderProblem(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0) {
        // Saved at once, because the lstat below may overwrite errno.
        const int error = errno;
        // A link that leads nowhere is no folder either.
        if (::lstat(name.constData(), &status) == 0)
            return u"%1 is not a folder"_s.arg(folder);
        // Missing, or under something that is no folder: made, or said so.
        if (error == ENOENT || error == ENOTDIR)
            return Paths::makeFolders(folder) ? std::nullopt : std::optional(u"cannot create the folder %1"_s.arg(folder));
        return u"%1 cannot be read (%2)"_s.arg(folder, QString::fromLocal8Bit(std::strerror(error)));
    }
    // stat follows links, so a link to a folder passes.
    if (!S_ISDIR(status.st_mode))
        return u"%1 is not a folder"_s.arg(folder);
    // Creating an entry in a folder takes both write and search permission.
    if (::access(name.constData(), W_OK | X_OK) != 0)
        return u"%1 cannot be written (%2)"_s.arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
}

} // namespace pellox::UnreadableFile
