#pragma once

#include <QString>
#include <QStringList>

// What quitting asks first while some work could not be saved.
namespace pellox::QuitConfirmation {

inline constexpr auto title = "Quit without saving?";
// The unsaved work, one line each, and what quitting does to it.
QString message(const QStringList &unsaved);
inline constexpr auto quitTitle = "Quit Anyway";
inline constexpr auto cancelTitle = "Cancel";

} // namespace pellox::QuitConfirmation
