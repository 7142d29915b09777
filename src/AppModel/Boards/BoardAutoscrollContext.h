#pragma once

#include <chrono>
#include <functional>
#include <limits>
#include <optional>

namespace pellox {

class WorkspaceClock;

// The drag auto-scroll state of one board canvas: whether a drag is over one
// of the board's drop targets and since when, and the pointer's last known x
// in the scroller. The drop targets write it; a tick reads it and says how
// far the board scrolls. Nothing observes it, so the frequent writes cause
// no redraw.
class BoardAutoscrollContext
{
public:
    // `clock`: the workspace clock; none, the system's.
    explicit BoardAutoscrollContext(WorkspaceClock *clock = nullptr);

    bool dragTargeted = false;
    // No position known: +infinity.
    double cursorX = std::numeric_limits<double>::infinity();
    // The latest entry into a drop target; none: never (the distant past).
    std::optional<std::chrono::nanoseconds> lastTargetedAt;

    // A drop target reports a drag entering (stamped now) or leaving it.
    void dragEntered();
    void dragLeft();

    // The scroller as a tick sees it: the offset and the greatest offset.
    struct Scroller {
        double offset = 0;
        double greatest = 0;
    };
    // One tick of the timer over a scroller `viewportWidth` wide, edge zones
    // `edgeMargin` wide, `step` at full depth. `scroller`: none while no
    // scroller is known. `windowPointerX`: the pointer's x from the window
    // when no hover position is known; none without a window. Returns the
    // change of offset, 0 for none.
    double tick(double viewportWidth, double edgeMargin, double step, const std::optional<Scroller> &scroller,
                const std::function<std::optional<double>()> &windowPointerX);

    // After a tick: the timer may stop, as no drag is over the board.
    bool idle() const { return !dragTargeted; }

    static constexpr std::chrono::milliseconds kCutOff{500};

private:
    WorkspaceClock &m_clock;
};

} // namespace pellox
