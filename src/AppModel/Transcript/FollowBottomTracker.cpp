/*
 * Decides when a list scrolls to its end, without touching the list itself. Geometry readings
 * switch following through references to the host's values, which must outlive the tracker. Other
 * events add due times to one sorted list; onScheduled then lets the host read nextScrollAt, and
 * takeDueScrolls removes what is due.
 */
#include "AppModel/Transcript/FollowBottomTracker.h"

#include "AppModel/Transcript/TranscriptFollow.h"

#include <algorithm>

namespace pellox {

FollowBottomTracker::FollowBottomTracker(bool &following, QDateTime &lastScrollTime, Clock clock)
    : m_following(following), m_lastScrollTime(lastScrollTime), m_clock(std::move(clock))
{
}

QDateTime FollowBottomTracker::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void FollowBottomTracker::geometryChanged(const Geometry &geometry)
{
    const double visibleBottom = geometry.offset + geometry.container;
    const bool nearBottom = TranscriptFollow::nearBottom(visibleBottom, geometry.content);
    // The first reading sets the watch's value; only later changes act.
    if (m_nearBottom && *m_nearBottom != nearBottom && nearBottom != m_following)
        m_following = nearBottom;
    m_nearBottom = nearBottom;

    if (visibleBottom == m_visibleBottom)
        return;
    m_visibleBottom = visibleBottom;
    m_maxOffset = std::max(m_maxOffset, visibleBottom);
    // m_maxOffset holds the furthest visible bottom, already counting this reading. At 1000, a
    // bottom of 988 turns following on again and 987 doesn't.
    if (!m_following && visibleBottom >= m_maxOffset - returnTolerance)
        m_following = true;
}

void FollowBottomTracker::contentChanged()
{
    throttledScroll();
}

void FollowBottomTracker::itemCountChanged(bool lastIsUser)
{
    // Set before the throttle, which takes following into account.
    if (lastIsUser)
        m_following = true;
    throttledScroll();
}

void FollowBottomTracker::runningChanged(bool running)
{
    if (running && m_following)
        schedule(turnStartDelayMs);
}

void FollowBottomTracker::appeared()
{
    m_following = true;
    for (qint64 delay : appearDelaysMs)
        schedule(delay);
}

void FollowBottomTracker::throttledScroll()
{
    const QDateTime at = now();
    if (!TranscriptFollow::shouldScroll(m_following, m_lastScrollTime, at))
        return;
    // Stamped when the scroll is scheduled, not when it runs; a change the throttle refuses
    // schedules nothing.
    m_lastScrollTime = at;
    schedule(followDelayMs);
}

void FollowBottomTracker::schedule(qint64 delayMs)
{
    m_scrolls.append(now().addMSecs(delayMs));
    // Delays differ, so a later call can be due earlier; nextScrollAt and takeDueScrolls rely on
    // the earliest being first.
    std::sort(m_scrolls.begin(), m_scrolls.end());
    if (onScheduled)
        onScheduled();
}

std::optional<QDateTime> FollowBottomTracker::nextScrollAt() const
{
    if (m_scrolls.isEmpty())
        return std::nullopt;
    return m_scrolls.constFirst();
}

int FollowBottomTracker::takeDueScrolls()
{
    const QDateTime at = now();
    int due = 0;
    while (!m_scrolls.isEmpty() && m_scrolls.constFirst() <= at) {
        m_scrolls.removeFirst();
        ++due;
    }
    return due;
}

} // namespace pellox
