#pragma once

#include <QString>

namespace pellox::Replaceable {

// Throws IoError unless `path` is missing or a regular file of this user:
// what is at a stored file's name is replaced only when it is the store's own
// file, never through a link (whose target would be replaced) nor over a FIFO,
// a device or another user's file. Every atomic write asks it first.
void ensure(const QString &path);

} // namespace pellox::Replaceable
