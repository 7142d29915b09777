#pragma once

#include "SessionStore/SessionSummary.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// A diagnostic bundle: a zip a user attaches to a problem report, with
// plain-text reports on the environment, the saved sessions, the current
// session's structure and the recent session trace, and for a full bundle the
// session's saved record and activity log. Never a secret: everything that
// goes in passes through a redactor of every secret the application holds.
namespace pellox::FeedbackBundle {

// What the session gathered for one bundle (on the GUI thread).
struct Input {
    QDateTime createdAt;
    QUuid currentSessionID;
    QString currentSessionTitle;
    QString currentSessionReport;
    QString appModel;
    bool hasAPIKey = false;
    QString mlxStatus;
    QString homeDir;
    QString workingDir;
    QList<SessionSummary> active;
    QList<SessionSummary> archived;
    bool full = false;
    // Full bundles only: the session's record file in the store's folder.
    std::optional<QString> sessionFileURL;
};

// "feedback" in the per-user data folder: where the archives accumulate.
QString destinationFolder();

// Writes "pellox-feedback-<yyyyMMdd-HHmmss>.zip" into the destination folder
// (an older archive of that name is replaced) and returns its path. Blocks on
// files and the keyring: call it off the GUI thread. Bundles are written one
// at a time. Throws IoError ("Couldn't write the archive: ..." when the zip
// itself fails); nothing is left behind then.
QString write(const Input &input);

} // namespace pellox::FeedbackBundle
