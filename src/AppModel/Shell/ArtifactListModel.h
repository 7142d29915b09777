#pragma once

#include "AppModel/Workspace/ArtifactRef.h"
#include "SessionStore/SidebarGrouping.h"

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <optional>

namespace pellox {

// The artifacts tab of the sidebar as a tree: one always-open section per
// folder (artifacts newest first, sections by their newest artifact), each
// artifact a row. Filtered by the sidebar's search text. Small enough to be
// rebuilt whole on every change.
class ArtifactListModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum class RowKind { folderSection, artifactRow };
    Q_ENUM(RowKind)

    enum Role {
        KindRole = Qt::UserRole + 1, // RowKind
        IdRole,                      // QUuid of an artifact; QString folder id of a section
        SymbolRole,                  // QString: the artifact's symbol image
    };

    using QAbstractItemModel::QAbstractItemModel;

    void setArtifacts(QList<ArtifactRef> artifacts);
    const QString &searchText() const { return m_search; }
    void setSearchText(const QString &text);

    // The index after the search filter, in the index's order.
    const QList<ArtifactRef> &filteredArtifacts() const { return m_filtered; }
    // The folder sections of filteredArtifacts, in display order.
    const QList<SidebarGrouping::Folder<ArtifactRef>> &artifactFolders() const { return m_folders; }
    // The line shown when nothing is listed: the no-match line during a
    // search, else the empty-index line; none while artifacts are listed.
    std::optional<QString> emptyText() const;

    // The artifact of a row; none for a section.
    const ArtifactRef *artifact(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void rebuild();

    QList<ArtifactRef> m_artifacts;
    QString m_search;
    QList<ArtifactRef> m_filtered;
    QList<SidebarGrouping::Folder<ArtifactRef>> m_folders;
};

} // namespace pellox
