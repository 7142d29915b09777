/*
 * Draws each notebook cell as a rounded card in a list row and answers clicks and tooltips on it,
 * without a widget per cell. geometry() is the one place where the parts of a card get their
 * rectangles, relative to the card's corner; measuring, painting, hit testing and text selection
 * each call it again with the card's width, so they agree as long as they pass the same width.
 * What outlasts a call is kept by cell id: row heights, sideways offsets, expanded lanes and
 * diffs. A diff that is not there yet is requested during measuring or painting, and rowChanged
 * tells the list to ask again once it has come.
 */
#include "AppUI/Notebook/NotebookCellView.h"

#include "AppModel/Notebook/NotebookCellLogic.h"
#include "AppModel/Notebook/NotebookCellsModel.h"
#include "AppModel/Shell/SessionRows.h"
#include "AppModel/Transcript/SyntaxHighlighter.h"
#include "AppUI/Files/DiffPainter.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Kit/WholeTextView.h"
#include "AppUI/Notebook/MarkdownLayout.h"
#include "AppUI/Transcript/SubagentsCardView.h"
#include "AppUI/Transcript/SyntaxColors.h"
#include "ToolKit/DiffCache.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox {

using namespace NotebookCellLogic;

namespace {

constexpr int stackMarginH = 20;
constexpr int maxStackWidth = 1200;
constexpr int headerPadH = 11;
constexpr int headerPadV = 7;
constexpr int buttonSide = 16;
constexpr int lineSpacing = 2;

// With a null painter this only measures. geometry() relies on that to get the height of the same
// text, font and width that paint() draws later.
int textBlock(QPainter *painter, QPoint at, int width, const QString &text, const QFont &font, const QColor &color,
              const QList<QTextLayout::FormatRange> &formats = {})
{
    return Kit::textBlock(painter, at, width, text, font, color, lineSpacing, formats);
}

// Wide enough that no line of a code cell's source ever wraps.
constexpr int unwrapped = 1'000'000;

// The widest line of `text` in `font` (the highlighting changes colours only).
int naturalWidth(const QString &text, const QFont &font)
{
    // The sum is rounded up and given 2 spare pixels, so a widest line of 100.3 yields 103 and its
    // last glyph is not cut at the end of the scroll range. Empty text yields 2.
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QStringView line : QStringView(text).split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
    return int(std::ceil(widest)) + 2;
}

// What a card shows of a cell's text: at most what a row lays out, the rest
// opened whole from the card's "Show all" link.
QString shownSource(const QString &source)
{
    return source.first(MarkdownLayout::shownLength(source));
}

// A card's header: a caption line or a button, whichever is taller, with its padding.
int headerRowHeight()
{
    // With a caption 14 high the 16 of the button wins, and the padding of 7 on both sides makes
    // the row 30.
    return std::max(QFontMetrics(Kit::font(Kit::TextStyle::caption, QFont::DemiBold)).height(), buttonSide)
        + 2 * headerPadV;
}

// What an unreadable cell's card calls it: its place among the stored cells.
QString unreadableName(const UnreadableCell &cell)
{
    // Positions count from 0 and the name from 1, so position 0 reads "Cell 1".
    return u"Cell "_s + QString::number(cell.position + 1);
}

const QString ctaText = u"This cell may need earlier cells to run first."_s;
const QString ctaButtonText = u"Run all above"_s;

} // namespace

// The inputs callback is called anew at each measure, paint and click instead of its answer being
// stored, so it should be cheap and have no side effects.
NotebookCellView::NotebookCellView(NotebookCellsModel &cells, InputsOf inputs, OnControl onControl, QObject *parent)
    : QStyledItemDelegate(parent), m_cells(cells), m_inputs(std::move(inputs)), m_onControl(std::move(onControl))
{
}

NotebookCellView::~NotebookCellView() = default;

// Centres the card in its row once the width limit applies. A row 1000 wide gives a card of 960 at
// 20; a row 1600 wide gives one of 1200 at 200. A row narrower than both margins gives width 0
// rather than a negative one. Callers that only want the width pass a row of height 0.
QRect NotebookCellView::cardRect(const QRect &row)
{
    const int width = std::min(row.width() - 2 * stackMarginH, maxStackWidth);
    const int left = row.left() + std::max(stackMarginH, (row.width() - width) / 2);
    return QRect(left, row.top() + stackMarginV, std::max(0, width), std::max(0, row.height() - 2 * stackMarginV));
}

// Walks down the card with y as the top of the next part. A part the cell does not have keeps its
// empty rectangle, which paint() and the hit tests read as "not there". The height counts the card
// alone; the margins between rows are added by sizeHint().
NotebookCellView::Geometry NotebookCellView::geometry(const Cell &cell, int width) const
{
    const Inputs in = m_inputs(cell);
    Geometry g;
    const int headerHeight = headerRowHeight();
    g.header = QRect(0, 0, width, headerHeight);
    // The right edge moves leftwards past each button, and the toggle takes what is left. In a
    // card 400 wide with both buttons, expand starts at 373, run at 351, and the toggle covers 11
    // up to 345, so a click cannot hit two of them.
    int right = width - headerPadH;
    if (in.hasExpand) {
        g.expand = QRect(right - buttonSide, (headerHeight - buttonSide) / 2, buttonSide, buttonSide);
        right = g.expand.left() - 6;
    }
    if (in.hasRun) {
        g.run = QRect(right - buttonSide, (headerHeight - buttonSide) / 2, buttonSide, buttonSide);
        right = g.run.left() - 6;
    }
    g.toggle = QRect(headerPadH, 0, right - headerPadH, headerHeight);
    int y = headerHeight;
    // A collapsed card is its header alone. Returning here leaves the body rectangles empty, so
    // nothing below the header is drawn or reacts.
    if (in.collapsed) {
        g.height = y;
        return g;
    }
    const int inner = width - 22;
    // Rich outputs share one region on top and the stream text follows below it; either may be
    // missing, and then takes no height. The web region is inset by 1 on each side to leave the
    // card's border visible.
    const auto outputsRegion = [&] {
        const QList<Output> rich = richSelection(cell.outputs);
        if (!rich.isEmpty()) {
            g.web = QRect(1, y, width - 2, webViewHeight(rich));
            y += g.web.height();
        }
        const QString stream = notebookStreamText(cell.outputs);
        if (!stream.isEmpty()) {
            const int h = textBlock(nullptr, {}, inner, stream, Kit::monospacedFont(Kit::TextStyle::caption), {});
            g.stream = QRect(11, y + 11, inner, h);
            y += h + 22;
        }
    };
    // The link below a text shown in part.
    const auto showAllBelow = [&](int left, int pad) {
        // Equal lengths mean the whole text is on the card already, so no link is placed and y
        // stays where it is.
        if (MarkdownLayout::shownLength(cell.source) == cell.source.size())
            return;
        // The text above has already added its own bottom padding, so only the link's height and
        // the padding below it are added here.
        const QFontMetrics metrics(WholeTextWindow::linkFont());
        g.showAll = QRect(left, y, metrics.horizontalAdvance(WholeTextWindow::linkLabel(cell.source)), metrics.height());
        y += g.showAll.height() + pad;
    };
    switch (cell.kind.kind()) {
    case CellKind::Kind::code: {
        // Long lines scroll sideways instead of wrapping.
        const QFont mono = Kit::monospacedFont(Kit::TextStyle::callout);
        const QString shown = shownSource(cell.source);
        // At this width only line feeds break lines, so the height depends on the number of lines
        // and not on the card's width.
        const int h = textBlock(nullptr, {}, unwrapped, shown, mono, {});
        // The 1 is the divider under the header and 11 the padding. With a header of 30 and text
        // 40 high, the source starts at 42 and the next part at 93.
        g.source = QRect(11, y + 1 + 11, inner, h);
        // The source rectangle is the visible window and sourceWidth the full text; their
        // difference is how far the code can scroll in maxCodeOffset().
        g.sourceWidth = naturalWidth(shown, mono);
        y += 1 + h + 22;
        showAllBelow(11, 11);
        outputsRegion();
        if (showsErroredCTA(cell, in.errored, in.hasRunAbove)) {
            const QFont caption = Kit::font(Kit::TextStyle::caption);
            const int buttonHeight = QFontMetrics(caption).height() + 8;
            // The extra 20 and 8 are padding inside the button, 10 at each side and 4 above and
            // below. The band around it adds another 8 above and 8 below.
            const int buttonWidth = QFontMetrics(caption).horizontalAdvance(ctaButtonText) + 20;
            g.cta = QRect(0, y, width, buttonHeight + 16);
            g.ctaButton = QRect(width - 11 - buttonWidth, y + 8, buttonWidth, buttonHeight);
            y += g.cta.height();
        }
        break;
    }
    case CellKind::Kind::markdown:
        // A conversation has no divider under its header, which is why y skips the 1 that the
        // other kinds add. Other markdown cells show their outputs instead of their source.
        if (isConversation(cell)) {
            // paint() asks the same m_markdown for this cell with the same width and font.
            // Rounding up keeps the last fraction of a line inside the rectangle.
            const qreal height = m_markdown.height(cell.id, cell.source, width - 24, Kit::font(Kit::TextStyle::body));
            g.markdown = QRect(12, y, width - 24, int(std::ceil(height)));
            y += g.markdown.height() + 12;
            showAllBelow(12, 12);
            break;
        }
        y += 1;
        outputsRegion();
        break;
    case CellKind::Kind::diff:
        y += 1;
        if (const std::optional<ChangePreview> preview = changePreview(cell)) {
            const DiffPainter::Metrics m = DiffPainter::Metrics::current();
            // This may start the computation and return null. The placeholder's height then holds
            // the place until rowChanged has the row measured with the real rows.
            const LineDiff::CachedDiff *diff = diffFor(cell);
            // As wide as the card but for its one-point border, which the
            // diff's own box would otherwise cover.
            const int wide = width - 2;
            // The diff's header is taken off the limit first, so that header and rows together are
            // measured against diffMaxHeight.
            const int rows = diff ? DiffPainter::rowsHeight(m, *diff, wide, diffMaxHeight - m.headerHeight)
                                  : DiffPainter::placeholderHeight(diffMaxHeight - m.headerHeight);
            g.diff = QRect(1, y + 4, wide, m.headerHeight + rows);
            y += g.diff.height() + 8;
        } else {
            // A diff cell from which no preview can be made falls back to its plain source text.
            const int h = textBlock(nullptr, {}, inner, shownSource(cell.source), Kit::font(Kit::TextStyle::caption), {});
            g.rawText = QRect(11, y + 11, inner, h);
            y += h + 22;
            showAllBelow(11, 11);
        }
        break;
    case CellKind::Kind::subagents: {
        y += 1;
        // The sub-agents card in its embedded form, with the lanes this card expanded.
        const int h = SubagentsCardView::paint(nullptr, QRect(11, y + 9, inner, 0), subagentLanes(cell), true,
                                               m_expandedLanes.value(cell.id), nullptr, &m_motion, cell.id.toString());
        g.lanes = QRect(11, y + 9, inner, h);
        y += h + 18;
        break;
    }
    default:
        y += 1;
        outputsRegion();
        break;
    }
    g.height = y;
    return g;
}

NotebookCellView::Geometry NotebookCellView::geometry(const UnreadableCell &cell, int width)
{
    Geometry g;
    g.header = QRect(0, 0, width, headerRowHeight());
    const int inner = width - 22;
    const int h = textBlock(nullptr, {}, inner, cell.reason, Kit::font(Kit::TextStyle::caption), {});
    g.rawText = QRect(11, g.header.height() + 1 + 11, inner, h);
    // QRect::bottom() is the last row inside the rectangle, hence the 1. A header of 30 and a
    // reason 20 high put the text at 42 to 61 and make the card 73.
    g.height = g.rawText.bottom() + 1 + 11;
    return g;
}

// The same frame as a readable cell's card, but with no controls: a red dot, the name, a fixed
// caption and the reason in full.
void NotebookCellView::paintUnreadable(QPainter *painter, const QRect &card, const UnreadableCell &cell,
                                       ColorScheme scheme)
{
    const Geometry g = geometry(cell, card.width());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(card.topLeft());
    QPainterPath shape;
    // The half pixel puts the one-pixel outline on pixel centres, which keeps its straight edges
    // sharp under antialiasing.
    shape.addRoundedRect(QRectF(0.5, 0.5, card.width() - 1, g.height - 1), 10, 10);
    painter->fillPath(shape, Kit::color(ColorRole::windowBackground, scheme));
    // The tint is nearly transparent, so it needs the window background filled in first.
    painter->fillPath(shape, Kit::color(ColorRole::primary, scheme, 0.02));
    painter->setClipPath(shape);

    const QFont captionBold = Kit::font(Kit::TextStyle::caption, QFont::DemiBold);
    const QFont caption = Kit::font(Kit::TextStyle::caption);
    const int mid = g.header.height() / 2;
    int x = headerPadH;
    Kit::paintDot(*painter, QPointF(x + 4, mid), 8, Kit::color(ColorRole::red, scheme));
    x += 8 + 8;
    const QString name = unreadableName(cell);
    painter->setFont(captionBold);
    painter->setPen(Kit::color(ColorRole::primary, scheme));
    const int nameWidth = QFontMetrics(captionBold).horizontalAdvance(name);
    painter->drawText(QRect(x, 0, nameWidth + 1, g.header.height()), Qt::AlignVCenter, name);
    x += nameWidth + 8;
    painter->setFont(caption);
    painter->setPen(Kit::color(ColorRole::red, scheme));
    // A narrow card can leave less than nothing after the name, so the room is held at 0 before
    // the caption is elided to it.
    const int room = std::max(0, g.header.width() - headerPadH - x);
    painter->drawText(QRect(x, 0, room, g.header.height()), Qt::AlignVCenter,
                      QFontMetrics(caption).elidedText(QString::fromUtf8(SessionRows::unreadableCaption),
                                                       Qt::ElideRight, room));

    painter->setPen(QPen(Kit::color(ColorRole::separator, scheme), 1));
    painter->drawLine(QPointF(0, g.header.bottom() + 1), QPointF(card.width(), g.header.bottom() + 1));
    textBlock(painter, g.rawText.topLeft(), g.rawText.width(), cell.reason, caption,
              Kit::color(ColorRole::secondary, scheme));

    // The outline comes last and unclipped: the clip follows the middle of that line and would cut
    // off its outer half. The closing restore() brings back the clip the view had set.
    painter->setClipping(false);
    painter->setPen(QPen(Kit::color(ColorRole::primary, scheme, 0.08), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(shape);
    painter->restore();
}

QSize NotebookCellView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A row holds either a cell or an unreadable one; a row with neither takes no space.
    const Cell *cell = m_cells.cell(index.row());
    const UnreadableCell *unreadable = cell ? nullptr : m_cells.unreadable(index.row());
    if (!cell && !unreadable)
        return {0, 0};
    // Rows are as wide as the list's viewport, the width they are painted at.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // The viewport leaves out the scroll bar, which the list's own width would include. Without a
    // list the option's rectangle serves, then the widget's width, and 600 when nothing tells a
    // width.
    const int rowWidth = view                  ? view->viewport()->width()
        : option.rect.width() > 0              ? option.rect.width()
        : option.widget                        ? option.widget->width()
                                               : 600;
    if (unreadable)
        return {rowWidth, geometry(*unreadable, cardRect(QRect(0, 0, rowWidth, 0)).width()).height + 2 * stackMarginV};
    if (option.widget && !option.widget->isVisible()) {
        // A hidden list lays nothing out: the last height stands in until it shows.
        m_measuredHidden = true;
        return {rowWidth, m_rowHeights.value(cell->id, 0)};
    }
    const QRect card = cardRect(QRect(0, 0, rowWidth, 0));
    const int height = geometry(*cell, card.width()).height + 2 * stackMarginV;
    // The stored height includes the margins, so the hidden branch can return it as it is.
    m_rowHeights.insert(cell->id, height);
    return {rowWidth, height};
}

void NotebookCellView::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Cell *cell = m_cells.cell(index.row());
    const QWidget *widget = option.widget;
    const ColorScheme scheme = widget ? Kit::schemeOf(widget) : ColorScheme::light;
    if (!cell) {
        if (const UnreadableCell *unreadable = m_cells.unreadable(index.row()))
            paintUnreadable(painter, cardRect(option.rect), *unreadable, scheme);
        return;
    }
    const QRect card = cardRect(option.rect);
    // The painted height comes from this fresh measure and not from the row's rectangle, so a row
    // whose size is out of date shows a card of the right height in a row of the wrong one.
    const Geometry g = geometry(*cell, card.width());
    const Inputs in = m_inputs(*cell);
    const LookStyle look = style(*cell);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(card.topLeft());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0.5, 0.5, card.width() - 1, g.height - 1), 10, 10);
    painter->fillPath(shape, Kit::color(ColorRole::windowBackground, scheme));
    painter->fillPath(shape, Kit::color(look.fill, scheme, look.fillOpacity));
    painter->setClipPath(shape);

    // Header: chevron, label, preview line; run and expand buttons.
    const QFont caption = Kit::font(Kit::TextStyle::caption);
    const QFont captionBold = Kit::font(Kit::TextStyle::caption, QFont::DemiBold);
    const QFont caption2Bold = Kit::font(Kit::TextStyle::caption2, QFont::DemiBold);
    const int mid = g.header.height() / 2;
    int x = g.toggle.left();
    const int chevron = QFontMetrics(caption2Bold).height() - 2;
    {
        painter->save();
        // The origin moves to the chevron's centre so that the turn happens in place: 0 points
        // right for a collapsed card, 90 points down for an open one.
        painter->translate(x + chevron / 2.0, mid);
        painter->rotate(in.collapsed ? 0 : 90);
        painter->drawPixmap(QRectF(-chevron / 2.0, -chevron / 2.0, chevron, chevron),
                            Kit::icon(u"chevron.right"_s, ColorRole::secondary, scheme, chevron), QRectF());
        painter->restore();
    }
    x += chevron + 6;
    const int symbol = QFontMetrics(captionBold).height();
    painter->drawPixmap(QRectF(x, mid - symbol / 2.0, symbol, symbol),
                        Kit::icon(look.symbol, look.label, scheme, symbol), QRectF());
    x += symbol + 4;
    painter->setFont(captionBold);
    painter->setPen(Kit::color(look.label, scheme));
    const int titleWidth = QFontMetrics(captionBold).horizontalAdvance(look.title);
    painter->drawText(QRect(x, 0, titleWidth + 1, g.header.height()), Qt::AlignVCenter, look.title);
    x += titleWidth + 6;
    if (in.collapsed) {
        if (const std::optional<QString> preview = previewLine(*cell)) {
            painter->setFont(caption);
            painter->setPen(Kit::color(ColorRole::secondary, scheme));
            const int room = g.toggle.right() - x;
            painter->drawText(QRect(x, 0, room, g.header.height()), Qt::AlignVCenter,
                              QFontMetrics(caption).elidedText(*preview, Qt::ElideRight, room));
        }
    }
    if (in.hasRun) {
        // While running, the notebook view turns a spinner over the button, which is inert.
        if (!in.running) {
            // Taking 2 off each side leaves 12 of the 16, the size the icon is asked for, while
            // the whole 16 stays clickable.
            painter->drawPixmap(QRectF(g.run).adjusted(2, 2, -2, -2),
                                Kit::icon(u"play.fill"_s, ColorRole::green, scheme, buttonSide - 4), QRectF());
        }
    }
    if (in.hasExpand)
        painter->drawPixmap(QRectF(g.expand).adjusted(2, 2, -2, -2),
                            Kit::icon(u"arrow.up.left.and.arrow.down.right"_s, ColorRole::secondary, scheme,
                                      buttonSide - 4),
                            QRectF());

    if (!in.collapsed) {
        const QColor divider = Kit::color(ColorRole::separator, scheme);
        const bool conversation = isConversation(*cell);
        if (!conversation) {
            painter->setPen(QPen(divider, 1));
            // The line lies on the one-pixel row that geometry() leaves between the header and the
            // body.
            painter->drawLine(QPointF(0, g.header.bottom() + 1), QPointF(card.width(), g.header.bottom() + 1));
        }
        // A lent region is skipped because another view shows that text in its place; painting it
        // too would show the letters twice.
        if (!g.source.isEmpty() && !lent(*cell, TextRegion::source)) {
            // Scrolled sideways within the card's width, its padding included.
            painter->save();
            // Intersecting keeps the rounded clip in force. Replacing it would let scrolled code
            // run over the card's corners.
            painter->setClipRect(QRect(0, g.source.top(), card.width(), g.source.height()), Qt::IntersectClip);
            // The stored offset may date from a narrower card or a longer text. It is limited for
            // this painting only: stored 300 with 122 possible draws at 122, and 300 applies again
            // if the card narrows enough.
            const int offset = std::min(codeOffset(cell->id), maxCodeOffset(*cell, card.width()));
            const QString shown = shownSource(cell->source);
            // The colours are computed on the shortened text, so their ranges match the positions
            // that are drawn.
            textBlock(painter, g.source.topLeft() - QPoint(offset, 0), unwrapped, shown,
                      Kit::monospacedFont(Kit::TextStyle::callout), Kit::color(ColorRole::primary, scheme),
                      Kit::syntaxFormats(SyntaxHighlighter::highlight(shown, u"py"_s), scheme));
            painter->restore();
        }
        if (!g.web.isEmpty()) {
            // The lent web view covers this; without one, a quiet placeholder.
            painter->fillRect(g.web, Kit::color(ColorRole::quaternaryFill, scheme));
        }
        if (!g.stream.isEmpty() && !lent(*cell, TextRegion::stream))
            textBlock(painter, g.stream.topLeft(), g.stream.width(), notebookStreamText(cell->outputs),
                      Kit::monospacedFont(Kit::TextStyle::caption), Kit::color(ColorRole::secondary, scheme));
        if (!g.markdown.isEmpty() && !lent(*cell, TextRegion::markdown)) {
            // The shared pointer keeps the layout alive for the painting, whatever the cache does
            // with its entry.
            const std::shared_ptr<MarkdownLayout> layout =
                m_markdown.layout(cell->id, cell->source, g.markdown.width(), Kit::font(Kit::TextStyle::body), scheme);
            layout->paint(painter, g.markdown.topLeft(), QRectF(0, 0, g.markdown.width(), g.markdown.height()));
        }
        if (!g.showAll.isEmpty()) {
            painter->setFont(WholeTextWindow::linkFont());
            painter->setPen(Kit::color(ColorRole::accent, scheme));
            painter->drawText(g.showAll, Qt::AlignLeft | Qt::AlignVCenter, WholeTextWindow::linkLabel(cell->source));
        }
        if (!g.rawText.isEmpty())
            textBlock(painter, g.rawText.topLeft(), g.rawText.width(), shownSource(cell->source), caption,
                      Kit::color(ColorRole::secondary, scheme));
        if (!g.lanes.isEmpty())
            SubagentsCardView::paint(painter, g.lanes, subagentLanes(*cell), true, m_expandedLanes.value(cell->id), widget,
                                     &m_motion, cell->id.toString());
        // The live-diff callback is optional. When it reports one for this cell, the region is
        // left empty for it.
        if (!g.diff.isEmpty() && !(m_hasLiveDiff && m_hasLiveDiff(cell->id))) {
            const DiffPainter::Metrics m = DiffPainter::Metrics::current();
            // The preview can be dereferenced below because geometry() sets the diff rectangle
            // only when there is one.
            const std::optional<ChangePreview> preview = changePreview(*cell);
            const LineDiff::CachedDiff *diff = diffFor(*cell);
            DiffPainter::paintBox(*painter, g.diff, scheme);
            DiffPainter::paintHeader(*painter, QRect(g.diff.left(), g.diff.top(), g.diff.width(), m.headerHeight), m,
                                     *preview, diff, scheme);
            const QRect area(g.diff.left(), g.diff.top() + m.headerHeight, g.diff.width(),
                             g.diff.height() - m.headerHeight);
            painter->save();
            painter->setClipRect(area, Qt::IntersectClip);
            if (!diff) {
                DiffPainter::paintPlaceholder(*painter, area, scheme);
            } else {
                int y = area.top();
                // The measured area may be lower than all rows together. The clip cuts the row at
                // the edge, and the loop stops at the first row that would start below it, so a
                // long diff costs no more than its visible part.
                for (const LineDiff::DisplayRow &row : diff->collapsed) {
                    if (y > area.bottom())
                        break;
                    const int h = DiffPainter::rowHeight(m, row, area.width());
                    DiffPainter::paintRow(*painter, QRect(area.left(), y, area.width(), h), m, row, scheme);
                    y += h;
                }
            }
            painter->restore();
        }
        if (!g.cta.isEmpty()) {
            painter->fillRect(g.cta, Kit::color(ColorRole::orange, scheme, 0.08));
            const int side = QFontMetrics(caption).height();
            painter->drawPixmap(QRectF(11, g.cta.center().y() - side / 2.0, side, side),
                                Kit::icon(u"exclamationmark.triangle.fill"_s, ColorRole::orange, scheme, side),
                                QRectF());
            painter->setFont(caption);
            painter->setPen(Kit::color(ColorRole::secondary, scheme));
            // The text starts 8 after the symbol, and its width is reckoned to end 8 before the
            // button: 11 + side + 8 at the left plus 8 at the right give side + 27.
            painter->drawText(QRect(11 + side + 8, g.cta.top(), g.ctaButton.left() - side - 27, g.cta.height()),
                              Qt::AlignVCenter, ctaText);
            Kit::paintCapsule(*painter, g.ctaButton, Kit::color(ColorRole::accent, scheme));
            painter->setPen(Kit::color(ColorRole::white, scheme));
            painter->drawText(g.ctaButton, Qt::AlignCenter, ctaButtonText);
        }
    }
    painter->setClipping(false);
    painter->setPen(QPen(Kit::color(ColorRole::primary, scheme, 0.08), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(shape);
    painter->restore();
}

// With no region lent the optional is empty and equals no region, so the id left in m_lentCell
// does not matter then.
bool NotebookCellView::lent(const Cell &cell, TextRegion region) const
{
    return m_lentRegion == region && m_lentCell == cell.id;
}

// One region of one cell is lent at a time: a new call replaces the former loan, and an empty
// region ends it. Nothing is repainted from here, so the caller has to update the rows concerned.
void NotebookCellView::setLentText(const QUuid &cell, std::optional<TextRegion> region)
{
    m_lentCell = cell;
    m_lentRegion = region;
}

// Takes the card's width, not the row's. A card 400 wide shows 378 of its source, so a widest line
// of 500 can scroll by 122; code that fits gives 0.
int NotebookCellView::maxCodeOffset(const Cell &cell, int width) const
{
    const Geometry g = geometry(cell, width);
    return std::max(0, g.sourceWidth - g.source.width());
}

// Limits the offset before comparing, so pushing further at either end returns false and the
// caller can tell that nothing moved. With 122 possible, 900 is kept as 122.
bool NotebookCellView::setCodeOffset(const Cell &cell, int width, int offset)
{
    const int kept = std::clamp(offset, 0, maxCodeOffset(cell, width));
    if (kept == codeOffset(cell.id))
        return false;
    m_codeOffsets.insert(cell.id, kept);
    return true;
}

// Describes a region as paint() draws it, with the same rectangle, font, colours and shown text,
// so that a view laid over it lines up. The rectangle is relative to the card, and a region the
// card does not have gives no value.
std::optional<NotebookCellView::SelectableText> NotebookCellView::selectableText(const Cell &cell, int width,
                                                                                 TextRegion region,
                                                                                 const QWidget *widget) const
{
    const Geometry g = geometry(cell, width);
    const ColorScheme scheme = widget ? Kit::schemeOf(widget) : ColorScheme::light;
    SelectableText text;
    text.region = region;
    switch (region) {
    case TextRegion::source:
        if (g.source.isEmpty())
            return std::nullopt;
        text.rect = g.source;
        text.text = shownSource(cell.source);
        // The source may be shown in part, so the complete text goes along with the shown one. The
        // stream is painted in full and needs no second text.
        text.whole = cell.source;
        text.font = Kit::monospacedFont(Kit::TextStyle::callout);
        text.color = Kit::color(ColorRole::primary, scheme);
        text.formats = Kit::syntaxFormats(SyntaxHighlighter::highlight(text.text, u"py"_s), scheme);
        return text;
    case TextRegion::stream:
        if (g.stream.isEmpty())
            return std::nullopt;
        text.rect = g.stream;
        text.text = notebookStreamText(cell.outputs);
        text.font = Kit::monospacedFont(Kit::TextStyle::caption);
        text.color = Kit::color(ColorRole::secondary, scheme);
        return text;
    case TextRegion::markdown:
        if (g.markdown.isEmpty())
            return std::nullopt;
        text.rect = g.markdown;
        // The full source is passed on, unlike for code: isMarkdown tells the receiver that it is
        // markdown still to be laid out.
        text.text = cell.source;
        text.isMarkdown = true;
        text.font = Kit::font(Kit::TextStyle::body);
        text.color = Kit::color(ColorRole::primary, scheme);
        return text;
    }
    return std::nullopt;
}

// The point is relative to the card, like the rectangles. The regions lie below one another, so
// the order in which they are tried does not change the answer.
std::optional<NotebookCellView::SelectableText> NotebookCellView::selectableTextAt(const Cell &cell, int width,
                                                                                   const QPoint &at,
                                                                                   const QWidget *widget) const
{
    if (m_inputs(cell).collapsed)
        return std::nullopt;
    for (const TextRegion region : {TextRegion::source, TextRegion::stream, TextRegion::markdown}) {
        std::optional<SelectableText> text = selectableText(cell, width, region, widget);
        if (text && text->rect.contains(at))
            return text;
    }
    return std::nullopt;
}

// Acts on the release of the left button. True means the click was used up; false leaves it to the
// view.
bool NotebookCellView::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const Cell *cell = m_cells.cell(index.row());
    if (!cell)
        return false;
    const QRect card = cardRect(option.rect);
    const Geometry g = geometry(*cell, card.width());
    const Inputs in = m_inputs(*cell);
    const QPoint at = mouse->position().toPoint() - card.topLeft();
    // A copy: the callback may change the notebook this cell lives in.
    const Cell target = *cell;
    if (in.hasRun && g.run.contains(at)) {
        // A click on the button of a running cell is swallowed, so it neither starts a second run
        // nor reaches the view.
        if (!in.running)
            m_onControl(target, Control::run);
        return true;
    }
    if (in.hasExpand && g.expand.contains(at)) {
        m_onControl(target, Control::expand);
        return true;
    }
    if (!g.showAll.isEmpty() && g.showAll.contains(at)) {
        WholeTextWindow::open(u"Whole cell"_s, target.source, option.widget);
        return true;
    }
    if (g.toggle.contains(at)) {
        m_onControl(target, Control::toggle);
        return true;
    }
    if (!g.ctaButton.isEmpty() && g.ctaButton.contains(at)) {
        m_onControl(target, Control::runAbove);
        return true;
    }
    // A click between the lanes finds none and ends as not handled.
    if (!g.lanes.isEmpty() && g.lanes.contains(at)) {
        // A running lane opens or closes its trace, as in the transcript.
        QSet<QString> &expanded = m_expandedLanes[target.id];
        if (const auto lane = SubagentsCardView::laneAt(g.lanes, subagentLanes(target), true, expanded, at,
                                                        option.widget)) {
            // remove() tells whether the lane was in the set, so one call both closes an open lane
            // and finds out that a closed one has to be inserted.
            const bool open = !expanded.remove(*lane);
            if (open)
                expanded.insert(*lane);
            // Opens and closes on the cards' clock while the list shows; otherwise at once.
            const QString key = target.id.toString() + u'/' + *lane;
            if (Kit::animationsEnabled() && option.widget && option.widget->isVisible())
                m_motion.expansion(key, open);
            else
                m_motion.settle(key, open);
            // Sent after the set and the motion have changed, because measuring the row again
            // reads both.
            Q_EMIT rowChanged(target.id);
            return true;
        }
    }
    return false;
}

bool NotebookCellView::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    // The reason shows over the whole row of an unreadable cell, not only over its dot.
    if (const UnreadableCell *unreadable = m_cells.unreadable(index.row());
        unreadable && event->type() == QEvent::ToolTip) {
        QToolTip::showText(event->globalPos(), SessionRows::unreadableDot(unreadable->reason).help, view);
        return true;
    }
    const Cell *cell = m_cells.cell(index.row());
    if (!cell || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QRect card = cardRect(option.rect);
    const Geometry g = geometry(*cell, card.width());
    const QPoint at = event->pos() - card.topLeft();
    QString tip;
    // A button the card does not have has an empty rectangle, which contains no point, so the
    // inputs need not be asked again.
    if (g.run.contains(at))
        tip = u"Re-run this cell in the session kernel"_s;
    else if (g.expand.contains(at))
        tip = u"Open full screen to view / edit"_s;
    if (tip.isEmpty()) {
        // Moving from a button to another part of the card has to take the old tip away. True
        // keeps the base class from showing a tip of its own.
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

// Returns the diff when it is there; otherwise null, starting the computation at the first
// request. The pointer is borrowed from the entry in m_diffs, so use it at once and do not keep
// it.
const LineDiff::CachedDiff *NotebookCellView::diffFor(const Cell &cell) const
{
    if (const auto found = m_diffs.constFind(cell.id); found != m_diffs.constEnd())
        return found->get();
    // Measuring and painting come here many times while the diff is under way; the set of asked
    // ids lets only the first start it. A cell without a preview is not marked and is looked at
    // again next time.
    if (m_diffsAsked.contains(cell.id))
        return nullptr;
    const std::optional<ChangePreview> preview = changePreview(cell);
    if (!preview)
        return nullptr;
    // Marked before the start, since a coroutine runs at once up to its first suspension and a
    // result already at hand could send rowChanged from inside this call.
    m_diffsAsked.insert(cell.id);
    // Off the GUI thread through the shared cache; the row is measured again when it comes.
    const QPointer<const NotebookCellView> self(this);
    const QUuid id = cell.id;
    // The values are passed as parameters and not captured: a coroutine copies its parameters into
    // its own frame, while captures live in the lambda object, which is gone at the end of this
    // statement.
    [](QPointer<const NotebookCellView> self, QUuid id, QString before, QString after) -> QCoro::Task<> {
        std::shared_ptr<const LineDiff::CachedDiff> diff = co_await LineDiff::DiffCache::shared().diff(before, after);
        // The view may have been destroyed during the wait, so nothing of it may be touched before
        // this test.
        if (!self)
            co_return;
        // Stored before the signal, so that the new measuring finds the diff instead of the
        // placeholder.
        self->m_diffs.insert(id, diff);
        Q_EMIT const_cast<NotebookCellView *>(self.data())->rowChanged(id);
    }(self, id, preview->before, preview->after);
    return nullptr;
}

} // namespace pellox
