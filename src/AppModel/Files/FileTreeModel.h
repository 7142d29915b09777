#pragma once

#include "AppModel/Files/FileNode.h"
#include "AppModel/Session/FileTouch.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>

namespace pellox {

// The outline over one snapshot of the working folder. Folder rows cannot be
// selected (they open and close with their disclosure control), so a
// selection is always a file. The snapshot is replaced whole.
class FileTreeModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role {
        urlRole = Qt::UserRole + 1,
        isDirectoryRole,
        symbolRole, // the row's symbol name
        touchRole,  // the agent's touch: -1 none, else int(FileTouch)
    };

    explicit FileTreeModel(QObject *parent = nullptr);

    void setTree(QList<FileNode> tree);
    const QList<FileNode> &tree() const { return m_tree; }
    // The agent's touches by absolute path; a change repaints the marks only.
    void setTouches(QHash<QString, FileTouch> touches);

    // The name as its row shows it: on one line, whatever it holds.
    static QString displayName(const QString &name);

    // The row of the file at `url`, or an invalid index when the outline has none.
    QModelIndex indexOf(const QUrl &url) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Place {
        const FileNode *parent = nullptr;
        int row = 0;
    };
    const QList<FileNode> &childrenOf(const FileNode *node) const;
    void indexNodes(const QList<FileNode> &nodes, const FileNode *parent);
    static const FileNode *node(const QModelIndex &index);

    QList<FileNode> m_tree;
    QHash<const FileNode *, Place> m_places;
    QHash<QString, const FileNode *> m_byPath;
    QHash<QString, FileTouch> m_touches;
};

} // namespace pellox
