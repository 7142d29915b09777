#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QUuid>

namespace pellox {

class AgentViewModel;
struct Cell;
struct UnreadableCell;

// The session notebook's cells as rows of the notebook view, one per stored
// cell in notebook order: a cell that did not decode has its row in its place.
// Appended cells arrive as inserted rows; any other change of the cells, or of
// which cell runs or failed, re-measures the rows.
class NotebookCellsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit NotebookCellsModel(AgentViewModel &model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The cell of a row; null when the row is gone or holds a cell that did not decode.
    const Cell *cell(int row) const;
    // The cell of a row that did not decode; null for any other row.
    const UnreadableCell *unreadable(int row) const;
    // The row of the cell (or unreadable cell's row id) `id`; -1 when none.
    int rowOf(const QUuid &id) const;

private:
    void notebookChanged();

    QPointer<AgentViewModel> m_model;
    QList<QUuid> m_ids;
};

} // namespace pellox
