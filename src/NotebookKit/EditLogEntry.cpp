#include "NotebookKit/EditLogEntry.h"

#include "Support/Dates.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/RecordFields.h"
#include "Support/Text.h"

#include <QJsonArray>

namespace pellox {

using namespace RecordFields;

namespace {

[[noreturn]] void fail(const char *record, const QString &key, const QString &problem)
{
    throw DecodeError(QStringLiteral("%1: \"%2\" %3").arg(QLatin1String(record), key, problem));
}

} // namespace

bool EditHunk::operator==(const EditHunk &other) const
{
    return startLine == other.startLine && Text::canonicallyEqual(before, other.before)
        && Text::canonicallyEqual(after, other.after);
}

QJsonObject EditHunk::toJson() const
{
    return QJsonObject{
        {QStringLiteral("before"), before},
        {QStringLiteral("after"), after},
        {QStringLiteral("startLine"), startLine},
    };
}

EditHunk EditHunk::fromJson(const QJsonObject &object)
{
    constexpr const char *record = "EditHunk";
    return EditHunk{
        .before = requiredString(object, "before", record),
        .after = requiredString(object, "after", record),
        .startLine = requiredInteger(object, "startLine", record),
    };
}

bool EditLogEntry::operator==(const EditLogEntry &other) const
{
    return id == other.id && Text::canonicallyEqual(file, other.file) && author == other.author
        && timestamp == other.timestamp && kind == other.kind && hunks == other.hunks
        && sameText(renamedFrom, other.renamedFrom) && baseVersion == other.baseVersion && sameText(note, other.note);
}

QJsonObject EditLogEntry::toJson() const
{
    QJsonArray hunkArray;
    for (const EditHunk &hunk : hunks)
        hunkArray.append(hunk.toJson());

    QJsonObject object{
        {QStringLiteral("id"), Ids::uuidText(id)},
        {QStringLiteral("file"), file},
        {QStringLiteral("author"), toString(author)},
        {QStringLiteral("timestamp"), Dates::toIso8601(timestamp)},
        {QStringLiteral("kind"), toString(kind)},
        {QStringLiteral("hunks"), hunkArray},
        {QStringLiteral("baseVersion"), baseVersion},
    };
    if (renamedFrom)
        object.insert(QStringLiteral("renamedFrom"), *renamedFrom);
    if (note)
        object.insert(QStringLiteral("note"), *note);
    return object;
}

EditLogEntry EditLogEntry::fromJson(const QJsonObject &object)
{
    constexpr const char *record = "EditLogEntry";

    const QString idText = requiredString(object, "id", record);
    const std::optional<QUuid> id = Ids::parseUuid(idText);
    if (!id)
        fail(record, QStringLiteral("id"), QStringLiteral("is not a UUID: %1").arg(idText));

    const QString timestampText = requiredString(object, "timestamp", record);
    const std::optional<QDateTime> timestamp = Dates::fromIso8601(timestampText);
    if (!timestamp)
        fail(record, QStringLiteral("timestamp"), QStringLiteral("is not an ISO 8601 date: %1").arg(timestampText));

    QList<EditHunk> hunks;
    const QJsonArray hunkArray = requiredArray(object, "hunks", record);
    for (qsizetype i = 0; i < hunkArray.size(); ++i)
        hunks.append(EditHunk::fromJson(objectElement(hunkArray.at(i), "hunks", i, record)));

    return EditLogEntry{
        .id = *id,
        .file = requiredString(object, "file", record),
        .author = requiredCase<Author>(object, "author", record),
        .timestamp = *timestamp,
        .kind = requiredCase<Kind>(object, "kind", record),
        .hunks = hunks,
        .renamedFrom = optionalString(object, "renamedFrom", record),
        .baseVersion = requiredInteger(object, "baseVersion", record),
        .note = optionalString(object, "note", record),
    };
}

} // namespace pellox
