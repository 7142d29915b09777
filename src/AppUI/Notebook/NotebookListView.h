#pragma once

#include <QList>
#include <QListView>

namespace pellox {

// The notebook's list of cards: a vertical list that keeps each row's height
// and top, and measures a row only when it arrives, its data changes or the
// width changes. Its own layout stands in for the list view's, which lays
// every row out again whenever one is added, so that appending a cell to a
// long notebook costs what it costs to a short one.
class NotebookListView : public QListView
{
    Q_OBJECT
public:
    explicit NotebookListView(QWidget *parent = nullptr);

    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    // Measures every row again.
    void doItemsLayout() override;
    // How many rows the delegate has measured so far.
    qint64 rowsMeasured() const { return m_rowsMeasured; }

protected:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void reset() override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    QSize viewportSizeHint() const override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

private:
    void ensureLaidOut() const;
    int measure(int row);
    // Tops from `row` on, after heights changed there.
    void placeFrom(int row);
    // The first row whose bottom lies below `y` in the content (the row count when none).
    int rowAtOrBelow(int y) const;
    int contentHeight() const { return m_tops.isEmpty() ? 0 : m_tops.last() + m_heights.last(); }

    QList<int> m_heights;
    QList<int> m_tops;
    int m_width = 0;
    int m_measuredAtWidth = -1;
    qint64 m_rowsMeasured = 0;
    bool m_layingOut = false;
};

} // namespace pellox
