#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace pellox::test {

struct TaskTimedOut : std::runtime_error {
    TaskTimedOut() : std::runtime_error("coroutine did not finish in time") {}
};

namespace detail {
template<typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T> *result, std::exception_ptr *error, bool *done, QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
inline QCoro::Task<> driveVoid(QCoro::Task<> task, std::exception_ptr *error, bool *done, QEventLoop *loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
} // namespace detail

// Runs `task` to completion on a nested event loop; rethrows its exception;
// throws TaskTimedOut when it has not finished within `timeout`.
template<typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeout);
    if constexpr (std::is_void_v<T>) {
        auto driver = detail::driveVoid(std::move(task), &error, &done, &loop);
        if (!done)
            loop.exec();
        if (!done)
            throw TaskTimedOut();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto driver = detail::drive<T>(std::move(task), &result, &error, &done, &loop);
        if (!done)
            loop.exec();
        if (!done)
            throw TaskTimedOut();
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// Spins the event loop for `duration` (lets queued work and timers run).
inline void spinFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace pellox::test
