/*
 * Stores transcript rows as JSON and reads them back, together with the file change and the
 * attachments a row may carry. A row's toJson and fromJson call those of its parts, so a decoding
 * error in a part passes up through the row. Each of the three types collects the members it does
 * not recognise while reading and hands them back when writing. Equality follows the stored form
 * where an absent list and an empty one look the same.
 */
#include "SessionStore/TranscriptLine.h"

#include "Support/RecordFields.h"
#include "Support/Text.h"

#include <QJsonArray>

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
    // The names given to unknownMembers repeat the members read here. The two lists have to change
    // together, or a newly read member would also be kept as an unknown one.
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

QJsonObject StoredAttachment::toJson() const
{
    QJsonObject object{
        {u"name"_s, name},
        {u"bytes"_s, bytes},
    };
    // Presence decides, not the value: a sentBytes of 0 is written, an unset one is not.
    if (pastedText)
        object.insert(u"pastedText"_s, *pastedText);
    if (sentBytes)
        object.insert(u"sentBytes"_s, *sentBytes);
    return RecordFields::withUnknownMembers(object, unknownMembers);
}

StoredAttachment StoredAttachment::fromJson(const FieldValue &object)
{
    using namespace RecordFields;
    constexpr const char *record = "StoredAttachment";
    return {
        .name = requiredString(object, "name", record),
        .bytes = requiredInteger(object, "bytes", record),
        .pastedText = optionalString(object, "pastedText", record),
        .sentBytes = optionalInteger(object, "sentBytes", record),
        .unknownMembers = RecordFields::unknownMembers(object, {"name", "bytes", "pastedText", "sentBytes"}),
    };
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
    // An empty list is dropped like an absent one, so a row saved with an empty list reads back
    // with no list. The comparison below treats the two as equal for this reason.
    if (outputs && !outputs->isEmpty())
        object.insert(u"outputs"_s, Output::toJson(*outputs));
    if (attachments && !attachments->isEmpty()) {
        QJsonArray stored;
        for (const StoredAttachment &attachment : *attachments)
            stored.append(attachment.toJson());
        object.insert(u"attachments"_s, stored);
    }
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
    // The four required members are read first, so a fault in one of them is met before any diff,
    // output or attachment is decoded.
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
        // A value of the wrong type is reported here under this record's name, before
        // Output::listFromJson is given it.
        if (!outputs.isArray())
            invalid(record, "outputs", u"an array"_s);
        line.outputs = Output::listFromJson(outputs);
    }
    // A stored empty array gives an empty list rather than none. The index goes along with each
    // element so that an error can point to the one at fault.
    if (const std::optional<QList<FieldValue>> stored = optionalArray(object, "attachments", record)) {
        QList<StoredAttachment> attachments;
        for (qsizetype i = 0; i < stored->size(); ++i)
            attachments.append(StoredAttachment::fromJson(objectElement(stored->at(i), "attachments", i, record)));
        line.attachments = std::move(attachments);
    }
    // All seven names are listed, including the optional ones that toJson may leave out; a name
    // missing here would be treated as unknown although the row has a field for it.
    line.unknownMembers = RecordFields::unknownMembers(
        object, {"role", "title", "body", "isError", "diff", "outputs", "attachments"});
    return line;
}

bool operator==(const TranscriptLine &a, const TranscriptLine &b)
{
    // A row without outputs and a row with an empty list are stored alike.
    const auto outputsOf = [](const TranscriptLine &line) { return line.outputs.value_or(QList<Output>{}); };
    // Role, title and body are compared through canonicallyEqual, while attachments use their
    // defaulted comparison, which matches names exactly, code unit by code unit. List order counts
    // for outputs and attachments alike.
    return Text::canonicallyEqual(a.role, b.role) && Text::canonicallyEqual(a.title, b.title)
        && Text::canonicallyEqual(a.body, b.body) && a.isError == b.isError && a.diff == b.diff
        && outputsOf(a) == outputsOf(b) && a.attachments.value_or(QList<StoredAttachment>{})
               == b.attachments.value_or(QList<StoredAttachment>{})
        && a.unknownMembers == b.unknownMembers;
}

} // namespace pellox
