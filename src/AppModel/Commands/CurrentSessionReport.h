#pragma once

#include "AppModel/Session/TranscriptItem.h"

#include <QList>
#include <QString>
#include <QUuid>

// "current-session.txt" of a diagnostic bundle: the session's structure
// (kinds and counts of its rows, its folders, its view state), no content.
namespace pellox::CurrentSessionReport {

// What the report reads of a session, taken on the GUI thread. The rows are
// an implicitly shared copy, so the text can be made on another thread.
struct Facts {
    QUuid sessionID;
    QString title;
    QString model;
    QStringList tags;
    QString homeDir;
    QString workingDir;
    bool isIsolated = false;
    QList<TranscriptItem> rows;
    qsizetype historyMessages = 0;
    qsizetype notebookCells = 0;
    bool isRunning = false;
    bool showFiles = false;
    bool showArtifacts = false;
    bool pendingApproval = false;
    qsizetype pendingQuestions = 0;
    QString activity;
    int artifactCount = 0;
};

// The report's 22 lines, each ended by a line feed.
QString text(const Facts &facts);

// The rows' bodies' total length in characters (grapheme clusters).
qint64 bodyCharacters(const QList<TranscriptItem> &rows);

} // namespace pellox::CurrentSessionReport
