#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>

namespace bench {

// Runs the event loop with a 1 ms ticker while `start` begins the work and
// until `done` holds; gives the longest time in milliseconds between two
// ticks: the longest stretch the GUI thread was busy, the stall a window shows.
inline double longestStall(const std::function<void()> &start, const std::function<bool()> &done)
{
    using Clock = std::chrono::steady_clock;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    Clock::time_point last = Clock::now();
    double longest = 0;
    bool started = false;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        if (!started) {
            started = true;
            start();
        } else if (done()) {
            loop.quit();
        }
    });
    ticker.start();
    loop.exec();
    return longest;
}

// The longest gap in milliseconds between ticks of a 1 ms timer while the
// event loop runs until `until` holds: for work already under way.
inline double longestGap(const std::function<bool()> &until)
{
    using Clock = std::chrono::steady_clock;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    Clock::time_point last = Clock::now();
    double longest = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    probe.start();
    while (!until())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const Clock::time_point now = Clock::now();
    return std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
}

} // namespace bench
