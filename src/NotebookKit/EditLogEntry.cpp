#include "NotebookKit/EditLogEntry.h"

#include "Support/Dates.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QVariant>
#include <cmath>
#include <limits>

namespace pellox {

namespace {

bool sameText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || Text::canonicallyEqual(*a, *b);
}

[[noreturn]] void fail(const char *record, const QString &key, const QString &problem)
{
    throw DecodeError(QStringLiteral("%1: \"%2\" %3").arg(QLatin1String(record), key, problem));
}

QJsonValue required(const char *record, const QJsonObject &object, const QString &key)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd())
        fail(record, key, QStringLiteral("is missing"));
    return *found;
}

QString requiredString(const char *record, const QJsonObject &object, const QString &key)
{
    const QJsonValue value = required(record, object, key);
    if (!value.isString())
        fail(record, key, QStringLiteral("must be a string"));
    return value.toString();
}

std::optional<QString> optionalString(const char *record, const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(record, key, QStringLiteral("must be a string"));
    return value.toString();
}

// A JSON number that is a whole number within 64 bits; 2.5 is not a line number.
qint64 requiredInteger(const char *record, const QJsonObject &object, const QString &key)
{
    const QJsonValue value = required(record, object, key);
    if (!value.isDouble())
        fail(record, key, QStringLiteral("must be an integer"));
    // Qt keeps integer literals that fit in 64 bits exactly; others arrive as doubles.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(number) || number != std::trunc(number) || number < -limit || number >= limit)
        fail(record, key, QStringLiteral("must be an integer"));
    return static_cast<qint64>(number);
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
        .before = requiredString(record, object, QStringLiteral("before")),
        .after = requiredString(record, object, QStringLiteral("after")),
        .startLine = requiredInteger(record, object, QStringLiteral("startLine")),
    };
}

bool EditLogEntry::operator==(const EditLogEntry &other) const
{
    return id == other.id && Text::canonicallyEqual(file, other.file) && author == other.author
        && timestamp == other.timestamp && kind == other.kind && hunks == other.hunks
        && sameText(renamedFrom, other.renamedFrom) && baseVersion == other.baseVersion && sameText(note, other.note);
}

QString EditLogEntry::toString(Author author)
{
    switch (author) {
    case Author::user: return QStringLiteral("user");
    case Author::agent: return QStringLiteral("agent");
    case Author::subagent: return QStringLiteral("subagent");
    case Author::external: return QStringLiteral("external");
    }
    Q_UNREACHABLE();
    return {};
}

QString EditLogEntry::toString(Kind kind)
{
    switch (kind) {
    case Kind::create: return QStringLiteral("create");
    case Kind::modify: return QStringLiteral("modify");
    case Kind::delete_: return QStringLiteral("delete");
    case Kind::rename: return QStringLiteral("rename");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<EditLogEntry::Author> EditLogEntry::parseAuthor(const QString &text)
{
    for (Author author : {Author::user, Author::agent, Author::subagent, Author::external}) {
        if (toString(author) == text)
            return author;
    }
    return std::nullopt;
}

std::optional<EditLogEntry::Kind> EditLogEntry::parseKind(const QString &text)
{
    for (Kind kind : {Kind::create, Kind::modify, Kind::delete_, Kind::rename}) {
        if (toString(kind) == text)
            return kind;
    }
    return std::nullopt;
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

    const QString idText = requiredString(record, object, QStringLiteral("id"));
    const std::optional<QUuid> id = Ids::parseUuid(idText);
    if (!id)
        fail(record, QStringLiteral("id"), QStringLiteral("is not a UUID: %1").arg(idText));

    const QString authorText = requiredString(record, object, QStringLiteral("author"));
    const std::optional<Author> author = parseAuthor(authorText);
    if (!author)
        fail(record, QStringLiteral("author"), QStringLiteral("has an unknown value: %1").arg(authorText));

    const QString timestampText = requiredString(record, object, QStringLiteral("timestamp"));
    const std::optional<QDateTime> timestamp = Dates::fromIso8601(timestampText);
    if (!timestamp)
        fail(record, QStringLiteral("timestamp"), QStringLiteral("is not an ISO 8601 date: %1").arg(timestampText));

    const QString kindText = requiredString(record, object, QStringLiteral("kind"));
    const std::optional<Kind> kind = parseKind(kindText);
    if (!kind)
        fail(record, QStringLiteral("kind"), QStringLiteral("has an unknown value: %1").arg(kindText));

    const QJsonValue hunksValue = required(record, object, QStringLiteral("hunks"));
    if (!hunksValue.isArray())
        fail(record, QStringLiteral("hunks"), QStringLiteral("must be an array"));
    QList<EditHunk> hunks;
    for (const QJsonValue &hunk : hunksValue.toArray()) {
        if (!hunk.isObject())
            fail(record, QStringLiteral("hunks"), QStringLiteral("must hold only objects"));
        hunks.append(EditHunk::fromJson(hunk.toObject()));
    }

    return EditLogEntry{
        .id = *id,
        .file = requiredString(record, object, QStringLiteral("file")),
        .author = *author,
        .timestamp = *timestamp,
        .kind = *kind,
        .hunks = hunks,
        .renamedFrom = optionalString(record, object, QStringLiteral("renamedFrom")),
        .baseVersion = requiredInteger(record, object, QStringLiteral("baseVersion")),
        .note = optionalString(record, object, QStringLiteral("note")),
    };
}

} // namespace pellox
