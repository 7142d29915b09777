/*
 * Typed getters and setters over the shared settings store, where each pair uses one key. The
 * getters differ in what ends the search: for some a stored empty text is an answer, for others
 * nonEmpty turns it into no value so that the next source is asked. Fallbacks are applied on
 * reading and are not written back. The two browser functions at the end use no settings and
 * derive their results from the session's UUID.
 */
#include "AppModel/Workspace/SessionDefaults.h"

#include "AppModel/Workspace/SettingsStore.h"
#include "ModelKit/ModelCatalog.h"
#include "Support/Paths.h"

#include <QDir>

namespace pellox::SessionDefaults {

namespace {

SettingsStore &store()
{
    return SettingsStore::standard();
}

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// The variable's value when it is set, also when empty.
std::optional<QString> environment(const char *name)
{
    // Asked separately because qEnvironmentVariable alone gives an empty text both for an unset
    // variable and for one set to nothing.
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qEnvironmentVariable(name);
}

std::optional<QString> nonEmpty(std::optional<QString> text)
{
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

QUrl home()
{
    if (const auto path = nonEmpty(store().stringValue(key(homeKey))))
        return QUrl::fromLocalFile(*path);
    return QUrl::fromLocalFile(QDir::homePath());
}

void setHome(const QUrl &folder)
{
    store().setString(key(homeKey), folder.path(QUrl::FullyDecoded));
}

QString defaultModel()
{
    // Not filtered through nonEmpty, unlike the back-end below: a stored "" is returned and hides
    // the environment.
    if (const auto stored = store().stringValue(key(defaultModelKey)))
        return *stored;
    return environment(defaultModelEnv).value_or(ModelCatalog::defaultCloud.toString());
}

void setDefaultModel(const QString &model)
{
    store().setString(key(defaultModelKey), model);
}

Backend defaultBackend()
{
    // Once a non-empty text is stored the environment is out of play, even if the text names no
    // back-end.
    if (const auto stored = nonEmpty(store().stringValue(key(defaultBackendKey))))
        return parseBackend(stored);
    return parseBackend(environment(defaultBackendEnv));
}

void setDefaultBackend(Backend backend)
{
    store().setString(key(defaultBackendKey), toString(backend));
}

std::optional<ReasoningEffort> defaultEffort()
{
    if (const auto stored = store().stringValue(key(defaultEffortKey)))
        return parseReasoningEffort(stored);
    return parseReasoningEffort(environment(defaultEffortEnv));
}

void setDefaultEffort(std::optional<ReasoningEffort> effort)
{
    // Automatic is written as an empty text rather than by removing the key, since an absent key
    // would let the environment decide again.
    store().setString(key(defaultEffortKey), effort ? toString(*effort) : QStringLiteral(""));
}

QStringList defaultSkills()
{
    return store().stringListValue(key(defaultSkillsKey)).value_or(QStringList());
}

void setDefaultSkills(const QStringList &skills)
{
    store().setStringList(key(defaultSkillsKey), skills);
}

bool showBrowser()
{
    return store().boolValue(key(showBrowserKey)).value_or(false);
}

void setShowBrowser(bool show)
{
    store().setBool(key(showBrowserKey), show);
}

bool alwaysWorktrees()
{
    return store().boolValue(key(alwaysWorktreesKey)).value_or(false);
}

void setAlwaysWorktrees(bool always)
{
    store().setBool(key(alwaysWorktreesKey), always);
}

bool desktopControlEnabled()
{
    return store().boolValue(key(desktopControlKey)).value_or(false);
}

void setDesktopControlEnabled(bool enabled)
{
    store().setBool(key(desktopControlKey), enabled);
}

bool boardNotificationsEnabled()
{
    // boolValue gives no value for an absent key or a text other than "true" or "false", so only a
    // stored "false" turns this off.
    return store().boolValue(key(boardNotificationsKey)).value_or(true);
}

void setBoardNotificationsEnabled(bool enabled)
{
    store().setBool(key(boardNotificationsKey), enabled);
}

bool showMenuBarIcon()
{
    return store().boolValue(key(showMenuBarIconKey)).value_or(true);
}

void setShowMenuBarIcon(bool show)
{
    store().setBool(key(showMenuBarIconKey), show);
}

ColorSchemePreference colorSchemePreference()
{
    return ColorSchemePreferences::resolve(store().stringValue(key(colorSchemeKey)));
}

void setColorSchemePreference(ColorSchemePreference preference)
{
    store().setString(key(colorSchemeKey), toString(preference));
}

qint64 purgeAgeDays()
{
    const qint64 days = store().intValue(key(purgeAgeDaysKey)).value_or(0);
    // The setter stores any number unchanged, so the limit is kept here: 30 stays 30, while 0 and
    // -5 both give 90.
    return days > 0 ? days : defaultPurgeAgeDays;
}

void setPurgeAgeDays(qint64 days)
{
    store().setInt(key(purgeAgeDaysKey), days);
}

QString backendBaseURL()
{
    // The environment comes before the stored setting here, the reverse of the model, back-end and
    // effort, so a stored address has no effect while the variable holds a text.
    if (const auto overridden = nonEmpty(environment(backendBaseURLEnv)))
        return *overridden;
    if (const auto stored = nonEmpty(store().stringValue(key(backendBaseURLKey))))
        return *stored;
    return QString::fromLatin1(defaultBackendBaseURL);
}

void setBackendBaseURL(const QString &url)
{
    store().setString(key(backendBaseURLKey), url);
}

// The cast keeps the byte in 0 to 255; as a signed char, 0xff would count as -1 and give 9221,
// below the range. A UUID starting 0000001a has the byte 0x1a, or 26, and gives port 9248.
int browserCDPPort(const QUuid &sessionID)
{
    // Byte 3 of the UUID's sixteen, in its standard (big-endian) byte order:
    // the last two hex digits of its first group.
    return browserCDPBasePort + static_cast<quint8>(sessionID.toRfc4122().at(3));
}

QString browserProfileDir(const QUuid &sessionID)
{
    // QUuid writes lower-case hex digits, so without toUpper a case-sensitive file system would
    // lead to a different folder and the existing profile would not be found.
    return Paths::userDataDir() + QStringLiteral("/browser-profile/") + sessionID.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace pellox::SessionDefaults
