#include "SessionStore/TranscriptLine.h"

#include "Support/RecordFields.h"
#include "Support/Text.h"

namespace pellox {

using namespace Qt::StringLiterals;

QJsonObject DiffPayload::toJson() const
{
    return RecordFields::withUnknownMembers(
        {
            {u"path"_s, path},
            {u"kind"_s, kind},
            {u"before"_s, before},
            {u"after"_s, after},
        },
        unknownMembers);
}

DiffPayload DiffPayload::fromJson(const QJsonObject &object)
{
    return fromJson(FieldValue(object));
}

DiffPayload DiffPayload::fromJson(const FieldValue &object)
{
    using namespace RecordFields;
    constexpr const char *record = "DiffPayload";
    return {
        .path = requiredString(object, "path", record),
        .kind = requiredString(object, "kind", record),
        .before = requiredString(object, "before", record),
        .after = requiredString(object, "after", record),
        .unknownMembers = RecordFields::unknownMembers(object, {"path", "kind", "before", "after"}),
    };
}

bool operator==(const DiffPayload &a, const DiffPayload &b)
{
    return Text::canonicallyEqual(a.path, b.path) && Text::canonicallyEqual(a.kind, b.kind)
        && Text::canonicallyEqual(a.before, b.before) && Text::canonicallyEqual(a.after, b.after)
        && a.unknownMembers == b.unknownMembers;
}

QJsonObject TranscriptLine::toJson() const
{
    QJsonObject object{
        {u"role"_s, role},
        {u"title"_s, title},
        {u"body"_s, body},
        {u"isError"_s, isError},
    };
    if (diff)
        object.insert(u"diff"_s, diff->toJson());
    if (outputs && !outputs->isEmpty())
        object.insert(u"outputs"_s, Output::toJson(*outputs));
    return RecordFields::withUnknownMembers(object, unknownMembers);
}

TranscriptLine TranscriptLine::fromJson(const QJsonObject &object)
{
    return fromJson(FieldValue(object));
}

TranscriptLine TranscriptLine::fromJson(const FieldValue &object)
{
    using namespace RecordFields;
    constexpr const char *record = "TranscriptLine";
    TranscriptLine line{
        .role = requiredString(object, "role", record),
        .title = requiredString(object, "title", record),
        .body = requiredString(object, "body", record),
        .isError = requiredBool(object, "isError", record),
        .diff = std::nullopt,
        .outputs = std::nullopt,
    };
    if (!object.member(QLatin1StringView("diff")).isAbsent())
        line.diff = DiffPayload::fromJson(requiredObject(object, "diff", record));
    if (const FieldValue outputs = object.member(QLatin1StringView("outputs")); !outputs.isAbsent()) {
        if (!outputs.isArray())
            invalid(record, "outputs", u"an array"_s);
        line.outputs = Output::listFromJson(outputs);
    }
    line.unknownMembers = RecordFields::unknownMembers(object, {"role", "title", "body", "isError", "diff", "outputs"});
    return line;
}

bool operator==(const TranscriptLine &a, const TranscriptLine &b)
{
    // A row without outputs and a row with an empty list are stored alike.
    const auto outputsOf = [](const TranscriptLine &line) { return line.outputs.value_or(QList<Output>{}); };
    return Text::canonicallyEqual(a.role, b.role) && Text::canonicallyEqual(a.title, b.title)
        && Text::canonicallyEqual(a.body, b.body) && a.isError == b.isError && a.diff == b.diff
        && outputsOf(a) == outputsOf(b) && a.unknownMembers == b.unknownMembers;
}

} // namespace pellox
