/*
 * Paints one model as two lines of text and symbols, and works out the size those lines need. Both
 * jobs run through layOut: sizeHint calls it without a painter to get the width, paintEvent calls
 * it with one to draw, so a change to the spacing there reaches both. The strings come from the
 * lines computed once in the constructor; fonts and colours are looked up again on each pass.
 */
#include "AppUI/SessionPane/ModelPickerRow.h"

#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

constexpr int rowPadH = 10;
constexpr int rowPadV = 2 + 3;
constexpr int rowLineGap = 3;

QFont labelFont()
{
    return Kit::font(Kit::TextStyle::callout);
}
QFont figureFont(QFont::Weight weight = QFont::Normal)
{
    return Kit::font(Kit::TextStyle::caption2, weight);
}

} // namespace

ModelPickerRow::ModelPickerRow(const ModelInfo &info, QWidget *parent)
    : QWidget(parent), m_lines(SessionPane::modelPickerLines(info))
{
    setObjectName(u"ModelPickerRow"_s);
    // The menu takes the pointer: hover and clicks are its entry's.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setToolTip(info.id);
}

void ModelPickerRow::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    // Colours change but no measurement does, so a repaint is enough and the layout need not be
    // told.
    m_highlighted = highlighted;
    update();
}

QSize ModelPickerRow::sizeHint() const
{
    const int height = QFontMetrics(labelFont()).height() + rowLineGap + QFontMetrics(figureFont()).height() + 2 * rowPadV;
    return {layOut(nullptr) + 2 * rowPadH, height};
}

int ModelPickerRow::layOut(QPainter *painter) const
{
    const QFontMetrics labelMetrics(labelFont());
    const QFontMetrics figureMetrics(figureFont());
    const QColor primary = m_highlighted ? palette().color(QPalette::HighlightedText) : Kit::color(ColorRole::primary, this);
    const QColor secondary = m_highlighted ? primary : Kit::color(ColorRole::secondary, this);
    const QColor tertiary = m_highlighted ? primary : Kit::color(ColorRole::tertiary, this);
    int y = rowPadV;
    // First line: the name (and, beside a hint, a gap of at least 4 points).
    const int labelWidth = labelMetrics.horizontalAdvance(m_lines.label) + (m_lines.firstLineGap ? 4 : 0);
    if (painter) {
        painter->setFont(labelFont());
        painter->setPen(primary);
        painter->drawText(QPoint(rowPadH, y + labelMetrics.ascent()), m_lines.label);
    }
    y += labelMetrics.height() + rowLineGap;
    // Second line, 4 apart: context, inputs, price mark, hint, with dots between.
    const int side = figureMetrics.height() - 2;
    // drawText at a point takes the baseline, not the top, hence the ascent.
    const int baseline = y + figureMetrics.ascent();
    int x = rowPadH;
    // Moves x on whether or not it paints, which keeps the measured width equal to the drawn one.
    const auto text = [&](const QString &shown, const QFont &font, const QColor &color) {
        const int width = QFontMetrics(font).horizontalAdvance(shown);
        if (painter) {
            painter->setFont(font);
            painter->setPen(color);
            painter->drawText(QPoint(x, baseline), shown);
        }
        x += width + 4;
    };
    const auto symbol = [&](const QString &name, const QColor &color) {
        if (painter)
            painter->drawPixmap(x, y + (figureMetrics.height() - side) / 2,
                                Kit::icon(name, color, side, devicePixelRatioF()));
        // A symbol stands 2 from the text it belongs to, closer than the 4 left after a text.
        x += side + 2;
    };
    const QString dot = u"·"_s;
    if (m_lines.showsContext) {
        symbol(u"doc.text.magnifyingglass"_s, secondary);
        text(m_lines.contextLabel, figureFont(), secondary);
        text(dot, figureFont(), tertiary);
    }
    symbol(m_lines.modalitySymbol, secondary);
    text(m_lines.modalityLabel, figureFont(), secondary);
    text(dot, figureFont(), tertiary);
    text(m_lines.priceMark, figureFont(QFont::DemiBold),
         m_highlighted ? primary : Kit::color(m_lines.priceColor, this));
    text(dot, figureFont(), tertiary);
    text(m_lines.capabilityHint, figureFont(), tertiary);
    // The last text left a gap of 4 and x began at rowPadH, so both come off: a single text 30
    // wide would take x from 10 to 44, and 44 - 4 - 10 is 30 again. sizeHint adds the padding back
    // on both sides.
    return std::max(labelWidth, x - 4 - rowPadH);
}

void ModelPickerRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_highlighted) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Highlight));
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 5, 5);
    }
    // Comes after the background, which would otherwise cover the text.
    layOut(&painter);
}

} // namespace pellox
