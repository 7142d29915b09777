/*
 * Filters a flat list of artifacts by the search text, folds the matches into folders, and
 * presents the result as a two-level tree. Both a new list and a new search go through rebuild,
 * which derives the filtered list and the folders afresh. Each index carries its level in
 * internalId: 0 marks a section, and any other value is the section's row plus one.
 */
#include "AppModel/Shell/ArtifactListModel.h"

namespace pellox {

using namespace Qt::StringLiterals;

void ArtifactListModel::setArtifacts(QList<ArtifactRef> artifacts)
{
    m_artifacts = std::move(artifacts);
    rebuild();
}

void ArtifactListModel::setSearchText(const QString &text)
{
    // An unchanged text must not reset the model, as a reset makes views drop their selection and
    // expansion.
    if (text == m_search)
        return;
    m_search = text;
    rebuild();
}

void ArtifactListModel::rebuild()
{
    // Indexes hold positions in m_folders, so every change to it belongs between the begin and end
    // of the reset.
    beginResetModel();
    m_filtered.clear();
    QList<SidebarGrouping::Row<ArtifactRef>> rows;
    for (const ArtifactRef &ref : m_artifacts) {
        // An artifact without a directory is kept, and is grouped under the empty string.
        const QString directory = ref.directory.value_or(QString());
        if (!SidebarGrouping::matches(m_search, {ref.title, ref.sessionTitle, directory}))
            continue;
        m_filtered.append(ref);
        rows.append({ref, directory, ref.createdAt, false});
    }
    m_folders = SidebarGrouping::fold(rows);
    endResetModel();
}

std::optional<QString> ArtifactListModel::emptyText() const
{
    if (!m_filtered.isEmpty())
        return std::nullopt;
    // During a search this line wins even if there are no artifacts at all.
    if (!m_search.isEmpty())
        return u"No matches for “"_s + m_search + u"”"_s;
    return u"No artifacts yet — charts, tables, and generated media appear here."_s;
}

const ArtifactRef *ArtifactListModel::artifact(const QModelIndex &index) const
{
    // The returned pointer leads into m_folders, so it must not be kept past the next rebuild.
    if (!index.isValid() || index.internalId() == 0)
        return nullptr;
    return &m_folders[int(index.internalId() - 1)].items[index.row()];
}

QModelIndex ArtifactListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_folders.size() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    // Artifacts have no children. The third artifact of the second section gets row 2 and id 2,
    // from which parent() computes section row 1.
    if (parent.internalId() != 0 || row >= m_folders[parent.row()].items.size())
        return {};
    // The whole model resets on every change, so a row's section number stays valid.
    return createIndex(row, 0, quintptr(parent.row() + 1));
}

QModelIndex ArtifactListModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int ArtifactListModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_folders.size());
    return parent.internalId() == 0 ? int(m_folders[parent.row()].items.size()) : 0;
}

int ArtifactListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ArtifactListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == 0) {
        const SidebarGrouping::Folder<ArtifactRef> &folder = m_folders[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            return folder.name;
        case Qt::ToolTipRole:
        case IdRole:
            return folder.id;
        case KindRole:
            return QVariant::fromValue(RowKind::folderSection);
        case SymbolRole:
            return u"folder.fill"_s;
        default:
            return {};
        }
    }
    // The id is not 0 here, so artifact() does not return null.
    const ArtifactRef &ref = *artifact(index);
    switch (role) {
    case Qt::DisplayRole:
        return ref.title;
    case Qt::ToolTipRole:
        return ref.title + u" — "_s + ref.sessionTitle;
    case IdRole:
        return QVariant::fromValue(ref.id);
    case KindRole:
        return QVariant::fromValue(RowKind::artifactRow);
    case SymbolRole:
        return ref.symbol;
    default:
        return {};
    }
}

} // namespace pellox
