#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class QWidget;

namespace pellox::Kit {

// Shows and hides one widget with a transition: a fade, and for `slideFade`
// also its height growing from nothing (in a column it rises from the bottom
// edge, pushing what is above it up). A hide ends in setVisible(false). With
// the kit's animations off both change at once. The opacity effect lives only
// while a transition runs, so a settled widget paints as it would without it.
class SlideFade : public QObject
{
    Q_OBJECT

public:
    enum class Motion { slideFade, fade };

    explicit SlideFade(QWidget *target, Motion motion = Motion::slideFade, int durationMs = 200,
                       QEasingCurve::Type easing = QEasingCurve::OutCubic);

    // The target's own transition, made on first use with these settings.
    static SlideFade &of(QWidget *target, Motion motion = Motion::slideFade, int durationMs = 200,
                         QEasingCurve::Type easing = QEasingCurve::OutCubic);

    // Shows or hides the target; while it is shown, a key other than the last
    // one plays the entrance again (a new request in the same bar).
    void setShown(bool shown, const QVariant &key = {});
    void show() { setShown(true, m_key); }
    // `done` runs once the target is hidden (at once with animations off), unless
    // a show comes first.
    void hide(std::function<void()> done = {});

    bool isShown() const { return m_shown; }
    bool isRunning() const;
    // The target's opacity now: 1 whenever no transition runs.
    qreal opacity() const;

private:
    void play(bool entering);
    void apply(qreal progress);
    void settle();

    QPointer<QWidget> m_target;
    Motion m_motion;
    QVariantAnimation *m_animation;
    QPointer<QGraphicsOpacityEffect> m_effect;
    QVariant m_key;
    bool m_shown = false;
    bool m_entering = false;
    int m_fullHeight = 0;
    // The target's own cap, given back once a slide settles.
    int m_restMaxHeight = 0;
    std::function<void()> m_done;
};

} // namespace pellox::Kit
