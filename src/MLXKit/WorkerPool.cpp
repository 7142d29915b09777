#include "MLXKit/WorkerPool.h"

#include <algorithm>
#include <chrono>

namespace pellox {

namespace {

// How long a thread looks for the next job (or the end of its own) before it sleeps.
constexpr auto kSpin = std::chrono::microseconds(200);

// A share's word: 20 bits of generation, then the front and back indices of 22 bits each.
constexpr int kIndexBits = 22;
constexpr std::uint64_t kIndexMask = (std::uint64_t(1) << kIndexBits) - 1;
constexpr std::uint32_t kGenerationMask = (1u << 20) - 1;
// Longer jobs run as several of this many tasks.
constexpr int kMaxBlock = 1 << (kIndexBits - 1);

std::uint64_t pack(std::uint32_t generation, std::uint64_t front, std::uint64_t back)
{
    return (std::uint64_t(generation & kGenerationMask) << (2 * kIndexBits)) | (front << kIndexBits) | back;
}

std::uint32_t generationOf(std::uint64_t word)
{
    return std::uint32_t(word >> (2 * kIndexBits));
}

int frontOf(std::uint64_t word)
{
    return int((word >> kIndexBits) & kIndexMask);
}

int backOf(std::uint64_t word)
{
    return int(word & kIndexMask);
}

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

WorkerPool::WorkerPool(int threadCount) : m_shares(new Share[std::size_t(std::max(1, threadCount))])
{
    for (int i = 1; i < threadCount; ++i)
        m_threads.emplace_back([this, i] { work(i); });
}

WorkerPool::~WorkerPool()
{
    m_stopping.store(true);
    m_published.fetch_add(1, std::memory_order_release);
    m_published.notify_all();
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
    for (int begin = 0; begin < count; begin += kMaxBlock)
        runBlock(begin, std::min(kMaxBlock, count - begin), task);
}

void WorkerPool::runBlock(int begin, int count, const std::function<void(int)> &task)
{
    // Every task of the previous job has run, so no thread can take from the
    // shares while they are dealt anew: a late one sees the new generation.
    const std::uint32_t generation = m_published.load(std::memory_order_relaxed) + 1;
    m_task.store(&task, std::memory_order_relaxed);
    m_begin.store(begin, std::memory_order_relaxed);
    m_count.store(count, std::memory_order_relaxed);
    m_done.store(0, std::memory_order_relaxed);
    const int threads = threadCount();
    for (int s = 0; s < threads; ++s) {
        const std::uint64_t front = std::uint64_t(count) * std::uint64_t(s) / std::uint64_t(threads);
        const std::uint64_t back = std::uint64_t(count) * std::uint64_t(s + 1) / std::uint64_t(threads);
        m_shares[std::size_t(s)].range.store(pack(generation, front, back), std::memory_order_relaxed);
    }
    // Sequentially consistent with the sleepers' count, so that either a
    // worker going to sleep sees this job or this sees the worker.
    m_published.store(generation, std::memory_order_seq_cst);
    if (m_sleepers.load(std::memory_order_seq_cst) > 0)
        m_published.notify_all();

    take(0, generation);
    const auto finished = [&] { return m_done.load(std::memory_order_acquire) == count; };
    if (!spinFor(finished)) {
        for (int done = m_done.load(std::memory_order_acquire); done != count; done = m_done.load(std::memory_order_acquire))
            m_done.wait(done, std::memory_order_acquire);
    }
}

bool WorkerPool::takeFront(Share &share, std::uint32_t generation, int &index)
{
    std::uint64_t word = share.range.load(std::memory_order_acquire);
    for (;;) {
        const int front = frontOf(word);
        if (generationOf(word) != (generation & kGenerationMask) || front >= backOf(word))
            return false;
        if (share.range.compare_exchange_weak(word, pack(generation, std::uint64_t(front) + 1, std::uint64_t(backOf(word))),
                                              std::memory_order_acq_rel, std::memory_order_acquire)) {
            index = front;
            return true;
        }
    }
}

bool WorkerPool::stealInto(int slot, std::uint32_t generation)
{
    const int threads = threadCount();
    for (;;) {
        // The largest share left, so that one steal moves as much as it can.
        int victim = -1;
        int largest = 0;
        std::uint64_t victimWord = 0;
        for (int s = 0; s < threads; ++s) {
            if (s == slot)
                continue;
            const std::uint64_t word = m_shares[std::size_t(s)].range.load(std::memory_order_acquire);
            if (generationOf(word) != (generation & kGenerationMask))
                return false;
            const int left = backOf(word) - frontOf(word);
            if (left > largest) {
                largest = left;
                victim = s;
                victimWord = word;
            }
        }
        if (victim < 0)
            return false;
        const int back = backOf(victimWord);
        const int newBack = back - (largest + 1) / 2;
        if (m_shares[std::size_t(victim)].range.compare_exchange_strong(
                victimWord, pack(generation, std::uint64_t(frontOf(victimWord)), std::uint64_t(newBack)),
                std::memory_order_acq_rel, std::memory_order_acquire)) {
            // This thread's own share is empty, and only it fills it.
            m_shares[std::size_t(slot)].range.store(pack(generation, std::uint64_t(newBack), std::uint64_t(back)),
                                                    std::memory_order_release);
            return true;
        }
    }
}

void WorkerPool::take(int slot, std::uint32_t generation)
{
    const std::function<void(int)> &task = *m_task.load(std::memory_order_relaxed);
    const int begin = m_begin.load(std::memory_order_relaxed);
    Share &own = m_shares[std::size_t(slot)];
    int ran = 0;
    do {
        for (int index = 0; takeFront(own, generation, index);) {
            task(begin + index);
            ++ran;
        }
    } while (stealInto(slot, generation));
    if (ran == 0)
        return;
    // The job cannot end before this thread's tasks are counted, so its count still stands.
    const int count = m_count.load(std::memory_order_relaxed);
    if (m_done.fetch_add(ran, std::memory_order_acq_rel) + ran == count)
        m_done.notify_all();
}

void WorkerPool::work(int slot)
{
    // Not the current count: a thread that starts after the first job was
    // published must still see it.
    std::uint32_t seen = 0;
    for (;;) {
        const auto moved = [&] { return m_published.load(std::memory_order_acquire) != seen; };
        if (!spinFor(moved)) {
            m_sleepers.fetch_add(1, std::memory_order_seq_cst);
            while (m_published.load(std::memory_order_seq_cst) == seen)
                m_published.wait(seen, std::memory_order_acquire);
            m_sleepers.fetch_sub(1, std::memory_order_acq_rel);
        }
        if (m_stopping.load())
            return;
        seen = m_published.load(std::memory_order_acquire);
        take(slot, seen);
    }
}

} // namespace pellox
