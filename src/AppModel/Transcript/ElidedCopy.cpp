/*
 * Turns a selection in shortened text into the text to copy, taking its ends in either order and
 * clamping them to what is shown.
 */
#include "AppModel/Transcript/ElidedCopy.h"

#include <algorithm>

namespace pellox::ElidedCopy {

QString selected(QStringView shown, QStringView whole, qsizetype from, qsizetype to)
{
    const qsizetype start = std::clamp<qsizetype>(std::min(from, to), 0, shown.size());
    const qsizetype end = std::clamp<qsizetype>(std::max(from, to), 0, shown.size());
    if (start == end)
        return {};
    // With "abc" shown of "abcdef", 1 to 3 copies "bcdef".
    const bool cut = whole.size() > shown.size() && whole.startsWith(shown);
    if (cut && end == shown.size())
        return whole.mid(start).toString();
    return shown.mid(start, end - start).toString();
}

} // namespace pellox::ElidedCopy
