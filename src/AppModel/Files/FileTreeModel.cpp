/*
 * Presents a tree of nodes as a one-column item model whose indexes carry the address of the node
 * they stand for. Installing a tree rebuilds two tables over it, one from node to parent and row,
 * the other from path to node, which serve the upward and by-URL lookups. The addresses point into
 * the model's own tree, so they hold only until the next tree is installed. Agent touches are kept
 * apart, keyed by path, and so outlast a change of tree.
 */
#include "AppModel/Files/FileTreeModel.h"

#include "AppModel/Files/FilesPanelModel.h"

#include <functional>

namespace pellox {

FileTreeModel::FileTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

void FileTreeModel::setTree(QList<FileNode> tree)
{
    // The reset makes views drop their indexes, whose pointers refer to the old nodes. The tables
    // are filled only once the tree is in its final place, because they hold the addresses of its
    // elements.
    beginResetModel();
    m_tree = std::move(tree);
    m_places.clear();
    m_byPath.clear();
    indexNodes(m_tree, nullptr);
    endResetModel();
}

// Recursive; a null parent marks the top level. The list is taken by const reference because
// non-const access could detach shared data and move the nodes away from the recorded addresses.
void FileTreeModel::indexNodes(const QList<FileNode> &nodes, const FileNode *parent)
{
    for (int row = 0; row < nodes.size(); ++row) {
        const FileNode &child = nodes[row];
        m_places.insert(&child, {parent, row});
        m_byPath.insert(child.url.path(), &child);
        if (child.children)
            indexNodes(*child.children, &child);
    }
}

void FileTreeModel::setTouches(QHash<QString, FileTouch> touches)
{
    if (touches == m_touches)
        return;
    m_touches = std::move(touches);
    // Marks only: the rows and their order stay.
    const std::function<void(const QModelIndex &)> repaint = [&](const QModelIndex &parent) {
        const int rows = rowCount(parent);
        // Files and empty folders end the recursion here, before a last row of -1 could be asked
        // for.
        if (rows == 0)
            return;
        Q_EMIT dataChanged(index(0, 0, parent), index(rows - 1, 0, parent), {touchRole});
        for (int row = 0; row < rows; ++row)
            repaint(index(row, 0, parent));
    };
    repaint({});
}

QModelIndex FileTreeModel::indexOf(const QUrl &url) const
{
    const FileNode *found = m_byPath.value(url.path());
    if (!found)
        return {};
    return createIndex(m_places.value(found).row, 0, found);
}

const FileNode *FileTreeModel::node(const QModelIndex &index)
{
    return static_cast<const FileNode *>(index.internalPointer());
}

const QList<FileNode> &FileTreeModel::childrenOf(const FileNode *parent) const
{
    // Gives a file, which has no list of its own, something to return by reference.
    static const QList<FileNode> none;
    if (!parent)
        return m_tree;
    return parent->children ? *parent->children : none;
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    const QList<FileNode> &nodes = childrenOf(parent.isValid() ? node(parent) : nullptr);
    if (row >= nodes.size())
        return {};
    return createIndex(row, 0, &nodes[row]);
}

QModelIndex FileTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    // A node holds no link to its parent, so the way up goes through the table.
    const FileNode *parent = m_places.value(node(child)).parent;
    if (!parent)
        return {};
    return createIndex(m_places.value(parent).row, 0, parent);
}

int FileTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(childrenOf(parent.isValid() ? node(parent) : nullptr).size());
}

int FileTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QString FileTreeModel::displayName(const QString &name)
{
    // A line break in a name would paint the row over the next one: each is
    // shown as a return arrow, and other control characters as
    // the replacement character, as invalid UTF-8 already is.
    QString shown = name;
    for (QChar &c : shown) {
        // Tested before the category, since both line breaks are control characters themselves: a
        // line feed becomes U+21B5, a tab U+FFFD.
        if (c == u'\n' || c == u'\r')
            c = QChar(0x21B5);
        else if (c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    }
    return shown;
}

QVariant FileTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const FileNode &entry = *node(index);
    switch (role) {
    case Qt::DisplayRole:
        return displayName(entry.name);
    case Qt::ToolTipRole: {
        const auto touch = m_touches.constFind(entry.url.path());
        if (touch == m_touches.constEnd())
            return {};
        return FilesPanelModel::touchMark(*touch).help;
    }
    case urlRole:
        return entry.url;
    case isDirectoryRole:
        return entry.isDirectory;
    case symbolRole:
        return FilesPanelModel::icon(entry);
    case touchRole: {
        const auto touch = m_touches.constFind(entry.url.path());
        return touch == m_touches.constEnd() ? -1 : int(*touch);
    }
    default:
        return {};
    }
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (node(index)->isDirectory)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace pellox
