/*
 * Converts logged file edits and their hunks to and from JSON, and compares them. An entry writes
 * and reads its hunks through the hunk's own `toJson` and `fromJson`, and at both levels
 * unrecognised members are carried along from reading to writing.
 */
#include "NotebookKit/EditLogEntry.h"

#include "Support/Dates.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/RecordFields.h"
#include "Support/Text.h"

#include <QJsonArray>

namespace pellox {

using namespace Qt::StringLiterals;

using namespace RecordFields;

bool EditHunk::operator==(const EditHunk &other) const
{
    return startLine == other.startLine && Text::canonicallyEqual(before, other.before)
        && Text::canonicallyEqual(after, other.after) && unknownMembers == other.unknownMembers;
}

QJsonObject EditHunk::toJson() const
{
    return withUnknownMembers(
        QJsonObject{
            {u"before"_s, before},
            {u"after"_s, after},
            {u"startLine"_s, startLine},
        },
        unknownMembers);
}

EditHunk EditHunk::fromJson(const QJsonObject &object)
{
    return fromJson(FieldValue(object));
}

EditHunk EditHunk::fromJson(const FieldValue &object)
{
    constexpr const char *record = "EditHunk";
    // Designated initializers follow the order of the fields and are evaluated in it, so a bad
    // "before" is reported ahead of a bad "startLine". `unknownMembers` needs its namespace here
    // because the bare name would mean the struct's field.
    return EditHunk{
        .before = requiredString(object, "before", record),
        .after = requiredString(object, "after", record),
        .startLine = requiredInteger(object, "startLine", record),
        .unknownMembers = RecordFields::unknownMembers(object, {"before", "after", "startLine"}),
    };
}

bool EditLogEntry::operator==(const EditLogEntry &other) const
{
    // Hunks must match in order as well as content. The timestamp compares to the millisecond
    // although `toJson` writes whole seconds, so an entry with a fraction of a second differs from
    // its reread copy.
    return id == other.id && Text::canonicallyEqual(file, other.file) && author == other.author
        && timestamp == other.timestamp && kind == other.kind && hunks == other.hunks
        && sameText(renamedFrom, other.renamedFrom) && baseVersion == other.baseVersion && sameText(note, other.note)
        && unknownMembers == other.unknownMembers;
}

QJsonObject EditLogEntry::toJson() const
{
    // An entry without hunks, such as a rename, still writes an empty array, since `fromJson`
    // requires the key.
    QJsonArray hunkArray;
    for (const EditHunk &hunk : hunks)
        hunkArray.append(hunk.toJson());

    QJsonObject object{
        {u"id"_s, Ids::uuidText(id)},
        {u"file"_s, file},
        {u"author"_s, toString(author)},
        {u"timestamp"_s, Dates::toIso8601(timestamp)},
        {u"kind"_s, toString(kind)},
        {u"hunks"_s, hunkArray},
        {u"baseVersion"_s, baseVersion},
    };
    // Presence decides, not content: a note that is set but empty is still written.
    if (renamedFrom)
        object.insert(u"renamedFrom"_s, *renamedFrom);
    if (note)
        object.insert(u"note"_s, *note);
    return withUnknownMembers(object, unknownMembers);
}

EditLogEntry EditLogEntry::fromJson(const QJsonObject &object)
{
    return fromJson(FieldValue(object));
}

EditLogEntry EditLogEntry::fromJson(const FieldValue &object)
{
    constexpr const char *record = "EditLogEntry";

    // Hunks are decoded before the other members, so a bad hunk is reported even when "id" is
    // missing too. The lambda is needed because `fromJson` is overloaded and can't be passed by
    // name alone.
    const QList<EditHunk> hunks = recordList(requiredArray(object, "hunks", record), "hunks", record,
                                             [](const FieldValue &hunk) { return EditHunk::fromJson(hunk); });

    // A field added to the entry needs its key in the list at the end as well, or it would also be
    // kept as unknown.
    return EditLogEntry{
        .id = requiredUuid(object, "id", record),
        .file = requiredString(object, "file", record),
        .author = requiredCase<Author>(object, "author", record),
        .timestamp = requiredDate(object, "timestamp", record),
        .kind = requiredCase<Kind>(object, "kind", record),
        .hunks = hunks,
        .renamedFrom = optionalString(object, "renamedFrom", record),
        .baseVersion = requiredInteger(object, "baseVersion", record),
        .note = optionalString(object, "note", record),
        .unknownMembers = RecordFields::unknownMembers(object, {"id", "file", "author", "timestamp", "kind", "hunks", "renamedFrom",
                                                  "baseVersion", "note"}),
    };
}

} // namespace pellox
