/*
 * Cuts text to the room it has, either as several wrapped lines or as the single line of a label.
 * The label keeps its full text apart from the QLabel text, which holds only what is shown. A new
 * text, a resize and a font change all lead to elide, which derives the shown text and the tooltip
 * from the full one.
 */
#include "AppUI/Kit/ElidedLabel.h"

#include <QEvent>
#include <QFontMetricsF>

#include <cmath>
#include <QTextLayout>

namespace pellox::Kit {

QStringList elidedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    if (text.isEmpty() || maxLines <= 0 || width <= 0)
        return lines;
    // A line break of the text breaks the line there too.
    QString whole = text;
    // One character replaces one, so positions in the layout are also positions in this string.
    whole.replace(u'\n', QChar::LineSeparator);
    const auto plain = [](QString line) { return line.replace(QChar::LineSeparator, u' ').trimmed(); };
    QTextLayout layout(whole, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    bool more = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // One line past the limit is created just to learn that text remains: with maxLines 2, a
        // valid third line sets `more`.
        if (lines.size() == maxLines) {
            more = true;
            break;
        }
        lastStart = line.textStart();
        lines.append(plain(whole.mid(line.textStart(), line.textLength())));
    }
    layout.endLayout();
    // The last line is built again from its start to the end of the whole text, so the cut falls
    // where the width runs out and not at the word where the line had wrapped.
    if (more)
        lines.last() = QFontMetrics(font).elidedText(plain(whole.mid(lastStart)).simplified(), Qt::ElideRight, width);
    return lines;
}

ElidedLabel::ElidedLabel(QWidget *parent, Qt::TextElideMode mode) : QLabel(parent), m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString &text)
{
    if (text == m_full && !text.isEmpty())
        return;
    m_full = text;
    elide();
    // The hints come from the full text, so the layout must hear of a change even when the cut
    // text looks the same.
    updateGeometry();
}

int ElidedLabel::wholeWidth() const
{
    const QMargins margins = contentsMargins();
    // Rounded up: the elision measures the text in fractions of a pixel.
    const int text = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_full)));
    return text + 2 * margin() + margins.left() + margins.right();
}

QSize ElidedLabel::sizeHint() const
{
    return {wholeWidth(), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int ellipsis = fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2 * margin() + margins.left() +
                         margins.right();
    // A text narrower than the ellipsis asks for its own width only.
    return {std::min(ellipsis, wholeWidth()), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide()
{
    const QMargins margins = contentsMargins();
    const int room = width() - 2 * margin() - margins.left() - margins.right();
    const QString shown = fontMetrics().elidedText(m_full, m_mode, std::max(room, 0));
    // Setting a text makes QLabel ask for a new layout, which may resize it and lead back here; an
    // unchanged text ends that circle.
    if (shown != text())
        setText(shown);
    const QString help = shown == m_full ? QString() : m_full;
    if (toolTip() != help)
        setToolTip(help);
}

} // namespace pellox::Kit
