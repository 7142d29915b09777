#pragma once

#include "SessionStore/PersistedSession.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

namespace pellox::test {

// A stored session as tests seed it: made a minute before it was last saved,
// on the "auto" model.
inline PersistedSession seededSession(const QString &title, const std::optional<QString> &workingDirectory,
                                      const QDateTime &updatedAt, bool archived)
{
    PersistedSession session;
    session.id = QUuid::createUuid();
    session.title = title;
    session.createdAt = updatedAt.addSecs(-60);
    session.updatedAt = updatedAt;
    session.model = QStringLiteral("auto");
    session.workingDirectory = workingDirectory;
    session.archived = archived;
    return session;
}

} // namespace pellox::test
