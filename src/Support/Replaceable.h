#pragma once

#include "Support/FileDescriptor.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace pellox::Replaceable {

// The file a write to a stored name replaces, as it was found when opened.
struct Target {
    QString path;                        // the name given, or the file its links lead to
    FileDescriptor folder;               // the folder holding it (O_PATH)
    QByteArray name;                     // its name in that folder
    std::optional<mode_t> existingMode;  // none when there is no file yet
};

// Where an atomic write of `path` lands. A missing name or a regular file of
// this user is replaced where it stands; a link, or a chain of links, ending
// at a regular file of this user has that file replaced in its own folder, so
// the link stays a link. Anything else (a link to a device, a FIFO, a folder,
// another user's file or nothing, or such a thing at the name itself) throws
// IoError with the reason. What is judged is the file opened with O_NOFOLLOW
// in its folder, which the caller then writes through: nothing looked at
// before stands in for it. The folder of `path` must exist.
Target resolve(const QString &path);

} // namespace pellox::Replaceable
