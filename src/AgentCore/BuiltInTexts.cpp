/*
 * Finds shipped texts by exact path with a linear scan, and writes a text to disk only where
 * nothing exists yet.
 */
#include "AgentCore/BuiltInTexts.h"

#include "Support/JsonFile.h"

#include <QFile>

#include <exception>

#include <sys/stat.h>

namespace pellox::BuiltInTexts {

QString text(QStringView path)
{
    for (const Entry &entry : entries()) {
        if (path == QLatin1StringView(entry.path))
            return QString::fromUtf8(entry.utf8);
    }
    Q_ASSERT_X(false, "BuiltInTexts::text", "no such built-in file");
    return {};
}

bool writeIfAbsent(const QString &path, const QString &text)
{
    // lstat does not follow links, so a link whose target is gone still counts as present and is
    // not replaced.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return false;
    try {
        JsonFile::writeBytes(path, text.toUtf8());
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

} // namespace pellox::BuiltInTexts
