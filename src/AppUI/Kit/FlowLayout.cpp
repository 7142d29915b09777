/*
 * Wraps a row of layout items onto as many lines as the width needs. One static walk, flow, turns
 * a list of sizes into origins and a total size. The height for a width, the size hint and the
 * actual placement all go through it with the visible items' size hints, so the height reported
 * for a width is the one setGeometry fills. Changing the items or the gaps calls invalidate, so
 * that Qt asks for the sizes again.
 */
#include "AppUI/Kit/FlowLayout.h"

#include <QWidget>

namespace pellox::Kit {

FlowLayout::FlowLayout(int spacing, int lineSpacing, QWidget *parent)
    : QLayout(parent)
    , m_spacing(spacing)
    , m_lineSpacing(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items: takeAt hands over one at a time and returns null once none is
    // left, which ends the loop. Deleting a widget's item leaves the widget itself to its parent.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

int FlowLayout::spacing() const
{
    return m_spacing;
}

void FlowLayout::setSpacing(int spacing)
{
    m_spacing = spacing;
    invalidate();
}

int FlowLayout::lineSpacing() const
{
    return m_lineSpacing;
}

void FlowLayout::setLineSpacing(int lineSpacing)
{
    m_lineSpacing = lineSpacing;
    invalidate();
}

FlowLayout::Flow FlowLayout::flow(const QList<QSize> &sizes, std::optional<int> width, int spacing, int lineSpacing)
{
    Flow result;
    result.origins.reserve(sizes.size());
    // 64-bit sums: an unbounded width may add up many items.
    qint64 x = 0;
    qint64 y = 0;
    qint64 lineHeight = 0;
    // With width 100, spacing 10 and items 40, 50 and 30 wide, the second starts at 50 and ends
    // exactly at 100, so it stays; x becomes 110 and the third wraps. The x > 0 test lets an item
    // wider than the line stay on the line it starts.
    for (const QSize &size : sizes) {
        // x already holds the gap after the previous item, so this compares the
        // line's exact width with this item added; equality still fits.
        if (width && x > 0 && x + size.width() > *width) {
            y += lineHeight + lineSpacing;
            x = 0;
            lineHeight = 0;
        }
        result.origins.append(QPoint(int(x), int(y)));
        lineHeight = std::max<qint64>(lineHeight, size.height());
        x += size.width() + spacing;
    }
    const qint64 reportedWidth = width ? *width : x;
    // Capped while still 64-bit, so the narrowing to int cannot overflow.
    result.size = QSize(int(std::min<qint64>(reportedWidth, QWIDGETSIZE_MAX)),
                        int(std::min<qint64>(y + lineHeight, QWIDGETSIZE_MAX)));
    return result;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets null, so an index past the end is an
    // ordinary call.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = std::max(0, width - margins.left() - margins.right());
    return flow(sizesOf(visibleItems()), inner, m_spacing, m_lineSpacing).size.height() + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return flow(sizesOf(visibleItems()), std::nullopt, m_spacing, m_lineSpacing).size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::minimumSize() const
{
    // Any width will do (a narrow flow wraps, an item wider than it overflows);
    // the height for a width comes from heightForWidth.
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    // The base class stores the rectangle that geometry() reports.
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const QList<QLayoutItem *> items = visibleItems();
    const QList<QSize> sizes = sizesOf(items);
    const Flow placed = flow(sizes, std::max(0, area.width()), m_spacing, m_lineSpacing);
    for (qsizetype i = 0; i < items.size(); ++i)
        items.at(i)->setGeometry(QRect(area.topLeft() + placed.origins.at(i), sizes.at(i)));
}

QList<QLayoutItem *> FlowLayout::visibleItems() const
{
    QList<QLayoutItem *> visible;
    for (QLayoutItem *item : m_items) {
        // Origins and sizes are indexed by this filtered list, not by m_items, so a pass must use
        // one list throughout.
        if (!item->isEmpty())
            visible.append(item);
    }
    return visible;
}

QList<QSize> FlowLayout::sizesOf(const QList<QLayoutItem *> &items)
{
    QList<QSize> sizes;
    sizes.reserve(items.size());
    for (const QLayoutItem *item : items)
        sizes.append(item->sizeHint());
    return sizes;
}

} // namespace pellox::Kit
