#pragma once

namespace pellox {

// What the user chose on an approval notification: one of its buttons, or
// the notification itself (open).
enum class ApprovalNotificationAction { allow, allowAll, deny, open };

} // namespace pellox
