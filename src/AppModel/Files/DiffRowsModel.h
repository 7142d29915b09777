#pragma once

#include "ToolKit/LineDiff.h"

#include <QAbstractListModel>
#include <memory>

namespace pellox {

// The rows of one diff's compact view (its `collapsed` list) for a list view
// whose delegate paints them. The display text of a row is what it shows: the
// line's text, or a gap's "⋯ n unchanged lines". Gap rows cannot be selected.
class DiffRowsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles { RowIdRole = Qt::UserRole + 1 };

    explicit DiffRowsModel(QObject *parent = nullptr);

    // Shows another diff (none: no rows).
    void setDiff(std::shared_ptr<const LineDiff::CachedDiff> diff);
    const std::shared_ptr<const LineDiff::CachedDiff> &diff() const { return m_diff; }

    // The row at `row`, which must exist.
    const LineDiff::DisplayRow &displayRow(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    std::shared_ptr<const LineDiff::CachedDiff> m_diff;
};

} // namespace pellox
