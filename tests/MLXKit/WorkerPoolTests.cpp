#include "MLXKit/WorkerPool.h"
#include "support/Deadlines.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace pellox;

TEST(WorkerPoolTest, RunsEveryTaskExactlyOnce)
{
    for (const int threads : {1, 3, 8}) {
        WorkerPool pool(threads);
        for (const int count : {0, 1, 2, 7, 8, 9, 1000, 100003}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " tasks");
            std::vector<std::atomic<int>> runs(std::size_t(std::max(count, 1)));
            pool.run(count, [&](int i) { runs[std::size_t(i)].fetch_add(1); });
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(runs[std::size_t(i)].load(), 1) << "task " << i;
        }
    }
}

// Jobs in quick succession, and after pauses long enough for the workers to
// fall asleep: each must still run whole, and none may run a task twice.
TEST(WorkerPoolTest, SuccessiveJobsStayApartWhetherWorkersSpinOrSleep)
{
    WorkerPool pool(4);
    std::vector<std::atomic<int>> runs(64);
    for (int job = 1; job <= 2000; ++job) {
        const int count = 1 + job % 64;
        pool.run(count, [&](int i) { runs[std::size_t(i)].fetch_add(1); });
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(runs[std::size_t(i)].exchange(0), i < count ? 1 : 0) << "job " << job << ", task " << i;
        if (job % 500 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The thread that meets a slow task (as if the scheduler had taken its core)
// holds up only that task: the rest of its share is taken by the others.
TEST(WorkerPoolTest, AStalledThreadsShareIsTakenOverByTheOthers)
{
    WorkerPool pool(4);
    const int count = 4000;
    std::atomic<int> finished{0};
    int finishedWhileStalled = -1;
    pool.run(count, [&](int i) {
        if (i == 0) {
            // Task 0 opens the caller's share; it stalls until every other
            // task has run, which only the other threads can do.
            const auto deadline = std::chrono::steady_clock::now() + test::scaled(std::chrono::seconds(20));
            while (finished.load() < count - 1 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            finishedWhileStalled = finished.load();
        }
        finished.fetch_add(1);
    });
    EXPECT_EQ(finishedWhileStalled, count - 1);
    EXPECT_EQ(finished.load(), count);
}

// Each thread runs its tasks in long stretches of consecutive indices (so
// that a job over rows in memory order reads long streams), broken only
// where it takes over part of another's share.
TEST(WorkerPoolTest, ThreadsTakeConsecutiveTasks)
{
    WorkerPool pool(4);
    const int count = 4096;
    std::mutex mutex;
    std::map<std::thread::id, std::vector<int>> taken;
    pool.run(count, [&](int i) {
        std::lock_guard lock(mutex);
        taken[std::this_thread::get_id()].push_back(i);
    });
    int stretches = 0;
    for (const auto &[thread, indices] : taken) {
        for (std::size_t k = 0; k < indices.size(); ++k)
            stretches += k == 0 || indices[k] != indices[k - 1] + 1;
    }
    // Every take-over halves what is left of a share, so there are tens of
    // stretches; tasks handed out one by one would make thousands.
    EXPECT_LE(stretches, 128);
}

TEST(WorkerPoolTest, JobsFromSeveralCallersTakeTurns)
{
    WorkerPool pool(4);
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int c = 0; c < 3; ++c) {
        callers.emplace_back([&, c] {
            for (int job = 0; job < 200; ++job) {
                std::vector<int> runs(std::size_t(50 + c), 0);
                pool.run(int(runs.size()), [&](int i) { ++runs[std::size_t(i)]; });
                wrong += int(std::count_if(runs.begin(), runs.end(), [](int r) { return r != 1; }));
            }
        });
    }
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(wrong.load(), 0);
}
