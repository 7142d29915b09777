/*
 * Owns the two descriptors of a non-blocking pipe, with -1 standing for an end that is not open.
 */
#include "Support/StatusPipe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pellox {

namespace {

// An application started with a standard stream closed gets 0, 1 or 2 from
// pipe2, which the child's own redirections would overwrite.
int aboveStandardStreams(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    // Takes the lowest free descriptor from 3 up; the flag is set again because a duplicate does
    // not inherit close-on-exec.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

} // namespace

StatusPipe::~StatusPipe()
{
    closeWriteEnd();
    if (readEnd >= 0)
        ::close(readEnd);
}

bool StatusPipe::open()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) < 0)
        return false;
    // Both ends are stored before either is checked, so the destructor closes whichever one
    // survived.
    readEnd = aboveStandardStreams(ends[0]);
    writeEnd = aboveStandardStreams(ends[1]);
    return readEnd >= 0 && writeEnd >= 0;
}

void StatusPipe::closeWriteEnd()
{
    if (writeEnd >= 0)
        ::close(writeEnd);
    // Makes a second call, or the destructor, skip the close.
    writeEnd = -1;
}

QByteArray StatusPipe::readAll() const
{
    QByteArray data;
    char buffer[4096];
    while (true) {
        // Zero is end of file; an empty pipe fails with EAGAIN and also ends the loop.
        const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
        if (got > 0)
            data.append(buffer, got);
        else if (got < 0 && errno == EINTR)
            continue;
        else
            return data;
    }
}

} // namespace pellox
