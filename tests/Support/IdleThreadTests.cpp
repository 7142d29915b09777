/*
 * Exercises a loop over numbered items that a helper thread and the calling thread share, where
 * the caller joins in once a hurry flag is set or its patience runs out. Each test passes a lambda
 * that records what ran, in slots indexed by item. Timing is steered with flags and with very long
 * or very short patience, so that a chosen thread does a chosen part of the work.
 */
#include "Support/IdleThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace pellox;
using namespace std::chrono_literals;

namespace {

// What each item saw: how often it ran and on which thread.
struct Runs {
    // Both vectors get their final size here, because atomics can be neither copied nor moved and
    // the vector could not grow later.
    explicit Runs(std::size_t count) : times(count), threads(count) {}
    std::vector<std::atomic<int>> times;
    std::vector<std::thread::id> threads;
};

// A gate the helper's first item waits at, opened once the others are done.
struct Latch {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool started = false;

    // The flag changes under the mutex, so a waiter cannot check it and fall asleep between the
    // change and the wake-up. All waiters are woken because both flags share one condition
    // variable.
    void set(bool Latch::*flag)
    {
        {
            const std::lock_guard lock(mutex);
            this->*flag = true;
        }
        changed.notify_all();
    }
    void waitFor(bool Latch::*flag)
    {
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping, so a flag set earlier is not missed.
        changed.wait(lock, [&] { return this->*flag; });
    }
};

} // namespace

TEST(ForEachInSpareTime, RunsEveryItemOnceWhateverTheHurry)
{
    // none passes a null hurry; never passes one that stays unset, so 1 ms of patience has to end
    // the wait.
    enum class Hurried { none, before, during, never };
    struct Case {
        const char *name;
        std::size_t count;
        Hurried hurried;
    };
    const Case cases[] = {
        {"nothing to do", 0, Hurried::never},
        {"one item, on the caller", 1, Hurried::never},
        {"no hurry given", 300, Hurried::none},
        {"hurried before", 300, Hurried::before},
        {"hurried halfway", 300, Hurried::during},
        {"never hurried: patience", 300, Hurried::never},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Runs runs(c.count);
        IdleThread::Hurry hurry;
        if (c.hurried == Hurried::before)
            hurry.set();
        std::atomic<std::size_t> done{0};
        IdleThread::forEachInSpareTime(
            c.count,
            [&](std::size_t item) {
                runs.times[item].fetch_add(1);
                // fetch_add returns the count before adding, so with 300 items exactly one call
                // sees 150 and sets the hurry: the 151st to get here.
                if (done.fetch_add(1) == c.count / 2 && c.hurried == Hurried::during)
                    hurry.set();
            },
            c.hurried == Hurried::none ? nullptr : &hurry, c.hurried == Hurried::never ? 1ms : 1h);
        for (std::size_t item = 0; item < c.count; ++item)
            EXPECT_EQ(runs.times[item].load(), 1) << "item " << item;
    }
}

TEST(ForEachInSpareTime, TheCallerWaitsForItsHurryThenTakesTheRestBesideTheHelper)
{
    // The helper takes item 0 and holds it until every other item is done:
    // only the caller can do those, and only once it is hurried (or, with no
    // hurry ever, once its patience has passed, as for a window that never
    // draws).
    for (const bool hurried : {true, false}) {
        SCOPED_TRACE(hurried ? "hurried" : "patience passed");
        constexpr std::size_t count = 6;
        Runs runs(count);
        Latch latch;
        std::atomic<std::size_t> othersDone{0};
        IdleThread::Hurry hurry;
        std::thread::id caller;
        std::thread calling([&] {
            caller = std::this_thread::get_id();
            IdleThread::forEachInSpareTime(
                count,
                [&](std::size_t item) {
                    runs.threads[item] = std::this_thread::get_id();
                    runs.times[item].fetch_add(1);
                    // Of six items the caller must do five: the fifth sees 4 + 1 == 6 - 1 and
                    // opens the latch, which frees the helper from item 0.
                    if (item == 0) {
                        latch.set(&Latch::started);
                        latch.waitFor(&Latch::open);
                    } else if (othersDone.fetch_add(1) + 1 == count - 1) {
                        latch.set(&Latch::open);
                    }
                },
                &hurry, hurried ? 1h : 20ms);
        });
        latch.waitFor(&Latch::started);
        if (hurried) {
            // Nothing but the helper's first item has run while unhurried.
            for (std::size_t item = 1; item < count; ++item)
                EXPECT_EQ(runs.times[item].load(), 0) << "item " << item;
            // Patience is an hour here, so without this the caller would go on waiting while the
            // helper waits for it.
            hurry.set();
        }
        // The join orders the calling thread's writes before the reads below, so caller and the
        // thread ids need no lock.
        calling.join();
        EXPECT_NE(runs.threads[0], caller);
        for (std::size_t item = 1; item < count; ++item) {
            EXPECT_EQ(runs.times[item].load(), 1) << "item " << item;
            EXPECT_EQ(runs.threads[item], caller) << "item " << item;
        }
    }
}

TEST(ForEachInSpareTime, AFailureOnEitherThreadReachesTheCallerOnceBothHaveStopped)
{
    for (const bool onHelper : {true, false}) {
        SCOPED_TRACE(onHelper ? "on the helper" : "on the caller");
        constexpr std::size_t count = 50;
        Runs runs(count);
        // In the helper's case this stays unset and patience is an hour, so the failure itself has
        // to end the caller's wait.
        IdleThread::Hurry hurry;
        if (!onHelper)
            hurry.set();  // the caller takes every item itself
        std::atomic<bool> failed{false};
        EXPECT_THROW(IdleThread::forEachInSpareTime(
                         count,
                         [&](std::size_t item) {
                             // Nothing is started after the failure.
                             EXPECT_FALSE(failed.load()) << "item " << item;
                             runs.times[item].fetch_add(1);
                             if (item == 3) {
                                 // Set before the throw, so an item begun while the exception is
                                 // still travelling is caught too.
                                 failed = true;
                                 throw std::runtime_error("unreadable");
                             }
                         },
                         &hurry, 1h),
                     std::runtime_error);
        for (std::size_t item = 0; item <= 3; ++item)
            EXPECT_EQ(runs.times[item].load(), 1) << "item " << item;
    }
}
