/*
 * Turns mouse input on a resize strip into begin, drag and end calls on its SplitterHandleModel,
 * and draws the line that the model describes. ResizeHandleDrag keeps the press point and yields
 * the displacement from it. ResizeGhostLine is a separate overlay that follows a ResizeGhost
 * through its xChanged signal.
 */
#include "AppUI/Shell/SplitterHandle.h"

#include "AppModel/Shell/ResizeGhost.h"
#include "AppModel/Shell/SplitterHandleModel.h"
#include "AppUI/Kit/Theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace pellox {

ResizeHandleView::ResizeHandleView(SplitterHandleModel &model, ResizeHandleAxis axis, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    m_drag.axis = axis;
    setCursor(axis == ResizeHandleAxis::horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    setAttribute(Qt::WA_Hover);
    // Presses in an inactive window start a drag too.
    setAttribute(Qt::WA_MouseNoMask);
}

void ResizeHandleView::paintEvent(QPaintEvent *)
{
    // The model decides whether a line shows at all; with none the strip stays unpainted but still
    // takes the mouse.
    const std::optional<SplitterHandleModel::Line> line = m_model.line();
    if (!line)
        return;
    QPainter painter(this);
    const QColor color = Kit::color(line->tint.role, this, line->tint.opacity);
    // The horizontal axis means dragging sideways, so the line is upright: 1 wide in a strip of 9,
    // it starts at x 4.
    if (m_drag.axis == ResizeHandleAxis::horizontal)
        painter.fillRect(QRectF((width() - line->width) / 2, 0, line->width, height()), color);
    else
        painter.fillRect(QRectF(0, (height() - line->width) / 2, width(), line->width), color);
}

void ResizeHandleView::enterEvent(QEnterEvent *event)
{
    m_model.hovered = true;
    update();
    QWidget::enterEvent(event);
}

void ResizeHandleView::leaveEvent(QEvent *event)
{
    m_model.hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void ResizeHandleView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_drag.press(event->scenePosition());
    m_model.begin();
    event->accept();
}

void ResizeHandleView::mouseMoveEvent(QMouseEvent *event)
{
    // Moves without a left press of ours go to the base class, so the model gets no drag before
    // begin().
    if (!m_pressed)
        return QWidget::mouseMoveEvent(event);
    m_model.drag(m_drag.delta(event->scenePosition()));
    event->accept();
}

void ResizeHandleView::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go of another button in mid-drag does not end it.
    if (!m_pressed || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    // Ends with the displacement at the release itself, which may differ from that of the last
    // move.
    m_model.end(m_drag.delta(event->scenePosition()));
    update();
    event->accept();
}

ResizeGhostLine::ResizeGhostLine(ResizeGhost &ghost, QWidget *parent) : QWidget(parent), m_ghost(&ghost)
{
    setObjectName(QStringLiteral("ResizeGhostLine"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&ghost, &ResizeGhost::xChanged, this, &ResizeGhostLine::place);
    // The signal reports later changes only, so the position the ghost already has is applied
    // here.
    place();
}

// An x of 240.4 rounds to 240 and gives a line from 239, two wide. The height is the parent's at
// the time of the call.
void ResizeGhostLine::place()
{
    if (!m_ghost || !m_ghost->x() || !parentWidget()) {
        hide();
        return;
    }
    // Two points wide, centred on the edge the drag proposes.
    setGeometry(qRound(*m_ghost->x()) - 1, 0, 2, parentWidget()->height());
    show();
    // Siblings created after the line would otherwise cover it.
    raise();
}

void ResizeGhostLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Kit::color(ColorRole::accent, this, 0.9));
}

} // namespace pellox
