#pragma once

#include "support/Deadlines.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace pellox::test {

struct TaskTimedOut : std::runtime_error {
    TaskTimedOut() : std::runtime_error("coroutine did not finish in time") {}
};

namespace detail {
template<typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> *result,
                    std::exception_ptr *error, QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result->emplace(true);
        } else {
            result->emplace(co_await std::move(task));
        }
    } catch (...) {
        *error = std::current_exception();
    }
    loop->quit();
}
} // namespace detail

// Runs `task` to completion on a nested event loop; rethrows its exception;
// throws TaskTimedOut when it has not finished within `timeout` (scaled).
template<typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(scaled(timeout));
    auto driver = detail::drive<T>(std::move(task), &result, &error, &loop);
    if (!result && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if (!result)
        throw TaskTimedOut();
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Spins the event loop for `duration` (lets queued work and timers run).
inline void spinFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace pellox::test
