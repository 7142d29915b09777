/*
 * Announces the ghost line's position only when the value really changes.
 */
#include "AppModel/Shell/ResizeGhost.h"

namespace pellox {

void ResizeGhost::setX(std::optional<double> x)
{
    if (m_x == x)
        return;
    m_x = x;
    Q_EMIT xChanged();
}

} // namespace pellox
