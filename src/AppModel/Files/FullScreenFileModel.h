#pragma once

#include "AppModel/Files/RenderKind.h"
#include "NotebookKit/CSVTable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace pellox {

class AgentViewModel;

// The state of the full-screen view of one file and its in-place editor.
// Saving goes through the session's saveUserEdit, which refuses when the file
// changed through the session since editing began, or when the file on disk
// no longer holds the text the editor started from.
class FullScreenFileModel final : public QObject
{
    Q_OBJECT

public:
    FullScreenFileModel(AgentViewModel &model, QUrl url, QObject *parent = nullptr);

    const QUrl &url() const { return m_url; }
    QString path() const { return m_url.toLocalFile(); }
    QString name() const;
    bool isTableFile() const;
    std::optional<RenderKind> kind() const { return renderKind(m_url); }
    // Offered for the 37 editable extensions only.
    bool canEdit() const;
    // "· last edited by <name>" when the session's notebook names one.
    std::optional<QString> lastEditedText() const;
    qint64 version() const;
    QSet<qint64> changedLines() const;

    bool showSource() const { return m_showSource; }
    void setShowSource(bool on);
    bool editing() const { return m_editing; }
    // The editor's read has not come back yet.
    bool opening() const { return m_opening; }
    // Counts the editor's openings (Edit, Reload): each one replaces the draft.
    quint64 openings() const { return m_openings; }
    const QString &draft() const { return m_draft; }
    void setDraft(QString text) { m_draft = std::move(text); }
    qint64 editBaseVersion() const { return m_editBaseVersion; }
    const std::optional<QString> &saveError() const { return m_saveError; }
    bool conflict() const { return m_conflict; }
    QList<QStringList> &editRows() { return m_editRows; }
    const QList<QStringList> &editRows() const { return m_editRows; }
    // Why the file cannot be edited here: a table too large for the grid, or
    // a file that is not UTF-8 text (editing it would lose what it holds).
    const std::optional<QString> &editNote() const { return m_editNote; }
    QString editNoteDescription() const;
    QString editNoteSymbol() const;
    bool canSave() const { return m_editing && !m_editNote; }

    // Reads the file off the GUI thread and opens the editor on it (Edit, and
    // Reload after a conflict: the unsaved edits go).
    void beginEdit();
    void save();
    void cancel();
    // Exit: the session pane closes the view.
    void exit();

    enum class Content { editNote, grid, textEditor, source, rendered };
    Content content() const;
    // Identity of the non-editing content: path "#" version.
    QString contentKey() const;

    // The largest table the grid takes, header row included.
    static constexpr int gridRowLimit = 2000;

Q_SIGNALS:
    void changed();

private:
    struct Opened {
        std::optional<QString> text;
        std::optional<QString> note;
        CSVTable::EditableTable table;
    };
    static Opened open(const QString &path, bool table, QChar delimiter);
    static QCoro::Task<> beginEditIn(QPointer<FullScreenFileModel> self, quint64 request);
    QChar delimiter() const;

    QPointer<AgentViewModel> m_model;
    QUrl m_url;
    bool m_showSource = false;
    bool m_editing = false;
    bool m_opening = false;
    QString m_draft;
    qint64 m_editBaseVersion = 0;
    std::optional<QString> m_saveError;
    bool m_conflict = false;
    QList<QStringList> m_editRows;
    std::optional<QString> m_editNote;
    // What the editor started from: the text on disk and, for a table, how
    // each row was spelled, so that a save keeps untouched rows byte for byte.
    QString m_baseText;
    CSVTable::EditableTable m_baseTable;
    quint64 m_request = 0;
    quint64 m_openings = 0;
};

} // namespace pellox
