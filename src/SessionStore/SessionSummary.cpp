/*
 * Turns a saved session into its list row, and that row into JSON and back. The row is taken from
 * a session already in memory; toJson and fromJson then carry it to and from its stored form, with
 * one decoder behind both fromJson overloads. The same fields are spelled out in the copy, the
 * writer, the reader and the comparison, so a new field has to be added to all four.
 */
#include "SessionStore/SessionSummary.h"

#include "Support/Dates.h"
#include "Support/Ids.h"
#include "Support/RecordFields.h"
#include "Support/Text.h"

#include <QJsonArray>

namespace pellox {

using namespace Qt::StringLiterals;

SessionSummary SessionSummary::of(const PersistedSession &session)
{
    // showNotebook stays optional while archived is flattened to a bool, so a row can still tell
    // "not set" from false for the notebook.
    return {
        .id = session.id,
        .title = session.title,
        .updatedAt = session.updatedAt,
        .workingDirectory = session.workingDirectory,
        .archived = session.archived.value_or(false),
        .tags = session.resolvedTags(),
        .prBranch = session.prBranch,
        .prBase = session.prBase,
        .prOpenURL = session.prOpenURL,
        .prStatus = session.prStatus,
        .showNotebook = session.showNotebook,
    };
}

QJsonObject SessionSummary::toJson() const
{
    QJsonObject object{
        {u"id"_s, Ids::uuidText(id)},
        {u"title"_s, title},
        {u"updatedAt"_s, Dates::toIso8601(updatedAt)},
        {u"archived"_s, archived},
        {u"tags"_s, QJsonArray::fromStringList(tags)},
    };
    // An unset text leaves no key at all; a text that is set but empty is still written as an
    // empty string.
    const auto insertText = [&object](const QString &key, const std::optional<QString> &text) {
        if (text)
            object.insert(key, *text);
    };
    insertText(u"workingDirectory"_s, workingDirectory);
    insertText(u"prBranch"_s, prBranch);
    insertText(u"prBase"_s, prBase);
    insertText(u"prOpenURL"_s, prOpenURL);
    insertText(u"prStatus"_s, prStatus);
    if (showNotebook)
        object.insert(u"showNotebook"_s, *showNotebook);
    return object;
}

SessionSummary SessionSummary::fromJson(const QJsonObject &object)
{
    return fromJson(FieldValue(object));
}

SessionSummary SessionSummary::fromJson(const FieldValue &object)
{
    using namespace RecordFields;
    constexpr const char *record = "SessionSummary";
    QDateTime updatedAt = requiredDate(object, "updatedAt", record);
    // Milliseconds are dropped: 10:15:30.750 becomes 10:15:30, so the date compares at whole
    // seconds whatever fraction the stored text carried.
    const QTime time = updatedAt.time();
    updatedAt.setTime(QTime(time.hour(), time.minute(), time.second()));
    return {
        .id = requiredUuid(object, "id", record),
        .title = requiredString(object, "title", record),
        .updatedAt = updatedAt,
        .workingDirectory = optionalString(object, "workingDirectory", record),
        .archived = requiredBool(object, "archived", record),
        .tags = requiredStringList(object, "tags", record),
        .prBranch = optionalString(object, "prBranch", record),
        .prBase = optionalString(object, "prBase", record),
        .prOpenURL = optionalString(object, "prOpenURL", record),
        .prStatus = optionalString(object, "prStatus", record),
        .showNotebook = optionalBool(object, "showNotebook", record),
    };
}

bool operator==(const SessionSummary &a, const SessionSummary &b)
{
    using RecordFields::sameText;
    // An unset showNotebook differs from one set to false, and tags are compared as a list of
    // texts.
    return a.id == b.id && Text::canonicallyEqual(a.title, b.title) && a.updatedAt == b.updatedAt
        && sameText(a.workingDirectory, b.workingDirectory) && a.archived == b.archived
        && RecordFields::sameTexts(a.tags, b.tags) && sameText(a.prBranch, b.prBranch)
        && sameText(a.prBase, b.prBase) && sameText(a.prOpenURL, b.prOpenURL)
        && sameText(a.prStatus, b.prStatus) && a.showNotebook == b.showNotebook;
}

} // namespace pellox
