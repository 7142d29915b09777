/*
 * Shows and hides a widget by animating one progress value, 0 for gone and 1 for fully shown,
 * which apply turns into opacity and, for slideFade, height. setShown and hide record the wanted
 * state and call play; settle then removes the effect and height limits, sets the final visibility
 * and runs the hide callback. When no animation can be seen, settle runs at once, so the callback
 * may run before hide returns.
 */
#include "AppUI/Kit/SlideFade.h"

#include "AppUI/Kit/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

namespace pellox::Kit {

SlideFade::SlideFade(QWidget *target, Motion motion, int durationMs, QEasingCurve::Type easing)
    : QObject(target)
    , m_target(target)
    , m_motion(motion)
    , m_animation(new QVariantAnimation(this))
    , m_shown(!target->isHidden())
    , m_restMaxHeight(target->maximumHeight())
{
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(easing);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // The animation's value always rises; leaving reads it backwards.
        apply(m_entering ? value.toReal() : 1.0 - value.toReal());
    });
    connect(m_animation, &QVariantAnimation::finished, this, &SlideFade::settle);
}

SlideFade &SlideFade::of(QWidget *target, Motion motion, int durationMs, QEasingCurve::Type easing)
{
    // One per target: a later call gets the existing object, and its other arguments have no
    // effect.
    if (auto *own = target->findChild<SlideFade *>(QString(), Qt::FindDirectChildrenOnly))
        return *own;
    return *new SlideFade(target, motion, durationMs, easing);
}

void SlideFade::setShown(bool shown, const QVariant &key)
{
    // A new key plays the entrance again though the target is already shown.
    const bool replay = shown && m_shown && key != m_key;
    m_key = key;
    if (shown == m_shown && !replay)
        return;
    m_shown = shown;
    if (!shown)
        return hide();
    // Showing again drops a pending hide callback, so it cannot run after the target has come
    // back.
    m_done = {};
    play(true);
}

void SlideFade::hide(std::function<void()> done)
{
    m_shown = false;
    m_done = std::move(done);
    if (m_target && m_target->isHidden() && !isRunning()) {
        settle();
        return;
    }
    play(false);
}

bool SlideFade::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

qreal SlideFade::opacity() const
{
    return m_effect ? m_effect->opacity() : 1.0;
}

void SlideFade::play(bool entering)
{
    if (!m_target)
        return;
    if (!animationsEnabled() || !m_target->window()->isVisible()) {
        m_animation->stop();
        settle();
        return;
    }
    const bool running = isRunning();
    // A reversal starts from where the running one has got to.
    qreal reached = entering ? 0.0 : 1.0;
    // Hiding at 0.6 of an entrance gives 0.6 here and a start value of 0.4 below, so progress runs
    // on from 0.6 to 0.
    if (running && entering != m_entering)
        reached = m_entering ? m_animation->currentValue().toReal() : 1.0 - m_animation->currentValue().toReal();
    m_animation->stop();
    // Skipped while running, when the current height is a squeezed one and the full height is
    // already known.
    if (!running) {
        m_target->setVisible(true);
        // Leaving, from the height it has; entering, to the one it settles at,
        // measured before it is squeezed.
        if (!entering)
            m_fullHeight = m_target->height();
        else if (m_target->hasHeightForWidth() && m_target->width() > 0)
            m_fullHeight = m_target->heightForWidth(m_target->width());
        else
            m_fullHeight = m_target->sizeHint().height();
    }
    if (!m_effect) {
        m_effect = new QGraphicsOpacityEffect(m_target);
        m_target->setGraphicsEffect(m_effect);
    }
    m_entering = entering;
    // Applied before starting, so the target is not painted at full size first.
    apply(reached);
    m_animation->setStartValue(entering ? reached : 1.0 - reached);
    m_animation->start();
}

void SlideFade::apply(qreal progress)
{
    if (!m_target)
        return;
    if (m_effect)
        m_effect->setOpacity(progress);
    if (m_motion == Motion::slideFade) {
        // Fixed, not only capped: the target's own layout would otherwise keep
        // it at its minimum height.
        m_target->setFixedHeight(std::max(1, qRound(m_fullHeight * progress)));
    }
}

void SlideFade::settle()
{
    if (!m_target)
        return;
    if (m_effect) {
        // This deletes the effect, so the pointer is cleared and the next play makes a new one.
        m_target->setGraphicsEffect(nullptr);
        m_effect = nullptr;
    }
    if (m_motion == Motion::slideFade) {
        // 0 hands the minimum back to the target's own layout.
        m_target->setMinimumHeight(0);
        m_target->setMaximumHeight(m_restMaxHeight);
    }
    m_target->setVisible(m_shown);
    if (!m_shown && m_done) {
        // Moved out before the call, because the callback may itself call hide and store a new
        // one.
        auto done = std::move(m_done);
        m_done = {};
        done();
    }
}

} // namespace pellox::Kit
