#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pellox {

// The threads the CPU engine spreads its matrix work over: one per core, the
// caller's own included. A job is a count of independent tasks. Each thread
// starts on a contiguous share of the task indices and runs it in order, so
// that tasks laid out in memory order are read as long streams, which the
// memory system serves fastest; a thread that runs out takes the far half of
// the largest share left. A thread the scheduler preempts therefore holds up
// a job by one task at most, not by its whole share.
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
    // A thread's share of the current job: the job's generation and the
    // half-open range of indices left, packed so that taking from either end
    // is one compare-and-swap, and a thread still busy with an earlier job
    // can take nothing from this one.
    struct alignas(64) Share {
        std::atomic<std::uint64_t> range{0};
    };

    void runBlock(int begin, int count, const std::function<void(int)> &task);
    void work(int slot);
    void take(int slot, std::uint32_t generation);
    bool takeFront(Share &share, std::uint32_t generation, int &index);
    bool stealInto(int slot, std::uint32_t generation);

    std::mutex m_turn;
    std::unique_ptr<Share[]> m_shares;
    std::atomic<const std::function<void(int)> *> m_task{nullptr};
    std::atomic<int> m_begin{0};
    std::atomic<int> m_count{0};
    std::atomic<int> m_done{0};
    // Counts jobs; workers wait on it for the next one.
    std::atomic<std::uint32_t> m_published{0};
    std::atomic<int> m_sleepers{0};
    std::atomic<bool> m_stopping{false};
    std::vector<std::thread> m_threads;
};

} // namespace pellox
