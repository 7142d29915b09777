#pragma once

#include <QEasingCurve>
#include <QVariantAnimation>

namespace pellox::Kit {

// A damped spring released from rest at 0 towards 1. `response` is the period
// in seconds the spring would swing with no damping; `damping` the fraction of
// critical damping: 1 comes to rest without passing the target, less than 1
// passes it a little and comes back (0.825 by about 1 %).
struct Spring {
    double response = 0.35;
    double damping = 0.825;

    // Where the spring is `seconds` after its release.
    double position(double seconds) const;
    // From the release until it stays within a thousandth of its travel of the
    // target: less than a pixel on any travel it is given.
    int durationMs() const;
};

// The spring of `responseMs` and `dampingPermille` as an easing curve over
// its durationMs(), ending exactly at 1. The curve is a function of its own
// (a custom type), as Qt's curves take no parameters.
template <int responseMs, int dampingPermille>
struct SpringCurve {
    static constexpr Spring spring{responseMs / 1000.0, dampingPermille / 1000.0};

    // Found once: finding it walks the spring's whole course, millisecond
    // by millisecond, and the window's start sets up a dozen animations.
    static int durationMs()
    {
        static const int duration = spring.durationMs();
        return duration;
    }

    static QEasingCurve curve()
    {
        QEasingCurve eased;
        eased.setCustomType([](qreal progress) -> qreal {
            return progress >= 1 ? 1.0 : spring.position(progress * (durationMs() / 1000.0));
        });
        return eased;
    }

    // Gives the animation the spring's curve and duration.
    static void apply(QVariantAnimation &animation)
    {
        animation.setDuration(durationMs());
        animation.setEasingCurve(curve());
    }
};

// The curve of `type` run over each half of the time, so that a value
// animated there and back (key values from, to at 0.5, from) eases out of
// both ends and into the turn instead of passing it at full speed.
template <QEasingCurve::Type type>
QEasingCurve eachHalf()
{
    QEasingCurve halves;
    halves.setCustomType([](qreal progress) -> qreal {
        static const QEasingCurve curve(type);
        return progress < 0.5 ? curve.valueForProgress(2 * progress) / 2
                              : 0.5 + curve.valueForProgress(2 * progress - 1) / 2;
    });
    return halves;
}

} // namespace pellox::Kit
