#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace pellox {

// Every command of the main menu, whichever group puts it there. Choosing an
// item hands its command to the group that owns it.
enum class MenuCommand {
    about,
    checkForUpdates,
    settings,
    quit,
    newSession,
    newBoard,
    newCard,
    exportNotebookAsJupyter,
    exportNotebookAsJSON,
    toggleSidebar,
    showSessions,
    showBoards,
    showArtifacts,
    showUsagePanel,
};

// One entry of a menu as the menu bar shows it at one moment.
struct MenuItem {
    std::optional<MenuCommand> command; // none: a separator
    QString title;
    QKeySequence key;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;

    static MenuItem action(MenuCommand command, QString title, QKeySequence key = {}, bool enabled = true)
    {
        return {command, std::move(title), std::move(key), enabled};
    }
    static MenuItem separator() { return {}; }
    bool isSeparator() const { return !command.has_value(); }

    friend bool operator==(const MenuItem &, const MenuItem &) = default;
};

struct Menu {
    QString title;
    QList<MenuItem> items;

    friend bool operator==(const Menu &, const Menu &) = default;
};

} // namespace pellox
