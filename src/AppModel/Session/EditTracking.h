#pragma once

#include "AppModel/Session/FileTouch.h"
#include "AppModel/Session/SaveOutcome.h"

#include "NotebookKit/Cell.h"
#include "NotebookKit/EditLogEntry.h"
#include "NotebookKit/Notebook.h"
#include "Support/OneShot.h"
#include "ToolKit/ChangePreview.h"
#include "ToolKit/LineDiff.h"
#include "ToolKit/UndoEditsTool.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace pellox {

// A session's record of the files its agent touched and of every change made
// to them: the touch maps, the edit log and undo, the user's saves from the
// file viewer and the marks on the notebook's file cells. The session view
// model holds one and forwards to it; it reads what it needs of the session
// through `Session` at each call, since the working folder changes when the
// session moves into a worktree.
//
// Every change to the maps and the log is in place and signals, so that the
// view model can tell its observers; `currentFile` signals only when it changes.
class EditTracking : public QObject {
    Q_OBJECT

public:
    struct Session {
        std::function<QString()> workingDirectory; // where relative paths resolve; undo stays beneath it
        std::function<bool()> allowOutsideRoot;    // the session lets its tools leave the working folder
        // The session's notebook, changed in place (file-cell marks); null: no cells.
        std::function<Notebook *()> notebook;
        // Saves the session (the lists refreshed too). A failure is the saver's to report.
        std::function<QCoro::Task<>()> persist;
    };

    // The log keeps the newest entries only.
    static constexpr qsizetype editLogLimit = 500;

    explicit EditTracking(Session session, QObject *parent = nullptr);

    // Keyed by resolved paths (absoluteWorkspacePath).
    const QHash<QString, FileTouch> &touchedFiles() const { return m_touchedFiles; }
    const std::optional<QString> &currentFile() const { return m_currentFile; }
    const QHash<QString, qint64> &fileVersions() const { return m_fileVersions; }
    const QHash<QString, QSet<qint64>> &changedLines() const { return m_changedLines; }
    // Oldest first; entries keep their paths as given.
    const QList<EditLogEntry> &editLog() const { return m_editLog; }
    // For loading a saved session and starting a new conversation; signals only on a change.
    void setEditLog(QList<EditLogEntry> log);

    // "/…" as it stands, anything else below the working folder; "." and ".." folded.
    QString absoluteWorkspacePath(const QString &path) const;
    // The string "path" member of a JSON object text.
    static std::optional<QString> jsonPath(const QString &args);

    // A "read_file" call starting: the file becomes current and, unless already
    // edited, read.
    void trackToolRead(const QString &name, const QString &args);
    // Counts a change: edited, one version more, its added lines, current.
    void trackEdit(const ChangePreview &preview, const QList<LineDiff::Line> &diff);
    // Logs a change already counted by trackEdit, and marks its file cell.
    void recordEdit(const ChangePreview &preview, EditLogEntry::Author author, const std::optional<QString> &note,
                    const QList<EditHunk> &diff);
    // The string "from" and "to" members of a JSON object text.
    static std::optional<std::pair<QString, QString>> parseMoveArgs(const std::optional<QString> &args);
    void appendEditLog(EditLogEntry entry);
    // Sets "lastEditor" and "editedAt" on the path's file cell (the last one
    // wins) and, with content, shows that content in it.
    void markArtifactEdited(const QString &path, const std::optional<QString> &content, EditLogEntry::Author by);

    // Reverses the newest matching entries, newest first, and answers with a
    // report. The files are read, written, moved and removed on a pool thread,
    // beneath the working folder unless the session allows its tools outside it;
    // the bookkeeping happens here. An entry whose file lies elsewhere, or is
    // unreadable or not UTF-8 text, is reported and left alone. Undos run one at
    // a time, in call order: each sees the files and the log the one before left.
    QCoro::Task<QString> performUndo(UndoRequest request);

    static const QSet<QString> &editableExtensions();
    static bool isEditable(const QUrl &url);

    // Saves the user's text over the file. A conflict when the file was changed
    // through this session since `baseVersion`, or when `startedFrom` (the text
    // the editor began with) is given and the file holds anything else.
    SaveOutcome saveUserEdit(const QString &path, qint64 baseVersion, const QString &newContent,
                             const std::optional<QString> &startedFrom = std::nullopt);

    std::optional<QString> lastEditor(const QString &path) const;
    std::optional<QUrl> fileURL(const Cell &cell) const;

Q_SIGNALS:
    void touchedFilesChanged();
    void currentFileChanged();
    void fileVersionsChanged();
    void changedLinesChanged();
    void editLogChanged();
    void notebookChanged(); // a file cell was marked in place
    void artifactsChanged(); // for the host's onArtifactsChange

private:
    QString workingDirectory() const;
    bool allowOutsideRoot() const;
    void setCurrentFile(const QString &path);
    // The file's version before the change trackEdit just counted.
    qint64 versionBefore(const QString &path) const;
    // The last file cell whose resolved source is `resolvedPath`.
    Cell *fileCell(const QString &resolvedPath) const;
    void persistUnawaited();
    QCoro::Task<QString> undoNow(UndoRequest request);
    void finishUndo();

    Session m_session;
    QHash<QString, FileTouch> m_touchedFiles;
    std::optional<QString> m_currentFile;
    QHash<QString, qint64> m_fileVersions;
    QHash<QString, QSet<qint64>> m_changedLines;
    QList<EditLogEntry> m_editLog;
    bool m_undoRunning = false;
    std::deque<OneShot<bool>::Answer> m_undoWaiters; // the undos waiting for their turn
};

} // namespace pellox
