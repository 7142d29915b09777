#pragma once

#include "AppModel/Transcript/TranscriptFollow.h"

#include <QDateTime>
#include <QList>
#include <functional>
#include <optional>

namespace pellox {

// Whether a scrolling list follows the end of its content, and when it
// scrolls itself there: the user's scrolling switches following off and on
// (near-bottom and return watches), content changes scroll to the bottom at
// most once per 0.2 s while following, a turn start and the first showing
// scroll on their own schedules. The list feeds it geometry and changes and
// runs the scrolls it asks for; the clock is injected so that the rules run
// headless. `following` and `lastScrollTime` are the host's, lent two-way.
class FollowBottomTracker
{
public:
    using Clock = std::function<QDateTime()>;

    // Offset = the scroll bar's value, container = the viewport's height,
    // content = the scroll bar's maximum plus its page step.
    struct Geometry {
        double offset = 0;
        double container = 0;
        double content = 0;
        friend bool operator==(const Geometry &, const Geometry &) = default;
    };

    // Near-bottom band and return tolerance, in points.
    static constexpr double nearBottomBand = TranscriptFollow::followBand;
    static constexpr double returnTolerance = 12;
    // Throttle and delays of the scrolls, in milliseconds.
    static constexpr qint64 throttleMs = TranscriptFollow::minimumIntervalMs;
    static constexpr qint64 followDelayMs = TranscriptFollow::scrollDelayMs;
    static constexpr qint64 turnStartDelayMs = 150;
    static constexpr qint64 appearDelaysMs[3] = {0, 100, 300};

    FollowBottomTracker(bool &following, QDateTime &lastScrollTime, Clock clock = {});

    bool following() const { return m_following; }
    void setFollowing(bool following) { m_following = following; }
    double maxOffset() const { return m_maxOffset; }

    // The two watches: each acts when the value it computes changed.
    void geometryChanged(const Geometry &geometry);

    // The scroll key changed: a throttled scroll.
    void contentChanged();
    // The number of items changed; a `user` item last turns following on.
    void itemCountChanged(bool lastIsUser);
    // The turn started (true) or ended (false).
    void runningChanged(bool running);
    // The list appeared: following on, scrolls now, after 0.1 s and 0.3 s.
    void appeared();
    // A scroll `delayMs` from now, whether following or not.
    void scrollAfter(qint64 delayMs) { schedule(delayMs); }

    // When the next scroll is due, if one is scheduled.
    std::optional<QDateTime> nextScrollAt() const;
    // Takes the scrolls due by now; the list scrolls to the bottom once when
    // this is above 0.
    int takeDueScrolls();
    int pendingScrolls() const { return int(m_scrolls.size()); }

    // Notified when a scroll was scheduled, so that the list can arm its timer.
    std::function<void()> onScheduled;

private:
    QDateTime now() const;
    void throttledScroll();
    void schedule(qint64 delayMs);

    bool &m_following;
    QDateTime &m_lastScrollTime;
    Clock m_clock;
    double m_maxOffset = 0;
    std::optional<bool> m_nearBottom;
    double m_visibleBottom = 0;
    QList<QDateTime> m_scrolls;
};

} // namespace pellox
