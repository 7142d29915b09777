/*
 * Converts the colour scheme choice between its enum, stored text and display name, and reduces it
 * to a concrete scheme. Stored text goes through resolve to a preference, then through
 * resolvedScheme to light or dark, asking the appearance observer only for system.
 */
#include "AppModel/Workspace/ColorSchemePreference.h"

#include "AppModel/Shell/SystemAppearanceObserver.h"
#include "Support/RawValue.h"

namespace pellox {

namespace {

// Both toString and the parser use this table, so a written text reads back as the same case.
// Changing a text here would make settings already stored under the old one resolve to system.
constexpr CaseTexts<ColorSchemePreference, 3> kRawValues{{
    {ColorSchemePreference::system, u"system"},
    {ColorSchemePreference::light, u"light"},
    {ColorSchemePreference::dark, u"dark"},
}};

constexpr CaseTexts<ColorSchemePreference, 3> kDisplayNames{{
    {ColorSchemePreference::system, u"System"},
    {ColorSchemePreference::light, u"Light"},
    {ColorSchemePreference::dark, u"Dark"},
}};

} // namespace

QString toString(ColorSchemePreference preference)
{
    return RawValue::textOf(kRawValues, preference).toString();
}

std::optional<ColorSchemePreference> colorSchemePreferenceFromRawValue(const QString &raw)
{
    return RawValue::caseOf(kRawValues, raw);
}

namespace ColorSchemePreferences {

QString displayName(ColorSchemePreference preference)
{
    return RawValue::textOf(kDisplayNames, preference).toString();
}

QList<ColorSchemePreference> allCases()
{
    return RawValue::casesOf(kRawValues);
}

ColorSchemePreference resolve(const std::optional<QString> &raw)
{
    return raw ? colorSchemePreferenceFromRawValue(*raw).value_or(ColorSchemePreference::system)
               : ColorSchemePreference::system;
}

ColorScheme systemColorScheme()
{
    return SystemAppearanceObserver::lastSeen();
}

ColorScheme resolvedScheme(ColorSchemePreference preference)
{
    switch (preference) {
    case ColorSchemePreference::light:
        return ColorScheme::light;
    case ColorSchemePreference::dark:
        return ColorScheme::dark;
    case ColorSchemePreference::system:
        // Leaves the switch for the desktop's scheme, looked up on each call, so a kept result can
        // go stale.
        break;
    }
    return systemColorScheme();
}

} // namespace ColorSchemePreferences

} // namespace pellox
