/*
 * Turns the active window's record into menu items and runs the action behind a chosen one.
 * `newItems` and `sidebarItems` are the one source of what belongs to the group: `itemOf` searches
 * their lists, and both `owns` and `perform` go through it. A new command therefore needs an item
 * in one of those lists and a case in `actionOf`; with the item alone, `owns` says true but
 * `perform` calls nothing.
 */
#include "AppModel/Shell/PelloxCommands.h"

using namespace Qt::StringLiterals;

namespace pellox::PelloxCommands {

namespace {

// A tab item carries its check mark only while a record says it is current.
MenuItem tabItem(MenuCommand command, QString title, QKeySequence key,
                 const std::optional<PelloxMenuActions> &actions, bool PelloxMenuActions::*selected)
{
    MenuItem result = MenuItem::action(command, std::move(title), std::move(key), actions.has_value());
    result.checkable = true;
    // The test of `actions` comes first because reading a member through an empty optional is
    // undefined; with no record the item is unchecked.
    result.checked = actions && (*actions).*selected;
    return result;
}

const std::function<void()> *actionOf(MenuCommand command, const PelloxMenuActions &actions)
{
    switch (command) {
    case MenuCommand::newSession:
        return &actions.newSession;
    case MenuCommand::newBoard:
        return &actions.newBoard;
    case MenuCommand::newCard:
        return &actions.newCard;
    case MenuCommand::toggleSidebar:
        return &actions.toggleSidebar;
    case MenuCommand::showSessions:
        return &actions.showSessions;
    case MenuCommand::showBoards:
        return &actions.showBoards;
    case MenuCommand::showArtifacts:
        return &actions.showArtifacts;
    // Other commands have no action in the record; `perform` takes null as nothing to call.
    default:
        return nullptr;
    }
}

} // namespace

QList<MenuItem> newItems(const std::optional<PelloxMenuActions> &actions)
{
    const bool present = actions.has_value();
    return {
        MenuItem::action(MenuCommand::newSession, u"New Session..."_s, QKeySequence(Qt::CTRL | Qt::Key_N), present),
        MenuItem::action(MenuCommand::newBoard, u"New Board..."_s, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N),
                         present),
        MenuItem::action(MenuCommand::newCard, u"New Card..."_s, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
                         present && actions->canCreateCard),
    };
}

QList<MenuItem> sidebarItems(const std::optional<PelloxMenuActions> &actions)
{
    // With no record this is false, so the disabled item reads Hide Sidebar.
    const bool hidden = actions && !actions->isSidebarVisible;
    return {
        MenuItem::action(MenuCommand::toggleSidebar, hidden ? u"Show Sidebar"_s : u"Hide Sidebar"_s,
                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), actions.has_value()),
        MenuItem::separator(),
        tabItem(MenuCommand::showSessions, u"Sessions"_s, QKeySequence(Qt::CTRL | Qt::Key_1), actions,
                &PelloxMenuActions::isShowingSessions),
        tabItem(MenuCommand::showBoards, u"Boards"_s, QKeySequence(Qt::CTRL | Qt::Key_2), actions,
                &PelloxMenuActions::isShowingBoards),
        tabItem(MenuCommand::showArtifacts, u"Artifacts"_s, QKeySequence(Qt::CTRL | Qt::Key_3), actions,
                &PelloxMenuActions::isShowingArtifacts),
    };
}

namespace {

std::optional<MenuItem> itemOf(MenuCommand command, const std::optional<PelloxMenuActions> &actions)
{
    for (const MenuItem &i : newItems(actions) + sidebarItems(actions)) {
        // A separator has no command, and an empty optional never equals a value, so it cannot
        // match.
        if (i.command == command)
            return i;
    }
    return std::nullopt;
}

} // namespace

bool owns(MenuCommand command)
{
    // The record changes titles, enabling and check marks but not which items are listed, so none
    // is needed here.
    return itemOf(command, std::nullopt).has_value();
}

bool perform(MenuCommand command, std::optional<PelloxMenuActions> actions)
{
    if (!actions)
        return false;
    // The item decides as the menu shows it: a disabled one does nothing.
    const std::optional<MenuItem> chosen = itemOf(command, actions);
    if (!chosen || !chosen->enabled)
        return false;
    const std::function<void()> *action = actionOf(command, *actions);
    // Both are checked: null means no action for the command, while an empty `std::function` would
    // throw when called.
    if (!action || !*action)
        return false;
    (*action)();
    return true;
}

} // namespace pellox::PelloxCommands
