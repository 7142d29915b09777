#pragma once

#include <QPointF>

namespace pellox {

// Which coordinate a resize drag measures: horizontal for a vertical divider
// dragged left and right, vertical for a grabber dragged up and down.
enum class ResizeHandleAxis { horizontal, vertical };

// What a drag handle widget keeps of one press: the press position in window
// coordinates, and the whole displacement since it for every later position.
struct ResizeHandleDrag {
    ResizeHandleAxis axis = ResizeHandleAxis::horizontal;
    double startWindowX = 0;
    double startWindowY = 0;

    // Every press starts over, also one without a handler to call.
    void press(QPointF windowPosition)
    {
        startWindowX = windowPosition.x();
        startWindowY = windowPosition.y();
    }

    // The displacement since the press, never the step since the last move.
    // Qt's y grows downward, so the vertical delta is the press's y minus the
    // current y: moving up stays positive.
    double delta(QPointF windowPosition) const
    {
        return axis == ResizeHandleAxis::horizontal ? windowPosition.x() - startWindowX
                                                    : startWindowY - windowPosition.y();
    }
};

} // namespace pellox
