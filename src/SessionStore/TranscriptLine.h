#pragma once

#include "NotebookKit/Output.h"
#include "Support/FieldValue.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace pellox {

// One file change shown in a transcript row. "kind" is kept as written
// ("create" or "modify"); the reader of the transcript decides what it means.
struct DiffPayload {
    QString path{};
    QString kind{};
    QString before{};
    QString after{};
    // Members this version does not know (written by a newer one), as read;
    // written back unchanged so that a save here loses nothing.
    QJsonObject unknownMembers{};

    QJsonObject toJson() const;
    // Throws DecodeError when a member is missing or not text.
    static DiffPayload fromJson(const QJsonObject &object);
    // The decoder, over Qt's JSON or a parsed document alike.
    static DiffPayload fromJson(const FieldValue &object);

    friend bool operator==(const DiffPayload &a, const DiffPayload &b);
};

// A file sent with a user row, stored only for a row that holds a paste: its
// name, its size and, for a paste, the file beside the session that keeps it
// whole ("pastedText") and how much of it went to the model.
struct StoredAttachment {
    QString name{};
    qint64 bytes = 0;
    std::optional<QString> pastedText{};
    std::optional<qint64> sentBytes{};
    QJsonObject unknownMembers{};

    QJsonObject toJson() const;
    static StoredAttachment fromJson(const FieldValue &object);

    friend bool operator==(const StoredAttachment &, const StoredAttachment &) = default;
};

// One stored transcript row. "role" is the raw name of the row's kind, kept
// as written so that a newer kind survives a save by this version.
struct TranscriptLine {
    QString role{};
    QString title{};
    QString body{};
    bool isError = false;
    std::optional<DiffPayload> diff{};
    // Left out of the stored form when the row has none.
    std::optional<QList<Output>> outputs{};
    // Left out of the stored form unless the row holds a paste; the body
    // still ends with the "📎" line of their names, as for any row.
    std::optional<QList<StoredAttachment>> attachments{};
    // Members this version does not know (written by a newer one), as read;
    // written back unchanged so that a save here loses nothing.
    QJsonObject unknownMembers{};

    QJsonObject toJson() const;
    // Throws DecodeError; an unreadable diff or output fails the whole row.
    static TranscriptLine fromJson(const QJsonObject &object);
    // The decoder, over Qt's JSON or a parsed document alike.
    static TranscriptLine fromJson(const FieldValue &object);

    friend bool operator==(const TranscriptLine &a, const TranscriptLine &b);
};

} // namespace pellox
