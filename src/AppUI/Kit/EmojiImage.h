#pragma once

#include <QFont>
#include <QImage>
#include <QLabel>

class QPainter;
#include <optional>

namespace pellox::Kit {

// An emoji as a line of text in `font` draws it, kept as pixels. Qt finds a
// colour emoji by asking fontconfig about each fallback family in turn, and
// lays the glyph out by decoding its bitmap (a PNG) once for its advance and
// again for its bounds: about a quarter of the first window's start for the
// folder symbol of the session header. The pixels are drawn once by Qt itself
// and kept in the user's cache folder, keyed by the emoji, the font, the
// screen's resolution and the colour fonts that hold it, so a later start
// reads a small image instead.
struct EmojiImage {
    QImage image;        // carries the device pixel ratio it was drawn for
    qreal advance = 0;   // device-independent pixels along the line
    qreal ascent = 0;    // of the emoji's run, above the baseline
    qreal descent = 0;   // below it
};

// None when no colour font holds the emoji: a plain glyph takes the text's
// colour, and is drawn as text. GUI thread only.
std::optional<EmojiImage> emojiImage(const QString &emoji, const QFont &font, qreal devicePixelRatio);
// Drops the images kept in memory; the stored ones stay, and the next call
// reads them again, as a new process would.
void forgetEmojiImages();

// A line of text that begins with the emoji, drawn from its image: what
// QFontMetrics and QPainter::drawText would make of the text, without loading
// the emoji's font.
struct EmojiPrefixedLine {
    EmojiImage emoji;
    QString rest;     // the text after the emoji, elided as asked
    qreal ascent = 0; // of the whole line: the taller of the two runs
    qreal descent = 0;
    qreal width = 0;  // its advance
};
// None when `text` does not begin with the emoji or the emoji has no image:
// then the text is measured and drawn as text. With `elideWidth`, the text is
// first elided on the right to that width, as QFontMetrics::elidedText does.
std::optional<EmojiPrefixedLine> emojiPrefixedLine(const QString &text, const QString &emoji, const QFont &font,
                                                   qreal devicePixelRatio, int elideWidth = -1);
// Draws the line in `area` where QPainter::drawText(area, alignment, text)
// puts its one line, the text in the painter's pen and in `font`.
void drawEmojiPrefixedLine(QPainter &painter, const QRectF &area, Qt::Alignment alignment,
                           const EmojiPrefixedLine &line, const QFont &font);
// The advance of `text` in `font`, and `text` drawn elided to `elideWidth`
// (as drawText with QFontMetrics::elidedText): the emoji from its image where
// the text begins with it, else all as text.
qreal advanceWithEmoji(const QString &text, const QString &emoji, const QFont &font, qreal devicePixelRatio);
void drawTextWithEmoji(QPainter &painter, const QRectF &area, Qt::Alignment alignment, const QString &text,
                       const QString &emoji, int elideWidth);

// A one-line label whose text may begin with an emoji (the header's
// "📁 name"): measured and painted as a QLabel with that text would be, with
// the emoji taken from emojiImage(). Its text stays the whole text, for
// readers and screen readers.
class EmojiPrefixedLabel : public QLabel
{
public:
    EmojiPrefixedLabel(const QString &emoji, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const std::optional<EmojiPrefixedLine> &line() const;

    QString m_emoji;
    mutable std::optional<EmojiPrefixedLine> m_line;
    mutable QString m_lineText;
    mutable QString m_lineFont;
    mutable qreal m_lineRatio = 0;
};

} // namespace pellox::Kit
