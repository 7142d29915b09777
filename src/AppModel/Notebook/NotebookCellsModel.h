#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QUuid>

namespace pellox {

class AgentViewModel;
struct Cell;

// The session notebook's cells as rows of the notebook view, one per cell in
// notebook order. Appended cells arrive as inserted rows; any other change of
// the cells, or of which cell runs or failed, re-measures the rows.
class NotebookCellsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit NotebookCellsModel(AgentViewModel &model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The cell of a row; null when the row is gone.
    const Cell *cell(int row) const;

private:
    void notebookChanged();

    QPointer<AgentViewModel> m_model;
    QList<QUuid> m_ids;
};

} // namespace pellox
