#pragma once

#include "AppModel/Files/FileNode.h"
#include "AppModel/Files/FileTreeModel.h"
#include "AppModel/Session/FileTouch.h"
#include "AppModel/Shell/ColorRole.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <optional>

namespace pellox {

class AgentViewModel;

// The state of a session's files panel: the snapshot of the working folder,
// the previewed file and whether it follows the agent's current file. It
// reads the session's file activity and writes only `showFiles` (close) and
// `fullScreenFile` (expand). Nothing watches the file system: a snapshot is
// taken when the panel opens, when the working folder changes and on refresh.
class FilesPanelModel final : public QObject
{
    Q_OBJECT

public:
    // Opens with an empty tree, no selection, loading and following, and
    // takes its first snapshot.
    explicit FilesPanelModel(AgentViewModel &model, QObject *parent = nullptr);

    AgentViewModel &session() const;
    FileTreeModel &treeModel() { return m_tree; }
    const QList<FileNode> &tree() const { return m_tree.tree(); }
    const std::optional<QUrl> &selection() const { return m_selection; }
    bool loading() const { return m_loading; }
    bool follow() const { return m_follow; }
    // The snapshot left entries out: the folder holds more than its budget.
    bool treeCut() const { return m_treeCut; }

    // Takes a new snapshot off the GUI thread. When walks overlap, only the
    // newest request's result is kept.
    void reload();
    // The user's choice in the outline (files only).
    void select(const std::optional<QUrl> &url);
    // The follow button: flips following; turning it on jumps to the agent's file.
    void toggleFollow();
    void close();
    void expandSelection();

    // The preview's version and changed lines for the selected file.
    qint64 selectionVersion() const;
    QSet<qint64> selectionChangedLines() const;

    // The row symbol: "folder.fill" for a folder, else by the name's extension.
    static QString icon(const FileNode &node);

    struct TouchMark {
        QString symbol;
        ColorRole role;
        QString help;
    };
    static TouchMark touchMark(FileTouch touch);

    // The panel's fixed texts.
    static QString followHelp() { return QStringLiteral("Open whatever file the agent is currently reading or editing"); }
    static QString refreshHelp() { return QStringLiteral("Refresh the file tree"); }
    static QString closeHelp() { return QStringLiteral("Close files panel"); }
    // Shown under a cut tree.
    static QString cutNotice();

Q_SIGNALS:
    void loadingChanged();
    void treeChanged();
    void selectionChanged();
    void followChanged();
    // The selected file's version or changed lines moved.
    void selectionActivityChanged();

private:
    static QCoro::Task<> reloadIn(QPointer<FilesPanelModel> self, QUrl folder, quint64 request);
    void followCurrentFile();
    void setSelection(const std::optional<QUrl> &url);

    QPointer<AgentViewModel> m_model;
    FileTreeModel m_tree;
    std::optional<QUrl> m_selection;
    bool m_loading = true;
    bool m_follow = true;
    bool m_treeCut = false;
    quint64 m_request = 0;
};

} // namespace pellox
