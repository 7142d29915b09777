/*
 * Serves a table of cell texts from its own copy or from the caller's list, with rows() choosing
 * between them. count() caches the numbers that rowCount and columnCount report, so a change in
 * the number of rows or cells has to pass through setRows or refresh, which recount inside a model
 * reset. setData replaces a text in place and adds no cells, so the cached numbers stay right.
 */
#include "AppModel/Files/CSVRowsModel.h"

namespace pellox {

CSVRowsModel::CSVRowsModel(QObject *parent) : QAbstractTableModel(parent) {}

CSVRowsModel::CSVRowsModel(QList<QStringList> *rows, QObject *parent) : QAbstractTableModel(parent), m_edited(rows)
{
    count();
}

void CSVRowsModel::count()
{
    const QList<QStringList> &all = rows();
    // An editable table shows all its rows; a read-only one is clamped, so 5000 asked for with 3
    // present gives 3.
    m_shown = m_edited ? int(all.size()) : std::min(m_shown, int(all.size()));
    qsizetype columns = 0;
    for (const QStringList &row : all)
        columns = std::max(columns, row.size());
    m_columns = int(columns);
}

void CSVRowsModel::setRows(QList<QStringList> rows, int shownRows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_shown = shownRows;
    count();
    endResetModel();
}

void CSVRowsModel::refresh()
{
    beginResetModel();
    count();
    endResetModel();
}

int CSVRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

int CSVRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant CSVRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows().size())
        return {};
    const QStringList &row = rows()[index.row()];
    // Short rows are not padded in storage: in a table of four columns, a row of two cells has
    // fillers at 2 and 3, which must not be indexed.
    const bool filler = index.column() >= row.size();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return filler ? QString() : row[index.column()];
    case Qt::ToolTipRole:
        return filler || row[index.column()].isEmpty() ? QVariant() : QVariant(row[index.column()]);
    case isHeaderRole:
        return index.row() == 0;
    case zebraRole:
        // Row 0 is the header and row 1 is data row 0, so rows 2, 4 and 6 are the striped ones.
        return index.row() > 0 && (index.row() - 1) % 2 == 1;
    case fillerRole:
        return filler;
    default:
        return {};
    }
}

bool CSVRowsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_edited || role != Qt::EditRole || !index.isValid() || index.row() >= m_edited->size())
        return false;
    QStringList &row = (*m_edited)[index.row()];
    if (index.column() >= row.size())
        return false;
    row[index.column()] = value.toString();
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags CSVRowsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (!m_edited)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const bool filler = index.row() >= m_edited->size() || index.column() >= (*m_edited)[index.row()].size();
    if (filler)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

} // namespace pellox
