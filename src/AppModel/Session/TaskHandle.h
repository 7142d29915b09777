#pragma once

#include "Support/CancelToken.h"

#include <QCoroTask>
#include <memory>
#include <optional>

namespace pellox {

// A piece of work started on the current thread's event loop that others may
// wait for, any number of times and after it has ended. Handles compare by
// identity: two handles are the same task only when they are one object.
class TaskHandle {
public:
    // Takes over `work` (a QCoro task runs from its creation) and marks the
    // handle finished when it ends; an exception it throws is dropped.
    static std::shared_ptr<TaskHandle> start(QCoro::Task<> work);
    // The same for work that watches `cancel`: cancel() fires it.
    static std::shared_ptr<TaskHandle> start(QCoro::Task<> work, CancelToken cancel);

    // Fires the work's cancel token; nothing for work started without one.
    void cancel() const;

    bool isFinished() const;

    // Returns once the work has ended, at once when it already has.
    static QCoro::Task<> wait(std::shared_ptr<TaskHandle> handle);

    struct State;

private:
    TaskHandle();
    std::shared_ptr<State> m_state;
    std::optional<CancelToken> m_cancel;
};

using TaskHandlePtr = std::shared_ptr<TaskHandle>;

} // namespace pellox
