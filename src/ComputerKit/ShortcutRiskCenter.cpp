#include "ComputerKit/ShortcutRiskCenter.h"

namespace pellox {

ShortcutRiskCenter &ShortcutRiskCenter::shared()
{
    static ShortcutRiskCenter center;
    return center;
}

void ShortcutRiskCenter::warm()
{
    // Set before any work, and never reset: a failed run is not repeated.
    m_warmStarted = true;
}

} // namespace pellox
