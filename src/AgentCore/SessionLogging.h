#pragma once

#include <QLoggingCategory>

namespace pellox {

// "pellox.session": what the session's activity log and the session and
// workspace models do and fail to do with sessions, their files and their
// traces. Defined once, here below the application's model, for both.
Q_DECLARE_LOGGING_CATEGORY(lcSession)

} // namespace pellox
