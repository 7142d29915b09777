/*
 * Shows one markdown layout as a widget and adds what the layout does not hold: sideways offsets
 * of code blocks, a selection and the link under a press. Mouse and wheel events are turned into
 * layout positions or block indexes, stored here and handed back to the layout at the next paint.
 * Both kinds of state refer to blocks by index, so changes to the text or its bounds drop what may
 * no longer match. Height follows width, and the surrounding layout is told only when the
 * rounded-up height changes or the style does.
 */
#include "AppUI/Notebook/MarkdownText.h"

#include "AppUI/Kit/Theme.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pellox {

MarkdownText::MarkdownText(QWidget *parent)
    : MarkdownText(QString(), parent)
{
}

MarkdownText::MarkdownText(const QString &markdown, QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, moves arrive only while a button is down, and the link cursor and tooltip
    // could not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Style goes in before the text, so the first layout already uses the widget's font.
    restyle();
    setMarkdown(markdown);
}

void MarkdownText::setBounded(bool bounded)
{
    if (bounded == m_layout.isBounded())
        return;
    m_layout.setBounded(bounded);
    m_offsets.clear();
    m_selection = {};
    updateGeometry();
    update();
}

void MarkdownText::setMarkdown(const QString &markdown)
{
    if (markdown == m_layout.markdown())
        return;
    const qreal before = m_layout.height();
    m_layout.setMarkdown(markdown);
    // Offsets belong to the blocks at their positions; a changed block
    // starts unscrolled.
    const qsizetype firstChanged = m_layout.firstChangedBlock();
    for (auto it = m_offsets.begin(); it != m_offsets.end();)
        it = it.key() >= firstChanged ? m_offsets.erase(it) : std::next(it);
    // So does a selection that reaches into a changed block.
    if (std::max(m_selection.from, m_selection.to).block >= firstChanged)
        m_selection = {};
    // Heights are compared as whole pixels: growth from 100.2 to 100.9 stays at 101 and costs no
    // geometry pass, which matters while text streams in.
    if (std::ceil(m_layout.height()) != std::ceil(before))
        updateGeometry();
    // Repainting starts at the higher of the first changed block and the old bottom edge. If the
    // old height was 120 and a new block begins at 132, it starts at 120; if trailing blocks went
    // and the text now ends at 80, it starts at 80.
    const qreal top = m_layout.blockRect(firstChanged).isNull() ? m_layout.height() : m_layout.blockRect(firstChanged).top();
    update(QRect(0, int(std::floor(std::min(top, before))), width(), height()));
}

void MarkdownText::paint(QPainter *painter, const QRect &rect, MarkdownLayout &layout, const QString &markdown,
                         const QFont &font, ColorScheme scheme)
{
    layout.setStyle(font, scheme);
    layout.setWidth(rect.width());
    layout.setMarkdown(markdown);
    painter->save();
    // Intersecting keeps the clip the caller has already set, such as a view's exposed area.
    painter->setClipRect(rect, Qt::IntersectClip);
    layout.paint(painter, rect.topLeft(), QRectF(QPointF(0, 0), rect.size()));
    painter->restore();
}

int MarkdownText::heightForWidth(int width) const
{
    // This leaves the shared layout at the width asked about, which may not be the widget's own;
    // painting and resizing therefore set the width again first.
    m_layout.setWidth(width);
    return int(std::ceil(m_layout.height()));
}

QSize MarkdownText::sizeHint() const
{
    const int width = m_layout.width() > 0 ? int(m_layout.width()) : 480;
    return {width, heightForWidth(width)};
}

QSize MarkdownText::minimumSizeHint() const
{
    return {80, 0};
}

void MarkdownText::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    m_layout.setWidth(width());
    const QPalette colors = palette();
    m_layout.paint(&painter, QPointF(0, 0), event->rect(), m_offsets, m_selection, &colors);
}

void MarkdownText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const qreal before = m_layout.height();
    m_layout.setWidth(width());
    // A wider column shows more of a scrolled code line.
    for (auto it = m_offsets.begin(); it != m_offsets.end(); ++it) {
        // With an offset of 100 and an overflow that shrinks from 120 to 70, the offset becomes
        // 70, so no empty space opens after the longest line. The block's centre serves as a point
        // sure to lie inside it.
        qreal overflow = 0;
        const QRectF block = m_layout.blockRect(it.key());
        if (m_layout.codeBlockAt(block.center(), &overflow) == it.key())
            it.value() = std::min(it.value(), overflow);
    }
    if (std::ceil(m_layout.height()) != std::ceil(before))
        updateGeometry();
}

void MarkdownText::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        restyle();
        updateGeometry();
        update();
    }
}

void MarkdownText::restyle()
{
    m_layout.setStyle(font(), Kit::schemeOf(this));
}

// A wheel that gives no pixel distance reports 120 for a usual notch, which becomes 120 / 8 * 2 =
// 30 pixels.
void MarkdownText::wheelEvent(QWheelEvent *event)
{
    // Sideways scrolling over a code block whose lines reach past its edge
    // (a horizontal wheel, or the vertical one with Shift); everything else
    // goes to the scroll area around us.
    QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 8 * 2 : event->pixelDelta();
    if (delta.x() == 0 && (event->modifiers() & Qt::ShiftModifier))
        delta = {delta.y(), 0};
    qreal overflow = 0;
    const qsizetype index = m_layout.codeBlockAt(event->position(), &overflow);
    if (delta.x() == 0 || index < 0 || overflow <= 0) {
        event->ignore();
        return;
    }
    // A negative delta moves further along the line: offset 20, delta -30 and overflow 40 give 50,
    // held to 40. At either end the event is still accepted, so the surrounding area does not
    // start scrolling midway.
    const qreal offset = std::clamp(codeOffset(index) - delta.x(), qreal(0), overflow);
    m_offsets.insert(index, offset);
    update(m_layout.blockRect(index).toAlignedRect());
    event->accept();
}

QString MarkdownText::selectedText() const
{
    return m_selection.isEmpty() ? QString() : m_layout.textBetween(m_selection.from, m_selection.to);
}

void MarkdownText::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressedLink = m_layout.linkAt(event->position());
    const MarkdownLayout::Position at = m_layout.positionAt(event->position(), m_offsets);
    if (!m_selection.isEmpty())
        update();
    m_selection = {at, at};
    m_selecting = true;
}

void MarkdownText::mouseMoveEvent(QMouseEvent *event)
{
    // During a drag the hover cursor and tooltip stay as they were. The end being dragged may lie
    // before the start, which is why setMarkdown() takes the larger of the two.
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        m_selection.to = m_layout.positionAt(event->position(), m_offsets);
        update();
        return;
    }
    const QString link = m_layout.linkAt(event->position());
    setCursor(link.isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    setToolTip(link);
    QWidget::mouseMoveEvent(event);
}

void MarkdownText::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    const QString pressed = std::exchange(m_pressedLink, QString());
    // A drag that selected something ends here, so it never opens the link it began on. One that
    // returns to its starting position leaves an empty selection and counts as a click.
    if (!m_selection.isEmpty()) {
        // X11's primary selection holds what was last selected.
        if (QGuiApplication::clipboard()->supportsSelection())
            QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
        return;
    }
    // A click (no drag) on a link follows it, when it is a web or mail address.
    if (pressed.isEmpty() || m_layout.linkAt(event->position()) != pressed)
        return;
    const QUrl url(pressed);
    if (MarkdownBlocks::isOpenableLink(url))
        QDesktopServices::openUrl(url);
}

void MarkdownText::keyPressEvent(QKeyEvent *event)
{
    // With nothing selected, Copy falls through to the base class, and the clipboard keeps its
    // content.
    if (event->matches(QKeySequence::Copy) && !m_selection.isEmpty()) {
        QGuiApplication::clipboard()->setText(selectedText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        m_selection = {{}, m_layout.end()};
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace pellox
