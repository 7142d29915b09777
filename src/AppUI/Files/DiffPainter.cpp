/*
 * Measures and paints the parts of a file change: box, header, diff rows and loading bars. A
 * caller takes Metrics::current, asks the height functions how much room the content needs, then
 * hands the paint functions rectangles of that size. Measuring and painting share the same
 * constants, wrap flags and line texts, so changing one side alone would cut text off or leave
 * gaps. No state is kept between calls, and each paint function restores the painter it was given.
 */
#include "AppUI/Files/DiffPainter.h"

#include "AppModel/Files/DiffViewTexts.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

namespace pellox::DiffPainter {

using namespace Qt::StringLiterals;

namespace {

constexpr int kHorizontalPadding = 8;
constexpr int kHeaderVerticalPadding = 6;
constexpr int kHeaderSpacing = 8;
constexpr int kNumberWidth = 28;
constexpr int kSignWidth = 8;
constexpr int kColumnSpacing = 6;
constexpr int kLineVerticalPadding = 1;
constexpr int kGapVerticalPadding = 2;
constexpr int kBarHeight = 12;
constexpr int kBarSpacing = 2;
constexpr int kBarCount = 4;
constexpr int kBarsPadding = 8;
// Long lines break anywhere: code has long tokens with no space to break at.
constexpr int kWrapFlags = Qt::TextWrapAnywhere | Qt::TextExpandTabs;

// What the fixed columns and the right padding leave for text: a row of 480 gives 480 - 90 - 8 =
// 382. The floor of 1 keeps a positive wrap width when the row is narrower than its columns.
int textWidth(int rowWidth)
{
    return std::max(1, rowWidth - textLeft() - kHorizontalPadding);
}

} // namespace

Metrics Metrics::current()
{
    Metrics m;
    m.caption = Kit::font(Kit::TextStyle::caption);
    m.captionBold = Kit::font(Kit::TextStyle::caption, QFont::Bold);
    m.mono = Kit::monospacedFont(Kit::TextStyle::caption);
    m.monoSmall = Kit::monospacedFont(Kit::TextStyle::caption2);
    // The header mixes both fonts, the counts in caption and the path in mono, so the taller one
    // sets its height.
    const int captionHeight = std::max(QFontMetrics(m.caption).height(), QFontMetrics(m.mono).height());
    m.headerHeight = captionHeight + 2 * kHeaderVerticalPadding;
    // Measured as wrapped lines are, so a line that wraps to one line keeps the height of one that fits.
    m.lineHeight = QFontMetrics(m.mono).boundingRect(QRect(0, 0, 1 << 20, 1 << 20), kWrapFlags, u"X"_s).height()
        + 2 * kLineVerticalPadding;
    m.gapHeight = QFontMetrics(m.monoSmall).height() + 2 * kGapVerticalPadding;
    return m;
}

// 8 + 2 * (28 + 6) + 8 + 6 = 90. paintRow walks the same columns step by step, so a column added
// there must be added here.
int textLeft()
{
    return kHorizontalPadding + 2 * (kNumberWidth + kColumnSpacing) + kSignWidth + kColumnSpacing;
}

int rowHeight(const Metrics &m, const LineDiff::DisplayRow &row, int width)
{
    const auto *line = std::get_if<LineDiff::Line>(&row.value);
    if (!line)
        return m.gapHeight;
    const QFontMetrics metrics(m.mono);
    const int available = textWidth(width);
    // Most lines fit: measuring the advance is far cheaper than a wrapped layout.
    if (!line->text.contains(u'\t') && metrics.horizontalAdvance(line->text) <= available)
        return m.lineHeight;
    // Reached by lines with tabs, whose plain advance is not their expanded width, and by lines
    // too long to fit. The box is practically unlimited in height, so only the width forces
    // breaks; text 45 high gives a row of 47.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, available, 1 << 20), kWrapFlags,
                                              DiffViewTexts::lineText(line->text));
    return std::max(m.lineHeight, bounds.height() + 2 * kLineVerticalPadding);
}

int rowsHeight(const Metrics &m, const LineDiff::CachedDiff &diff, int width, int maxHeight)
{
    // Every row is at least a gap row high: enough of them fill the frame
    // without measuring each one.
    const int lowest = std::min(m.lineHeight, m.gapHeight);
    // The product is taken in 64 bits so that a huge diff cannot overflow it. With a lowest row of
    // 16 and a maxHeight of 320, 20 rows or more return 320 at once. A negative maxHeight gives 0.
    if (diff.collapsed.size() * qint64(lowest) >= maxHeight)
        return std::max(0, maxHeight);
    int total = 0;
    for (const LineDiff::DisplayRow &row : diff.collapsed) {
        total += rowHeight(m, row, width);
        if (total >= maxHeight)
            return std::max(0, maxHeight);
    }
    return total;
}

int placeholderHeight(int maxHeight)
{
    // 4 bars of 12, 3 spacings of 2 and 8 at both ends make 70; a maxHeight of 50 cuts that to 50.
    // The inner max below is needed because std::clamp requires an upper bound not under its lower
    // one.
    const int bars = kBarCount * kBarHeight + (kBarCount - 1) * kBarSpacing + 2 * kBarsPadding;
    return std::clamp(bars, 0, std::max(0, maxHeight));
}

void paintBox(QPainter &painter, const QRectF &rect, ColorScheme scheme)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1-pixel outline lies inside the shape.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Kit::color(ColorRole::secondary, scheme, 0.15), 1));
    painter.setBrush(Kit::color(ColorRole::primary, scheme, 0.04));
    painter.drawRoundedRect(inner, 8, 8);
    painter.restore();
}

// Fills the row from both ends: left moves past the icon and the kind's word, right moves back
// past the counts, and the path takes the room between.
void paintHeader(QPainter &painter, const QRect &rect, const Metrics &m, const ChangePreview &preview,
                 const LineDiff::CachedDiff *diff, ColorScheme scheme)
{
    painter.save();
    const QRect inner = rect.adjusted(kHorizontalPadding, kHeaderVerticalPadding, -kHorizontalPadding,
                                      -kHeaderVerticalPadding);
    int left = inner.left();
    int right = inner.right() + 1;

    // Counts from the right end, so the path gets what is left.
    const auto paintCount = [&](const QString &text, ColorRole role) {
        if (text.isEmpty())
            return;
        const int width = QFontMetrics(m.caption).horizontalAdvance(text);
        painter.setFont(m.caption);
        painter.setPen(Kit::color(role, scheme));
        painter.drawText(QRect(right - width, inner.top(), width, inner.height()), Qt::AlignVCenter | Qt::AlignRight,
                         text);
        right -= width + kHeaderSpacing;
    };
    // Removals are painted first and so stand rightmost, with additions to their left.
    if (diff) {
        paintCount(DiffViewTexts::removesText(diff->removes), ColorRole::red);
        paintCount(DiffViewTexts::addsText(diff->adds), ColorRole::green);
    }

    const int iconSize = QFontMetrics(m.caption).height();
    // The icon is made for the device's pixel ratio to stay sharp on dense screens; a painter
    // without a device counts as 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.drawPixmap(QPoint(left, inner.top() + (inner.height() - iconSize) / 2),
                       Kit::icon(DiffViewTexts::kindSymbol(preview.kind), ColorRole::secondary, scheme, iconSize, ratio));
    left += iconSize + kHeaderSpacing;

    const QString word = DiffViewTexts::kindWord(preview.kind);
    painter.setFont(m.captionBold);
    painter.setPen(Kit::color(ColorRole::primary, scheme));
    const int wordWidth = QFontMetrics(m.captionBold).horizontalAdvance(word);
    painter.drawText(QRect(left, inner.top(), wordWidth, inner.height()), Qt::AlignVCenter | Qt::AlignLeft, word);
    left += wordWidth + kHeaderSpacing;

    // The spacer keeps at least its minimum between the path and the counts.
    const int pathRoom = right - left - kHeaderSpacing;
    // With no room left only the path is dropped. Otherwise it is cut in the middle, which keeps
    // both its beginning and its end readable.
    if (pathRoom > 0) {
        const QFontMetrics metrics(m.mono);
        painter.setFont(m.mono);
        painter.setPen(Kit::color(ColorRole::secondary, scheme));
        painter.drawText(QRect(left, inner.top(), pathRoom, inner.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(preview.path, Qt::ElideMiddle, pathRoom));
    }

    painter.setPen(QPen(Kit::color(ColorRole::separator, scheme), 1));
    // The divider lies one pixel below rect: a header 28 high starting at 0 has it on 28, so
    // content begins at 29.
    painter.drawLine(rect.left(), rect.bottom() + 1, rect.right(), rect.bottom() + 1);
    painter.restore();
}

void paintRow(QPainter &painter, const QRect &rect, const Metrics &m, const LineDiff::DisplayRow &row,
              ColorScheme scheme, bool selected)
{
    painter.save();
    // A gap row ignores selected and returns early, so it restores the painter itself.
    if (const auto *gap = std::get_if<LineDiff::Gap>(&row.value)) {
        painter.fillRect(rect, Kit::color(ColorRole::secondary, scheme, 0.06));
        painter.setFont(m.monoSmall);
        painter.setPen(Kit::color(ColorRole::secondary, scheme));
        painter.drawText(rect.adjusted(kHorizontalPadding, kGapVerticalPadding, -kHorizontalPadding, -kGapVerticalPadding),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, DiffViewTexts::gapText(gap->count));
        painter.restore();
        return;
    }
    const auto &line = std::get<LineDiff::Line>(row.value);
    if (const auto tint = DiffViewTexts::rowTint(line.op))
        painter.fillRect(rect, Kit::color(*tint, scheme, 0.12));
    // Laid translucent over the tint, so a selected line still shows its own colour.
    if (selected)
        painter.fillRect(rect, Kit::color(ColorRole::accent, scheme, 0.18));

    painter.setFont(m.mono);
    // Numbers and sign are one line high at the top, so on a wrapped line they stay beside its
    // first part.
    const int top = rect.top() + kLineVerticalPadding;
    const int height = QFontMetrics(m.mono).height();
    int x = rect.left() + kHorizontalPadding;
    painter.setPen(Kit::color(ColorRole::tertiary, scheme));
    painter.drawText(QRect(x, top, kNumberWidth, height), Qt::AlignRight | Qt::AlignTop,
                     DiffViewTexts::lineNumberText(line.beforeNumber));
    x += kNumberWidth + kColumnSpacing;
    painter.drawText(QRect(x, top, kNumberWidth, height), Qt::AlignRight | Qt::AlignTop,
                     DiffViewTexts::lineNumberText(line.afterNumber));
    x += kNumberWidth + kColumnSpacing;
    painter.setPen(Kit::color(DiffViewTexts::signRole(line.op), scheme));
    painter.drawText(QRect(x, top, kSignWidth, height), Qt::AlignHCenter | Qt::AlignTop,
                     DiffViewTexts::signText(line.op));
    painter.setPen(Kit::color(DiffViewTexts::lineRole(line.op), scheme));
    const QRect textRect(rect.left() + textLeft(), top, textWidth(rect.width()), rect.height() - 2 * kLineVerticalPadding);
    // Intersected rather than replaced, so a clip the caller set, as DiffView::paint does for its
    // content area, still holds.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | kWrapFlags, DiffViewTexts::lineText(line.text));
    painter.restore();
}

void paintPlaceholder(QPainter &painter, const QRect &rect, ColorScheme scheme)
{
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Kit::color(ColorRole::secondary, scheme, 0.08));
    // Bars begin 8, 22, 36 and 50 below the top and the last ends at 62, which with the padding
    // makes the 70 of placeholderHeight. In a rect only 50 high the clip hides the fourth.
    int y = rect.top() + kBarsPadding;
    for (int i = 0; i < kBarCount; ++i) {
        painter.drawRoundedRect(QRectF(rect.left() + kBarsPadding, y, rect.width() - 2 * kBarsPadding, kBarHeight), 2, 2);
        y += kBarHeight + kBarSpacing;
    }
    painter.restore();
}

} // namespace pellox::DiffPainter
