#pragma once

#include "AppModel/Workspace/ColorSchemePreference.h"
#include "ModelKit/Backend.h"
#include "ModelKit/ReasoningEffort.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <optional>

// The application-wide settings that shape new sessions and the shell, in the
// user's settings file (SettingsStore::standard()), four of them with an
// environment override. Nothing is cached: every read goes to the store and
// the environment, every write straight to the store. Any thread may call.
namespace pellox::SessionDefaults {

inline constexpr auto homeKey = "pellox.defaultHome";
inline constexpr auto defaultModelKey = "pellox.model";
inline constexpr auto defaultBackendKey = "pellox.defaultBackend";
inline constexpr auto defaultEffortKey = "pellox.defaultEffort";
inline constexpr auto defaultSkillsKey = "pellox.defaultSkills";
inline constexpr auto showBrowserKey = "pellox.showBrowser";
inline constexpr auto alwaysWorktreesKey = "pellox.alwaysWorktrees";
inline constexpr auto desktopControlKey = "pellox.desktopControl";
inline constexpr auto boardNotificationsKey = "pellox.boardNotifications";
inline constexpr auto showMenuBarIconKey = "pellox.showMenuBarIcon";
inline constexpr auto colorSchemeKey = "pellox.colorScheme";
inline constexpr auto purgeAgeDaysKey = "pellox.purgeAgeDays";
inline constexpr auto backendBaseURLKey = "pellox.backendBaseURL";

inline constexpr auto defaultModelEnv = "PELLOX_MODEL";
inline constexpr auto defaultBackendEnv = "PELLOX_BACKEND";
inline constexpr auto defaultEffortEnv = "PELLOX_EFFORT";
inline constexpr auto backendBaseURLEnv = "PELLOX_BACKEND_URL";

// The account service of the product, when nothing else is set.
inline constexpr auto defaultBackendBaseURL = "https://api.pellox.app";
// Archived sessions older than this many days are offered to the purge.
inline constexpr qint64 defaultPurgeAgeDays = 90;

// The folder new sessions open on: the stored path when present and not
// empty, else the user's home folder. Written as the URL's path.
QUrl home();
void setHome(const QUrl &folder);

// The stored model whenever the key is present (an empty text too), else
// $PELLOX_MODEL whenever it is set (an empty value too), else the catalog's
// default cloud model.
QString defaultModel();
void setDefaultModel(const QString &model);

// The stored back-end when the stored text is not empty, else $PELLOX_BACKEND,
// read leniently; nothing, or a text naming no back-end, gives OpenRouter.
Backend defaultBackend();
void setDefaultBackend(Backend backend);

// The stored effort whenever the key holds a text (the empty text too), else
// $PELLOX_EFFORT, read leniently; none is automatic effort. Writing automatic
// stores "", so the environment is no longer consulted.
std::optional<ReasoningEffort> defaultEffort();
void setDefaultEffort(std::optional<ReasoningEffort> effort);

// The skills attached to every new session, in order; empty when absent or
// not a list of texts.
QStringList defaultSkills();
void setDefaultSkills(const QStringList &skills);

// Off unless stored as true.
bool showBrowser();
void setShowBrowser(bool show);
bool alwaysWorktrees();
void setAlwaysWorktrees(bool always);
// Whether the agent may control the desktop: its turns offer the
// desktop-control tool only while this is on.
bool desktopControlEnabled();
void setDesktopControlEnabled(bool enabled);

// On unless stored as false (a value of another type reads as on).
bool boardNotificationsEnabled();
void setBoardNotificationsEnabled(bool enabled);
bool showMenuBarIcon();
void setShowMenuBarIcon(bool show);

// The stored raw value matched exactly; anything else, or nothing, is system.
ColorSchemePreference colorSchemePreference();
void setColorSchemePreference(ColorSchemePreference preference);

// The stored age; 0 (also what an absent or non-integer value reads as) and
// negative ages give 90, as a negative age would put the purge's cut-off in
// the future and offer every archived session.
qint64 purgeAgeDays();
void setPurgeAgeDays(qint64 days);

// $PELLOX_BACKEND_URL when set and not empty, else the stored setting when
// not empty, else the built-in address. Not validated here.
QString backendBaseURL();
void setBackendBaseURL(const QString &url);

// The DevTools ports of visible browsers: 9222 plus the fourth byte of the
// session's UUID, so 9222 to 9477.
inline constexpr int browserCDPBasePort = 9222;
inline constexpr int browserCDPPortRange = 256;
int browserCDPPort(const QUuid &sessionID);

// The persistent profile folder of a session's visible browser,
// "pellox/browser-profile/<UUID>" in the user data folder (the UUID upper-case,
// as stored files write it). Not created here: the browser driver creates it 0700.
QString browserProfileDir(const QUuid &sessionID);

} // namespace pellox::SessionDefaults
