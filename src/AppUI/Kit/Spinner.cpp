/*
 * Paints an arc over a fainter full ring and turns it with an endless animation, whose every new
 * value becomes the angle and asks for a repaint. The show and hide events start and stop that
 * animation, so a hidden spinner causes no repaints. Size and role affect the painting alone.
 */
#include "AppUI/Kit/Spinner.h"

#include "AppUI/Kit/Theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace pellox::Kit {

Spinner::Spinner(QWidget *parent, int diameter, ColorRole role)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_role(role)
    , m_animation(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(360.0);
    m_animation->setDuration(900);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toReal();
        update();
    });
}

void Spinner::setRole(ColorRole role)
{
    m_role = role;
    update();
}

bool Spinner::isSpinning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

QSize Spinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    // An eighth of the side, but at least 1.5: a side of 16 gives a stroke of 2, a side of 8 gives
    // 1.5. The ring is inset by half of it so the stroke is not clipped.
    const qreal pen = std::max<qreal>(1.5, side / 8);
    const QRectF ring = QRectF((width() - side) / 2, (height() - side) / 2, side, side)
                            .adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    const QColor tint = color(m_role, this);
    QColor track = tint;
    track.setAlphaF(tint.alphaF() * 0.25);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(tint, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles counter-clockwise in sixteenths of a degree.
    painter.drawArc(ring, qRound((90 - m_angle) * 16), -100 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The switch is read just here, so changing it affects a visible spinner at its next show.
    if (animationsEnabled())
        m_animation->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_animation->stop();
}

} // namespace pellox::Kit
