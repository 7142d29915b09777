#pragma once

#include <QObject>

#include <atomic>
#include <thread>

class QWidget;

namespace pellox {

// A window's first paint touches every page of its backing buffer (a window
// of 1200 by 820 is nearly a thousand pages), and the kernel fills each one
// on that first touch: several milliseconds before the first pixels. Made
// here, with the window created (not shown) at its final size, the buffer's
// pages are filled on another thread, on a processor left idle, while the
// window's contents are built and while it waits to be shown; the first paint
// finds them in place, and fills whatever the thread has not reached itself.
// Owned by the window.
class WindowBufferWarmUp : public QObject
{
public:
    explicit WindowBufferWarmUp(QWidget *window);
    // Stops the thread and waits for it.
    ~WindowBufferWarmUp() override;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace pellox
