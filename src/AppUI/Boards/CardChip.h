#pragma once

#include "AppModel/Boards/BoardCanvasTexts.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QRectF>
#include <QStyledItemDelegate>
#include <QUuid>
#include <functional>
#include <optional>

class QPainter;
class QWidget;

class QVariantAnimation;

namespace pellox {

// One card of a column, drawn: the completion toggle, the title, the
// question mark, the labels wrapped as the flow layout wraps chips, and the
// footer. A painter, so a column's list paints its cards as rows.
class CardChip
{
public:
    CardChip(CardChipTexts texts, const QWidget *widget);

    // The height the chip needs at `width`.
    int height(int width) const;
    // The completion toggle's 24-point hit square inside the chip at `rect`.
    static QRectF toggleRect(const QRectF &rect);
    // `pulse`: the running session mark's opacity.
    void paint(QPainter &painter, const QRectF &rect, qreal pulse = 1.0) const;

    // The parts of a chip that have help of their own.
    enum class Part { toggle, question, cost };
    // Where `part` lies in the chip at `rect`; empty when the chip does not show it.
    QRectF partRect(const QRectF &rect, Part part) const;
    // The help of the part under `at`; none over the rest of the chip.
    std::optional<QString> helpAt(const QRectF &rect, const QPointF &at) const;

    const CardChipTexts &texts() const { return m_texts; }

    static constexpr qreal kPadding = 9;
    static constexpr qreal kRowGap = 5;
    static constexpr qreal kToggle = 24;

private:
    struct Geometry {
        QRectF title;
        QRectF question;
        QList<QRectF> labels;
        qreal footerTop = 0;
        qreal height = 0;
    };
    Geometry layout(const QRectF &rect) const;
    // The footer's right-hand items, right-aligned in the chip at `rect`.
    struct FooterItem {
        QString symbol;
        QString text;
        QColor color;
        qreal opacity = 1.0;
        bool isCost = false;
        QRectF box;
    };
    QList<FooterItem> trailingItems(const QRectF &rect, const Geometry &g, qreal pulse) const;

    CardChipTexts m_texts;
    const QWidget *m_widget;
    QFont m_title;
    QFont m_label;
    QFont m_footer;
    QFont m_symbol;
};

// Paints the rows of a ColumnCardsModel as chips, with the drop bar over the
// row a drag hovers.
class CardChipDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // `running`: whether a card's session is in a turn, asked at each paint.
    CardChipDelegate(std::function<bool(const QUuid &)> running, QWidget *view);

    // The drop bar fades in over the new row while the old one fades out;
    // at once with animations off or while the list is not shown.
    void setDropRow(std::optional<int> row);
    std::optional<int> dropRow() const { return m_dropRow; }
    // How strongly the drop bar over `row` is drawn now: 0 when it has none.
    qreal dropBarOpacity(int row) const;
    void setPulse(qreal opacity) { m_pulse = opacity; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The help of the chip's part under the pointer (the toggle, the question
    // mark, the spend); none over the rest of the chip.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // Forgets the chips' measured heights (the fonts changed).
    void forgetHeights() { m_heights.clear(); }

    static constexpr int kGap = 8; // between chips

private:
    // A chip's height depends only on these; a list lays out every row on
    // each insert or move, so measuring a chip once per change keeps that cheap.
    struct Measured {
        QString title;
        QStringList labels;
        bool question = false;
        int width = 0;
        int height = 0;
    };

    std::function<bool(const QUuid &)> m_running;
    QWidget *m_view;
    std::optional<int> m_dropRow;
    // The bar that leaves, from the opacity it had when it began to.
    std::optional<int> m_leavingRow;
    qreal m_leavingFrom = 0;
    QVariantAnimation *m_dropFade = nullptr;
    qreal m_pulse = 1.0;
    mutable QHash<QUuid, Measured> m_heights;
};

} // namespace pellox
