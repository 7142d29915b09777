#pragma once

#include <QLayout>
#include <QList>
#include <optional>

namespace pellox::Kit {

// Places its items left to right at their ideal sizes (size hints) and wraps
// onto a new line when the next one no longer fits the width: chips, tags,
// attachments. Items are never shrunk or stretched; the items of a line share
// its top edge; lines are left-aligned. A lone item wider than the width is
// still placed at its full width. Hidden widgets take no place.
//
// `spacing` is the gap between neighbours on a line, `lineSpacing` the gap
// between lines; the layout's margins start at 0.
class FlowLayout : public QLayout
{
public:
    FlowLayout(int spacing, int lineSpacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    int spacing() const override;
    void setSpacing(int spacing) override;
    int lineSpacing() const;
    void setLineSpacing(int lineSpacing);

    // The walk both passes share, over the items' ideal sizes: where each item's
    // top-left corner goes, relative to the flow's own top-left corner, and the
    // size the flow needs. No width means an unbounded one: nothing wraps and
    // the width is the sum of the items' widths plus one spacing per item.
    struct Flow {
        QList<QPoint> origins;
        QSize size;
    };
    static Flow flow(const QList<QSize> &sizes, std::optional<int> width, int spacing, int lineSpacing);

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QLayoutItem *> visibleItems() const;
    // The ideal sizes, asked once per pass.
    static QList<QSize> sizesOf(const QList<QLayoutItem *> &items);

    QList<QLayoutItem *> m_items;
    int m_spacing;
    int m_lineSpacing;
};

} // namespace pellox::Kit
