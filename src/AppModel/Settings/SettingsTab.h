#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "Support/RawValue.h"

#include <QList>
#include <QString>
#include <optional>

namespace pellox {

// The eleven entries of the settings window's sidebar, in their order.
enum class SettingsTab {
    general,
    models,
    account,
    preferences,
    instructions,
    skills,
    subagents,
    mcp,
    credentials,
    integrations,
    dependencies,
};

constexpr CaseTexts<SettingsTab, 11> rawValues(SettingsTab)
{
    return {{
        {SettingsTab::general, u"general"},
        {SettingsTab::models, u"models"},
        {SettingsTab::account, u"account"},
        {SettingsTab::preferences, u"preferences"},
        {SettingsTab::instructions, u"instructions"},
        {SettingsTab::skills, u"skills"},
        {SettingsTab::subagents, u"subagents"},
        {SettingsTab::mcp, u"mcp"},
        {SettingsTab::credentials, u"credentials"},
        {SettingsTab::integrations, u"integrations"},
        {SettingsTab::dependencies, u"dependencies"},
    }};
}

inline std::optional<SettingsTab> settingsTabFromRawValue(QStringView rawValue)
{
    return RawValue::find<SettingsTab>(rawValue);
}

namespace SettingsTabs {
// Every tab in declaration order.
const QList<SettingsTab> &allCases();
// The raw value, which also identifies the row.
QString id(SettingsTab tab);
QString title(SettingsTab tab);
// The symbol drawn in white on the row's tinted square.
QString symbol(SettingsTab tab);
ColorRole tint(SettingsTab tab);
// The window's title for a selection: the tab's title, "Settings" for none.
QString navigationTitle(std::optional<SettingsTab> tab);
} // namespace SettingsTabs

} // namespace pellox
