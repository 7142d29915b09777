#include "MLXKit/WorkerPool.h"

#include <algorithm>

namespace pellox {

WorkerPool &WorkerPool::shared()
{
    static WorkerPool pool(int(std::max(1u, std::thread::hardware_concurrency())));
    return pool;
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
    {
        std::lock_guard lock(m_mutex);
        m_task = &task;
        m_count = count;
        m_next.store(0, std::memory_order_relaxed);
        m_busy = int(m_threads.size());
        ++m_generation;
    }
    m_wake.notify_all();
    drain();
    // The task lives on the caller's stack: every worker must be done with it.
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_busy == 0; });
    m_task = nullptr;
}

void WorkerPool::drain()
{
    for (;;) {
        const int index = m_next.fetch_add(1, std::memory_order_relaxed);
        if (index >= m_count)
            return;
        (*m_task)(index);
    }
}

void WorkerPool::work()
{
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
            if (m_stopping)
                return;
            seen = m_generation;
        }
        drain();
        std::lock_guard lock(m_mutex);
        if (--m_busy == 0)
            m_done.notify_one();
    }
}

} // namespace pellox
