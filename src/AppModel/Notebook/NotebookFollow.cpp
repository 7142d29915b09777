/*
 * Decides when the notebook view scrolls to its end and when it is asked to lay out again. View
 * events come in as calls, and requests go out as signals, scrolls after a delay on the workspace
 * clock. Changes of content scroll only while following is on and are throttled; appearing or a
 * new cell count turns following back on.
 */
#include "AppModel/Notebook/NotebookFollow.h"

#include "AppModel/Transcript/TranscriptFollow.h"
#include "AppModel/Workspace/WorkspaceClock.h"

#include <QPointer>

namespace pellox {

namespace {

using std::chrono::milliseconds;

// Delayed work is never cancelled by later changes; it is dropped only when
// the view goes.
QCoro::Task<> later(QPointer<NotebookFollow> follow, WorkspaceClock *clock, milliseconds delay, CancelToken alive,
                    std::function<void(NotebookFollow &)> work)
{
    co_await clock->sleep(delay, alive);
    // Both tests come after the wait, because the view may go while the work sleeps.
    if (follow && !alive.isCancelled())
        work(*follow);
}

} // namespace

NotebookFollow::NotebookFollow(WorkspaceClock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

NotebookFollow::~NotebookFollow()
{
    m_alive.cancel();
}

void NotebookFollow::setFollowing(bool following)
{
    m_autoFollow = following;
}

void NotebookFollow::appeared()
{
    m_autoFollow = true;
    // Scrolls are due at 0, 100 and 300 ms and the kick at 50, so two scrolls follow the new
    // layout.
    scrollAfter(milliseconds(0));
    kickAfter(milliseconds(50));
    scrollAfter(milliseconds(100));
    scrollAfter(milliseconds(300));
}

void NotebookFollow::scrollKeyChanged()
{
    if (m_autoFollow)
        throttledScroll();
}

void NotebookFollow::cellCountChanged()
{
    m_autoFollow = true;
    throttledScroll();
    // This scroll bypasses the throttle, so a new cell is reached even when the call above was
    // dropped.
    scrollAfter(milliseconds(150));
}

void NotebookFollow::emptinessChanged(bool empty)
{
    if (empty)
        return;
    ++m_layoutKicks;
    Q_EMIT layoutKicksChanged(m_layoutKicks);
}

void NotebookFollow::isRunningChanged(bool wasRunning)
{
    // Only the start of a run scrolls, not its end.
    if (!wasRunning && m_autoFollow)
        scrollAfter(milliseconds(150));
}

void NotebookFollow::throttledScroll()
{
    const std::chrono::nanoseconds now = m_clock.now();
    if (m_lastScrollTime && now - *m_lastScrollTime < milliseconds(TranscriptFollow::minimumIntervalMs))
        return; // dropped: no scroll is owed later
    // Only an accepted scroll moves the time, so a steady stream of changes still scrolls once per
    // interval instead of being put off.
    m_lastScrollTime = now;
    scrollAfter(milliseconds(TranscriptFollow::scrollDelayMs));
}

void NotebookFollow::scrollAfter(milliseconds delay)
{
    later(this, &m_clock, delay, m_alive, [](NotebookFollow &follow) { Q_EMIT follow.scrollToBottom(); });
}

void NotebookFollow::kickAfter(milliseconds delay)
{
    later(this, &m_clock, delay, m_alive, [](NotebookFollow &follow) {
        ++follow.m_layoutKicks;
        Q_EMIT follow.layoutKicksChanged(follow.m_layoutKicks);
    });
}

} // namespace pellox
