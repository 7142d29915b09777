// The kit's easing curves: a damped spring as an easing curve, and a curve
// run over each half of a there-and-back animation.
#include "AppUI/Kit/Easing.h"

#include <QVariantAnimation>
#include <gtest/gtest.h>

#include <cmath>

using namespace pellox;

// The curve follows the spring it is made from, from rest to exactly 1, and
// passes the target by what its damping gives: about 1 % for the banners'
// and the drawer's springs, nothing for a critically or over-damped one.
TEST(KitSpring, ItsCurveFollowsTheSpringAndOvershootsByItsDamping)
{
    const auto underdamped = [](double damping) {
        return std::exp(-M_PI * damping / std::sqrt(1 - damping * damping));
    };
    const struct {
        Kit::Spring spring;
        QEasingCurve curve;
        double overshoot; // the highest point above 1
    } cases[] = {{Kit::SpringCurve<350, 825>::spring, Kit::SpringCurve<350, 825>::curve(), underdamped(0.825)},
                 {Kit::SpringCurve<300, 820>::spring, Kit::SpringCurve<300, 820>::curve(), underdamped(0.82)},
                 {Kit::SpringCurve<300, 1000>::spring, Kit::SpringCurve<300, 1000>::curve(), 0.0},
                 {Kit::SpringCurve<500, 1600>::spring, Kit::SpringCurve<500, 1600>::curve(), 0.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "response " << c.spring.response << ", damping " << c.spring.damping);
        const double seconds = c.spring.durationMs() / 1000.0;
        EXPECT_DOUBLE_EQ(c.curve.valueForProgress(0), 0.0);
        EXPECT_DOUBLE_EQ(c.curve.valueForProgress(1), 1.0);
        double highest = 0;
        for (int i = 1; i < 200; ++i) {
            const double x = i / 200.0;
            const double y = c.curve.valueForProgress(x);
            EXPECT_NEAR(y, c.spring.position(x * seconds), 1e-9) << "at " << x;
            highest = std::max(highest, y);
        }
        EXPECT_NEAR(highest - 1, c.overshoot, 2e-3);
        if (c.overshoot > 0)
            EXPECT_GT(highest, 1.005);
        else
            EXPECT_LE(highest, 1.0);
        // At its end it has settled: within a thousandth from then on, not before.
        EXPECT_GT(std::abs(1 - c.spring.position(seconds - 0.001)), 1e-3);
        for (double t = seconds; t < seconds + 2; t += 0.01)
            EXPECT_LE(std::abs(1 - c.spring.position(t)), 1e-3) << "at " << t << " s";
    }
    // An animation given the spring takes its course.
    using Banners = Kit::SpringCurve<350, 825>;
    QVariantAnimation animation;
    Banners::apply(animation);
    EXPECT_EQ(animation.duration(), Banners::spring.durationMs());
    EXPECT_DOUBLE_EQ(animation.easingCurve().valueForProgress(0.25),
                     Banners::spring.position(0.25 * animation.duration() / 1000.0));
}

// Each half takes the whole curve: a there-and-back value eases out of its
// start, into the turn, out of it and into its end.
TEST(KitEachHalf, RunsTheCurveOverEachHalf)
{
    const QEasingCurve sine(QEasingCurve::InOutSine);
    const QEasingCurve halves = Kit::eachHalf<QEasingCurve::InOutSine>();
    for (double x : {0.0, 0.05, 0.125, 0.25, 0.4}) {
        EXPECT_DOUBLE_EQ(halves.valueForProgress(x), sine.valueForProgress(2 * x) / 2) << x;
        EXPECT_DOUBLE_EQ(halves.valueForProgress(0.5 + x), 0.5 + sine.valueForProgress(2 * x) / 2) << x;
    }
    // Slow at the turn: the last hundredth before it moves far less than a hundredth.
    EXPECT_LT(halves.valueForProgress(0.5) - halves.valueForProgress(0.49), 1e-3);
    EXPECT_DOUBLE_EQ(halves.valueForProgress(1), 1.0);
}
