/*
 * Strokes a rainbow outline just inside the parent's edges and turns its colours while it is
 * visible. An endlessly looping animation writes the angle and asks for a repaint; showing the
 * widget starts it from zero and hiding stops it. An event filter on the parent keeps the geometry
 * equal to the parent's, so the parent must not be null.
 */
#include "AppUI/Sidebar/RainbowBorder.h"

#include "AppUI/Kit/Theme.h"

#include <QConicalGradient>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace pellox {

RainbowBorder::RainbowBorder(QWidget *parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("RainbowBorder"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(360.0);
    m_animation->setDuration(2000);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shift = value.toReal();
        update();
    });
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    raise();
}

bool RainbowBorder::isTurning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void RainbowBorder::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each appearance starts the turn afresh.
    m_shift = 0;
    // With animations off the outline still shows, standing still at angle zero.
    if (Kit::animationsEnabled())
        m_animation->start();
}

void RainbowBorder::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_animation->stop();
}

bool RainbowBorder::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void RainbowBorder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 2-point pen, so the stroke is not cut off at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Conical gradients run counter-clockwise, so the negative angle turns the colours clockwise.
    QConicalGradient gradient(frame.center(), -m_shift);
    const QColor colors[] = {Kit::color(ColorRole::red, this),   Kit::color(ColorRole::orange, this),
                             Kit::color(ColorRole::yellow, this), Kit::color(ColorRole::green, this),
                             Kit::color(ColorRole::blue, this),  Kit::color(ColorRole::purple, this)};
    const int count = int(std::size(colors));
    for (int i = 0; i < count; ++i)
        gradient.setColorAt(qreal(i) / count, colors[i]);
    // The six colours sit at 0, 1/6 and so on to 5/6; repeating the first at 1 closes the circle
    // without a seam.
    gradient.setColorAt(1.0, colors[0]);
    painter.setPen(QPen(QBrush(gradient), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 8, 8);
}

} // namespace pellox
