/*
 * Works out how far a board should scroll sideways on each tick while a drag is near its left or
 * right edge. dragEntered stamps the time and turns ticking on, and dragLeft turns it off. tick
 * scrolls nothing itself: it returns a signed distance, negative towards the start, for the caller
 * to apply.
 */
#include "AppModel/Boards/BoardAutoscrollContext.h"

#include "AppModel/Workspace/WorkspaceClock.h"

#include <algorithm>
#include <cmath>

namespace pellox {

BoardAutoscrollContext::BoardAutoscrollContext(WorkspaceClock *clock)
    : m_clock(clock ? *clock : WorkspaceClock::system())
{
}

void BoardAutoscrollContext::dragEntered()
{
    lastTargetedAt = m_clock.now();
    dragTargeted = true;
}

void BoardAutoscrollContext::dragLeft()
{
    dragTargeted = false;
}

double BoardAutoscrollContext::tick(double viewportWidth, double edgeMargin, double step,
                                    const std::optional<Scroller> &scroller,
                                    const std::function<std::optional<double>()> &windowPointerX)
{
    if (!dragTargeted)
        return 0;
    // Ends a drag whose last stamp is older than the cut-off, even if dragLeft was not called.
    if (!lastTargetedAt || m_clock.now() - *lastTargetedAt > kCutOff) {
        dragTargeted = false;
        cursorX = std::numeric_limits<double>::infinity();
        return 0;
    }
    if (!scroller)
        return 0;
    double x = cursorX;
    // Infinity marks an unknown cursor position, so the window's pointer is asked instead.
    if (std::isinf(x)) {
        const std::optional<double> fromWindow = windowPointerX ? windowPointerX() : std::nullopt;
        if (!fromWindow)
            return 0;
        x = *fromWindow;
    }
    if (!std::isfinite(x))
        return 0;

    const double o = scroller->offset;
    const double g = std::max(0.0, scroller->greatest);
    const double m = edgeMargin;
    double d = 0;
    if (x <= m && o > 0) {
        // Speed grows with depth into the margin: margin 50, step 20 and x 25 give -10, cut to -4
        // at offset 4.
        const double depth = std::min((m - x) / m, 1.0);
        d = -(step * depth);
        if (o + d < 0)
            d = -o;
    } else if (x >= viewportWidth - m && o < g) {
        const double depth = std::min((x - (viewportWidth - m)) / m, 1.0);
        d = step * depth;
        if (o + d > g)
            d = g - o;
    }
    return d;
}

} // namespace pellox
