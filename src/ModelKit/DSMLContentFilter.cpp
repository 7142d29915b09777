/*
 * Splits a streamed reply into text to show and markup to hold back, passing through a pending
 * buffer until the whole marker is found and capturing everything from there on.
 */
#include "ModelKit/DSMLContentFilter.h"

#include "ModelKit/DSMLToolCallParser.h"

#include <algorithm>
#include <utility>

namespace pellox {

qsizetype DSMLContentFilter::partialPrefixOverlap(QStringView text, QStringView marker)
{
    // Longest overlap first, so the earliest possible marker start is the one held back; the whole
    // marker is left to the search in feed().
    for (qsizetype k = std::min(marker.size() - 1, text.size()); k >= 1; --k) {
        if (text.right(k) == marker.left(k))
            return k;
    }
    return 0;
}

QString DSMLContentFilter::feed(const QString &delta)
{
    if (m_inBlock) {
        m_held.append(delta);
        return {};
    }
    // The marker opens with "<": text without one, and nothing held before
    // it, passes as it is (most of a reply).
    if (m_pending.isEmpty() && !delta.contains(DSMLToolCallParser::marker.front()))
        return delta;
    m_pending.append(delta);

    const qsizetype at = m_pending.indexOf(DSMLToolCallParser::marker);
    if (at >= 0) {
        QString released = m_pending.left(at);
        m_held = m_pending.mid(at);
        m_pending.clear();
        m_inBlock = true;
        return released;
    }

    // If the pending text is "Hi " plus the marker's first character, keep is 1: "Hi " goes out
    // and one character waits.
    const qsizetype keep = partialPrefixOverlap(m_pending, DSMLToolCallParser::marker);
    QString released = m_pending.left(m_pending.size() - keep);
    m_pending.remove(0, m_pending.size() - keep);
    return released;
}

QString DSMLContentFilter::finish()
{
    if (m_inBlock)
        return {};
    return std::exchange(m_pending, QString());
}

} // namespace pellox
