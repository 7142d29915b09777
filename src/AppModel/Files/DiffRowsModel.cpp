/*
 * Presents the collapsed rows of a shared, read-only diff as a flat list. setDiff swaps the diff
 * inside a model reset, and data and flags test the row against rowCount first, because displayRow
 * uses the diff without checking that there is one.
 */
#include "AppModel/Files/DiffRowsModel.h"

#include "AppModel/Files/DiffViewTexts.h"

namespace pellox {

DiffRowsModel::DiffRowsModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void DiffRowsModel::setDiff(std::shared_ptr<const LineDiff::CachedDiff> diff)
{
    beginResetModel();
    m_diff = std::move(diff);
    endResetModel();
}

const LineDiff::DisplayRow &DiffRowsModel::displayRow(int row) const
{
    return m_diff->collapsed.at(row);
}

int DiffRowsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent asks for the children of a row, and rows in a flat list have none.
    if (parent.isValid() || !m_diff)
        return 0;
    return int(m_diff->collapsed.size());
}

QVariant DiffRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const LineDiff::DisplayRow &row = displayRow(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // The gap is tried first, since std::get below throws unless the row holds a line.
        if (const auto *gap = std::get_if<LineDiff::Gap>(&row.value))
            return DiffViewTexts::gapText(gap->count);
        return std::get<LineDiff::Line>(row.value).text;
    case RowIdRole:
        return row.id();
    default:
        return {};
    }
}

Qt::ItemFlags DiffRowsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return Qt::NoItemFlags;
    if (displayRow(index.row()).isGap())
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace pellox
