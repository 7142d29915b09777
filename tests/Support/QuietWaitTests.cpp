/*
 * Starts one kind of background work at a time, lets a short wait run out on it, and checks that
 * the wait names that work and nothing else. It then stops the work and expects a longer wait to
 * report nothing. The cases share one process and one thread pool, so each has to clean up fully
 * before the next starts.
 */
#include "support/app/QuietWait.h"

#include <QProcess>
#include <QSemaphore>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

using namespace pellox::test;

namespace {

// What a wait that runs out says of work still going: each kind of work is
// named, and the same wait is quiet once that work has ended.
TEST(QuietWait, ARunOutWaitNamesWhatIsStillBusyAndAnEndedOneIsQuiet)
{
    // Taken before any case runs, so that children already there are not counted as the test's
    // own.
    const QSet<qint64> startedWith = descendantsOf(QCoreApplication::applicationPid());
    bool ownWork = false;
    const struct {
        const char *what;
        std::function<std::function<void()>()> start; // gives the stop
        QString named;
    } cases[] = {
        {"a child process, by its command line",
         [] {
             auto child = std::make_shared<QProcess>();
             // Sleeps for 3601 seconds, far longer than the waits, so the child is still there
             // until it is killed.
             child->start(QStringLiteral("sleep"), {QStringLiteral("3601")});
             EXPECT_TRUE(child->waitForStarted());
             return [child] {
                 child->kill();
                 child->waitForFinished();
             };
         },
         QStringLiteral("sleep 3601")},
        {"a busy thread of the global pool",
         [] {
             auto release = std::make_shared<QSemaphore>();
             QThreadPool::globalInstance()->start([release] { release->acquire(); });
             // start() may return before the thread is busy; waiting for a count of 1 makes the
             // expected text certain.
             EXPECT_TRUE(eventually([] { return QThreadPool::globalInstance()->activeThreadCount() == 1; }));
             return [release] {
                 release->release();
                 QThreadPool::globalInstance()->waitForDone();
             };
         },
         QStringLiteral("1 busy thread(s) of the global thread pool")},
        {"the test's own work",
         [&ownWork] {
             ownWork = true;
             return [&ownWork] { ownWork = false; };
         },
         QStringLiteral("the test's own background work")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::function<void()> stop = c.start();
        const QStringList still = waitUntilQuiet(startedWith, std::chrono::seconds(1), [&ownWork] { return ownWork; });
        // Exactly one entry: work left over from an earlier case would show up here as a second.
        ASSERT_EQ(still.size(), 1) << still.join(u'\n').toStdString();
        EXPECT_TRUE(still.first().endsWith(c.named)) << still.first().toStdString();
        stop();
        // The 20 seconds are a limit for slow machines.
        EXPECT_EQ(waitUntilQuiet(startedWith, std::chrono::seconds(20), [&ownWork] { return ownWork; }),
                  QStringList());
    }
}

} // namespace
