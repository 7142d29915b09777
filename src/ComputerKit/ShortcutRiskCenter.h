#pragma once

#include "ComputerKit/ShortcutRiskCache.h"

namespace pellox {

// Fills the Shortcut verdict cache once per process. This system has neither
// Shortcuts nor an on-device model to judge them, so warming only marks
// itself started and the cache stays empty: every Shortcut stays sensitive.
class ShortcutRiskCenter {
public:
    static ShortcutRiskCenter &shared();

    ShortcutRiskCache &cache() { return m_cache; }
    bool warmStarted() const { return m_warmStarted; }
    // Call on the GUI thread; only the first call of the process does anything.
    void warm();

private:
    ShortcutRiskCenter() = default;
    ShortcutRiskCache m_cache;
    bool m_warmStarted = false;
};

} // namespace pellox
