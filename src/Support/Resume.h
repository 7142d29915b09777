#pragma once

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QThread>
#include <coroutine>
#include <functional>

namespace pellox::detail {

// Resumes a suspended coroutine from the event loop of `thread` rather than from
// the caller's stack: a producer's callback never runs consumer code re-entrantly.
// `stillWaiting` is checked first, so a frame destroyed in the meantime is never resumed.
inline void resumeLater(QThread *thread, std::coroutine_handle<> handle, std::function<bool()> stillWaiting)
{
    auto *dispatcher = QAbstractEventDispatcher::instance(thread);
    auto run = [handle, stillWaiting = std::move(stillWaiting)] {
        if (stillWaiting())
            handle.resume();
    };
    if (dispatcher)
        QMetaObject::invokeMethod(dispatcher, std::move(run), Qt::QueuedConnection);
    else
        run();
}

} // namespace pellox::detail
