/*
 * Turns markdown into a column of laid-out blocks, then paints, hit-tests and copies them.
 * setMarkdown parses the text into blocks, render makes the QTextLayouts of a block, layOut breaks
 * them into lines at the current width, and place stacks the blocks; a new style enters at render,
 * a new width or code wrapping at layOut. m_blocks and m_rendered run in parallel, index for
 * index, and the searches by height rely on the blocks' tops ascending. A place in the text is a
 * block, a text within it and a cursor within that text.
 */
#include "AppUI/Notebook/MarkdownLayout.h"

#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <cmath>

namespace pellox {

using MarkdownBlocks::Block;
using MarkdownBlocks::Kind;
using namespace Qt::StringLiterals;

namespace {

// The look of the blocks, in pixels.
constexpr qreal blockSpacing = 8;
constexpr qreal codeInset = 8;
constexpr qreal codeRadius = 6;
constexpr qreal markerSpacing = 6;
constexpr qreal quoteBarWidth = 3;
constexpr qreal cellInsetX = 10;
constexpr qreal cellInsetY = 5;
constexpr qreal tableRadius = 8;
// Wide enough that no line breaks: natural widths and unwrapped code.
constexpr qreal unbounded = 1e7;

// A document that loads nothing: inline markup from a model may name images
// or files, and none of them is ever read.
class InertDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

// Built anew from the scheme wherever it is needed, so it is never out of date. The colours of
// text, however, are stored in the runs and formats when a block is rendered, so a change of
// scheme needs a new render as well as a repaint.
struct Palette {
    QColor primary;
    QColor secondary;
    QColor link;
    QColor codeFill;
    QColor inlineCodeFill;
    QColor quoteBar;
    QColor headerFill;
    QColor outline;
    QColor divider;

    explicit Palette(ColorScheme scheme)
        : primary(Kit::color(ColorRole::primary, scheme)),
          secondary(Kit::color(ColorRole::secondary, scheme)),
          link(Kit::color(ColorRole::accent, scheme)),
          codeFill(Kit::color(ColorRole::secondary, scheme, 0.12)),
          inlineCodeFill(Kit::color(ColorRole::secondary, scheme, 0.14)),
          quoteBar(Kit::color(ColorRole::secondary, scheme, 0.40)),
          headerFill(Kit::color(ColorRole::secondary, scheme, 0.10)),
          outline(Kit::color(ColorRole::secondary, scheme, 0.25)),
          divider(Kit::color(ColorRole::separator, scheme))
    {
    }
};

QFont codeFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont callout = Kit::font(Kit::TextStyle::callout);
    // A QFont holds its size either in points or in pixels and reports -1 for the other, so the
    // size is copied in whichever unit the callout font uses.
    if (callout.pointSizeF() > 0)
        font.setPointSizeF(callout.pointSizeF());
    else
        font.setPixelSize(callout.pixelSize());
    return font;
}

// One run of laid out text: a paragraph, an item, a cell, the code.
struct TextRun {
    // Start and length count in the laid-out text, break spaces included, so they can be compared
    // directly with the cursor positions that the layout returns.
    struct Link {
        int start;
        int length;
        QString href;
    };

    std::unique_ptr<QTextLayout> layout;
    QList<Link> links;
    // Where a break opportunity was put into the laid-out text (a zero-width
    // space at each position), to leave out of what is copied.
    QList<int> breaks;
    QColor color;
    // Relative to the block's top left corner, so that stacking the blocks anew moves only the
    // block's y and leaves its texts alone.
    QPointF pos;
    // Written by layOut and returned again by its one-line shortcut; 0 until the first layout.
    qreal height = 0;

    qreal naturalWidth() const
    {
        // Measures the lines as they are broken now, so this is the unwrapped width only after a
        // layout at `unbounded`.
        qreal widest = 0;
        for (int i = 0; i < layout->lineCount(); ++i)
            widest = std::max(widest, layout->lineAt(i).naturalTextWidth());
        return widest;
    }

    qreal layOut(qreal width)
    {
        // A text laid out on one line stays that one line at any width it
        // fits: its line only takes the new width. Laying it out again would
        // shape all of its text anew, and a layout pass asks a row's height
        // at several widths.
        if (layout->lineCount() == 1 && layout->lineAt(0).textLength() == layout->text().size()) {
            // Table cells profit most: they are measured at `unbounded` and then given their
            // column's width. A cell whose text is 80 wide keeps its line and height at 100; at 60
            // it falls through and is broken again.
            QTextLine line = layout->lineAt(0);
            if (line.naturalTextWidth() <= std::max<qreal>(1, width)) {
                line.setLineWidth(std::max<qreal>(1, width));
                return height;
            }
        }
        layout->beginLayout();
        qreal y = 0;
        while (true) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            // A block narrower than its indent or insets asks for a zero or negative width; the
            // floor of 1 still gives the layout a width to break at.
            line.setLineWidth(std::max<qreal>(1, width));
            line.setPosition({0, y});
            y += line.height();
        }
        layout->endLayout();
        // Rounded up so that a block's height is not less than what its lines take.
        height = std::ceil(y);
        return height;
    }

    QString linkAt(const QPointF &point) const
    {
        const QPointF at = point - pos;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            if (at.y() < line.y() || at.y() >= line.y() + line.height())
                continue;
            // Past the end of the line's text there is no link, although xToCursor would still
            // answer with the nearest character.
            if (at.x() < line.x() || at.x() > line.x() + line.naturalTextWidth())
                return {};
            // CursorOnCharacter gives the character under the point. The default mode gives the
            // nearest gap between characters, so the right half of a link's last character would
            // count as the position after the link and miss it.
            const int character = line.xToCursor(at.x(), QTextLine::CursorOnCharacter);
            for (const Link &link : links) {
                if (character >= link.start && character < link.start + link.length)
                    return link.href;
            }
            return {};
        }
        return {};
    }
};

// Puts a zero-width space into every run of `longestUnbrokenRun` characters
// with no white space, and moves the ranges to match; the positions put in.
QList<int> breakLongRuns(QString &text, QList<QTextLayout::FormatRange> &formats, QList<TextRun::Link> &links)
{
    QList<int> at;
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSpace() || c == QChar(0x200B)) {
            run = 0;
            continue;
        }
        // Never between the halves of a surrogate pair.
        if (++run > MarkdownLayout::longestUnbrokenRun && !c.isLowSurrogate()) {
            // Positions are collected in the unbroken text, and the run restarts at 1 because this
            // character opens the next one. Were the limit 4, ten letters would give breaks at 4
            // and 8. When the limit falls on a low surrogate, that run grows by one and the break
            // goes before the next character.
            at.append(int(i));
            run = 1;
        }
    }
    if (at.isEmpty())
        return at;
    QString broken;
    broken.reserve(text.size() + at.size());
    qsizetype from = 0;
    for (qsizetype k = 0; k < at.size(); ++k) {
        broken += QStringView(text).sliced(from, at[k] - from);
        broken += QChar(0x200B);
        from = at[k];
    }
    broken += QStringView(text).sliced(from);
    text = std::move(broken);
    // Old position p moves by the breaks put in at or before it.
    const auto moved = [&at](int p) { return p + int(std::upper_bound(at.begin(), at.end(), p) - at.begin()); };
    for (QTextLayout::FormatRange &range : formats) {
        // Both ends are moved and the length is taken from them, because a break inside the range
        // makes it longer. With breaks at 4 and 8, start 2 and length 7 become start 2 and end 9 +
        // 2 = 11, so length 9. The end must be worked out before the start is overwritten.
        const int end = moved(range.start + range.length);
        range.start = moved(range.start);
        range.length = end - range.start;
    }
    for (TextRun::Link &link : links) {
        const int end = moved(link.start + link.length);
        link.start = moved(link.start);
        link.length = end - link.start;
    }
    // In the broken text, the k-th space stands where at[k] + k is.
    for (qsizetype k = 0; k < at.size(); ++k)
        at[k] += int(k);
    return at;
}

std::unique_ptr<QTextLayout> newLayout(const QString &text, const QFont &font, bool wrap)
{
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    // A tab is as wide as four spaces of this text's own font.
    option.setTabStopDistance(QFontMetricsF(font).horizontalAdvance(u' ') * 4);
    layout->setTextOption(option);
    // Without the cache a QTextLayout drops most of its shaping after endLayout and has to redo it
    // when drawn.
    layout->setCacheEnabled(true);
    return layout;
}

// Inline markup only: the block's text, its block openers escaped, read by
// Qt's markdown reader (raw HTML stays text), then restyled in our fonts
// and colours, so nothing of the reader's own look (or its document) stays.
TextRun inlineText(const QString &source, const QFont &font, const QColor &color, const Palette &palette)
{
    // Leading white space is shown as it stands, ahead of what the reader gives.
    qsizetype indent = 0;
    while (indent < source.size() && (source[indent] == u' ' || source[indent] == u'\t'))
        ++indent;
    InertDocument document;
    document.setMarkdown(MarkdownBlocks::inlineSource(QStringView(source).sliced(indent)),
                         QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub) | QTextDocument::MarkdownNoHTML);

    const QFont code = codeFont();
    QString text = source.first(indent);
    QList<QTextLayout::FormatRange> formats;
    QList<TextRun::Link> links;
    // A QTextLayout holds a single paragraph, so the blocks that the reader made are joined by
    // line separators, which break the line without ending the paragraph.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            text += QChar::LineSeparator;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat read = fragment.charFormat();
            QString piece = fragment.text();
            QTextCharFormat shown;
            if (read.isImageFormat()) {
                // No images: the description stands in for one.
                piece = read.property(QTextFormat::ImageAltText).toString();
            } else {
                // The heavier of the two weights is taken, so strong text inside a bold heading or
                // a demi-bold table header never comes out lighter than the text around it.
                if (read.hasProperty(QTextFormat::FontWeight) && read.fontWeight() > QFont::Normal)
                    shown.setFontWeight(std::max<int>(read.fontWeight(), font.weight()));
                if (read.fontItalic())
                    shown.setFontItalic(true);
                if (read.fontStrikeOut())
                    shown.setFontStrikeOut(true);
                if (read.fontFixedPitch()) {
                    shown.setFontFamilies(QStringList{code.family()});
                    shown.setFontFixedPitch(true);
                    // Inline code is set a little smaller than its surroundings: 10 points become
                    // 9.2. A font sized in pixels reports no point size, and its code keeps the
                    // surrounding size.
                    if (font.pointSizeF() > 0)
                        shown.setFontPointSize(font.pointSizeF() * 0.92);
                    shown.setBackground(palette.inlineCodeFill);
                }
                // Only links the view will follow look like links; any other
                // address stays plain text.
                if (read.isAnchor() && MarkdownBlocks::isOpenableLink(QUrl(read.anchorHref()))) {
                    shown.setForeground(palette.link);
                    links.append({int(text.size()), int(piece.size()), read.anchorHref()});
                }
            }
            // An image without a description leaves nothing to show, and a format of length 0
            // would be of no use.
            if (piece.isEmpty())
                continue;
            piece.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
            if (shown.propertyCount() > 0)
                formats.append({int(text.size()), int(piece.size()), shown});
            // Appended last: the starts of the link and the format above are text.size() from
            // before this piece.
            text += piece;
        }
    }
    // The reader found no text although the source has some beyond its indent. The source is then
    // shown as it was written, rather than as a blank block.
    if (text.size() == indent && indent < source.size()) {
        text = source;
        formats.clear();
        links.clear();
    }
    text.replace(u'\n', QChar::LineSeparator);
    // Has to come before the layout is made, since it lengthens the text and shifts the formats
    // and links to match. The replacement above swaps one character for one, so it leaves the
    // offsets valid.
    QList<int> breaks = breakLongRuns(text, formats, links);

    TextRun out;
    out.layout = newLayout(text, font, true);
    out.layout->setFormats(formats);
    out.links = std::move(links);
    out.breaks = std::move(breaks);
    out.color = color;
    return out;
}

TextRun codeText(const QString &code, const QFont &font, const QColor &color)
{
    QString text = code;
    text.replace(u'\n', QChar::LineSeparator);
    QList<QTextLayout::FormatRange> formats;
    QList<TextRun::Link> links;
    TextRun out;
    // Code carries no formats or links, so both lists are empty and only the text is changed. The
    // break positions still matter, because they keep the added spaces out of copied code.
    out.breaks = breakLongRuns(text, formats, links);
    out.layout = newLayout(text, font, false);
    out.color = color;
    return out;
}

// Column widths for a table `width` wide: every column gets what its widest
// cell needs while that fits; else the narrow columns keep theirs and the
// wide ones share the rest. Space left over is shared equally.
QList<qreal> columnWidths(const QList<qreal> &natural, qreal width)
{
    QList<qreal> widths = natural;
    const qsizetype n = natural.size();
    if (n == 0)
        return widths;
    qreal total = 0;
    for (const qreal w : natural)
        total += w;
    if (total <= width) {
        // Natural widths of 50 and 100 in a table 200 wide leave 50 over, so the columns become 75
        // and 125.
        const qreal extra = (width - total) / qreal(n);
        for (qreal &w : widths)
            w += extra;
        return widths;
    }
    QList<bool> fixed(n, false);
    qreal left = width;
    qsizetype open = n;
    bool changed = true;
    while (changed && open > 0) {
        changed = false;
        // A column no wider than the equal share is fixed at its natural width, which can only
        // raise the share of the rest, so the passes repeat until none qualifies. Natural widths
        // 50, 300 and 400 in 450: the share is 150 and fixes the first, then (450 - 50) / 2 = 200
        // fixes neither of the others, and the result is 50, 200 and 200.
        const qreal share = left / qreal(open);
        for (qsizetype c = 0; c < n; ++c) {
            if (!fixed[c] && natural[c] <= share) {
                fixed[c] = true;
                left -= natural[c];
                --open;
                changed = true;
            }
        }
    }
    // The insets plus 24 pixels of text, 44 in all. This floor can make the table wider than
    // asked: ten long columns in a width of 300 would get 30 each and take 44, so 440 together.
    // `open` counts the columns not fixed, so it is at least 1 wherever it divides.
    const qreal minimum = 2 * cellInsetX + 24;
    for (qsizetype c = 0; c < n; ++c) {
        if (!fixed[c])
            widths[c] = std::max(minimum, left / qreal(open));
    }
    return widths;
}

} // namespace

// A block ready to be drawn. Every kind but a table has exactly one text, which layOut and paint
// reach through texts.front(); a table has one for each cell, row by row with the header first, so
// that cell (row, column) stands at row * columns + column.
struct MarkdownLayout::Rendered {
    Kind kind = Kind::paragraph;
    std::vector<TextRun> texts;
    // The top within the whole layout, written by place; everything else here is relative to the
    // block.
    qreal y = 0;
    qreal height = 0;
    // A table: its column count, the columns' left edges (and the right
    // edge), and the rows' tops (header first, then the bottom edge).
    qsizetype columns = 0;
    QList<qreal> columnX;
    QList<qreal> rowY;
    // A code block: how wide its longest line is.
    qreal codeWidth = 0;
};

namespace {

// The layout of a table cell: taken over from the block's previous form when
// that showed the same text in the same place (a table streaming in gains a
// row at a time), else read afresh.
TextRun tableCell(const QString &text, qsizetype index, const QStringList &previousCells,
               MarkdownLayout::Rendered *previous, const QFont &font, const Palette &palette)
{
    // A matching layout is moved out, which leaves the previous form with an empty one, so that
    // form has to be discarded afterwards, as setMarkdown does. value() also gives an empty string
    // past the end of the list, hence the separate test of the index for a cell that is empty
    // itself.
    if (previous && index < qsizetype(previous->texts.size()) && previousCells.value(index) == text
        && index < previousCells.size() && previous->texts[size_t(index)].layout)
        return std::move(previous->texts[size_t(index)]);
    return inlineText(text, font, palette.primary, palette);
}

QStringList cellsOf(const Block &table, qsizetype columns)
{
    // value() fills short rows and a short header with empty strings, so there are exactly
    // `columns` cells to a row and an index alone tells the row and column.
    QStringList cells;
    for (qsizetype c = 0; c < columns; ++c)
        cells.append(table.headers.value(c));
    for (const QStringList &row : table.rows) {
        for (qsizetype c = 0; c < columns; ++c)
            cells.append(row.value(c));
    }
    return cells;
}

qsizetype columnCount(const Block &table)
{
    // The longest row decides, not the header alone, so that cells beyond the header still get a
    // column.
    qsizetype columns = table.headers.size();
    for (const QStringList &row : table.rows)
        columns = std::max(columns, row.size());
    return columns;
}

// The rendered form of a block; `previous` is the block's former form at the
// same position, whose table cells may be taken over.
std::unique_ptr<MarkdownLayout::Rendered> render(const Block &block, const QFont &font, const Palette &palette,
                                                 const Block *previousBlock = nullptr,
                                                 MarkdownLayout::Rendered *previous = nullptr)
{
    auto r = std::make_unique<MarkdownLayout::Rendered>();
    r->kind = block.kind;
    switch (block.kind) {
    case Kind::code:
        r->texts.push_back(codeText(block.text, codeFont(), palette.primary));
        break;
    case Kind::heading: {
        // Levels from 3 down share the headline style.
        const Kit::TextStyle style = block.level == 1 ? Kit::TextStyle::title2
                                     : block.level == 2 ? Kit::TextStyle::title3
                                                        : Kit::TextStyle::headline;
        r->texts.push_back(inlineText(block.text, Kit::font(style, QFont::Bold), palette.primary, palette));
        break;
    }
    case Kind::quote:
        r->texts.push_back(inlineText(block.text, font, palette.secondary, palette));
        break;
    case Kind::bullet:
    case Kind::ordered:
    case Kind::paragraph:
        r->texts.push_back(inlineText(block.text, font, palette.primary, palette));
        break;
    case Kind::table: {
        const qsizetype columns = columnCount(block);
        r->columns = columns;
        // Cells are matched by index, which means the same place only while the column count stays
        // the same. Index 3 is row 1, column 1 in a table of two columns, but row 1, column 0 in
        // one of three.
        const bool reusable = previous && previousBlock && previousBlock->kind == Kind::table
                              && previous->columns == columns;
        const QStringList previousCells = reusable ? cellsOf(*previousBlock, columns) : QStringList();
        QFont header = font;
        header.setWeight(QFont::DemiBold);
        const QStringList cells = cellsOf(block, columns);
        for (qsizetype i = 0; i < cells.size(); ++i)
            r->texts.push_back(tableCell(cells[i], i, previousCells, reusable ? previous : nullptr,
                                         i < columns ? header : font, palette));
        break;
    }
    }
    return r;
}

// Lines breaks, heights and the texts' places inside a block `width` wide.
void layOut(MarkdownLayout::Rendered &r, const QFont &font, qreal width, bool wrapCode)
{
    switch (r.kind) {
    case Kind::code: {
        TextRun &code = r.texts.front();
        QTextOption option = code.layout->textOption();
        option.setWrapMode(wrapCode ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        // The wrap mode is set at layout, not at render, so switching it needs only a relayout.
        code.layout->setTextOption(option);
        // Unwrapped code gets a practically endless line, so that codeWidth becomes the width of
        // its longest source line, from which codeBlockAt works out the overflow. Wrapped code in
        // a block 300 wide gets 300 - 16 = 284.
        code.layOut(wrapCode ? std::max<qreal>(1, width - 2 * codeInset) : unbounded);
        r.codeWidth = code.naturalWidth();
        code.pos = {codeInset, codeInset};
        r.height = code.height + 2 * codeInset;
        return;
    }
    case Kind::bullet: {
        // Measured in the body font, the same one that paint draws the bullet with; the two have
        // to agree or the text would overlap its marker or stand off from it.
        const qreal indent = QFontMetricsF(font).horizontalAdvance(u"•"_s) + markerSpacing;
        TextRun &text = r.texts.front();
        r.height = text.layOut(width - indent);
        text.pos = {indent, 0};
        return;
    }
    case Kind::quote: {
        const qreal indent = quoteBarWidth + markerSpacing;
        TextRun &text = r.texts.front();
        r.height = text.layOut(width - indent);
        text.pos = {indent, 0};
        return;
    }
    // An ordered item gets no indent and no painted marker, so any number it shows is part of its
    // text.
    case Kind::heading:
    case Kind::ordered:
    case Kind::paragraph: {
        TextRun &text = r.texts.front();
        r.height = text.layOut(width);
        text.pos = {0, 0};
        return;
    }
    case Kind::table: {
        const qsizetype columns = r.columns;
        // A table without columns has no texts either: its row list stays at the single 0 and its
        // height is 0.
        const qsizetype rows = columns == 0 ? 0 : qsizetype(r.texts.size()) / columns;
        QList<qreal> natural(columns, 0);
        for (qsizetype i = 0; i < qsizetype(r.texts.size()); ++i) {
            TextRun &cell = r.texts[size_t(i)];
            cell.layOut(unbounded);
            // The first pass measures the cells unbroken. Rounding up keeps a column from being a
            // fraction narrower than its widest text, which would wrap a cell that should fit.
            natural[i % columns] = std::max(natural[i % columns], std::ceil(cell.naturalWidth()) + 2 * cellInsetX);
        }
        const QList<qreal> widths = columnWidths(natural, width);
        // One entry more than there are columns: widths 50, 200 and 200 give the edges 0, 50, 250
        // and 450. The row tops are built the same way, and paint and positionAt rely on the
        // closing edge.
        r.columnX = {0};
        for (const qreal w : widths)
            r.columnX.append(r.columnX.last() + w);
        r.rowY = {0};
        for (qsizetype row = 0; row < rows; ++row) {
            qreal tallest = 0;
            for (qsizetype c = 0; c < columns; ++c) {
                TextRun &cell = r.texts[size_t(row * columns + c)];
                // The second pass breaks the cells at their final column widths, and the tallest
                // one sets the row. The row's top is still rowY.last() here, because the next top
                // is appended only after all its cells are placed.
                tallest = std::max(tallest, cell.layOut(widths[c] - 2 * cellInsetX));
                cell.pos = {r.columnX[c] + cellInsetX, r.rowY.last() + cellInsetY};
            }
            r.rowY.append(r.rowY.last() + tallest + 2 * cellInsetY);
        }
        r.height = r.rowY.last();
        return;
    }
    }
}

} // namespace

MarkdownLayout::MarkdownLayout()
    : m_font(Kit::font(Kit::TextStyle::body))
{
}

MarkdownLayout::~MarkdownLayout() = default;

void MarkdownLayout::setStyle(const QFont &font, ColorScheme scheme)
{
    if (font == m_font && scheme == m_scheme)
        return;
    m_font = font;
    m_scheme = scheme;
    const Palette palette(m_scheme);
    // No previous form is passed: a cell taken over from one would keep the font and colours it
    // was made with.
    for (qsizetype i = 0; i < m_blocks.size(); ++i)
        m_rendered[size_t(i)] = render(m_blocks[i], m_font, palette);
    // Newly rendered blocks have no lines and no height yet, so the layout has to follow before
    // anything is painted or measured.
    relayout(0);
    m_firstChanged = 0;
}

qsizetype MarkdownLayout::shownLength(QStringView markdown)
{
    // A wide character (CJK, Hangul, an emoji's halves) costs its layout
    // about twice what a Latin letter does: it counts twice.
    qsizetype cost = 0;
    qsizetype lines = 0;
    qsizetype end = 0;
    for (; end < markdown.size(); ++end) {
        const QChar c = markdown[end];
        // Ten Latin letters and five CJK characters cost 20. The character that would exceed the
        // limit is not counted into `end`, so the cut falls before it.
        cost += c.unicode() >= 0x2E80 ? 2 : 1;
        if (cost > shownCharacterLimit)
            break;
        // The line feed that reaches the line limit is itself kept, so the shown text ends with a
        // whole line.
        if (c == u'\n' && ++lines == shownLineLimit)
            return end + 1;
    }
    if (end == markdown.size())
        return end;
    // Past the cap: after the last whole line when that keeps most of it,
    // else mid-line, never between the halves of a surrogate pair.
    const qsizetype feed = markdown.first(end).lastIndexOf(u'\n');
    // With the cap at 1000, a last line feed at 700 cuts to 701 characters, while one at 300 would
    // lose too much and the cut stays at 1000. Without a line feed the index is -1, which never
    // passes the test.
    if (feed >= end / 2)
        return feed + 1;
    return markdown[end - 1].isHighSurrogate() ? end - 1 : end;
}

void MarkdownLayout::setMarkdown(const QString &markdown)
{
    if (markdown == m_markdown)
        return;
    m_markdown = markdown;
    m_shownLength = m_bounded ? shownLength(markdown) : markdown.size();
    const QString shown = markdown.first(m_shownLength);
    // The second half of the test sends a text that is not empty but gave no blocks on to be
    // parsed again.
    if (shown == m_shown && (!m_blocks.isEmpty() || shown.isEmpty())) {
        // Only what is left out grew: nothing laid out changes.
        m_firstChanged = m_blocks.size();
        return;
    }
    // A grown text is parsed from its last block on, and the blocks before it
    // are the same blocks with the same layouts.
    const bool grown = !m_blocks.isEmpty() && shown.startsWith(m_shown);
    QList<Block> next = grown ? MarkdownBlocks::blocksExtending(m_blocks, shown) : MarkdownBlocks::blocks(shown);
    m_shown = shown;

    const Palette palette(m_scheme);
    // Compares exactly the fields that render reads. If render comes to use another one, it has to
    // be compared here too, or a changed block would keep its old layout.
    const auto sameContent = [](const Block &a, const Block &b) {
        return a.kind == b.kind && a.level == b.level && a.text == b.text && a.headers == b.headers && a.rows == b.rows;
    };
    // Drops the forms past the new end and adds null ones for new blocks, which is why the loop
    // tests the pointer as well as the index. m_blocks still holds the former blocks until the
    // loop is done.
    m_rendered.resize(size_t(next.size()));
    qsizetype firstChanged = next.size();
    // A grown text can still change its former last block, such as a paragraph that gains words,
    // so the comparison starts there and not at the first new one.
    for (qsizetype i = grown ? m_blocks.size() - 1 : 0; i < next.size(); ++i) {
        if (i < m_blocks.size() && m_rendered[size_t(i)] && sameContent(m_blocks[i], next[i]))
            continue;
        const bool hadBlock = i < m_blocks.size() && m_rendered[size_t(i)];
        // The former form is destroyed only by the assignment, after render has returned, so
        // render can still move table cells out of it.
        m_rendered[size_t(i)] = render(next[i], m_font, palette, hadBlock ? &m_blocks[i] : nullptr,
                                       hadBlock ? m_rendered[size_t(i)].get() : nullptr);
        layOut(*m_rendered[size_t(i)], m_font, m_width, m_wrapsCode);
        firstChanged = std::min(firstChanged, i);
    }
    if (next.size() < m_blocks.size())
        firstChanged = std::min(firstChanged, next.size());
    m_blocks = std::move(next);
    // The first block whose form or place may differ from before; it equals the block count when
    // all the blocks that remain are unchanged. When the last of three paragraphs grows it is 2,
    // and only that block is rendered, laid out and placed.
    m_firstChanged = firstChanged;
    place(firstChanged);
}

void MarkdownLayout::setBounded(bool bounded)
{
    if (bounded == m_bounded)
        return;
    m_bounded = bounded;
    // setMarkdown returns at once when given the text it already has, so the member is emptied
    // first to make it apply the new limit. m_shown and the blocks stay, so unchanged blocks keep
    // their layouts.
    const QString markdown = std::exchange(m_markdown, QString());
    setMarkdown(markdown);
}

void MarkdownLayout::setWidth(qreal width)
{
    if (width == m_width)
        return;
    m_width = width;
    // The text layouts are kept and only broken into lines again; nothing is parsed or rendered
    // for a new width.
    relayout(0);
    m_firstChanged = 0;
}

void MarkdownLayout::setWrapsCode(bool wraps)
{
    if (wraps == m_wrapsCode)
        return;
    m_wrapsCode = wraps;
    relayout(0);
    m_firstChanged = 0;
}

void MarkdownLayout::relayout(qsizetype from)
{
    for (size_t i = size_t(from); i < m_rendered.size(); ++i)
        layOut(*m_rendered[i], m_font, m_width, m_wrapsCode);
    // The heights have to be final before the blocks are stacked, since a block's top is the sum
    // of what stands above it.
    place(from);
}

void MarkdownLayout::place(qsizetype from)
{
    // The blocks before `from` must already be in place, because the first top is taken from the
    // one just above: a block at 40 with a height of 20 puts the next at 40 + 20 + 8 = 68.
    qreal y = 0;
    if (from > 0 && from <= qsizetype(m_rendered.size())) {
        const Rendered &before = *m_rendered[size_t(from - 1)];
        y = before.y + before.height + blockSpacing;
    }
    for (size_t i = size_t(std::max<qsizetype>(from, 0)); i < m_rendered.size(); ++i) {
        m_rendered[i]->y = y;
        y += m_rendered[i]->height + blockSpacing;
    }
}

qreal MarkdownLayout::height() const
{
    if (m_rendered.empty())
        return 0;
    const Rendered &last = *m_rendered.back();
    // Without the spacing after the last block: two blocks of 20 make 48, not 56.
    return last.y + last.height;
}

QRectF MarkdownLayout::blockRect(qsizetype index) const
{
    if (index < 0 || index >= qsizetype(m_rendered.size()))
        return {};
    const Rendered &r = *m_rendered[size_t(index)];
    // Spans the layout's width, whatever the content takes; a table held to its minimum column
    // widths can reach further right.
    return {0, r.y, m_width, r.height};
}

QString MarkdownLayout::shownText(qsizetype index) const
{
    if (index < 0 || index >= qsizetype(m_rendered.size()))
        return {};
    const Rendered &r = *m_rendered[size_t(index)];
    // A table without columns has no texts, so the index is kept at 0 and the length at 0, which
    // gives an empty string.
    const qsizetype last = std::max<qsizetype>(0, qsizetype(r.texts.size()) - 1);
    const int length = r.texts.empty() ? 0 : int(r.texts.back().layout->text().size());
    return shownBetween({index, 0, 0}, {index, last, length});
}

void MarkdownLayout::paint(QPainter *painter, const QPointF &origin, const QRectF &exposed,
                           const CodeOffsets &offsets, const Selection &selection, const QPalette *highlight) const
{
    // The selection may have been dragged upwards, so its ends are put in order before they are
    // compared with the texts.
    const Position selectionFrom = std::min(selection.from, selection.to);
    const Position selectionTo = std::max(selection.from, selection.to);
    QTextCharFormat selected;
    if (highlight) {
        selected.setBackground(highlight->color(QPalette::Highlight));
        selected.setForeground(highlight->color(QPalette::HighlightedText));
    }
    if (m_rendered.empty())
        return;
    const Palette palette(m_scheme);
    // The first block that reaches into the exposed area.
    const auto first = std::lower_bound(m_rendered.begin(), m_rendered.end(), exposed.top(),
                                        [](const std::unique_ptr<Rendered> &r, qreal top) { return r->y + r->height < top; });
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The exposed area is compared with the blocks' own tops, so it has to be in the layout's
    // coordinates; the origin is added only for drawing.
    for (auto it = first; it != m_rendered.end() && (*it)->y <= exposed.bottom(); ++it) {
        const Rendered &r = **it;
        const qsizetype index = qsizetype(it - m_rendered.begin());
        const QPointF at = origin + QPointF(0, r.y);
        const auto drawText = [&](const TextRun &text, const QPointF &shift = {}) {
            painter->setPen(text.color);
            QList<QTextLayout::FormatRange> selections;
            // The index comes from the text's address, so drawText has to be given a reference
            // into r.texts and not a copy.
            const qsizetype textIndex = &text - r.texts.data();
            const Position textStart{index, textIndex, 0};
            const Position textEnd{index, textIndex, int(text.layout->text().size())};
            if (highlight && !selection.isEmpty() && selectionFrom <= textEnd && textStart <= selectionTo) {
                // A selection from block 1, cursor 5 to block 3, cursor 2 marks block 1 from 5 to
                // its end, the whole of block 2, and the first two positions of block 3.
                const int from = selectionFrom < textStart ? 0 : selectionFrom.cursor;
                const int to = textEnd < selectionTo ? textEnd.cursor : selectionTo.cursor;
                if (to > from)
                    selections.append({from, to - from, selected});
            }
            text.layout->draw(painter, at + text.pos + shift, selections);
        };

        switch (r.kind) {
        case Kind::code: {
            const QRectF box(at, QSizeF(m_width, r.height));
            QPainterPath shape;
            shape.addRoundedRect(box, codeRadius, codeRadius);
            painter->fillPath(shape, palette.codeFill);
            painter->save();
            // Scrolled code is shifted left while its box stays put, so the text has to be cut at
            // the rounded edge. Intersecting keeps whatever clip the caller has already set.
            painter->setClipPath(shape, Qt::IntersectClip);
            drawText(r.texts.front(), {-offsets.value(index, 0), 0});
            painter->restore();
            break;
        }
        case Kind::bullet: {
            painter->setPen(palette.secondary);
            painter->setFont(m_font);
            const QTextLine line = r.texts.front().layout->lineAt(0);
            // drawText takes the baseline, not the top, so the first line's ascent is added to set
            // the bullet level with the text beside it.
            painter->drawText(at + QPointF(0, line.isValid() ? line.ascent() : QFontMetricsF(m_font).ascent()), u"•"_s);
            drawText(r.texts.front());
            break;
        }
        case Kind::quote:
            painter->fillRect(QRectF(at, QSizeF(quoteBarWidth, r.height)), palette.quoteBar);
            drawText(r.texts.front());
            break;
        case Kind::heading:
        case Kind::ordered:
        case Kind::paragraph:
            drawText(r.texts.front());
            break;
        case Kind::table: {
            const QRectF box(at, QSizeF(r.columnX.last(), r.height));
            QPainterPath shape;
            // A one-pixel outline is centred on its path; half a pixel inwards, it lies wholly
            // within the box.
            shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), tableRadius, tableRadius);
            painter->save();
            painter->setClipPath(shape, Qt::IntersectClip);
            if (r.rowY.size() > 1)
                painter->fillRect(QRectF(at, QSizeF(box.width(), r.rowY[1])), palette.headerFill);
            painter->setPen(QPen(palette.divider, 1));
            // Only the edges between rows get a rule: the first and last entries are the table's
            // top and bottom, which the outline draws. Tops of 0, 28, 56 and 84 give rules at 28
            // and 56.
            for (qsizetype row = 1; row + 1 < r.rowY.size(); ++row) {
                const qreal y = at.y() + r.rowY[row] + 0.5;
                painter->drawLine(QPointF(at.x(), y), QPointF(at.x() + box.width(), y));
            }
            for (const TextRun &cell : r.texts)
                drawText(cell);
            painter->restore();
            // Drawn after the clip is lifted and on top of the fill and rules, so that neither the
            // clip nor they cut into the line.
            painter->setPen(QPen(palette.outline, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(shape);
            break;
        }
        }
    }
    painter->restore();
}

qsizetype MarkdownLayout::blockAt(qreal y) const
{
    // A block's bottom edge does not belong to it, and the gap between blocks belongs to none.
    // With blocks at 0 to 20 and 28 to 48, a y of 20 gives -1 and 28 gives 1.
    const auto it = std::lower_bound(m_rendered.begin(), m_rendered.end(), y,
                                     [](const std::unique_ptr<Rendered> &r, qreal top) { return r->y + r->height <= top; });
    if (it == m_rendered.end() || y < (*it)->y)
        return -1;
    return qsizetype(it - m_rendered.begin());
}

MarkdownLayout::Position MarkdownLayout::positionAt(const QPointF &point, const CodeOffsets &offsets) const
{
    if (m_rendered.empty())
        return {};
    // The block holding the point, else the next one down (or the last).
    const auto it = std::lower_bound(m_rendered.begin(), m_rendered.end(), point.y(),
                                     [](const std::unique_ptr<Rendered> &r, qreal y) { return r->y + r->height <= y; });
    if (it == m_rendered.end())
        return end();
    const qsizetype index = qsizetype(it - m_rendered.begin());
    const Rendered &r = **it;
    // A point in the gap above a block, or above the first one, becomes the start of that block,
    // so that a drag across a gap still has a position.
    if (point.y() < r.y)
        return {index, 0, 0};
    QPointF at = point - QPointF(0, r.y);
    // Undoes the shift that paint applies to scrolled code, so the same offsets have to be passed
    // to both.
    if (r.kind == Kind::code)
        at.rx() += offsets.value(index, 0);
    // In a table, the cell under the point.
    qsizetype textIndex = 0;
    if (r.kind == Kind::table && r.columns > 0) {
        qsizetype row = 0;
        // The closing edge is never tested, so a point beyond the last row stays in it. With tops
        // 0, 28, 56 and 84, both 60 and 200 give row 2. Columns work the same way.
        while (row + 2 < r.rowY.size() && at.y() >= r.rowY[row + 1])
            ++row;
        qsizetype column = 0;
        while (column + 2 < r.columnX.size() && at.x() >= r.columnX[column + 1])
            ++column;
        textIndex = row * r.columns + column;
    }
    // A block without texts has no height and cannot hold a point, so there is a text to take
    // here.
    const TextRun &text = r.texts[size_t(textIndex)];
    const QPointF inText = at - text.pos;
    // A point in the inset above the text falls to the first line and one below it to the last, so
    // clicking beside the text still finds a cursor.
    for (int i = 0; i < text.layout->lineCount(); ++i) {
        const QTextLine line = text.layout->lineAt(i);
        if (inText.y() < line.y() + line.height() || i + 1 == text.layout->lineCount())
            return {index, textIndex, line.xToCursor(inText.x())};
    }
    return {index, textIndex, 0};
}

MarkdownLayout::Position MarkdownLayout::end() const
{
    if (m_rendered.empty())
        return {};
    const Rendered &last = *m_rendered.back();
    const qsizetype textIndex = qsizetype(last.texts.size()) - 1;
    if (textIndex < 0)
        return {qsizetype(m_rendered.size()) - 1, 0, 0};
    return {qsizetype(m_rendered.size()) - 1, textIndex, int(last.texts.back().layout->text().size())};
}

QString MarkdownLayout::textBetween(Position from, Position to) const
{
    if (to < from)
        std::swap(from, to);
    QString out = shownBetween(from, to);
    // A range that reaches the last shown position also yields the text left out by the cap, as
    // markdown source and not as shown; one that ends a character earlier does not.
    if (isElided() && to >= end()) {
        // The left-out rest follows as it stands; a cut after a line feed
        // keeps the feed between the two.
        if (!out.isEmpty() && m_markdown[m_shownLength - 1] == u'\n')
            out += u'\n';
        out += QStringView(m_markdown).sliced(m_shownLength);
    }
    return out;
}

QString MarkdownLayout::shownBetween(Position from, Position to) const
{
    QString out;
    for (qsizetype b = from.block; b <= to.block && b < qsizetype(m_rendered.size()); ++b) {
        const Rendered &r = *m_rendered[size_t(b)];
        // Blocks between the two ends are taken whole; only the first and last are cut at their
        // text and cursor. This needs `from` not to lie after `to`, which textBetween ensures by
        // swapping them.
        const qsizetype first = b == from.block ? from.text : 0;
        const qsizetype last = b == to.block ? to.text : qsizetype(r.texts.size()) - 1;
        if (b != from.block)
            out += u'\n';
        // Cells are joined by tabs and rows by line feeds: the cells a, b, c and d in two columns
        // come out as "a", tab, "b", line feed, "c", tab, "d".
        for (qsizetype t = first; t <= last && t < qsizetype(r.texts.size()); ++t) {
            if (t != first)
                out += r.columns > 0 && t % r.columns == 0 ? u'\n' : u'\t';
            const TextRun &text = r.texts[size_t(t)];
            const QString shown = text.layout->text();
            const int start = b == from.block && t == from.text ? from.cursor : 0;
            const int stop = b == to.block && t == to.text ? to.cursor : int(shown.size());
            // The text between, less the break opportunities put in.
            int at = start;
            for (auto it = std::lower_bound(text.breaks.begin(), text.breaks.end(), start);
                 it != text.breaks.end() && *it < stop; ++it) {
                // Only the recorded positions are skipped, so a zero-width space from the source
                // itself is kept. With a break at 4 in "abcd" + space + "efgh", the range 2 to 7
                // gives "cd", then goes on from 5 with "ef".
                out += QStringView(shown).sliced(at, *it - at);
                at = *it + 1;
            }
            if (stop > at)
                out += QStringView(shown).sliced(at, stop - at);
        }
    }
    // Line breaks within a text are held as line separators for QTextLayout and become ordinary
    // line feeds on the way out.
    return out.replace(QChar::LineSeparator, u'\n');
}

QString MarkdownLayout::linkAt(const QPointF &point) const
{
    const qsizetype index = blockAt(point.y());
    if (index < 0)
        return {};
    const Rendered &r = *m_rendered[size_t(index)];
    if (r.kind == Kind::code)
        return {};
    // A text answers only for points on its own lines, so a table needs no search for the cell
    // first.
    for (const TextRun &text : r.texts) {
        if (const QString link = text.linkAt(point - QPointF(0, r.y)); !link.isEmpty())
            return link;
    }
    return {};
}

qsizetype MarkdownLayout::codeBlockAt(const QPointF &point, qreal *overflow) const
{
    const qsizetype index = blockAt(point.y());
    if (index < 0 || point.x() < 0 || point.x() > m_width)
        return -1;
    const Rendered &r = *m_rendered[size_t(index)];
    if (r.kind != Kind::code)
        return -1;
    // How far the code can be scrolled: code 500 wide with its insets of 16 in a width of 300
    // gives 216, and code that fits gives 0. Written only when a code block is hit; otherwise the
    // caller's value stays as it was.
    if (overflow)
        *overflow = std::max<qreal>(0, r.codeWidth + 2 * codeInset - m_width);
    return index;
}

} // namespace pellox
