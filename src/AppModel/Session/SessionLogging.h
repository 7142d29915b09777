#pragma once

#include <QLoggingCategory>

namespace pellox {

// "pellox.session": what the session and workspace models do and fail to do
// with sessions, their files and their traces.
Q_DECLARE_LOGGING_CATEGORY(lcSession)

} // namespace pellox
