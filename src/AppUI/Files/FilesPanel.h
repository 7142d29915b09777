#pragma once

#include <QWidget>

class QStackedWidget;
class QToolButton;
class QLabel;
class QTreeView;

namespace pellox {

class AgentViewModel;
class FileContentView;
class FilesPanelModel;
struct FileNode;

namespace Kit {
class ContentUnavailableView;
}

// The session's file browser: the working folder as an outline with the
// agent's read and edit marks, following the agent's current file, and a
// read-only preview of the selected file below, with a way into the
// full-screen view.
class FilesPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit FilesPanel(AgentViewModel &model, QWidget *parent = nullptr);

    FilesPanelModel &panelModel() const { return *m_panel; }
    QTreeView *treeView() const { return m_tree; }
    FileContentView *preview() const { return m_preview; }

    // Takes a new snapshot of the working folder.
    void reload();
    // The row symbol of a node (folder.fill, or by the name's extension).
    static QString icon(const FileNode &node);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void readLoading();
    void readSelection();
    void readFollow();
    void readActivity();

    FilesPanelModel *m_panel = nullptr;
    QToolButton *m_follow = nullptr;
    QStackedWidget *m_treeStack = nullptr;
    QTreeView *m_tree = nullptr;
    QLabel *m_cutNotice = nullptr;
    QStackedWidget *m_previewStack = nullptr;
    FileContentView *m_preview = nullptr;
};

} // namespace pellox
