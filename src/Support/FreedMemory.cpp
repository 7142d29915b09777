/*
 * Asks glibc to release free heap pages, keeping no padding.
 */
#include "Support/FreedMemory.h"

#include <malloc.h>

namespace pellox::FreedMemory {

void returnToSystem()
{
    ::malloc_trim(0);
}

} // namespace pellox::FreedMemory
