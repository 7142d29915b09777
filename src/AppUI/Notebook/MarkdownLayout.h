#pragma once

#include "AppModel/Notebook/MarkdownBlocks.h"
#include "AppModel/Shell/ColorScheme.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QPalette>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;

namespace pellox {

// A place in shown markdown, for selections: a block, one of its texts (a
// table cell; 0 elsewhere) and a character position in it.
struct MarkdownPosition {
    qsizetype block = 0;
    qsizetype text = 0;
    int cursor = 0;
    friend auto operator<=>(const MarkdownPosition &, const MarkdownPosition &) = default;
};

struct MarkdownSelection {
    MarkdownPosition from;
    MarkdownPosition to;
    bool isEmpty() const { return from == to; }
};

// The one layout of rendered markdown: `MarkdownText` shows it as a widget,
// and item delegates (transcript and notebook rows, which hold no widget of
// their own) keep one per row and paint it straight into the row.
//
// Blocks are identified by their position. When the text grows at its end
// (a reply streaming in), parsing restarts where the last block began and
// every earlier block keeps its layout; blocks whose content did not change
// are never laid out again.
class MarkdownLayout {
public:
    MarkdownLayout();
    ~MarkdownLayout();
    MarkdownLayout(const MarkdownLayout &) = delete;
    MarkdownLayout &operator=(const MarkdownLayout &) = delete;

    // The inherited font (paragraphs, items, quotes, table cells) and the
    // scheme whose colours the blocks are drawn in.
    void setStyle(const QFont &font, ColorScheme scheme);
    void setMarkdown(const QString &markdown);
    void setWidth(qreal width);

    // What a bounded layout (a row's) takes on at most, so that no layout of
    // one row holds up a frame: the text past either cap is not laid out,
    // and the row says so and offers the whole text another way. A wide
    // character (CJK, an emoji) counts twice against the characters' cap.
    static constexpr qsizetype shownCharacterLimit = 6000;
    static constexpr qsizetype shownLineLimit = 400;
    // A run this long with no break opportunity gets one in what is laid out
    // (never in what is copied): a line of one unbroken run costs a layout
    // time that grows with the square of its length.
    static constexpr qsizetype longestUnbrokenRun = 64;
    // How much of `markdown` a layout takes on (all of it when it fits the caps).
    static qsizetype shownLength(QStringView markdown);
    void setBounded(bool bounded);
    bool isBounded() const { return m_bounded; }
    // Whether part of the text is left out of the layout, and how much is shown.
    bool isElided() const { return m_shownLength < m_markdown.size(); }
    qsizetype shownLength() const { return m_shownLength; }

    const QString &markdown() const { return m_markdown; }
    const QList<MarkdownBlocks::Block> &blocks() const { return m_blocks; }
    qreal width() const { return m_width; }
    ColorScheme scheme() const { return m_scheme; }
    qreal height() const;
    // Where block `index` lies, in layout coordinates.
    QRectF blockRect(qsizetype index) const;
    // The first block whose layout the last setMarkdown() changed (the block
    // count when none did): what lies above it needs no repaint.
    qsizetype firstChangedBlock() const { return m_firstChanged; }
    // The text a block shows after inline markup was read (a table's cells
    // apart by tabs, its rows by line feeds).
    QString shownText(qsizetype index) const;

    // Code blocks do not wrap: a widget scrolls each sideways by an offset
    // (block index to pixels). A painted row, which cannot scroll, has them
    // wrap instead of losing what lies past its edge.
    using CodeOffsets = QHash<qsizetype, qreal>;
    void setWrapsCode(bool wraps);
    bool wrapsCode() const { return m_wrapsCode; }

    using Position = MarkdownPosition;
    using Selection = MarkdownSelection;
    // The place nearest a point (layout coordinates).
    Position positionAt(const QPointF &point, const CodeOffsets &offsets = {}) const;
    // The start and end of everything shown.
    Position end() const;
    // The text between two places: cells apart by tabs, rows and blocks by
    // line feeds. A range that reaches the end of an elided layout takes the
    // text left out too, so that copying everything gives everything.
    QString textBetween(Position from, Position to) const;

    // Draws the blocks that meet `exposed` (layout coordinates) with the
    // layout's top left corner at `origin`, a selection highlighted in
    // `highlight` colours.
    void paint(QPainter *painter, const QPointF &origin, const QRectF &exposed, const CodeOffsets &offsets = {},
               const Selection &selection = {}, const QPalette *highlight = nullptr) const;

    // The link under a point (layout coordinates), or an empty text.
    QString linkAt(const QPointF &point) const;
    // The code block under a point and how far its lines reach past the
    // block's width (0 when they fit); -1 when the point is on no code block.
    qsizetype codeBlockAt(const QPointF &point, qreal *overflow) const;

    struct Rendered;

private:
    // The block whose rows hold `y`, or -1 (between blocks, past the end).
    qsizetype blockAt(qreal y) const;
    void relayout(qsizetype from);
    void place(qsizetype from);
    QString shownBetween(Position from, Position to) const;

    QString m_markdown;
    // The part of m_markdown laid out.
    QString m_shown;
    qsizetype m_shownLength = 0;
    QList<MarkdownBlocks::Block> m_blocks;
    std::vector<std::unique_ptr<Rendered>> m_rendered;
    QFont m_font;
    ColorScheme m_scheme = ColorScheme::light;
    qreal m_width = 0;
    bool m_wrapsCode = false;
    bool m_bounded = false;
    qsizetype m_firstChanged = 0;
};

} // namespace pellox
