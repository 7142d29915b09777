#pragma once

#include <QtGlobal>

#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELLOX_TEST_HEAP_FROM_SANITIZER 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace pellox::test {

// The bytes this process holds allocated on its heap now, from the allocator
// that serves it: AddressSanitizer's in the sanitizer build (glibc's counters
// see none of its blocks there), glibc's otherwise.
inline qint64 heapBytesInUse()
{
#ifdef PELLOX_TEST_HEAP_FROM_SANITIZER
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

} // namespace pellox::test
