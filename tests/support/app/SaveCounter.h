#pragma once

#include <QFile>
#include <QString>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace pellox::test {

// Counts the times a file is written whole into a folder, as the kernel
// reports them: no polling, no timing. An atomic write either links its
// finished nameless file under the name (a new file) or renames a finished
// temporary file onto it; each is one write. Counts the writes made after
// construction.
class SaveCounter {
public:
    SaveCounter(const QString &folder, QString fileName) : m_fileName(std::move(fileName))
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CREATE);
    }
    ~SaveCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SaveCounter(const SaveCounter &) = delete;
    SaveCounter &operator=(const SaveCounter &) = delete;

    bool isWatching() const { return m_fd >= 0; }

    // Writes seen so far.
    int count()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && QString::fromLocal8Bit(event->name) == m_fileName
                    && (event->mask & (IN_MOVED_TO | IN_CREATE)))
                    ++m_count;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        return m_count;
    }

private:
    QString m_fileName;
    int m_fd = -1;
    int m_count = 0;
};

} // namespace pellox::test
