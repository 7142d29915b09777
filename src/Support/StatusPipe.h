#pragma once

#include <QByteArray>

namespace pellox {

// A pipe a child reports through while it starts (the reaper the errno of a
// program it could not execute, bubblewrap its status lines): both ends
// close-on-exec and non-blocking, each above the standard streams, and
// whatever is still open closed when the pipe goes.
struct StatusPipe {
    int readEnd = -1;
    int writeEnd = -1;

    StatusPipe() = default;
    StatusPipe(const StatusPipe &) = delete;
    StatusPipe &operator=(const StatusPipe &) = delete;
    ~StatusPipe();

    bool open();
    void closeWriteEnd();
    // Everything written so far; once the writer has exited, everything it wrote.
    QByteArray readAll() const;
};

} // namespace pellox
