#pragma once

#include "Support/CancelToken.h"

#include <QObject>

#include <chrono>
#include <optional>

namespace pellox {

class WorkspaceClock;

// When the notebook view scrolls to its bottom: it follows new cells and the
// growth of the last one while following, at most one throttled scroll per
// 0.2 s landing 0.1 s after the change; a new cell always brings following
// back. Whether the user's scrolling keeps following comes from outside
// (the scroll view's follow tracker) through setFollowing.
class NotebookFollow : public QObject
{
    Q_OBJECT

public:
    explicit NotebookFollow(WorkspaceClock &clock, QObject *parent = nullptr);
    ~NotebookFollow() override;

    bool autoFollow() const { return m_autoFollow; }
    int layoutKicks() const { return m_layoutKicks; }

    // The follow tracker's verdict after the user scrolled.
    void setFollowing(bool following);

    // Each time the view appears.
    void appeared();
    // The observers; none is called for the initial value.
    void scrollKeyChanged();
    void cellCountChanged();
    void emptinessChanged(bool empty);
    void isRunningChanged(bool wasRunning);

Q_SIGNALS:
    // Scroll to the bottom now, without animation.
    void scrollToBottom();
    // Lay the cards out again (the counter's parity toggles a 1-point padding).
    void layoutKicksChanged(int kicks);

private:
    void throttledScroll();
    void scrollAfter(std::chrono::milliseconds delay);
    void kickAfter(std::chrono::milliseconds delay);

    WorkspaceClock &m_clock;
    CancelToken m_alive;
    bool m_autoFollow = true;
    std::optional<std::chrono::nanoseconds> m_lastScrollTime; // none: the distant past
    int m_layoutKicks = 0;
};

} // namespace pellox
