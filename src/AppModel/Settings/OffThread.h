#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <type_traits>
#include <utility>

namespace pellox::Settings {

// Runs `work` on a worker thread, then `done` with its result on the GUI
// thread, but only while `owner` lives. The work itself always completes (a
// key written after its window closed is still written). Qt 6.4's
// QFuture::then(context, …) asserts when its context dies first, so the
// answer goes through the application object and the owner is checked there.
template<typename Work, typename Done>
void runOffThread(QObject *owner, Work work, Done done)
{
    QPointer<QObject> guard(owner);
    (void)QtConcurrent::run([guard, work = std::move(work), done = std::move(done)]() mutable {
        if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
            work();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, done = std::move(done)]() mutable {
                    if (guard)
                        done();
                },
                Qt::QueuedConnection);
        } else {
            auto result = work();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, done = std::move(done), result = std::move(result)]() mutable {
                    if (guard)
                        done(std::move(result));
                },
                Qt::QueuedConnection);
        }
    });
}

} // namespace pellox::Settings
