#pragma once

#include <QString>

// What the session pane shows in place of a stored session whose file did
// not load: the texts of its panel.
namespace pellox::LoadFailurePanel {

inline constexpr auto heading = "This session couldn't be opened";
// Why, and what was done about it: the file is kept as it is.
QString explanation(const QString &reason);
// The file's path, as its own line.
QString fileLine(const QString &path);
inline constexpr auto revealTitle = "Show in Files";
inline constexpr auto retryTitle = "Try Again";

} // namespace pellox::LoadFailurePanel
