#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pellox {

// The threads the CPU engine spreads its matrix work over: one per core, the
// caller's own included. A job is a count of independent tasks; the threads
// take task indices in turn until none is left, so uneven tasks balance out.
// A decoded token is a few hundred short jobs in quick succession: between
// them the threads spin briefly before they sleep, since waking a sleeping
// thread costs about as much as a job.
class WorkerPool {
public:
    // One per process, sized to the machine's cores.
    static WorkerPool &shared();
    // Replaces the shared pool by one of `threadCount` threads (0: one per
    // core). Only while no job runs: for benchmarks that compare sizes.
    static void resizeShared(int threadCount);

    explicit WorkerPool(int threadCount);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // The threads a job runs on, the caller's included.
    int threadCount() const { return int(m_threads.size()) + 1; }

    // Runs task(i) for every i in [0, count) and returns when all have run.
    // Jobs of several callers take turns. Tasks must not throw.
    void run(int count, const std::function<void(int)> &task);

private:
    // One run() call. Workers that wake late find its tasks all taken and
    // leave it alone, so the caller waits only for the tasks, never for a
    // thread the scheduler has not got round to.
    struct Job {
        const std::function<void(int)> *task = nullptr;
        int count = 0;
        std::atomic<int> next{0};
        std::atomic<int> done{0};
    };

    void work();
    void drain(Job &job);

    std::mutex m_turn;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::shared_ptr<Job> m_job;
    std::atomic<std::uint64_t> m_generation{0};
    int m_sleepers = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace pellox
