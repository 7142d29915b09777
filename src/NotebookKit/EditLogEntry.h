#pragma once

#include "Support/FieldValue.h"
#include "Support/RawValue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

// One changed region of a file: its lines before and after, each side joined
// with "\n" and without a trailing line feed.
struct EditHunk {
    QString before;
    QString after;
    qint64 startLine = 0;  // 1-based
    // Members this version does not know (written by a newer one), as read;
    // written back unchanged so that a save here loses nothing.
    QJsonObject unknownMembers{};

    // Texts compare as Unicode text (canonically equivalent texts are equal).
    bool operator==(const EditHunk &other) const;

    QJsonObject toJson() const;
    // Strict: all three keys are required. Throws DecodeError naming the key.
    static EditHunk fromJson(const QJsonObject &object);
    // The decoder, over Qt's JSON or a parsed document alike.
    static EditHunk fromJson(const FieldValue &object);
};

// One change to a workspace file during a session, kept so the user can
// review the session's edits and undo them later, also after a reload.
struct EditLogEntry {
    enum class Author { user, agent, subagent, external };
    enum class Kind { create, modify, delete_, rename };

    QUuid id;
    QString file;  // for a rename, the new path
    Author author = Author::agent;
    QDateTime timestamp;
    Kind kind = Kind::modify;
    QList<EditHunk> hunks;  // in file order; empty for a rename
    std::optional<QString> renamedFrom;
    qint64 baseVersion = 0;
    std::optional<QString> note;
    // Members this version does not know (written by a newer one), as read;
    // written back unchanged so that a save here loses nothing.
    QJsonObject unknownMembers{};

    bool operator==(const EditLogEntry &other) const;

    // Absent `renamedFrom` and `note` are left out; the timestamp is ISO 8601
    // text in UTC, to the second, as the session file writes dates.
    QJsonObject toJson() const;
    // Every key but "renamedFrom" and "note" (missing or null: absent) is
    // required; unknown keys are kept. Throws DecodeError naming the key.
    static EditLogEntry fromJson(const QJsonObject &object);
    // The decoder, over Qt's JSON or a parsed document alike.
    static EditLogEntry fromJson(const FieldValue &object);
};

constexpr CaseTexts<EditLogEntry::Author, 4> rawValues(EditLogEntry::Author)
{
    return {{
        {EditLogEntry::Author::user, u"user"},
        {EditLogEntry::Author::agent, u"agent"},
        {EditLogEntry::Author::subagent, u"subagent"},
        {EditLogEntry::Author::external, u"external"},
    }};
}

constexpr CaseTexts<EditLogEntry::Kind, 4> rawValues(EditLogEntry::Kind)
{
    return {{
        {EditLogEntry::Kind::create, u"create"},
        {EditLogEntry::Kind::modify, u"modify"},
        {EditLogEntry::Kind::delete_, u"delete"},
        {EditLogEntry::Kind::rename, u"rename"},
    }};
}

// Exact and case-sensitive.
inline std::optional<EditLogEntry::Author> editAuthorFromRawValue(QStringView text)
{
    return RawValue::find<EditLogEntry::Author>(text);
}

inline std::optional<EditLogEntry::Kind> editKindFromRawValue(QStringView text)
{
    return RawValue::find<EditLogEntry::Kind>(text);
}

} // namespace pellox
