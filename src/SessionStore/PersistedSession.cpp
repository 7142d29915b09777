/*
 * Turns a stored session into JSON and back, and interprets the members it keeps as raw text.
 * Reading goes through one decoder, which fills the named fields and puts each member whose key it
 * does not know into unknownMembers; writing starts from those members and lays the named fields
 * over them, so data this code does not understand survives a load and a save. The resolved
 * getters work out tags, tier, backend and effort on request and leave the stored text unchanged.
 * FileStore relies on the schema check here before it edits a file in place.
 */
#include "SessionStore/PersistedSession.h"

#include "Support/Dates.h"
#include "Support/Ids.h"
#include "Support/RecordFields.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QSet>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

constexpr const char *sessionRecord = "PersistedSession";

// The keys fromJson keeps out of unknownMembers. A key that is read into a field but missing here
// would be held twice: once the field was cleared, toJson would skip it and the old value from
// unknownMembers would be written again. "schemaVersion" has to stay off the list, because
// isOfNewerSchema looks for it among the unknown members.
const QSet<QString> &knownKeys()
{
    // Built once, on the first call; C++ makes that initialisation safe when several threads
    // decode sessions at the same time.
    static const QSet<QString> keys{
        u"id"_s, u"title"_s, u"createdAt"_s, u"updatedAt"_s, u"model"_s, u"backend"_s,
        u"reasoningEffort"_s, u"history"_s, u"transcript"_s, u"notebook"_s, u"workingDirectory"_s,
        u"archived"_s, u"tags"_s, u"tag"_s, u"prBranch"_s, u"prBase"_s, u"prOpenURL"_s,
        u"prStatus"_s, u"skills"_s, u"movedFrom"_s, u"worktreePath"_s, u"showNotebook"_s,
        u"edits"_s, u"peakTier"_s,
    };
    return keys;
}

// Stored dates keep whole seconds only; reading drops a fraction so that a
// record read back equals the one written.
QDateTime wholeSeconds(QDateTime when)
{
    // For example, 10:15:42.750 becomes 10:15:42.000: cut off, not rounded.
    const QTime time = when.time();
    when.setTime(QTime(time.hour(), time.minute(), time.second()));
    return when;
}

// An empty optional leaves the key out instead of writing null, while an empty string is still
// written, so the two stay distinct in the file.
void insertText(QJsonObject &object, const QString &key, const std::optional<QString> &text)
{
    if (text)
        object.insert(key, *text);
}

void insertBool(QJsonObject &object, const QString &key, std::optional<bool> flag)
{
    if (flag)
        object.insert(key, *flag);
}

void insertTexts(QJsonObject &object, const QString &key, const std::optional<QStringList> &texts)
{
    if (texts)
        object.insert(key, QJsonArray::fromStringList(*texts));
}

} // namespace

// A tags list that is present wins even when it is empty: with tags = [] and tag = "x" the result
// is empty. The single tag counts only when there is no list at all.
QStringList PersistedSession::resolvedTags() const
{
    if (tags)
        return *tags;
    if (tag)
        return {*tag};
    return {};
}

// Trims and lowercases a copy, then compares it with each tier's label. A stored "\t Abc " gives
// begin 2 and end 5, hence "abc". Text that matches no label gives none, yet peakTier keeps it and
// toJson writes it back as it was.
std::optional<ModelTier> PersistedSession::resolvedPeakTier() const
{
    if (!peakTier)
        return std::nullopt;
    // Spaces and tabs only: a line break is part of the text, and no tier.
    qsizetype begin = 0;
    qsizetype end = peakTier->size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    // The begin < end test stops both loops on text that is all blanks, which leaves an empty
    // name.
    while (begin < end && blank(peakTier->at(begin)))
        ++begin;
    while (end > begin && blank(peakTier->at(end - 1)))
        --end;
    const QString name = peakTier->mid(begin, end - begin).toLower();
    for (const ModelTier tier : allModelTiers()) {
        if (label(tier) == name)
            return tier;
    }
    return std::nullopt;
}

Backend PersistedSession::resolvedBackend() const
{
    return parseBackend(backend);
}

std::optional<ReasoningEffort> PersistedSession::resolvedEffort() const
{
    return parseReasoningEffort(reasoningEffort);
}

// Either sign is enough: a notebook with a higher schema version than this code's, or a top-level
// "schemaVersion" above 1. A true result makes FileStore::patchMember refuse to rewrite the file.
bool PersistedSession::isOfNewerSchema() const
{
    if (notebook && notebook->metadata.schemaVersion > NotebookMetadata::kCurrentSchemaVersion)
        return true;
    // A missing key yields an undefined value, which is not a number and so not newer. The number
    // 2 counts as newer, 1 does not, and neither does the string "2".
    const QJsonValue version = unknownMembers.value(u"schemaVersion"_s);
    return version.isDouble() && version.toDouble() > 1;
}

QJsonObject PersistedSession::toJson() const
{
    // Unknown members first, so that a known key always holds this record's value.
    QJsonObject object = unknownMembers;
    object.insert(u"id"_s, Ids::uuidText(id));
    object.insert(u"title"_s, title);
    object.insert(u"createdAt"_s, Dates::toIso8601(createdAt));
    object.insert(u"updatedAt"_s, Dates::toIso8601(updatedAt));
    object.insert(u"model"_s, model);
    insertText(object, u"backend"_s, backend);
    insertText(object, u"reasoningEffort"_s, reasoningEffort);
    // History and transcript are written even when empty, since fromJson asks for both arrays as
    // required.
    QJsonArray messages;
    for (const ChatMessage &message : history)
        messages.append(message.toJson());
    object.insert(u"history"_s, messages);
    QJsonArray rows;
    for (const TranscriptLine &line : transcript)
        rows.append(line.toJson());
    object.insert(u"transcript"_s, rows);
    if (notebook)
        object.insert(u"notebook"_s, notebook->toJson());
    insertText(object, u"workingDirectory"_s, workingDirectory);
    insertBool(object, u"archived"_s, archived);
    insertTexts(object, u"tags"_s, tags);
    insertText(object, u"prBranch"_s, prBranch);
    insertText(object, u"prBase"_s, prBase);
    insertText(object, u"prOpenURL"_s, prOpenURL);
    insertText(object, u"prStatus"_s, prStatus);
    insertTexts(object, u"skills"_s, skills);
    insertText(object, u"movedFrom"_s, movedFrom);
    insertText(object, u"worktreePath"_s, worktreePath);
    insertBool(object, u"showNotebook"_s, showNotebook);
    // A list that is present but empty is written as [], so it reads back as an empty list and not
    // as none.
    if (edits) {
        QJsonArray entries;
        for (const EditLogEntry &entry : *edits)
            entries.append(entry.toJson());
        object.insert(u"edits"_s, entries);
    }
    insertText(object, u"peakTier"_s, peakTier);
    return object;
}

// Wraps a Qt object so that both overloads share one decoder and its checks; patchMember comes
// this way with the object it is about to edit.
PersistedSession PersistedSession::fromJson(const QJsonObject &object)
{
    return fromJson(FieldValue(object));
}

// Braced initialisers run in the order written, so of several bad members the first in this order
// is the one reported. The lists, notebook and edits are decoded afterwards, once the plain
// members have been accepted.
PersistedSession PersistedSession::fromJson(const FieldValue &object)
{
    using namespace RecordFields;
    PersistedSession session{
        .id = requiredUuid(object, "id", sessionRecord),
        .title = requiredString(object, "title", sessionRecord),
        .createdAt = wholeSeconds(requiredDate(object, "createdAt", sessionRecord)),
        .updatedAt = wholeSeconds(requiredDate(object, "updatedAt", sessionRecord)),
        .model = requiredString(object, "model", sessionRecord),
        .backend = optionalString(object, "backend", sessionRecord),
        .reasoningEffort = optionalString(object, "reasoningEffort", sessionRecord),
        .history = {},
        .transcript = {},
        .notebook = std::nullopt,
        .workingDirectory = optionalString(object, "workingDirectory", sessionRecord),
        .archived = optionalBool(object, "archived", sessionRecord),
        .tags = optionalStringList(object, "tags", sessionRecord),
        .tag = optionalString(object, "tag", sessionRecord),
        .prBranch = optionalString(object, "prBranch", sessionRecord),
        .prBase = optionalString(object, "prBase", sessionRecord),
        .prOpenURL = optionalString(object, "prOpenURL", sessionRecord),
        .prStatus = optionalString(object, "prStatus", sessionRecord),
        .skills = optionalStringList(object, "skills", sessionRecord),
        .movedFrom = optionalString(object, "movedFrom", sessionRecord),
        .worktreePath = optionalString(object, "worktreePath", sessionRecord),
        .showNotebook = optionalBool(object, "showNotebook", sessionRecord),
        .edits = std::nullopt,
        .peakTier = optionalString(object, "peakTier", sessionRecord),
        .unknownMembers = {},
    };
    session.history = recordList(requiredArray(object, "history", sessionRecord), "history", sessionRecord,
                                 [](const FieldValue &message) { return ChatMessage::fromJson(message); });
    session.transcript = recordList(requiredArray(object, "transcript", sessionRecord), "transcript", sessionRecord,
                                    [](const FieldValue &row) { return TranscriptLine::fromJson(row); });
    if (!object.member(QLatin1StringView("notebook")).isAbsent())
        session.notebook = Notebook::fromJson(requiredObject(object, "notebook", sessionRecord));
    if (const auto entries = optionalArray(object, "edits", sessionRecord)) {
        session.edits = recordList(*entries, "edits", sessionRecord,
                                   [](const FieldValue &entry) { return EditLogEntry::fromJson(entry); });
    }
    // Only members without a field are converted to Qt JSON, which keeps the large known arrays
    // out of that costlier form.
    for (const auto &[key, value] : object.members()) {
        if (!knownKeys().contains(key))
            session.unknownMembers.insert(key, value.toJson());
    }
    return session;
}

// Lists each field by hand, so a new one must be added here as well as to knownKeys, toJson and
// fromJson. Dates compare as instants down to the millisecond: a session whose updatedAt still
// carries a fraction differs from its copy read back from disk.
bool operator==(const PersistedSession &a, const PersistedSession &b)
{
    using RecordFields::sameText;
    using RecordFields::sameTexts;
    return a.id == b.id && Text::canonicallyEqual(a.title, b.title) && a.createdAt == b.createdAt
        && a.updatedAt == b.updatedAt && Text::canonicallyEqual(a.model, b.model)
        && sameText(a.backend, b.backend) && sameText(a.reasoningEffort, b.reasoningEffort)
        && a.history == b.history && a.transcript == b.transcript && a.notebook == b.notebook
        && sameText(a.workingDirectory, b.workingDirectory) && a.archived == b.archived
        && sameTexts(a.tags, b.tags) && sameText(a.tag, b.tag) && sameText(a.prBranch, b.prBranch)
        && sameText(a.prBase, b.prBase) && sameText(a.prOpenURL, b.prOpenURL)
        && sameText(a.prStatus, b.prStatus) && sameTexts(a.skills, b.skills)
        && sameText(a.movedFrom, b.movedFrom) && sameText(a.worktreePath, b.worktreePath)
        && a.showNotebook == b.showNotebook && a.edits == b.edits && sameText(a.peakTier, b.peakTier)
        && a.unknownMembers == b.unknownMembers;
}

} // namespace pellox
