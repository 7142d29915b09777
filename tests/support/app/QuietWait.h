#pragma once

#include "support/Deadlines.h"
#include "support/Processes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSet>
#include <QThreadPool>
#include <chrono>
#include <functional>

namespace pellox::test {

// Runs the event loop until the application's background work has been still
// for half a second (or the scaled `limit` has passed): no pool thread busy
// and no child process beyond those in `startedWith` (the test environment's
// own, such as its window manager).
// Each finished step can start the next (a save, then a refresh that runs git
// one command after another), so a single look is not enough.
// `busy`, when given, names work of the test's own that runs on a thread of
// its own (a session store's worker).
inline void waitUntilQuiet(const QSet<qint64> &startedWith, std::chrono::milliseconds limit = std::chrono::seconds(20),
                           const std::function<bool()> &busy = {})
{
    const QDeadlineTimer deadline(scaled(limit));
    QElapsedTimer quiet;
    quiet.start();
    while (!deadline.hasExpired() && quiet.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (QThreadPool::globalInstance()->activeThreadCount() != 0 || (busy && busy())
            || !(descendantsOf(QCoreApplication::applicationPid()) - startedWith).isEmpty())
            quiet.restart();
    }
}

} // namespace pellox::test
