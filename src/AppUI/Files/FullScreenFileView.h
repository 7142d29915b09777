#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QShortcut;
class QStackedWidget;
class QToolButton;

namespace pellox {

class AgentViewModel;
class CSVGridEditor;
class FullScreenFileModel;

namespace Kit {
class ContentUnavailableView;
}

// One file of the session over the whole session pane: rendered or as
// numbered source, and editable in place (as text, or as a grid for comma- and
// tab-separated files), saved through the session's saveUserEdit.
class FullScreenFileView final : public QWidget
{
    Q_OBJECT

public:
    FullScreenFileView(AgentViewModel &model, const QUrl &url, QWidget *parent = nullptr);

    FullScreenFileModel &fileModel() const { return *m_file; }
    const QUrl &url() const;
    // Edit (and Reload): reads the file and opens the editor.
    void beginEdit();
    // Save and Ctrl+S.
    void save();
    QWidget *content() const { return m_content; }
    QPlainTextEdit *editor() const { return m_editor; }
    CSVGridEditor *grid() const { return m_grid; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void markPicker();
    void read();
    void readContent();

    FullScreenFileModel *m_file = nullptr;
    QLabel *m_lastEdited = nullptr;
    QWidget *m_editingControls = nullptr;
    QWidget *m_conflict = nullptr;
    QLabel *m_saveError = nullptr;
    QPushButton *m_saveButton = nullptr;
    QWidget *m_viewingControls = nullptr;
    QWidget *m_picker = nullptr;
    QToolButton *m_rendered = nullptr;
    QToolButton *m_source = nullptr;
    QToolButton *m_editButton = nullptr;
    QShortcut *m_exitShortcut = nullptr;
    QStackedWidget *m_stack = nullptr;
    Kit::ContentUnavailableView *m_editNote = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    CSVGridEditor *m_grid = nullptr;
    QWidget *m_content = nullptr; // the source or rendered view, built per content key
    QString m_contentKey;
    int m_shownCase = -1;
    quint64 m_shownOpening = 0;
};

} // namespace pellox
