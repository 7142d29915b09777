#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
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

// One edit of a settings pane's list at a time, off the GUI thread: the form
// is busy while it runs; its result is applied on the GUI thread, then the
// form is free again. Lives in its owner, which `run` checks is still there.
class BusyForm {
public:
    // `busyChanged` after each change of busy(); `finished` once a run's result is applied.
    BusyForm(QObject *owner, std::function<void()> busyChanged, std::function<void()> finished)
        : m_owner(owner), m_busyChanged(std::move(busyChanged)), m_finished(std::move(finished))
    {
    }

    bool busy() const { return m_busy; }

    // `work` runs on a worker thread and returns a value; `apply` takes it on the GUI thread.
    template<typename Work, typename Apply>
    void run(Work work, Apply apply)
    {
        setBusy(true);
        runOffThread(m_owner, std::move(work), [this, apply = std::move(apply)](auto result) mutable {
            apply(std::move(result));
            setBusy(false);
            m_finished();
        });
    }

private:
    void setBusy(bool busy)
    {
        m_busy = busy;
        m_busyChanged();
    }

    QObject *m_owner;
    std::function<void()> m_busyChanged;
    std::function<void()> m_finished;
    bool m_busy = false;
};

} // namespace pellox::Settings
