/*
 * Loops one animation whose value becomes the opacity: each step stores it, repaints the target
 * and emits opacityChanged, and stopping puts it back to 1.
 */
#include "AppUI/Kit/Pulse.h"

#include "AppUI/Kit/Theme.h"

#include <QEasingCurve>
#include <QVariantAnimation>
#include <QWidget>

namespace pellox::Kit {

Pulse::Pulse(QWidget *target, qreal lowest, int periodMs)
    : QObject(target)
    , m_target(target)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setStartValue(1.0);
    m_animation->setKeyValueAt(0.5, lowest);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(periodMs);
    m_animation->setLoopCount(-1);
    // The curve bends the whole period, not each half: with the default arguments, 300 ms in gives
    // an eased position of about 0.15 and an opacity of about 0.81.
    m_animation->setEasingCurve(QEasingCurve::InOutSine);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toReal();
        if (m_target)
            m_target->update();
        Q_EMIT opacityChanged(m_opacity);
    });
}

void Pulse::setRunning(bool running)
{
    if (running && animationsEnabled()) {
        if (m_animation->state() != QAbstractAnimation::Running)
            m_animation->start();
        return;
    }
    // Also reached when asked to run with animations off, so a pulse already under way ends at
    // full opacity.
    m_animation->stop();
    if (m_opacity != 1.0) {
        m_opacity = 1.0;
        if (m_target)
            m_target->update();
        Q_EMIT opacityChanged(m_opacity);
    }
}

bool Pulse::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

qreal Pulse::opacity() const
{
    return m_opacity;
}

} // namespace pellox::Kit
