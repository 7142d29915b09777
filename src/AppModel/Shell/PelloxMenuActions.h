#pragma once

#include <functional>

namespace pellox {

// What the active main window offers the main menu: its actions and the
// flags that enable and check the menu items. A value: each publication is a
// fresh copy describing the window at that moment.
struct PelloxMenuActions {
    std::function<void()> newSession;
    std::function<void()> newBoard;
    std::function<void()> newCard;
    std::function<void()> showSessions;
    std::function<void()> showBoards;
    std::function<void()> showArtifacts;
    std::function<void()> toggleSidebar;
    bool canCreateCard = false;
    bool isShowingSessions = false;
    bool isShowingBoards = false;
    bool isShowingArtifacts = false;
    bool isSidebarVisible = true;
};

} // namespace pellox
