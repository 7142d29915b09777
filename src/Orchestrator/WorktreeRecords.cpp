/*
 * Keeps two sibling files per worktree in one folder, a JSON record and a lock file, both named by
 * a hash of the worktree's path. The record's existence alone answers whether a worktree is known.
 * A lock file can outlast its holders, so its existence proves nothing and the check tries the
 * lock itself.
 */
#include "Orchestrator/WorktreeRecords.h"

#include "Support/Error.h"
#include "Support/JsonFile.h"
#include "Support/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// The canonical path is empty for a folder that does not exist, so a path through a symbolic link
// gets another key once its folder is gone. WorktreeManager calls forget before git removes the
// folder, while the recorded key can still be derived.
QString recordKeyOf(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

FileDescriptor openRecordLock(const QString &path)
{
    // O_CLOEXEC keeps child processes such as git from inheriting the descriptor, which would keep
    // the lock alive after its Hold is dropped.
    return FileDescriptor(
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
}

int flockWithoutWaiting(int fd, int operation)
{
    int result = 0;
    // Only an interrupted call is retried; a conflicting lock fails at once and ends the loop.
    while ((result = ::flock(fd, operation | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return result;
}

} // namespace

QString WorktreeRecords::defaultDirectory()
{
    return Paths::userDataDir() + u"/worktrees"_s;
}

WorktreeRecords::WorktreeRecords(QString directory)
    : m_directory(directory.isEmpty() ? defaultDirectory() : std::move(directory))
{
}

QString WorktreeRecords::stem(const QString &worktreePath) const
{
    const QByteArray digest =
        QCryptographicHash::hash(recordKeyOf(worktreePath).toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return m_directory + u'/' + QString::fromLatin1(digest);
}

void WorktreeRecords::record(const QString &worktreePath) const
{
    if (!Paths::makeFolders(m_directory))
        throw IoError(u"cannot create the worktree records folder %1"_s.arg(m_directory));
    JsonFile::write(stem(worktreePath) + u".json"_s, QJsonObject{{u"path"_s, recordKeyOf(worktreePath)}});
}

bool WorktreeRecords::isRecorded(const QString &worktreePath) const
{
    return QFileInfo(stem(worktreePath) + u".json"_s).isFile();
}

void WorktreeRecords::forget(const QString &worktreePath) const
{
    QFile::remove(stem(worktreePath) + u".json"_s);
    QFile::remove(lockPath(worktreePath));
}

QString WorktreeRecords::lockPath(const QString &worktreePath) const
{
    return stem(worktreePath) + u".lock"_s;
}

std::shared_ptr<WorktreeRecords::Hold> WorktreeRecords::hold(const QString &worktreePath) const
{
    if (!Paths::makeFolders(m_directory))
        return nullptr;
    FileDescriptor fd = openRecordLock(lockPath(worktreePath));
    // Shared: one instance may hold a worktree for several of its parts.
    if (!fd.isValid() || flockWithoutWaiting(fd.get(), LOCK_SH) != 0)
        return nullptr;
    return std::make_shared<Hold>(std::move(fd));
}

bool WorktreeRecords::isHeld(const QString &worktreePath) const
{
    const QString path = lockPath(worktreePath);
    if (!QFileInfo::exists(path))
        return false;
    const FileDescriptor fd = openRecordLock(path);
    // A lock file that cannot be opened is taken as held: nothing is removed on a doubt.
    if (!fd.isValid())
        return true;
    // Each open has its own flock, so an exclusive attempt also conflicts with a shared hold of
    // this same process.
    if (flockWithoutWaiting(fd.get(), LOCK_EX) != 0)
        return true;
    ::flock(fd.get(), LOCK_UN);
    return false;
}

} // namespace pellox
