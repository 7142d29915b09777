#pragma once

#include <QString>

// The bar above the composer while the session's last save failed.
namespace pellox::SaveFailureBar {

inline constexpr auto title = "Couldn't save this session";
// The reason, and that it is tried again.
QString detail(const QString &reason);
inline constexpr auto retryTitle = "Try Again";

} // namespace pellox::SaveFailureBar
