#pragma once

#include "Support/FileDescriptor.h"

#include <QByteArray>
#include <QString>
#include <sys/stat.h>

namespace pellox::BoundedRead {

// Whether the last component of a stored path may be a link.
enum class Links { follow, refuse };

// Opens a stored file for reading without ever waiting: O_NONBLOCK, so a FIFO
// or a device in a file's place cannot hold the caller in open(2), and
// O_CLOEXEC. Throws IoError "cannot read <path>: <reason>" when it does not
// open, "<path> is not a regular file" when it is anything else. `status`,
// when given, receives what fstat(2) saw.
FileDescriptor openRegular(const QString &path, Links links = Links::follow, struct stat *status = nullptr);

// Throws IoError "<path> is not a regular file" unless `fd` is one.
struct stat requireRegular(int fd, const QString &path);

// The whole of an open regular file, at most `cap` bytes: a larger one throws
// IoError "<path> is larger than <cap> bytes" before anything past the cap is
// held, so a file that grows while it is read cannot exhaust memory either.
QByteArray readUpTo(int fd, const QString &path, qint64 cap);

// openRegular and readUpTo in one.
QByteArray readFile(const QString &path, qint64 cap, Links links = Links::follow);

} // namespace pellox::BoundedRead
