#pragma once

#include "ModelKit/Backend.h"
#include "ModelKit/ChatMessage.h"
#include "ModelKit/ModelTier.h"
#include "ModelKit/ReasoningEffort.h"
#include "NotebookKit/EditLogEntry.h"
#include "NotebookKit/Notebook.h"
#include "SessionStore/TranscriptLine.h"
#include "Support/FieldValue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace pellox {

// A whole saved session, the content of "<id>.json". Texts naming a
// back-end, an effort or a tier are kept as written, so an unknown name never
// makes a session unreadable; the resolved readings below interpret them.
struct PersistedSession {
    QUuid id{};
    QString title{};
    QDateTime createdAt{};
    // The time of the last save; session lists sort on it.
    QDateTime updatedAt{};
    QString model{};
    std::optional<QString> backend{};
    std::optional<QString> reasoningEffort{};
    QList<ChatMessage> history{};
    QList<TranscriptLine> transcript{};
    std::optional<Notebook> notebook{};
    std::optional<QString> workingDirectory{};
    std::optional<bool> archived{};
    std::optional<QStringList> tags{};
    // The single tag of older files: read, never written.
    std::optional<QString> tag{};
    std::optional<QString> prBranch{};
    std::optional<QString> prBase{};
    std::optional<QString> prOpenURL{};
    std::optional<QString> prStatus{};
    std::optional<QStringList> skills{};
    std::optional<QString> movedFrom{};
    std::optional<QString> worktreePath{};
    std::optional<bool> showNotebook{};
    std::optional<QList<EditLogEntry>> edits{};
    std::optional<QString> peakTier{};
    // Top-level members this version does not know (written by a newer one),
    // as read; written back unchanged so that a save here loses nothing.
    QJsonObject unknownMembers{};

    // Written by a newer version: its notebook's layout, or the session's own
    // "schemaVersion" (which this version does not write), is above ours. Such
    // a session is shown but never saved over.
    bool isOfNewerSchema() const;

    // "tags" when present (even empty), else "tag" as a one-element list,
    // else an empty list.
    QStringList resolvedTags() const;
    // "peakTier" trimmed of spaces and tabs and lower-cased, as a tier name.
    std::optional<ModelTier> resolvedPeakTier() const;
    // Aliases accepted; absent or unknown text gives openRouter.
    Backend resolvedBackend() const;
    // Absent, empty, "auto" or unknown text gives none (automatic choice).
    std::optional<ReasoningEffort> resolvedEffort() const;

    // Optional members without a value are left out; "tag" never is written.
    // Dates are written to whole seconds.
    QJsonObject toJson() const;
    // Throws DecodeError naming the member at fault; an unreadable message,
    // row or edit, or a notebook whose own members do not read, fails the
    // whole session. A notebook cell that does not decode is kept unread.
    static PersistedSession fromJson(const QJsonObject &object);
    // The decoder, over Qt's JSON or a parsed document alike.
    static PersistedSession fromJson(const FieldValue &object);

    friend bool operator==(const PersistedSession &a, const PersistedSession &b);
};

} // namespace pellox
