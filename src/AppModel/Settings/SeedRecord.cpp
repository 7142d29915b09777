#include "AppModel/Settings/SeedRecord.h"

#include "Support/Error.h"
#include "Support/JsonFile.h"

#include <QFile>
#include <QJsonObject>
#include <cerrno>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace pellox::SeedRecord {

Read read(const QString &path)
{
    // lstat, so that a dangling link is not taken for a missing record.
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 && errno == ENOENT)
        return {};
    if (S_ISREG(status.st_mode) && status.st_size == 0)
        return {};
    QJsonObject object;
    try {
        object = JsonFile::readObject(path, kReadCap);
    } catch (const Error &error) {
        return {.baselines = {}, .unreadable = error.description()};
    }
    Read record;
    for (auto entry = object.constBegin(); entry != object.constEnd(); ++entry) {
        if (!entry.value().isString())
            return {.baselines = {}, .unreadable = u"%1 holds a value that is not text under \"%2\""_s.arg(path, entry.key())};
        record.baselines.insert(entry.key(), entry.value().toString());
    }
    return record;
}

} // namespace pellox::SeedRecord
