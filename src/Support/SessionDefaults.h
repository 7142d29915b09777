#pragma once

#include <QString>

// The session settings that live in the user defaults (QSettings under
// ~/.config/pellox/pellox.conf), with their environment overrides.
namespace pellox::SessionDefaults {

inline constexpr auto backendBaseURLKey = "pellox.backendBaseURL";
inline constexpr auto backendBaseURLEnv = "PELLOX_BACKEND_URL";
// The account service of the product, when nothing else is set.
inline constexpr auto defaultBackendBaseURL = "https://api.pellox.app";

// $PELLOX_BACKEND_URL when set and not empty, else the stored setting when
// not empty, else the built-in address. Not validated here.
QString backendBaseURL();
void setBackendBaseURL(const QString &url);

} // namespace pellox::SessionDefaults
