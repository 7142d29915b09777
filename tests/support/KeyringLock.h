#pragma once

#include <QByteArray>
#include <QDir>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pellox::test {

// Tests that store and remove the same keyring item run in parallel processes
// (ctest -j) against one test keyring: each holds this lock for as long as it
// touches the item, so one test's clean-up never removes another's key.
class KeyringLock {
public:
    KeyringLock()
    {
        // One lock per keyring: scripts/test-env.sh names its own; a run
        // outside it falls back to one for the whole machine.
        const QByteArray given = qgetenv("PELLOX_TEST_KEYRING_LOCK");
        const QByteArray path = !given.isEmpty()
            ? given
            : QDir::temp().filePath(QStringLiteral("pellox-test-keyring.lock")).toLocal8Bit();
        m_fd = ::open(path.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~KeyringLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    KeyringLock(const KeyringLock &) = delete;
    KeyringLock &operator=(const KeyringLock &) = delete;

private:
    int m_fd = -1;
};

} // namespace pellox::test
