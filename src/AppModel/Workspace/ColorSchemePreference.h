#pragma once

#include "AppModel/Shell/ColorScheme.h"

#include <QList>
#include <QString>
#include <optional>

namespace pellox {

// The light/dark/system choice stored under "pellox.colorScheme".
enum class ColorSchemePreference { system, light, dark };

QString toString(ColorSchemePreference preference);
// Exact match of "system", "light" or "dark"; any other text gives no value.
std::optional<ColorSchemePreference> colorSchemePreferenceFromRawValue(const QString &raw);

namespace ColorSchemePreferences {
// "System", "Light", "Dark".
QString displayName(ColorSchemePreference preference);
// system, light, dark, in that order.
QList<ColorSchemePreference> allCases();
// No text or an unknown one gives system.
ColorSchemePreference resolve(const std::optional<QString> &raw);
// The scheme the desktop prefers, as SystemAppearanceObserver last saw it
// (light before it has seen any).
ColorScheme systemColorScheme();
// light and dark give themselves, system the desktop's.
ColorScheme resolvedScheme(ColorSchemePreference preference);
} // namespace ColorSchemePreferences

} // namespace pellox
