/*
 * Presents the notebook as a flat list of row ids and tells views how it changed. `m_ids` holds
 * the rows as last announced, while cell contents are read live from the view model. On a notebook
 * change the fresh ids are compared with `m_ids` to choose between inserting rows, resetting, or
 * only refreshing them.
 */
#include "AppModel/Notebook/NotebookCellsModel.h"

#include "AppModel/Session/AgentViewModel.h"

namespace pellox {

namespace {

QList<QUuid> idsOf(const Notebook &notebook)
{
    QList<QUuid> ids;
    const QList<Notebook::Entry> order = notebook.storedOrder();
    ids.reserve(order.size());
    // An entry's index counts within one of two lists, and `unreadable` says which, so it must be
    // tested before the index is used.
    for (const Notebook::Entry &entry : order)
        ids << (entry.unreadable ? notebook.unreadableCells.at(entry.index).rowID() : notebook.cells.at(entry.index).id);
    return ids;
}

} // namespace

NotebookCellsModel::NotebookCellsModel(AgentViewModel &model, QObject *parent)
    : QAbstractListModel(parent), m_model(&model), m_ids(idsOf(model.notebook()))
{
    connect(&model, &AgentViewModel::notebookChanged, this, &NotebookCellsModel::notebookChanged);
    const auto allChanged = [this] {
        // With no rows there is no valid index to report.
        if (!m_ids.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1));
    };
    connect(&model, &AgentViewModel::rerunningCellChanged, this, allChanged);
    connect(&model, &AgentViewModel::runErroredChanged, this, allChanged);
}

int NotebookCellsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant NotebookCellsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_ids.size())
        return {};
    if (role == IdRole)
        return m_ids.at(index.row());
    return {};
}

const Cell *NotebookCellsModel::cell(int row) const
{
    if (!m_model)
        return nullptr;
    const Notebook &notebook = m_model->notebook();
    const std::optional<Notebook::Entry> entry = notebook.entryAt(row);
    // The pointer leads into the notebook's own list, so use it at once and do not keep it across
    // a notebook change.
    return entry && !entry->unreadable ? &notebook.cells.at(entry->index) : nullptr;
}

const UnreadableCell *NotebookCellsModel::unreadable(int row) const
{
    if (!m_model)
        return nullptr;
    const Notebook &notebook = m_model->notebook();
    const std::optional<Notebook::Entry> entry = notebook.entryAt(row);
    return entry && entry->unreadable ? &notebook.unreadableCells.at(entry->index) : nullptr;
}

int NotebookCellsModel::rowOf(const QUuid &id) const
{
    return int(m_ids.indexOf(id));
}

void NotebookCellsModel::notebookChanged()
{
    const QList<QUuid> ids = idsOf(m_model->notebook());
    // Cells appended after the ones shown: insert only the new rows.
    if (ids.size() > m_ids.size() && ids.mid(0, m_ids.size()) == m_ids) {
        const qsizetype first = m_ids.size();
        // The row that was last is refreshed too, since its content may have changed along with
        // the append.
        if (first > 0)
            Q_EMIT dataChanged(index(int(first) - 1), index(int(first) - 1));
        // Going from 3 to 5 cells inserts rows 3 to 4. `m_ids` may change only between the begin
        // and end calls, because rowCount reads it.
        beginInsertRows({}, int(first), int(ids.size()) - 1);
        m_ids = ids;
        endInsertRows();
        return;
    }
    // Removed, reordered or replaced ids are not worked out row by row; the view starts over.
    if (ids != m_ids) {
        beginResetModel();
        m_ids = ids;
        endResetModel();
        return;
    }
    if (!m_ids.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1));
}

} // namespace pellox
