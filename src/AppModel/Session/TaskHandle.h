#pragma once

#include <QCoroTask>
#include <memory>

namespace pellox {

// A piece of work started on the current thread's event loop that others may
// wait for, any number of times and after it has ended. Handles compare by
// identity: two handles are the same task only when they are one object.
class TaskHandle {
public:
    // Takes over `work` (a QCoro task runs from its creation) and marks the
    // handle finished when it ends; an exception it throws is dropped.
    static std::shared_ptr<TaskHandle> start(QCoro::Task<> work);

    bool isFinished() const;

    // Returns once the work has ended, at once when it already has.
    static QCoro::Task<> wait(std::shared_ptr<TaskHandle> handle);

    struct State;

private:
    TaskHandle();
    std::shared_ptr<State> m_state;
};

using TaskHandlePtr = std::shared_ptr<TaskHandle>;

} // namespace pellox
