#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pellox {

// The threads the CPU engine spreads its matrix work over: one per core, the
// caller's own included. A job is a count of independent tasks; the threads
// take task indices in turn until none is left, so uneven tasks balance out.
class WorkerPool {
public:
    // One per process, sized to the machine's cores.
    static WorkerPool &shared();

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
    void work();
    void drain();

    std::mutex m_turn;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int)> *m_task = nullptr;
    int m_count = 0;
    std::atomic<int> m_next{0};
    int m_busy = 0;
    std::uint64_t m_generation = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace pellox
