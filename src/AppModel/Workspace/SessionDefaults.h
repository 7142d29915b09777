#pragma once

#include <QString>
#include <QUuid>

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

// The persistent profile folder of a session's visible browser,
// "pellox/browser-profile/<UUID>" in the user data folder (the UUID upper-case,
// as stored files write it). Not created here: the browser driver creates it 0700.
QString browserProfileDir(const QUuid &sessionID);

} // namespace pellox::SessionDefaults
