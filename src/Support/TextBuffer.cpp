/*
 * Provides uninitialised memory from either an anonymous mapping or the heap, and remembers which,
 * so that release can undo it the right way.
 */
#include "Support/TextBuffer.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace pellox {

namespace {

constexpr uintptr_t hugePage = uintptr_t(2) * 1024 * 1024;

} // namespace

void HugePages::advise(const void *data, size_t bytes) noexcept
{
    // The start is rounded up and the end down: a range from 1 MiB to 5 MiB yields 2 MiB to 4 MiB.
    const auto begin = (reinterpret_cast<uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(hugePage - 1);
    // Only a hint: where the kernel refuses, the pages come 4 KiB at a time.
    if (data && end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

char *TextBuffer::reserve(size_t capacity)
{
    if (m_capacity >= capacity)
        return m_data;
    // Growing drops the old contents rather than copying them. Releasing first also leaves the
    // buffer empty and consistent if the allocation throws.
    release();
    if (capacity >= mappedFrom) {
        void *mapped = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        ::madvise(mapped, capacity, MADV_HUGEPAGE);
        m_data = static_cast<char *>(mapped);
        m_mapped = true;
    } else {
        m_data = new char[capacity];
    }
    m_capacity = capacity;
    return m_data;
}

void TextBuffer::release() noexcept
{
    if (m_mapped)
        ::munmap(m_data, m_capacity);
    else
        delete[] m_data;
    m_data = nullptr;
    m_capacity = 0;
    m_mapped = false;
}

} // namespace pellox
