#pragma once

namespace pellox::IdleThread {

// The calling thread runs from now on only on a processor nothing else wants:
// work done ahead of the window must not take the processor from the thread
// that makes it. Where the system refuses, the thread runs as it did.
void lowerCallingThread();

} // namespace pellox::IdleThread
