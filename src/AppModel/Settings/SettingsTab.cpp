/*
 * Holds the title, symbol and tint of each settings tab in one constant table, from which the
 * lookups and the list of tabs are drawn. The table is indexed by the enum's value, so its rows
 * must stay in the enum's order.
 */
#include "AppModel/Settings/SettingsTab.h"

namespace pellox::SettingsTabs {

namespace {

struct Row {
    SettingsTab tab;
    // Zero-terminated UTF-16, as fromUtf16() is given no length and reads up to the terminator.
    const char16_t *title;
    const char16_t *symbol;
    ColorRole tint;
};

constexpr Row kRows[] = {
    {SettingsTab::general, u"General", u"gearshape.fill", ColorRole::gray},
    {SettingsTab::models, u"Models", u"cpu.fill", ColorRole::indigo},
    {SettingsTab::account, u"Account", u"person.crop.circle.fill", ColorRole::mint},
    {SettingsTab::preferences, u"Preferences", u"slider.horizontal.3", ColorRole::blue},
    {SettingsTab::instructions, u"Instructions", u"doc.text.fill", ColorRole::orange},
    {SettingsTab::skills, u"Skills", u"book.fill", ColorRole::green},
    {SettingsTab::subagents, u"Sub-agents", u"wand.and.stars", ColorRole::pink},
    {SettingsTab::mcp, u"MCP Servers", u"puzzlepiece.extension.fill", ColorRole::teal},
    {SettingsTab::credentials, u"Credentials", u"key.fill", ColorRole::yellow},
    {SettingsTab::integrations, u"Integrations", u"puzzlepiece.extension", ColorRole::blue},
    {SettingsTab::dependencies, u"Dependencies", u"shippingbox.fill", ColorRole::brown},
};

// SettingsTab::account has the value 2 and so takes the third row. A tab added to the enum needs
// its row at the same position, or later tabs show the wrong one.
const Row &row(SettingsTab tab)
{
    return kRows[static_cast<int>(tab)];
}

} // namespace

// Built from the table on the first call and shared afterwards.
const QList<SettingsTab> &allCases()
{
    static const QList<SettingsTab> tabs = [] {
        QList<SettingsTab> all;
        for (const Row &r : kRows)
            all.append(r.tab);
        return all;
    }();
    return tabs;
}

QString id(SettingsTab tab)
{
    return toString(tab);
}

QString title(SettingsTab tab)
{
    return QString::fromUtf16(row(tab).title);
}

QString symbol(SettingsTab tab)
{
    return QString::fromUtf16(row(tab).symbol);
}

ColorRole tint(SettingsTab tab)
{
    return row(tab).tint;
}

QString navigationTitle(std::optional<SettingsTab> tab)
{
    return tab ? title(*tab) : QStringLiteral("Settings");
}

} // namespace pellox::SettingsTabs
