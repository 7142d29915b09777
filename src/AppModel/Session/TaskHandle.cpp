/*
 * Runs a coroutine to its end and wakes whoever waits for it. The handle and the driving coroutine
 * share one State: wait adds an answer to its list, and drive resumes the answers once the work
 * has ended. The state has no lock, so starting, waiting and finishing belong on one thread.
 */
#include "AppModel/Session/TaskHandle.h"

#include "Support/OneShot.h"

#include <vector>

namespace pellox {

struct TaskHandle::State {
    bool finished = false;
    std::vector<OneShot<bool>::Answer> waiters;
};

namespace {

QCoro::Task<> drive(std::shared_ptr<TaskHandle::State> state, QCoro::Task<> work)
{
    try {
        co_await std::move(work);
    } catch (...) {
        // Nobody awaits the work for its result: its failure is its own.
    }
    // Set before anyone is resumed: a waiter that waits again then returns at once and does not
    // join a list that is no longer served.
    state->finished = true;
    std::vector<OneShot<bool>::Answer> waiters = std::move(state->waiters);
    for (auto &waiter : waiters)
        waiter.resume(true);
}

} // namespace

TaskHandle::TaskHandle() : m_state(std::make_shared<State>()) {}

std::shared_ptr<TaskHandle> TaskHandle::start(QCoro::Task<> work)
{
    std::shared_ptr<TaskHandle> handle(new TaskHandle());
    // The returned task is dropped, which does not stop the coroutine; it holds its own reference
    // to the state, so the handle may go first.
    drive(handle->m_state, std::move(work));
    return handle;
}

std::shared_ptr<TaskHandle> TaskHandle::start(QCoro::Task<> work, CancelToken cancel)
{
    std::shared_ptr<TaskHandle> handle(new TaskHandle());
    handle->m_cancel = std::move(cancel);
    drive(handle->m_state, std::move(work));
    return handle;
}

void TaskHandle::cancel() const
{
    if (m_cancel)
        m_cancel->cancel();
}

bool TaskHandle::isFinished() const
{
    return m_state->finished;
}

QCoro::Task<> TaskHandle::wait(std::shared_ptr<TaskHandle> handle)
{
    const std::shared_ptr<State> state = handle->m_state;
    if (state->finished)
        co_return;
    auto created = OneShot<bool>::create(true);
    state->waiters.push_back(std::move(created.second));
    co_await created.first;
}

} // namespace pellox
