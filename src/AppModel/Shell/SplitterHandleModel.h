#pragma once

#include "AppModel/Shell/ColorTint.h"

#include <QPointer>
#include <functional>
#include <optional>

namespace pellox {

class ResizeGhost;

// The drag protocol of a split pane's resize strip: a press puts the ghost
// line on the pane's current edge, a drag moves only the ghost, the release
// commits the proposed width once and hides the ghost. Deltas are the whole
// displacement since the press. The strip widget holds one and forwards its
// press, moves, release and hover to it.
class SplitterHandleModel
{
public:
    // Reads the pane's current width.
    std::function<double()> width;
    // The width a drag of `delta` gives a pane that was `start` wide, limits applied.
    std::function<double(double start, double delta)> propose;
    // The ghost line's x in its container for a pane width.
    std::function<double(double width)> ghostX;
    // Applies the final width.
    std::function<void(double width)> commit;
    QPointer<ResizeGhost> ghost;
    // The width of the strip that takes the mouse.
    double hitWidth = 0;
    // Whether a thin line shows while the pointer is elsewhere.
    bool restLine = false;
    // Whether the pointer is over the strip.
    bool hovered = false;

    void begin();
    void drag(double delta);
    void end(double delta);

    // The line drawn centred in the strip: 2 points of accent at 55 % while
    // hovered, else 1 point of separator when `restLine`, else none.
    struct Line {
        double width = 0;
        ColorTint tint;
        bool operator==(const Line &) const = default;
    };
    std::optional<Line> line() const;
};

} // namespace pellox
