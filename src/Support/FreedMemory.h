#pragma once

namespace pellox::FreedMemory {

// Gives the pages of freed heap memory back to the system. Worth it once a
// burst of short-lived allocations is over (the start-up's reading of every
// stored session and its checks of them): the allocator keeps what was freed
// resident otherwise. Takes a few milliseconds with a large heap: call it off
// the GUI thread.
void returnToSystem();

} // namespace pellox::FreedMemory
