#include "ComputerKit/AppMenus.h"

#include "ComputerKit/AtSpi.h"
#include "ComputerKit/ComputerPermissions.h"
#include "ComputerKit/ElementFinder.h"

using namespace Qt::StringLiterals;

namespace pellox::AppMenus {

namespace {

constexpr double kRequestTimeout = 2.0;
constexpr int kSearchBudget = 3000;

QString quoted(const QString &text)
{
    return u"\u201C"_s + text + u"\u201D"_s;
}

// A title as the menu shows it, compared without case and without a trailing ellipsis.
QString comparable(QString title)
{
    title = title.trimmed();
    if (title.endsWith(u"\u2026"_s))
        title.chop(1);
    else if (title.endsWith(u"..."_s))
        title.chop(3);
    return title.trimmed().toCaseFolded();
}

struct Entry {
    AtSpi::Accessible accessible;
    QString title;
};

// The named entries directly under a menu bar or menu, separators left out.
std::vector<Entry> entriesOf(AtspiAccessible *parent)
{
    std::vector<Entry> entries;
    for (AtSpi::Accessible &child : AtSpi::children(parent, ElementFinder::maxChildrenPerElement)) {
        // Items carry spaces that pad them to their shortcut's column.
        const QString title = AtSpi::nameOf(child.get()).trimmed();
        if (!title.isEmpty())
            entries.push_back({std::move(child), title});
    }
    return entries;
}

// The entry of that title: the exact one first, then one that differs only in case or ellipsis.
const Entry *entryTitled(const std::vector<Entry> &entries, const QString &title)
{
    for (const Entry &entry : entries) {
        if (entry.title == title)
            return &entry;
    }
    for (const Entry &entry : entries) {
        if (comparable(entry.title) == comparable(title))
            return &entry;
    }
    return nullptr;
}

QString joined(const std::vector<Entry> &entries)
{
    QStringList titles;
    for (const Entry &entry : entries)
        titles.append(entry.title);
    return titles.join(u", "_s);
}

struct MenuBar {
    AtSpi::Accessible accessible;
    std::optional<QString> error;
};

MenuBar menuBarOf(const QString &app)
{
    if (ComputerPermissions::waylandSession())
        return {{}, ComputerPermissions::waylandRefusal()};
    if (!AtSpi::busAnswers())
        return {{}, ComputerPermissions::accessibilityRemedy(u"read and click menus"_s)};
    const auto pid = ElementFinder::pid(app);
    if (!pid)
        return {{}, u"%1 has no on-screen windows \u2014 open_app it first (and check the exact app name)."_s.arg(quoted(app))};
    const AtSpi::Accessible application = AtSpi::application(*pid, app);
    if (!application)
        return {{}, u"%1 does not show its menus to the accessibility bus \u2014 use key_combo for its shortcuts."_s.arg(quoted(app))};
    AtSpi::Accessible bar = AtSpi::findByRole(application.get(), u"AXMenuBar"_s, kSearchBudget);
    if (!bar)
        return {{}, u"%1 has no menu bar \u2014 use key_combo for its shortcuts, or click its controls."_s.arg(quoted(app))};
    return {std::move(bar), std::nullopt};
}

} // namespace

Outcome list(const QString &app, const std::optional<QString> &menu)
{
    AtSpi::Lock lock(kRequestTimeout);
    const MenuBar bar = menuBarOf(app);
    if (bar.error)
        return {std::nullopt, bar.error};
    const std::vector<Entry> menus = entriesOf(bar.accessible.get());
    if (!menu)
        return {joined(menus), std::nullopt};
    const Entry *found = entryTitled(menus, *menu);
    if (!found)
        return {std::nullopt, u"%1 %2 in the menu bar of %3"_s.arg(missingMarker, quoted(*menu), app)};
    return {joined(entriesOf(found->accessible.get())), std::nullopt};
}

Outcome click(const QString &app, const QStringList &path)
{
    AtSpi::Lock lock(kRequestTimeout);
    const MenuBar bar = menuBarOf(app);
    if (bar.error)
        return {std::nullopt, bar.error};
    std::vector<Entry> level = entriesOf(bar.accessible.get());
    const Entry *menu = entryTitled(level, path.value(0));
    if (!menu)
        return {std::nullopt, u"%1 %2 in the menu bar of %3"_s.arg(missingMarker, quoted(path.value(0)), app)};
    AtSpi::Accessible current = AtSpi::retained(menu->accessible.get());
    QString where = path.value(0);
    for (qsizetype i = 1; i < path.size(); ++i) {
        level = entriesOf(current.get());
        const Entry *item = entryTitled(level, path.at(i));
        if (!item)
            return {std::nullopt, u"%1 item %2 in %3 of %4"_s.arg(missingMarker, quoted(path.at(i)), quoted(where), app)};
        current = AtSpi::retained(item->accessible.get());
        where += u" > "_s + path.at(i);
    }
    if (!AtSpi::doFirstAction(current.get()))
        return {std::nullopt, u"the menu item %1 of %2 could not be clicked (it may be disabled)"_s.arg(quoted(where), app)};
    return {};
}

} // namespace pellox::AppMenus
