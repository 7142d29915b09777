#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QEvent>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>

namespace pellox::test {

// Every deadline a test waits by is multiplied by one factor, so that a
// loaded or two-core machine waits longer instead of failing:
// PELLOX_TEST_TIMEOUT_SCALE when set (a positive number), otherwise 4 where
// CI=true (CI runs the suites on two busy cores), otherwise 1. A deadline only
// bounds a wait for a condition; no test's result depends on the factor.
inline double timeoutScale()
{
    static const double scale = [] {
        if (const char *given = std::getenv("PELLOX_TEST_TIMEOUT_SCALE")) {
            char *end = nullptr;
            const double value = std::strtod(given, &end);
            if (end != given && *end == '\0' && value > 0 && std::isfinite(value))
                return value;
        }
        const char *ci = std::getenv("CI");
        return ci && std::string_view(ci) == "true" ? 4.0 : 1.0;
    }();
    return scale;
}

// A deadline scaled by the factor.
inline std::chrono::milliseconds scaled(std::chrono::milliseconds deadline)
{
    return std::chrono::milliseconds(std::llround(double(deadline.count()) * timeoutScale()));
}

// The same in the int milliseconds that QTest's and QProcess's waits take.
inline int scaledMs(int milliseconds)
{
    return int(scaled(std::chrono::milliseconds(milliseconds)).count());
}

// The one way a test waits: runs the event loop until `done` holds or the
// (scaled) deadline passes; whether it held. `done` is asked first, so a
// condition that already holds returns at once, before any event runs, and
// again after each round of pending events, so a state that lasts one round
// is seen. Objects deleted later are deleted meanwhile, as QTest's own waits
// do. A round that leaves it still false is followed by 10 ms of sleep: a
// waiting test leaves the cores to the work it waits for instead of spinning.
inline bool eventually(const std::function<bool()> &done,
                       std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    const QDeadlineTimer timer(scaled(deadline));
    while (!done()) {
        if (timer.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return true;
        QThread::msleep(10);
    }
    return true;
}

// Runs the event loop until a marker queued behind every event already queued
// for this thread has run, `rounds` times over, each marker queued when the
// one before it ran: what was queued before, and what that queued in turn,
// `rounds` deep, has run. Whether it got there by the (scaled) deadline.
inline bool queuedEventsRan(int rounds = 1, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    const QDeadlineTimer timer(scaled(deadline));
    for (int round = 0; round < rounds; ++round) {
        // Shared: a marker that comes up after a missed deadline finds it alive.
        const auto ran = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [ran] { *ran = true; }, Qt::QueuedConnection);
        while (!*ran) {
            if (timer.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    return true;
}

// For a check that something did not happen: runs the event loop until the
// global thread pool has no task left and what its tasks queued for this
// thread has run, `rounds` deep (see queuedEventsRan; a future awaited by a
// coroutine that then queues its result is two deep), with the pool still
// idle after it. Whether it got there by the (scaled) deadline.
inline bool poolWorkDelivered(int rounds = 2, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    const QDeadlineTimer timer(scaled(deadline));
    const auto idle = [] { return QThreadPool::globalInstance()->activeThreadCount() == 0; };
    do {
        if (timer.hasExpired() || !eventually(idle, deadline) || !queuedEventsRan(rounds, deadline))
            return false;
    } while (!idle());
    return true;
}

} // namespace pellox::test
