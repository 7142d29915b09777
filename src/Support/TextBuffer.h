#pragma once

#include <cstddef>

namespace pellox {

// Memory a parser fills page by page right after asking for it (a large
// text's padded copy, simdjson's string buffer). On a process's first large
// parse every such page is a fresh fault, and faulting in tens of MB 4 KiB
// at a time costs more than the parse itself; huge pages, where the kernel
// grants them on request, take 512 of those faults in one.
namespace HugePages {

// Asks for huge pages over the whole 2 MiB pages inside [data, data + bytes);
// a smaller range is left as it is.
void advise(const void *data, size_t bytes) noexcept;

} // namespace HugePages

// The padded copy of a text. A large one is a mapping of its own, in huge
// pages, so that its release gives the memory straight back instead of
// leaving it in malloc's heap (whose threshold for mapping a block rises to
// the size of each such block freed, keeping the next ones in the heap).
class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;
    ~TextBuffer() { release(); }

    char *data() const { return m_data; }
    size_t capacity() const { return m_capacity; }

    // At least `capacity` bytes, left uninitialised: the text is read or
    // copied over them. Throws std::bad_alloc when there is no memory.
    char *reserve(size_t capacity);
    void release() noexcept;

private:
    static constexpr size_t mappedFrom = 1024 * 1024;
    char *m_data = nullptr;
    size_t m_capacity = 0;
    bool m_mapped = false;
};

} // namespace pellox
