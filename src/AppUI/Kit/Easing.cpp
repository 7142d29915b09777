/*
 * Evaluates the motion of a damped spring in closed form, with one formula each for damping below,
 * at and above 1, and finds its settling time by sampling that motion.
 */
#include "AppUI/Kit/Easing.h"

#include <cmath>
#include <numbers>

namespace pellox::Kit {

double Spring::position(double t) const
{
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = damping;
    if (zeta < 1) {
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        return 1 - std::exp(-zeta * omega * t) * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
    }
    // A case of its own, since both other formulas would divide by zero here.
    if (zeta == 1)
        return 1 - std::exp(-omega * t) * (1 + omega * t);
    const double root = std::sqrt(zeta * zeta - 1);
    const double r1 = -omega * (zeta - root);
    const double r2 = -omega * (zeta + root);
    return 1 + (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r1 - r2);
}

int Spring::durationMs() const
{
    // The last millisecond at which it is still away from the target.
    int last = 0;
    // Scanned to the end, since a spring that overshoots can leave the tolerance again.
    for (int ms = 1; ms <= 10'000; ++ms) {
        if (std::abs(1 - position(ms / 1000.0)) > 1e-3)
            last = ms;
    }
    return last + 1;
}

} // namespace pellox::Kit
