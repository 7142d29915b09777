#pragma once

#include <QString>
#include <QStringView>
#include <span>

// The Markdown files shipped inside the library (starter skills, project
// templates), by their path below the source folder "builtin".
namespace pellox::BuiltInTexts {

struct Entry {
    const char *path; // "skills/engineering/commit-messages.md"
    const char *utf8; // the whole file
};

// Generated at configure time from the source tree, sorted by path.
std::span<const Entry> entries();

// The file's text; a missing path is a programming error (empty text).
QString text(QStringView path);

// Writes `text` to `path` atomically as UTF-8 unless anything (a file, a
// folder, a link) is there already; whether it was written. Never throws.
bool writeIfAbsent(const QString &path, const QString &text);

} // namespace pellox::BuiltInTexts
