/*
 * Builds the menu bar as plain values: each call joins the command groups' item lists anew from
 * its arguments and keeps nothing, so a changed record, updater or selection shows only after
 * another call to `menus`.
 */
#include "AppModel/Shell/MainMenuLayout.h"

#include "AppModel/Notebook/NotebookCommands.h"
#include "AppModel/Settings/UpdaterCommands.h"
#include "AppModel/Shell/PelloxCommands.h"

using namespace Qt::StringLiterals;

namespace pellox::MainMenuLayout {

QList<MenuItem> applicationItems(const UpdaterCommands &updater)
{
    // No separator is added between About and the update group; whatever `updater.items()` returns
    // follows directly.
    return QList<MenuItem>{MenuItem::action(MenuCommand::about, u"About pellox"_s)} + updater.items()
         + QList<MenuItem>{
               MenuItem::separator(),
               MenuItem::action(MenuCommand::settings, u"Settings…"_s, QKeySequence(Qt::CTRL | Qt::Key_Comma)),
               MenuItem::separator(),
               MenuItem::action(MenuCommand::quit, u"Quit"_s, QKeySequence(Qt::CTRL | Qt::Key_Q)),
           };
}

QList<MenuItem> usagePanelItems()
{
    // The tray panel from the keyboard: the only other way to it is a click
    // on the tray icon, and there may be no tray.
    return {MenuItem::separator(),
            MenuItem::action(MenuCommand::showUsagePanel, u"Usage Panel"_s, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_U))};
}

QList<Menu> menus(const std::optional<PelloxMenuActions> &actions, const UpdaterCommands &updater, bool sessionSelected)
{
    // Without a record the bar keeps its shape: the New and sidebar items stay listed but
    // disabled, while Usage Panel takes no record and stays enabled.
    return {
        Menu{u"pellox"_s, applicationItems(updater)},
        Menu{u"File"_s, PelloxCommands::newItems(actions) + QList<MenuItem>{MenuItem::separator()}
                            + NotebookCommands::items(sessionSelected)},
        Menu{u"View"_s, PelloxCommands::sidebarItems(actions) + usagePanelItems()},
    };
}

} // namespace pellox::MainMenuLayout
