#pragma once

#include "SessionStore/PersistedSession.h"
#include "Support/FieldValue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace pellox {

// One row of a session list, the content of "<id>.meta.json": the few
// members a list shows, so that listing never decodes whole sessions.
struct SessionSummary {
    QUuid id{};
    QString title{};
    QDateTime updatedAt{};
    std::optional<QString> workingDirectory{};
    bool archived = false;
    QStringList tags{};
    std::optional<QString> prBranch{};
    std::optional<QString> prBase{};
    std::optional<QString> prOpenURL{};
    std::optional<QString> prStatus{};
    std::optional<bool> showNotebook{};

    // The summary of a saved session: its tags resolved, "archived" false
    // when the session has none.
    static SessionSummary of(const PersistedSession &session);

    QJsonObject toJson() const;
    // Throws DecodeError; unlike the session, "archived" and "tags" are required.
    static SessionSummary fromJson(const QJsonObject &object);
    // The decoder, over Qt's JSON or a parsed document alike.
    static SessionSummary fromJson(const FieldValue &object);

    friend bool operator==(const SessionSummary &a, const SessionSummary &b);
};

} // namespace pellox
