#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace pellox::IdleThread {

// The calling thread runs from now on only on a processor nothing else wants:
// work done ahead of the window must not take the processor from the thread
// that makes it. Where the system refuses, the thread runs as it did.
void lowerCallingThread();

// Says that work left to idle processors is wanted now (the window it stood
// aside for has drawn). Set once; shared by every call it is given to.
class Hurry {
public:
    void set();
    bool isSet() const;

private:
    friend void forEachInSpareTime(std::size_t, const std::function<void(std::size_t)> &, Hurry *,
                                   std::chrono::milliseconds);
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

// Runs work(0) to work(count - 1), each once, and returns when all are done.
// A thread of its own, at the idle priority, takes them in turn from the
// first; once `hurry` is set, or `patience` has passed, the calling thread
// takes the rest alongside it (a thread cannot raise its own priority back,
// and nothing must wait long on work set aside). With no hurry, or one
// already set, the calling thread starts on them at once. `work` must be safe
// to run on two threads at a time, for different items.
void forEachInSpareTime(std::size_t count, const std::function<void(std::size_t)> &work, Hurry *hurry,
                        std::chrono::milliseconds patience);

} // namespace pellox::IdleThread
