#pragma once

#include <QFile>
#include <QString>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

// Logs that are only ever appended to (a session's activity log, the one-liner
// log): opened without ever waiting, and written only when what was opened is
// this user's own regular file. A FIFO in the file's place would hold open(2)
// until a reader came, and every later write once the pipe is full; a device
// or another user's file is no log of ours.
namespace pellox::AppendOnlyFile {

struct Opened {
    // Open for appending, unbuffered; null when refused.
    std::unique_ptr<QFile> file;
    // Why it was not opened: "<path> is not a regular file", "<path> belongs
    // to another user", or "cannot open <path>: <system reason>".
    QString refusal;
};

// Opens `path` with O_APPEND | O_NONBLOCK | O_NOCTTY, creating a missing file
// with `createMode` (less the umask), and keeps it only once fstat(2) shows a
// regular file owned by this process's user.
Opened open(const QString &path, mode_t createMode = 0666);

// Whether this process has not met `refusal` for `path` before: a log reopened
// every turn says why it writes nothing once, not every turn.
bool isNewRefusal(const QString &path, const QString &refusal);

} // namespace pellox::AppendOnlyFile
