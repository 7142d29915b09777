/*
 * Lays out and paints one board card, and serves such cards as the rows of an item view. The
 * geometry comes from one private layout pass that measuring, painting and hit-testing all run
 * through, so a change to a size there reaches all three. The delegate builds a short-lived chip
 * from the row's card for a paint or a tooltip, while row heights come from a cache that is
 * refilled when a card's title, labels, question or width changes. It also runs the fade that
 * moves the drop bar from one row to another, and the view has to be repainted on its ticks for
 * that to show.
 */
#include "AppUI/Boards/CardChip.h"

#include "AppModel/Boards/ColumnCardsModel.h"
#include "AppUI/Kit/FlowLayout.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>
#include <QVariantAnimation>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

constexpr qreal kLabelGap = 4;
constexpr qreal kFooterGap = 6;

// The title cut after its second line, as laid-out lines of text.
QStringList twoLines(const QString &text, const QFont &font, qreal width)
{
    // Both layout() and paint() call this with the same font and width, so the lines drawn are the
    // lines the height was reserved for.
    QTextLayout layout(text, font);
    layout.setTextOption(QTextOption(Qt::AlignLeft));
    QStringList lines;
    layout.beginLayout();
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    // A third line is requested just to learn whether text is left over. It has to come before
    // endLayout(), since lines can be created only between beginLayout() and endLayout().
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    // The appended ellipsis marks the cut even when the second line would fit the width by itself.
    // If the line and the ellipsis are too wide together, elidedText() drops characters from the
    // end until they fit.
    if (more && !lines.isEmpty())
        lines.last() = QFontMetricsF(font).elidedText(lines.last() + u"\u2026"_s, Qt::ElideRight, width);
    // A wrapped line keeps the space it broke at, so the ends are trimmed last, once the ellipsis
    // has been settled.
    for (QString &line : lines)
        line = line.trimmed();
    return lines;
}

// The text is drawn centred in this box, so the extra 10 and 2 give 5 at each side and 1 above and
// below. Rounding up to whole units means the later toSize() cannot shave anything off.
QSizeF labelSize(const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    return {std::ceil(metrics.horizontalAdvance(text) + 10), std::ceil(metrics.height() + 2)};
}

} // namespace

// Fonts are resolved here, so a chip keeps the fonts of the moment it was built. The widget is
// borrowed, not owned, and has to outlive the chip.
CardChip::CardChip(CardChipTexts texts, const QWidget *widget)
    : m_texts(std::move(texts)), m_widget(widget), m_title(Kit::font(Kit::TextStyle::callout)),
      m_label(Kit::systemFont(9, QFont::Medium)), m_footer(Kit::systemFont(9)),
      m_symbol(Kit::font(Kit::TextStyle::caption))
{
}

// Static because the toggle's place depends on the chip's corner alone: it stays at the top left
// even when a two-line title makes the top row taller than 24.
QRectF CardChip::toggleRect(const QRectF &rect)
{
    return {rect.left() + kPadding, rect.top() + kPadding, kToggle, kToggle};
}

// Works down the chip with y as a running cursor: top row, optional label rows, footer. Only the
// position and width of rect are read, never its height, which is what lets height() pass a rect
// of height 0. With a 16-unit title line, an 11-unit footer and no labels, the height is 9 + 24 +
// 5 + 11 + 9 = 58.
CardChip::Geometry CardChip::layout(const QRectF &rect) const
{
    Geometry g;
    const qreal inner = rect.width() - 2 * kPadding;
    const qreal questionWidth = m_texts.question ? 12 + 4 : 0;
    // The title gets what the toggle and the question mark leave over. At width 280, inner is 262
    // and the title takes 234, or 218 with a question mark. The floor of 20 keeps the width
    // positive in a very narrow column.
    const qreal titleWidth = std::max<qreal>(20, inner - kToggle - 4 - questionWidth);
    const QStringList lines = twoLines(m_texts.title, m_title, titleWidth);
    const qreal lineHeight = QFontMetricsF(m_title).lineSpacing();
    const qreal titleHeight = std::max<qreal>(1, lines.size()) * lineHeight;
    const qreal top = rect.top() + kPadding;
    // The taller of toggle and title sets the row, and the title is centred in it. One 16-unit
    // line sits 4 below the top of a 24-unit row; two lines make the row 32 and start at its top.
    const qreal topRow = std::max(kToggle, titleHeight);
    g.title = QRectF(rect.left() + kPadding + kToggle + 4, top + (topRow - titleHeight) / 2, titleWidth, titleHeight);
    if (m_texts.question)
        g.question = QRectF(g.title.right() + 4, top + (topRow - 12) / 2, 12, 12);
    qreal y = top + topRow;
    if (!m_texts.labels.isEmpty()) {
        QList<QSize> sizes;
        for (const auto &label : m_texts.labels)
            sizes << labelSize(label.text, m_label).toSize();
        // The flow's origins are relative to the label block, so the left padding and the current
        // y are added to each. An unlabelled card skips this block and its row gap altogether.
        const Kit::FlowLayout::Flow flow = Kit::FlowLayout::flow(sizes, int(inner), int(kLabelGap), int(kLabelGap));
        y += kRowGap;
        for (qsizetype i = 0; i < sizes.size(); ++i)
            g.labels << QRectF(QPointF(rect.left() + kPadding, y) + QPointF(flow.origins.at(i)), QSizeF(sizes.at(i)));
        y += flow.size.height();
    }
    y += kRowGap;
    g.footerTop = y;
    y += std::ceil(QFontMetricsF(m_footer).height());
    g.height = y + kPadding - rect.top();
    return g;
}

// Rounded up, so a fractional layout height never loses its last part in an integer row.
int CardChip::height(int width) const
{
    return int(std::ceil(layout(QRectF(0, 0, width, 0)).height));
}

void CardChip::paint(QPainter &painter, const QRectF &rect, qreal pulse) const
{
    const Geometry g = layout(rect);
    const QWidget *w = m_widget;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_texts.opacity);

    // Half of the 1.5-wide running border, so that the stroke, which is centred on the frame's
    // edge, stays within rect.
    const QRectF frame = rect.adjusted(0.75, 0.75, -0.75, -0.75);
    if (m_texts.running) {
        // The glow: a soft indigo ring outside the frame.
        QPainterPath glow;
        // The glow reaches 2 beyond rect on every side, so whoever places chips has to leave space
        // around them. In the delegate's list the 8-unit gap between rows takes it up above and
        // below.
        glow.addRoundedRect(rect.adjusted(-2, -2, 2, 2), 10, 10);
        painter.fillPath(glow, Kit::color(ColorRole::indigo, w, 0.25 / 2));
    }
    Kit::paintCard(painter, frame,
                   m_texts.running ? Kit::color(ColorRole::indigo, w, 0.08) : Kit::color(ColorRole::textBackground, w),
                   8, QColor());
    QPen border(m_texts.running ? Kit::color(ColorRole::indigo, w, 0.6) : Kit::color(ColorRole::quaternary, w));
    border.setWidthF(m_texts.running ? 1.5 : 1);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 8, 8);

    const qreal dpr = w ? w->devicePixelRatioF() : 1;
    const QRectF toggle = toggleRect(rect);
    const int toggleIcon = 16;
    painter.drawPixmap(QPointF(toggle.center().x() - toggleIcon / 2.0, toggle.center().y() - toggleIcon / 2.0),
                       Kit::icon(m_texts.toggleSymbol, Kit::color(m_texts.toggleColor, w), toggleIcon, dpr));

    painter.setFont(m_title);
    painter.setPen(Kit::color(ColorRole::primary, w));
    const QStringList lines = twoLines(m_texts.title, m_title, g.title.width());
    const qreal lineHeight = QFontMetricsF(m_title).lineSpacing();
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(QRectF(g.title.left(), g.title.top() + i * lineHeight, g.title.width(), lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines.at(i));
    if (m_texts.question)
        painter.drawPixmap(g.question.topLeft(),
                           Kit::icon(u"questionmark.circle.fill"_s, Kit::color(ColorRole::orange, w), 12, dpr));

    painter.setFont(m_label);
    for (qsizetype i = 0; i < g.labels.size(); ++i) {
        const auto &label = m_texts.labels.at(i);
        Kit::paintCapsule(painter, g.labels.at(i), Kit::color(label.color, w, 0.18));
        painter.setPen(Kit::color(label.color, w));
        painter.drawText(g.labels.at(i), Qt::AlignCenter | Qt::TextSingleLine, label.text);
    }

    // Footer: folder · clock time, then at the right queue, comments, spend, session mark.
    painter.setFont(m_footer);
    const QFontMetricsF fm(m_footer);
    const qreal fh = std::ceil(fm.height());
    const qreal iconSize = 9;
    const QColor secondary = Kit::color(ColorRole::secondary, w);
    qreal x = rect.left() + kPadding;
    const qreal right = rect.right() - kPadding;
    // The icon's opacity multiplies the card's own, so a card at 0.5 with a pulse of 0.4 draws its
    // mark at 0.2. The save and restore keep that value from dimming the text drawn afterwards.
    const auto iconAt = [&](qreal left, const QString &symbol, const QColor &color, qreal opacity = 1.0) {
        painter.save();
        painter.setOpacity(painter.opacity() * opacity);
        painter.drawPixmap(QPointF(left, g.footerTop + (fh - iconSize) / 2),
                           Kit::icon(symbol, color, int(iconSize), dpr));
        painter.restore();
    };
    // The right-hand items first, so the folder can take what is left.
    const QList<FooterItem> trailing = trailingItems(rect, g, pulse);
    qreal rx = right;
    for (const FooterItem &item : trailing) {
        // Ends at the left edge of the leftmost item less one gap. With no items it stays at the
        // right padding, and the folder may use the whole row.
        rx = std::min(rx, item.box.left() - kFooterGap);
        qreal ix = item.box.left();
        if (!item.symbol.isEmpty()) {
            iconAt(ix, item.symbol, item.color, item.opacity);
            ix += iconSize + 2;
        }
        if (!item.text.isEmpty()) {
            painter.setPen(item.color);
            painter.drawText(QRectF(ix, g.footerTop, item.box.right() - ix + 1, fh), Qt::AlignLeft | Qt::AlignVCenter,
                             item.text);
        }
    }
    const qreal timeWidth = fm.horizontalAdvance(m_texts.lastActivity);
    const qreal dotWidth = fm.horizontalAdvance(u"\u00B7"_s);
    // Only the folder gives way when room is short; the time is measured first and drawn whole.
    // With x at 9, rx at 249, a dot of 3 and a time of 20, the folder gets 249 - 9 - 3 - 9 - 2 -
    // 20 - 12 = 194. The clamp keeps a crowded footer from asking for a negative width.
    const qreal folderRoom = std::max<qreal>(0, rx - x - dotWidth - iconSize - 2 - timeWidth - 2 * kFooterGap);
    painter.setPen(secondary);
    const QString folder = fm.elidedText(m_texts.folder, Qt::ElideRight, folderRoom);
    const qreal folderWidth = fm.horizontalAdvance(folder);
    painter.drawText(QRectF(x, g.footerTop, folderWidth + 1, fh), Qt::AlignLeft | Qt::AlignVCenter, folder);
    // The dot parts the folder from the time: a card without a folder starts at its clock.
    if (!folder.isEmpty()) {
        x += folderWidth + kFooterGap;
        painter.drawText(QRectF(x, g.footerTop, dotWidth + 1, fh), Qt::AlignLeft | Qt::AlignVCenter, u"\u00B7"_s);
        x += dotWidth + kFooterGap;
    }
    iconAt(x, u"clock"_s, secondary);
    x += iconSize + 2;
    painter.drawText(QRectF(x, g.footerTop, timeWidth + 1, fh), Qt::AlignLeft | Qt::AlignVCenter,
                     m_texts.lastActivity);
    painter.restore();
}

// Items are listed in reading order but placed from the right edge inwards, so an absent one
// leaves no hole. In a 280-wide chip at 0, a 9-wide session mark takes 262 to 271, and a 22-wide
// cost before it takes 234 to 256. Both paint() and partRect() use these boxes, which keeps the
// cost's tooltip on the drawn text.
QList<CardChip::FooterItem> CardChip::trailingItems(const QRectF &rect, const Geometry &g, qreal pulse) const
{
    const QWidget *w = m_widget;
    const QFontMetricsF fm(m_footer);
    const qreal fh = std::ceil(fm.height());
    const qreal iconSize = 9;
    const QColor secondary = Kit::color(ColorRole::secondary, w);
    QList<FooterItem> items;
    if (m_texts.queued > 0)
        items << FooterItem{u"clock"_s, QString::number(m_texts.queued), Kit::color(ColorRole::orange, w)};
    if (m_texts.comments > 0)
        items << FooterItem{u"bubble.left"_s, QString::number(m_texts.comments), secondary};
    if (m_texts.cost)
        items << FooterItem{QString(), *m_texts.cost, secondary, 1.0, true};
    if (m_texts.sessionMark == CardChipTexts::SessionMark::running)
        items << FooterItem{m_texts.sessionSymbol(), QString(), Kit::color(ColorRole::indigo, w), pulse};
    else if (m_texts.sessionMark == CardChipTexts::SessionMark::idle)
        items << FooterItem{m_texts.sessionSymbol(), QString(), secondary};
    qreal rx = rect.right() - kPadding;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const qreal textWidth = it->text.isEmpty() ? 0 : fm.horizontalAdvance(it->text);
        const qreal itemWidth = (it->symbol.isEmpty() ? 0 : iconSize + (textWidth > 0 ? 2 : 0)) + textWidth;
        rx -= itemWidth;
        it->box = QRectF(rx, g.footerTop, itemWidth, fh);
        rx -= kFooterGap;
    }
    return items;
}

// A part that is not shown yields an empty rect, which contains no point, so helpAt() needs no
// check of its own for hidden parts. The pulse passed for the cost is arbitrary, as it affects
// opacity and not the boxes.
QRectF CardChip::partRect(const QRectF &rect, Part part) const
{
    switch (part) {
    case Part::toggle:
        return toggleRect(rect);
    case Part::question:
        return m_texts.question ? layout(rect).question : QRectF();
    case Part::cost:
        for (const FooterItem &item : trailingItems(rect, layout(rect), 1.0))
            if (item.isCost)
                return item.box;
        return {};
    }
    return {};
}

std::optional<QString> CardChip::helpAt(const QRectF &rect, const QPointF &at) const
{
    if (partRect(rect, Part::toggle).contains(at))
        return m_texts.toggleHelp;
    if (partRect(rect, Part::question).contains(at))
        return CardChipTexts::questionHelp();
    if (partRect(rect, Part::cost).contains(at))
        return CardChipTexts::costHelp();
    return std::nullopt;
}

CardChipDelegate::CardChipDelegate(std::function<bool(const QUuid &)> running, QWidget *view)
    : QStyledItemDelegate(view), m_running(std::move(running)), m_view(view), m_dropFade(new QVariantAnimation(this))
{
    m_dropFade->setObjectName(u"dropBarFade"_s);
    m_dropFade->setStartValue(0.0);
    m_dropFade->setEndValue(1.0);
    m_dropFade->setDuration(200);
    m_dropFade->setEasingCurve(QEasingCurve::InOutQuad);
    // An item view draws its rows on its viewport, so the viewport is what must be updated on each
    // tick; another kind of widget is updated directly.
    connect(m_dropFade, &QVariantAnimation::valueChanged, this, [this] {
        const auto *list = qobject_cast<const QAbstractItemView *>(m_view);
        (list ? list->viewport() : m_view)->update();
    });
    connect(m_dropFade, &QVariantAnimation::finished, this, [this] { m_leavingRow.reset(); });
}

void CardChipDelegate::setDropRow(std::optional<int> row)
{
    if (row == m_dropRow)
        return;
    // Must be read before the row is exchanged and the fade stopped, because dropBarOpacity()
    // depends on both. If the drag leaves row 2 for row 3 while row 2's bar is at 0.5, row 2 fades
    // from 0.5 to 0 as row 3 rises from 0 to 1.
    const qreal oldOpacity = m_dropRow ? dropBarOpacity(*m_dropRow) : 0;
    const std::optional<int> old = std::exchange(m_dropRow, row);
    m_dropFade->stop();
    // One leaving bar is remembered at a time, so a bar still fading from an earlier move vanishes
    // at once.
    m_leavingRow.reset();
    if (!Kit::animationsEnabled() || !m_view || !m_view->isVisible())
        return;
    if (old && oldOpacity > 0) {
        m_leavingRow = old;
        m_leavingFrom = oldOpacity;
    }
    m_dropFade->start();
}

// With the fade stopped, progress counts as 1: the current row's bar is full and no other row has
// one. That is how the early return in setDropRow() switches bars without animation.
qreal CardChipDelegate::dropBarOpacity(int row) const
{
    const bool fading = m_dropFade->state() != QAbstractAnimation::Stopped;
    const qreal progress = fading ? m_dropFade->currentValue().toReal() : 1.0;
    if (m_dropRow == row)
        return progress;
    if (fading && m_leavingRow == row)
        return m_leavingFrom * (1 - progress);
    return 0;
}

namespace {

// Gives null for an invalid index, another kind of model or a row past the end, and callers then
// draw or measure nothing. The pointer refers to the model's own card, so use it at once and do
// not keep it across a model change.
const Card *cardOf(const QModelIndex &index)
{
    const auto *model = qobject_cast<const ColumnCardsModel *>(index.model());
    if (!model || index.row() >= model->rowCount())
        return nullptr;
    return &model->cardAt(index.row());
}

} // namespace

void CardChipDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Card *card = cardOf(index);
    if (!card)
        return;
    // The gap is part of the row but not of the chip. helpEvent() trims the same amount and
    // sizeHint() adds it, so the three have to change together.
    const QRectF rect = QRectF(option.rect).adjusted(0, 0, 0, -kGap);
    const CardChip chip(CardChipTexts::make(*card, m_running(card->id)), m_view);
    chip.paint(*painter, rect, m_pulse);
    // Drawn after the chip, along its top edge, so it lies over the card. The chip restores the
    // painter when done, so a faded card does not dim the bar.
    if (const qreal bar = dropBarOpacity(index.row()); bar > 0) {
        painter->save();
        painter->setOpacity(painter->opacity() * bar);
        painter->fillRect(QRectF(rect.left(), rect.top(), rect.width(), 2), Kit::color(ColorRole::accent, m_view));
        painter->restore();
    }
    // The keyboard's card shows the ring while the keyboard brought the focus to the list.
    const auto *list = qobject_cast<const QAbstractItemView *>(m_view);
    if (list && list->currentIndex() == index && Kit::hasKeyboardFocus(list))
        Kit::paintFocusRing(*painter, rect, m_view, 8);
}

bool CardChipDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const Card *card = cardOf(index);
    if (!card)
        return false;
    const QRectF rect = QRectF(option.rect).adjusted(0, 0, 0, -kGap);
    const CardChip chip(CardChipTexts::make(*card, m_running(card->id)), m_view);
    const std::optional<QString> help = chip.helpAt(rect, event->pos());
    // Hides a tip left from another part and reports the event as handled, so the base class does
    // not show a tooltip of its own.
    if (!help) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // The tip stays while the pointer stays on the part it tells of.
    QRect part;
    for (const CardChip::Part each : {CardChip::Part::toggle, CardChip::Part::question, CardChip::Part::cost})
        if (const QRectF r = chip.partRect(rect, each); r.contains(event->pos()))
            part = r.toAlignedRect();
    // Qt hides the tip once the pointer leaves the given rect, which is read in the coordinates of
    // the given widget. The viewport is passed because the row rects and the event position are in
    // its coordinates.
    QToolTip::showText(event->globalPos(), *help, view ? view->viewport() : m_view, part);
    return true;
}

QSize CardChipDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const Card *card = cardOf(index);
    if (!card)
        return {};
    const auto *view = qobject_cast<const QAbstractItemView *>(m_view);
    const int width = view ? view->viewport()->width() : 280;
    const QStringList labels = card->resolvedLabels();
    const bool question = card->pendingQuestion.has_value();
    // The end() test has to come first in the condition, since the later ones read the entry.
    // Fonts are not compared, so a font change needs forgetHeights().
    auto found = m_heights.find(card->id);
    if (found == m_heights.end() || found->width != width || found->question != question || found->title != card->title
        || found->labels != labels) {
        // Cards that left the list leave their entries; keep the table near the list's size.
        if (found == m_heights.end() && index.model() && m_heights.size() > 2 * index.model()->rowCount() + 64)
            m_heights.clear();
        // False will do for the running state, because the layout never reads it: running changes
        // colours, the border and the footer mark, not the height. Inserting under an existing id
        // replaces the old measurement, and it also gives found a valid iterator again after a
        // clear.
        const CardChip chip(CardChipTexts::make(*card, false), m_view);
        found = m_heights.insert(card->id, Measured{card->title, labels, question, width, chip.height(width)});
    }
    return {width, found->height + kGap};
}

} // namespace pellox
