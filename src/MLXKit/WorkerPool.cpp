#include "MLXKit/WorkerPool.h"

#include <algorithm>
#include <chrono>

namespace pellox {

namespace {

// How long a thread looks for the next job (or the end of its own) before it sleeps.
constexpr auto kSpin = std::chrono::microseconds(200);

// Polls `ready` for up to kSpin; true when it came true.
template<typename Ready>
bool spinFor(Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int i = 1;; ++i) {
        if (ready())
            return true;
        __builtin_ia32_pause();
        if (i % 64 == 0 && std::chrono::steady_clock::now() > until)
            return false;
    }
}

std::unique_ptr<WorkerPool> &sharedPool()
{
    static std::unique_ptr<WorkerPool> pool;
    return pool;
}

int coreCount()
{
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

WorkerPool &WorkerPool::shared()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!sharedPool())
            sharedPool() = std::make_unique<WorkerPool>(coreCount());
    });
    return *sharedPool();
}

void WorkerPool::resizeShared(int threadCount)
{
    shared();
    sharedPool().reset();
    sharedPool() = std::make_unique<WorkerPool>(threadCount > 0 ? threadCount : coreCount());
}

WorkerPool::WorkerPool(int threadCount)
{
    for (int i = 1; i < threadCount; ++i)
        m_threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_generation.fetch_add(1, std::memory_order_release);
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void WorkerPool::run(int count, const std::function<void(int)> &task)
{
    if (count <= 0)
        return;
    // Waking the workers costs more than one small task.
    if (count == 1 || m_threads.empty()) {
        for (int i = 0; i < count; ++i)
            task(i);
        return;
    }
    std::lock_guard turn(m_turn);
    const auto job = std::make_shared<Job>();
    job->task = &task;
    job->count = count;
    bool sleepers = false;
    {
        std::lock_guard lock(m_mutex);
        m_job = job;
        m_generation.fetch_add(1, std::memory_order_release);
        sleepers = m_sleepers > 0;
    }
    if (sleepers)
        m_wake.notify_all();
    drain(*job);
    const auto finished = [&] { return job->done.load(std::memory_order_acquire) == count; };
    if (!spinFor(finished)) {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, finished);
    }
    std::lock_guard lock(m_mutex);
    m_job.reset();
}

void WorkerPool::drain(Job &job)
{
    for (;;) {
        const int index = job.next.fetch_add(1, std::memory_order_relaxed);
        if (index >= job.count)
            return;
        (*job.task)(index);
        if (job.done.fetch_add(1, std::memory_order_acq_rel) + 1 == job.count) {
            std::lock_guard lock(m_mutex);
            m_done.notify_all();
        }
    }
}

void WorkerPool::work()
{
    std::uint64_t seen = 0;
    for (;;) {
        const auto moved = [&] { return m_generation.load(std::memory_order_acquire) != seen; };
        std::shared_ptr<Job> job;
        {
            const bool woke = spinFor(moved);
            std::unique_lock lock(m_mutex);
            if (!woke) {
                ++m_sleepers;
                m_wake.wait(lock, moved);
                --m_sleepers;
            }
            if (m_stopping)
                return;
            seen = m_generation.load(std::memory_order_relaxed);
            job = m_job;
        }
        if (job)
            drain(*job);
    }
}

} // namespace pellox
