/*
 * Gives tests a scratch folder on the real file system, and lookups for fixtures, built programs
 * and permission bits. The constructor fixes a canonical root, and every read, write and mkdir
 * resolves its relative name against that root through path(). The destructor deletes the tree by
 * descriptor, not by path string.
 */
#include "support/TempWorkspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pellox::test {

namespace {

void removeTree(int parent, const char *name)
{
    // O_NOFOLLOW makes a symbolic link fail to open, so the unlinkat below removes the link itself
    // and its target is left alone.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parent, name, 0);
        return;
    }
    // On success the stream owns fd, so closedir() closes it; only the failure branch closes it by
    // hand.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    // Names are collected first because removing entries during a readdir() pass may or may not
    // affect what it returns.
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    for (const std::string &child : names)
        removeTree(::dirfd(dir), child.c_str());
    ::closedir(dir);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

} // namespace

TempWorkspace::TempWorkspace()
    : m_dir(QDir::tempPath() + QStringLiteral("/pellox-test-XXXXXX"))
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary workspace");
    // Canonical, so that tests comparing resolved paths are not fooled by a linked /tmp.
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
}

TempWorkspace::~TempWorkspace()
{
    removeTree(AT_FDCWD, QFile::encodeName(m_dir.path()).constData());
}

QString TempWorkspace::path(const QString &relative) const
{
    // An empty name gives the root without a trailing slash; "a/b" gives root + "/a/b".
    return relative.isEmpty() ? m_root : m_root + QLatin1Char('/') + relative;
}

QString TempWorkspace::write(const QString &relative, const QByteArray &contents) const
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        throw std::runtime_error("cannot write test file " + full.toStdString());
    return full;
}

QByteArray TempWorkspace::read(const QString &relative) const
{
    QFile file(path(relative));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read test file " + relative.toStdString());
    return file.readAll();
}

QString TempWorkspace::mkdir(const QString &relative) const
{
    const QString full = path(relative);
    QDir().mkpath(full);
    return full;
}

QString testData(const QString &relative)
{
    return QStringLiteral(PELLOX_TEST_DATA_DIR "/") + relative;
}

QString builtTestProgram(const QString &name)
{
    return QCoreApplication::applicationDirPath() + u'/' + name;
}

int modeOf(const QString &path)
{
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    // The mask drops the file type: 0100644 becomes 0644. After a failed stat the zeroed struct
    // gives 0.
    return int(status.st_mode & 07777);
}

} // namespace pellox::test
