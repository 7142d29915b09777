#pragma once

#include "Support/FileDescriptor.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

// Trees of symbolic links for containment tests, made on the file system's
// bytes so that targets need not be UTF-8.
namespace pellox::test {

inline void makeLink(const QByteArray &target, const QString &linkPath)
{
    ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(linkPath).constData()), 0) << linkPath.toStdString();
}

inline void makeLink(const QString &target, const QString &linkPath)
{
    makeLink(QFile::encodeName(target), linkPath);
}

inline void makeLink(const char *target, const QString &linkPath)
{
    makeLink(QByteArray(target), linkPath);
}

// Everything left to read from `fd`.
inline QByteArray readAll(const FileDescriptor &fd)
{
    QByteArray contents;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd.get(), buffer, sizeof buffer)) > 0)
        contents.append(buffer, got);
    return contents;
}

// `linkPath` becomes a chain of links that expands past PATH_MAX, each link
// short enough for the kernel: 22 long-named folders down inside `root`, then
// back up to `root` and on to `endsAt` (relative to `root`). The folders are
// made relative to descriptors, since their full paths exceed PATH_MAX.
inline void makeChainPastPathMax(const QString &root, const QString &linkPath, const QByteArray &endsAt)
{
    const QByteArray name(200, 'n');
    int fd = ::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < 22; ++level) {
        ASSERT_EQ(::mkdirat(fd, name.constData(), 0755), 0);
        const int next = ::openat(fd, name.constData(), O_PATH | O_DIRECTORY);
        ::close(fd);
        fd = next;
        if (level == 11) {
            ASSERT_EQ(::symlinkat(QByteArray(name + '/').repeated(10).constData(), fd, "hop"), 0);
        }
    }
    ::close(fd);
    makeLink(QByteArray(name + '/').repeated(12) + "hop/" + QByteArray("../").repeated(22) + endsAt, linkPath);
}

// While it lives, a thread turns the link `linkPath` between `outward` and
// `inward` as fast as it can, each swap an atomic rename, so the link always
// exists: for races between a containment check and the use of a path.
class LinkFlipper {
public:
    LinkFlipper(const QString &linkPath, QByteArray outward, QByteArray inward)
        : m_link(QFile::encodeName(linkPath)), m_staged(m_link + ".staged"), m_outward(std::move(outward)),
          m_inward(std::move(inward)), m_thread([this] { run(); })
    {
    }
    ~LinkFlipper()
    {
        m_stop = true;
        m_thread.join();
    }
    LinkFlipper(const LinkFlipper &) = delete;
    LinkFlipper &operator=(const LinkFlipper &) = delete;

private:
    void run()
    {
        bool outward = true;
        while (!m_stop) {
            ::unlink(m_staged.constData());
            ::symlink((outward ? m_outward : m_inward).constData(), m_staged.constData());
            ::rename(m_staged.constData(), m_link.constData());
            outward = !outward;
        }
    }

    const QByteArray m_link;
    const QByteArray m_staged;
    const QByteArray m_outward;
    const QByteArray m_inward;
    std::atomic<bool> m_stop = false;
    std::thread m_thread; // last: starts once the members above are set
};

} // namespace pellox::test
