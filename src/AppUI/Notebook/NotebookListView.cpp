/*
 * Lays out a list as one vertical stack of rows with individual heights, measuring again only the
 * changed rows where it can. measure() asks the delegate for each height and placeFrom() turns the
 * heights into running tops; painting, hit testing, scrolling and selection all read these two
 * lists. Inserts, removals and data changes patch the lists in place, or schedule a full layout
 * when the lists are out of step with the model. Tops are content coordinates, from which the
 * scroll offset is subtracted to get viewport coordinates.
 */
#include "AppUI/Notebook/NotebookListView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>

namespace pellox {

NotebookListView::NotebookListView(QWidget *parent) : QListView(parent)
{
}

int NotebookListView::measure(int row)
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
    QAbstractItemDelegate *delegate = itemDelegateForIndex(index);
    const QSize size = delegate ? delegate->sizeHint(option, index) : QSize();
    ++m_rowsMeasured;
    // Grows only, so a narrower row never shrinks the width; doItemsLayout() and reset() start it
    // again from zero.
    m_width = std::max(m_width, size.width());
    // Without a delegate the size is invalid, with a height of -1. Clamping to zero keeps the tops
    // ascending, which the binary search in rowAtOrBelow() needs.
    return std::max(0, size.height());
}

// Rebuilds the tops from `row` down; those above it must already be right, as each top is the
// previous top plus the previous height. Heights 100, 50, 70 give tops 0, 100, 150.
void NotebookListView::placeFrom(int row)
{
    m_tops.resize(m_heights.size());
    for (qsizetype i = std::max(0, row); i < m_heights.size(); ++i)
        m_tops[i] = i == 0 ? 0 : m_tops[i - 1] + m_heights[i - 1];
}

// With tops 0, 100, 150 and heights 100, 50, 70, a `y` of 120 gives row 1, while 220 lies past the
// last bottom and gives 3, the row count. Callers must therefore check the result before using it
// as a row.
int NotebookListView::rowAtOrBelow(int y) const
{
    // The last row that starts at or above `y`, or the next when `y` lies past its bottom.
    const auto after = std::upper_bound(m_tops.cbegin(), m_tops.cend(), y);
    int row = std::max(0, int(after - m_tops.cbegin()) - 1);
    if (row < m_tops.size() && m_tops[row] + m_heights[row] <= y)
        ++row;
    return row;
}

void NotebookListView::ensureLaidOut() const
{
    // A layout still to come is made now, as the list view does; not from
    // within one (a delegate that asks where a row lies while measuring).
    if (!m_layingOut)
        const_cast<NotebookListView *>(this)->executeDelayedItemsLayout();
}

void NotebookListView::doItemsLayout()
{
    const QScopedValueRollback guard(m_layingOut, true);
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    m_width = 0;
    m_heights.resize(rows);
    for (int row = 0; row < rows; ++row)
        m_heights[row] = measure(row);
    placeFrom(0);
    // Stored before the base call, since new scroll ranges can show or hide the scroll bar and so
    // change the viewport's width. resizeEvent() then compares with the width the heights were
    // measured at.
    m_measuredAtWidth = viewport()->width();
    // Its own: ends a pending layout, sets the scroll ranges and repaints.
    QAbstractItemView::doItemsLayout();
}

void NotebookListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    if (parent == rootIndex()) {
        const int count = end - start + 1;
        // The model already holds the new rows here, so the old heights plus `count` must equal
        // its row count. With 3 heights and rows 1 to 2 inserted, it must report 5; otherwise
        // everything is measured again.
        if (m_heights.size() + count != model()->rowCount(rootIndex()) || start > m_heights.size()) {
            scheduleDelayedItemsLayout();
        } else {
            m_heights.insert(start, count, 0);
            for (int row = start; row <= end; ++row)
                m_heights[row] = measure(row);
            placeFrom(start);
            updateGeometries();
            viewport()->update();
        }
    }
    // Goes past QListView, whose own handler would schedule a full layout and undo the saving.
    QAbstractItemView::rowsInserted(parent, start, end);
}

void NotebookListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    if (parent == rootIndex()) {
        if (end < m_heights.size()) {
            // The model still holds these rows at this point; dropping their heights now makes the
            // lists match the numbering it will have after the removal.
            m_heights.remove(start, end - start + 1);
            placeFrom(start);
            updateGeometries();
            viewport()->update();
        } else {
            scheduleDelayedItemsLayout();
        }
    }
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

void NotebookListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // A changed row may change height: it alone is measured again.
    if (topLeft.isValid() && bottomRight.isValid() && topLeft.parent() == rootIndex()) {
        // Patching is allowed only at the width the other rows were measured at, or the list would
        // mix heights from two widths.
        if (bottomRight.row() < m_heights.size() && m_measuredAtWidth == viewport()->width()) {
            for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                m_heights[row] = measure(row);
            placeFrom(topLeft.row());
            updateGeometries();
        } else {
            scheduleDelayedItemsLayout();
        }
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void NotebookListView::reset()
{
    m_heights.clear();
    m_tops.clear();
    m_width = 0;
    // Clears the list view's state and lays out again later.
    QListView::reset();
}

void NotebookListView::resizeEvent(QResizeEvent *event)
{
    // The heights follow the width only.
    if (viewport()->width() != m_measuredAtWidth && !m_heights.isEmpty())
        scheduleDelayedItemsLayout();
    // The base handler calls updateGeometries(), so a change in height alone still refreshes the
    // page step and scroll range without measuring.
    QAbstractItemView::resizeEvent(event);
}

void NotebookListView::updateGeometries()
{
    QScrollBar *vertical = verticalScrollBar();
    // Rows never scroll sideways, so this range stays empty.
    horizontalScrollBar()->setRange(0, 0);
    if (m_heights.isEmpty()) {
        vertical->setRange(0, 0);
    } else {
        // A wheel step of the first row's height, as the list view has it.
        vertical->setSingleStep(std::max(1, m_heights.first()));
        vertical->setPageStep(viewport()->height());
        // Content 1000 high in a viewport of 400 scrolls from 0 to 600; content that fits gets an
        // empty range.
        vertical->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    }
    QAbstractItemView::updateGeometries();
}

QSize NotebookListView::viewportSizeHint() const
{
    return {m_width, contentHeight()};
}

QRect NotebookListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn())
        return {};
    ensureLaidOut();
    const int row = index.row();
    if (row >= m_heights.size())
        return {};
    // Every row gets the width of the widest one measured, in viewport coordinates, so a row
    // scrolled off the top has a negative y.
    return {-horizontalOffset(), m_tops[row] - verticalOffset(), m_width, m_heights[row]};
}

QModelIndex NotebookListView::indexAt(const QPoint &point) const
{
    ensureLaidOut();
    if (!model())
        return {};
    const int row = rowAtOrBelow(point.y() + verticalOffset());
    if (row >= m_heights.size())
        return {};
    const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
    // The row search looks at y alone; this check rejects points beside the rows or above the
    // first.
    return visualRect(index).contains(point) ? index : QModelIndex();
}

void NotebookListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn())
        return;
    const QRect rect = visualRect(index);
    const QRect area = viewport()->rect();
    if (rect.isEmpty() || (hint == EnsureVisible && area.contains(rect))) {
        viewport()->update(rect);
        return;
    }
    const bool above = hint == EnsureVisible && rect.top() < area.top();
    const bool below = hint == EnsureVisible && rect.bottom() > area.bottom();
    int value = verticalScrollBar()->value();
    // `rect` is relative to the viewport, so its top is the distance to scroll. A row sticking out
    // at both ends counts as above and is aligned by its top.
    if (hint == PositionAtTop || above)
        value += rect.top();
    else if (hint == PositionAtBottom || below)
        value += std::min(rect.top(), rect.bottom() - area.height() + 1);
    else if (hint == PositionAtCenter)
        value += rect.top() - (area.height() - rect.height()) / 2;
    verticalScrollBar()->setValue(value);
}

void NotebookListView::paintEvent(QPaintEvent *event)
{
    ensureLaidOut();
    if (!model() || m_heights.isEmpty())
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const bool enabled = state & QStyle::State_Enabled;
    const QItemSelectionModel *selections = selectionModel();
    QPainter painter(viewport());
    const QRect area = event->rect();
    // Starts at the first row touching the exposed area and stops at the first below it, so the
    // cost follows what is visible, not the length of the list.
    for (int row = rowAtOrBelow(area.top() + verticalOffset()); row < m_heights.size(); ++row) {
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        option.rect = visualRect(index);
        if (option.rect.top() > area.bottom())
            break;
        // One option serves all rows, so the state is reset here to keep a selected row's flag
        // from carrying over to the next.
        option.state = state;
        if (selections && selections->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled) {
            const bool itemEnabled = model()->flags(index) & Qt::ItemIsEnabled;
            option.state.setFlag(QStyle::State_Enabled, itemEnabled);
            option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal : QPalette::Disabled);
        }
        if (QAbstractItemDelegate *delegate = itemDelegateForIndex(index))
            delegate->paint(&painter, option, index);
    }
}

int NotebookListView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int NotebookListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

QModelIndex NotebookListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    if (!model() || m_heights.isEmpty())
        return {};
    const int last = int(m_heights.size()) - 1;
    // With no current row this is -1, so moving down lands on row 0, and moving up is clamped to
    // row 0 too.
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    int row = current;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        row = std::max(0, current - 1);
        break;
    case MoveDown:
    case MoveNext:
        row = std::min(last, current + 1);
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = last;
        break;
    case MovePageUp:
        row = rowAtOrBelow(std::max(0, (current < 0 ? 0 : m_tops[current]) - viewport()->height()));
        break;
    case MovePageDown:
        // Paging past the end makes rowAtOrBelow() return the row count, hence the clamp to the
        // last row.
        row = std::min(last, rowAtOrBelow((current < 0 ? 0 : m_tops[current]) + viewport()->height()));
        break;
    default:
        break;
    }
    return row < 0 ? QModelIndex() : model()->index(row, modelColumn(), rootIndex());
}

void NotebookListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!model() || !selectionModel())
        return;
    QItemSelection selection;
    // A rectangle dragged upwards has a negative height and is normalized first, then moved into
    // content coordinates to compare with the tops. Only its vertical extent picks rows.
    const QRect content = rect.normalized().translated(horizontalOffset(), verticalOffset());
    for (int row = rowAtOrBelow(content.top()); row < m_heights.size() && m_tops[row] <= content.bottom(); ++row) {
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        selection.select(index, index);
    }
    // An empty selection is passed on as well, so a command that clears still takes effect when no
    // row is hit.
    selectionModel()->select(selection, command);
}

QRegion NotebookListView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    for (const QItemSelectionRange &range : selection)
        for (int row = range.top(); row <= range.bottom(); ++row)
            region += visualRect(model()->index(row, modelColumn(), rootIndex()));
    return region;
}

} // namespace pellox
