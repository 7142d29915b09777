#pragma once

namespace pellox {

// The status of a session row's dot.
enum class LiveStatus { running, needsApproval, failed, idle };

} // namespace pellox
