/*
 * Loads and saves a map from starter names to texts, held as one JSON object. read() keeps
 * "nothing there yet" apart from "there but unreadable", and save() calls it first so that an
 * unreadable record is never overwritten. Failures to save are logged under the category defined
 * here.
 */
#include "AppModel/Settings/SeedRecord.h"

#include "AppModel/Settings/SeedLogging.h"
#include "Support/Error.h"
#include "Support/JsonFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <cerrno>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace pellox {

Q_LOGGING_CATEGORY(lcSeed, "pellox.seed")

} // namespace pellox

namespace pellox::SeedRecord {

Read read(const QString &path)
{
    // lstat, so that a dangling link is not taken for a missing record.
    struct stat status {};
    // Only ENOENT counts as missing. After another failure, such as a denied permission, the
    // zeroed status matches no regular file, so the read below is still tried.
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
        // One value that is not text rejects the whole record, including entries already
        // collected; a partial map could otherwise be saved back and lose the rest.
        if (!entry.value().isString())
            return {.baselines = {}, .unreadable = u"%1 holds a value that is not text under \"%2\""_s.arg(path, entry.key())};
        record.baselines.insert(entry.key(), entry.value().toString());
    }
    return record;
}

void save(const QString &path, const QHash<QString, QString> &baselines, const QString &notWritten)
{
    if (const auto unreadable = read(path).unreadable) {
        qCWarning(lcSeed).noquote() << notWritten + u": it cannot be read and is left as it is:"_s << *unreadable;
        return;
    }
    QJsonObject object;
    for (auto entry = baselines.constBegin(); entry != baselines.constEnd(); ++entry)
        object.insert(entry.key(), entry.value());
    try {
        // Compact, unlike the other stored files: a map of whole texts.
        JsonFile::writeBytes(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
    } catch (const Error &error) {
        // The next start works from the record already there.
        qCWarning(lcSeed).noquote() << notWritten + u":"_s << error.description();
    }
}

} // namespace pellox::SeedRecord
