#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

namespace pellox {

// Rows of cell texts as a table: one cell for every column of the longest
// row, the first row standing for the header. Read-only over the first
// `shownRows` rows, or editable over rows the caller owns, where a cell past
// a short row's end is a filler that takes no text.
class CSVRowsModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role {
        isHeaderRole = Qt::UserRole + 1,
        zebraRole,  // a data row of odd number, counted from 0
        fillerRole, // past the end of its row
    };

    // Read-only: keeps its own copy of the rows.
    explicit CSVRowsModel(QObject *parent = nullptr);
    // Editable over `rows`, which must outlive the model.
    explicit CSVRowsModel(QList<QStringList> *rows, QObject *parent = nullptr);

    void setRows(QList<QStringList> rows, int shownRows);
    // The owned rows changed from outside.
    void refresh();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    const QList<QStringList> &rows() const { return m_edited ? *m_edited : m_rows; }
    void count();

    QList<QStringList> m_rows;
    QList<QStringList> *m_edited = nullptr;
    int m_shown = 0;
    int m_columns = 0;
};

} // namespace pellox
