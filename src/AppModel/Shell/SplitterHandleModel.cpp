/*
 * Turns a press, moves and a release into proposals measured from the width stored in the ghost by
 * begin().
 */
#include "AppModel/Shell/SplitterHandleModel.h"

#include "AppModel/Shell/ResizeGhost.h"

namespace pellox {

void SplitterHandleModel::begin()
{
    const double start = width();
    ghost->start = start;
    ghost->setX(ghostX(start));
}

void SplitterHandleModel::drag(double delta)
{
    // With a start of 200, deltas of 10 then 25 both propose from 200, not from 210.
    ghost->setX(ghostX(propose(ghost->start, delta)));
}

void SplitterHandleModel::end(double delta)
{
    commit(propose(ghost->start, delta));
    ghost->setX(std::nullopt);
}

std::optional<SplitterHandleModel::Line> SplitterHandleModel::line() const
{
    if (hovered)
        return Line{2, {ColorRole::accent, 0.55}};
    if (restLine)
        return Line{1, {ColorRole::separator, 1.0}};
    return std::nullopt;
}

} // namespace pellox
