/*
 * Checks the menu bar as a function of its inputs: an optional record of a window's actions and
 * state, and the updater's commands. One test renders the menus to text and compares them whole
 * for several records. Another sends commands through the record and counts which callbacks ran,
 * and a third checks that commands and shortcuts don't overlap between the groups. The updater is
 * one shared object, so the test that changes its setting puts it back at the end.
 */
#include "AppModel/Notebook/NotebookCommands.h"
#include "AppModel/Settings/AppUpdater.h"
#include "AppModel/Settings/UpdaterCommands.h"
#include "AppModel/Shell/MainMenuLayout.h"
#include "AppModel/Shell/PelloxCommands.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

// One line per menu: "Title: item | item | ---". An item is its title, its key
// in brackets, "(off)" when disabled, "☐" when it can carry a check mark and
// "☑" when it does.
QStringList render(const QList<Menu> &menus)
{
    QStringList lines;
    for (const Menu &menu : menus) {
        QStringList items;
        for (const MenuItem &item : menu.items) {
            // A separator has no title, key or state worth printing, so it is written and skipped
            // before those are looked at.
            if (item.isSeparator()) {
                items << u"---"_s;
                continue;
            }
            QString text = item.title;
            if (!item.key.isEmpty())
                text += u" ["_s + item.key.toString(QKeySequence::PortableText) + u']';
            // The marks are added in a fixed order, key, then off, then check box, so a disabled
            // tab item reads "Sessions [Ctrl+1] (off) ☐". The expected strings depend on that
            // order.
            if (!item.enabled)
                text += u" (off)"_s;
            if (item.checkable)
                text += item.checked ? u" ☑"_s : u" ☐"_s;
            items << text;
        }
        lines << menu.title + u": "_s + items.join(u" | "_s);
    }
    return lines;
}

// The defaults describe a window with no board, no tab showing and the sidebar visible. A case
// names only what differs, in the order of the fields, as designated initializers require.
struct Flags {
    bool canCreateCard = false;
    bool sessions = false;
    bool boards = false;
    bool artifacts = false;
    bool sidebarVisible = true;
};

// A record whose actions count their calls by name.
PelloxMenuActions record(Flags flags, std::map<QString, int> *calls = nullptr)
{
    // Each callback holds copies of the name and of the map's pointer, so the map must outlive the
    // record. With a null pointer the callbacks are still set, which keeps the items enabled, but
    // calling them counts nothing.
    auto counter = [calls](QString name) -> std::function<void()> {
        return [calls, name] {
            if (calls)
                ++(*calls)[name];
        };
    };
    PelloxMenuActions actions;
    actions.newSession = counter(u"newSession"_s);
    actions.newBoard = counter(u"newBoard"_s);
    actions.newCard = counter(u"newCard"_s);
    actions.showSessions = counter(u"showSessions"_s);
    actions.showBoards = counter(u"showBoards"_s);
    actions.showArtifacts = counter(u"showArtifacts"_s);
    actions.toggleSidebar = counter(u"toggleSidebar"_s);
    actions.canCreateCard = flags.canCreateCard;
    actions.isShowingSessions = flags.sessions;
    actions.isShowingBoards = flags.boards;
    actions.isShowingArtifacts = flags.artifacts;
    actions.isSidebarVisible = flags.sidebarVisible;
    return actions;
}

// Doesn't depend on the record, so it is the same in all cases. The update check is off because
// the shared updater has no controller here and is inactive.
const QString applicationMenu =
    u"pellox: About pellox | Check for Updates… (off) | --- | Settings… [Ctrl+,] | --- | Quit [Ctrl+Q]"_s;
// Off in all cases: the menus are built from a window record and the updater alone, and neither
// enables a notebook export.
const QString notebookItems = u"Export Notebook as Jupyter (.ipynb)… [Ctrl+Shift+E] (off) | Export Notebook as JSON… (off)"_s;

struct MenuCase {
    const char *name;
    std::optional<PelloxMenuActions> actions;
    QString file;
    QString view;
};

// Without a record the items that act on a window are off and unchecked, yet the usage panel stays
// available. With one, New Card follows `canCreateCard` alone, the check mark follows the tab
// flags, and the sidebar's title turns from Hide to Show.
TEST(MainMenuLayout, ItemsFollowTheRecordOfTheActiveMainWindow)
{
    const QList<MenuCase> cases = {
        {"no record: another window is active",
         std::nullopt,
         u"File: New Session... [Ctrl+N] (off) | New Board... [Ctrl+Alt+N] (off) | New Card... [Ctrl+Shift+N] (off) | --- | "_s
             + notebookItems,
         u"View: Hide Sidebar [Ctrl+Alt+S] (off) | --- | Sessions [Ctrl+1] (off) ☐ | Boards [Ctrl+2] (off) ☐ | Artifacts [Ctrl+3] (off) ☐ | --- | Usage Panel [Ctrl+Alt+U]"_s},
        {"no board yet, on the Sessions tab",
         record({.sessions = true}),
         u"File: New Session... [Ctrl+N] | New Board... [Ctrl+Alt+N] | New Card... [Ctrl+Shift+N] (off) | --- | "_s
             + notebookItems,
         u"View: Hide Sidebar [Ctrl+Alt+S] | --- | Sessions [Ctrl+1] ☑ | Boards [Ctrl+2] ☐ | Artifacts [Ctrl+3] ☐ | --- | Usage Panel [Ctrl+Alt+U]"_s},
        {"a board exists, on the Boards tab",
         record({.canCreateCard = true, .boards = true}),
         u"File: New Session... [Ctrl+N] | New Board... [Ctrl+Alt+N] | New Card... [Ctrl+Shift+N] | --- | "_s + notebookItems,
         u"View: Hide Sidebar [Ctrl+Alt+S] | --- | Sessions [Ctrl+1] ☐ | Boards [Ctrl+2] ☑ | Artifacts [Ctrl+3] ☐ | --- | Usage Panel [Ctrl+Alt+U]"_s},
        {"on the Artifacts tab",
         record({.artifacts = true}),
         u"File: New Session... [Ctrl+N] | New Board... [Ctrl+Alt+N] | New Card... [Ctrl+Shift+N] (off) | --- | "_s
             + notebookItems,
         u"View: Hide Sidebar [Ctrl+Alt+S] | --- | Sessions [Ctrl+1] ☐ | Boards [Ctrl+2] ☐ | Artifacts [Ctrl+3] ☑ | --- | Usage Panel [Ctrl+Alt+U]"_s},
        {"sidebar hidden",
         record({.canCreateCard = true, .sessions = true, .sidebarVisible = false}),
         u"File: New Session... [Ctrl+N] | New Board... [Ctrl+Alt+N] | New Card... [Ctrl+Shift+N] | --- | "_s + notebookItems,
         u"View: Show Sidebar [Ctrl+Alt+S] | --- | Sessions [Ctrl+1] ☑ | Boards [Ctrl+2] ☐ | Artifacts [Ctrl+3] ☐ | --- | Usage Panel [Ctrl+Alt+U]"_s},
    };
    const UpdaterCommands updater(AppUpdater::shared());
    for (const MenuCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The complete list is compared, so an added menu, a moved item or a changed shortcut
        // fails as well as a wrong state.
        EXPECT_EQ(render(MainMenuLayout::menus(c.actions, updater)),
                  QStringList({applicationMenu, c.file, c.view}));
    }
}

TEST(MainMenuLayout, ChoosingAnItemCallsItsActionOnlyWhenEnabled)
{
    // `called` is the name of the one callback expected to run, or nothing when the command must
    // be refused.
    struct Case {
        MenuCommand command;
        std::optional<Flags> flags; // none: no record
        std::optional<QString> called;
    };
    const QList<Case> cases = {
        {MenuCommand::newSession, Flags{}, u"newSession"_s},
        {MenuCommand::newBoard, Flags{}, u"newBoard"_s},
        {MenuCommand::newCard, Flags{.canCreateCard = true}, u"newCard"_s},
        {MenuCommand::newCard, Flags{}, std::nullopt},
        {MenuCommand::toggleSidebar, Flags{.sidebarVisible = false}, u"toggleSidebar"_s},
        {MenuCommand::showSessions, Flags{}, u"showSessions"_s},
        {MenuCommand::showBoards, Flags{.sessions = true}, u"showBoards"_s},
        {MenuCommand::showArtifacts, Flags{.artifacts = true}, u"showArtifacts"_s},
        {MenuCommand::newSession, std::nullopt, std::nullopt},
        {MenuCommand::showBoards, std::nullopt, std::nullopt},
        // Not one of these commands: the application menu's own item.
        {MenuCommand::quit, Flags{}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.command));
        // Starts empty for each case, and is declared before the record so that it outlives the
        // callbacks pointing to it.
        std::map<QString, int> calls;
        std::optional<PelloxMenuActions> actions;
        if (c.flags)
            actions = record(*c.flags, &calls);
        // The return value tells whether an action ran. For newCard with `canCreateCard` false it
        // is false even though the record holds a callback.
        EXPECT_EQ(PelloxCommands::perform(c.command, actions), c.called.has_value());
        std::map<QString, int> expected;
        if (c.called)
            expected[*c.called] = 1;
        // Comparing whole maps also catches a second call or a call to the wrong action: newBoard
        // must leave exactly {newBoard: 1}, a refused command an empty map.
        EXPECT_EQ(calls, expected);
    }

    // A record that leaves an action unset offers nothing for it.
    PelloxMenuActions partial = record({});
    // Assigning nullptr empties the function. The command must then be refused, since calling an
    // empty std::function throws.
    partial.newBoard = nullptr;
    EXPECT_FALSE(PelloxCommands::perform(MenuCommand::newBoard, partial));
}

TEST(MainMenuLayout, EveryCommandBelongsToExactlyOneGroupOrTheApplicationMenu)
{
    const QList<Menu> menus = MainMenuLayout::menus(record({}), UpdaterCommands(AppUpdater::shared()));
    std::map<MenuCommand, int> seen;
    for (const Menu &menu : menus) {
        for (const MenuItem &item : menu.items) {
            if (!item.command)
                continue;
            ++seen[*item.command];
            // Each bool counts as 0 or 1, so the sum is the number of groups claiming the command:
            // 2 would mean an overlap, 0 a command that no group handles.
            const int owners = int(PelloxCommands::owns(*item.command)) + int(NotebookCommands::owns(*item.command))
                             + int(UpdaterCommands::owns(*item.command));
            // The application's own items: its menu's, and the tray panel's in View.
            const bool application = (menu.title == u"pellox"_s && !UpdaterCommands::owns(*item.command))
                                     || MainMenuLayout::usagePanelItems().contains(item);
            EXPECT_EQ(owners, application ? 0 : 1) << item.title.toStdString();
        }
    }
    // A command listed twice, even within one menu, would count 2 here.
    for (const auto &[command, count] : seen)
        EXPECT_EQ(count, 1) << int(command);
    // And no two items share a shortcut.
    std::map<QString, QString> keys;
    for (const Menu &menu : menus) {
        for (const MenuItem &item : menu.items) {
            if (item.key.isEmpty())
                continue;
            // `emplace` leaves an existing entry alone and returns it, so on a clash `at` still
            // holds the first item's title and the message can name both. Portable text makes the
            // keys comparable as strings.
            const auto [at, fresh] = keys.emplace(item.key.toString(QKeySequence::PortableText), item.title);
            EXPECT_TRUE(fresh) << item.title.toStdString() << " takes the key of " << at->second.toStdString();
        }
    }
}

TEST(AppUpdater, WithoutAControllerNoCheckCanStart)
{
    AppUpdater &updater = AppUpdater::shared();
    EXPECT_EQ(&updater, &AppUpdater::shared());
    EXPECT_FALSE(updater.isActive());
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());

    const UpdaterCommands commands(updater);
    EXPECT_FALSE(commands.perform(MenuCommand::checkForUpdates));
    // `value(0)` gives a default item for an empty list, where indexing would go out of range.
    EXPECT_FALSE(commands.items().value(0).enabled);

    // Inactive, the setting changes only the published value, announced once.
    QSignalSpy changed(&updater, &AppUpdater::automaticallyChecksForUpdatesChanged);
    updater.setAutomaticallyChecksForUpdates(false);
    // Repeats the value just set. It changes nothing, so it must send no signal and the count
    // stays at 1.
    updater.setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    // A real change again, hence the second signal. It also restores the value found at the start,
    // which later tests in the same process see through the shared updater.
    updater.setAutomaticallyChecksForUpdates(true);
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
} // namespace pellox
