/*
 * Checks the menu bar that installMainMenu puts on a main window against the record of actions and
 * flags handed over by publishMenuActions. TestMainWindow owns such a window, publishes a record
 * whose actions count their calls by name, and can publish again with other flags. The tests press
 * keys, trigger items or bring another window to the front, then compare the counts, enabled
 * states, check marks and texts. Keys and enabled states depend on which window is active, so
 * activate comes before any press.
 */
#include "AppUI/Kit/Theme.h"
#include "AppUI/Shell/MainMenu.h"
#include "support/Deadlines.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using Calls = std::map<QString, int>;

// The state half of a record. The defaults describe a window on the Sessions tab, sidebar shown,
// with no card to be made. An initialiser that names some flags leaves the rest at these values,
// so a test that wants only Boards marked has to set .sessions = false as well.
struct Flags {
    bool canCreateCard = false;
    bool sessions = true;
    bool boards = false;
    bool artifacts = false;
    bool sidebarVisible = true;
};

// A main window with an editor inside, its menu bar installed, that publishes
// a record whose actions count their calls. When `follows` is set the actions
// change the window's state and publish a fresh record, as the real window does.
class TestMainWindow
{
public:
    explicit TestMainWindow(Flags flags = {}, bool follows = false) : m_flags(flags), m_follows(follows)
    {
        // Created without a parent: setCentralWidget hands it to the window, and the layout makes
        // the editor its child, so the window deletes both.
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        editor = new QLineEdit;
        layout->addWidget(editor);
        window.setCentralWidget(content);
        window.resize(480, 320);
        // These two handlers are given at installation and are not in the record, so publishing
        // again leaves them alone. They capture this, as the counters do; the QMainWindow member
        // keeps the object from being copied to another address.
        installMainMenu(&window, {.openSettings = [this] { ++calls[u"openSettings"_s]; },
                                  .quit = [this] { ++calls[u"quit"_s]; }});
        publish();
    }

    // Replaces the whole set rather than merging: Flags{.canCreateCard = true} also puts the
    // window back on the Sessions tab.
    void setFlags(Flags flags)
    {
        m_flags = flags;
        publish();
    }

    QAction *action(MenuCommand command) { return menuAction(&window, command); }

    QMainWindow window;
    QLineEdit *editor = nullptr;
    // A name that was not called has no entry, so comparing the whole map also proves that no
    // other action ran.
    Calls calls;

private:
    // Makes one action of the record. The name and the change are captured by value because the
    // action outlives this call. The count goes up whatever m_follows says; the change is applied
    // only when m_follows is set and one was given.
    std::function<void()> counter(QString name, std::function<void(Flags &)> change = {})
    {
        return [this, name, change] {
            ++calls[name];
            if (m_follows && change) {
                change(m_flags);
                // Publishes from inside the running action, so a new record arrives while an
                // action of the old one is still being called.
                publish();
            }
        };
    }

    void publish()
    {
        // Builds the change for a tab choice: it sets all three tab flags, so the previous tab
        // loses its mark, and brings a hidden sidebar back. For example, tab(false, true, false)
        // leaves only boards true and sidebarVisible true.
        const auto tab = [](bool sessions, bool boards, bool artifacts) {
            return [=](Flags &f) {
                f.sessions = sessions;
                f.boards = boards;
                f.artifacts = artifacts;
                f.sidebarVisible = true;
            };
        };
        PelloxMenuActions actions;
        actions.newSession = counter(u"newSession"_s);
        actions.newBoard = counter(u"newBoard"_s);
        actions.newCard = counter(u"newCard"_s);
        actions.showSessions = counter(u"showSessions"_s, tab(true, false, false));
        actions.showBoards = counter(u"showBoards"_s, tab(false, true, false));
        actions.showArtifacts = counter(u"showArtifacts"_s, tab(false, false, true));
        actions.toggleSidebar = counter(u"toggleSidebar"_s, [](Flags &f) { f.sidebarVisible = !f.sidebarVisible; });
        actions.canCreateCard = m_flags.canCreateCard;
        actions.isShowingSessions = m_flags.sessions;
        actions.isShowingBoards = m_flags.boards;
        actions.isShowingArtifacts = m_flags.artifacts;
        actions.isSidebarVisible = m_flags.sidebarVisible;
        publishMenuActions(&window, actions);
    }

    Flags m_flags;
    bool m_follows;
};

// Shows the window and waits until it is both exposed and active; false means one of the waits ran
// out. Activating one window takes the active state from the other, which the tests with two
// windows rely on.
bool activate(QWidget *window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window, test::scaledMs(5000)))
        return false;
    window->raise();
    window->activateWindow();
    // activateWindow only asks the window system; this tells Qt directly as well.
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window, test::scaledMs(5000));
}

// Keys go to the active window as the display would send them; the focus is
// in a child widget of it.
void press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // windowHandle() is null until the native window exists, so the window must have been shown
    // first.
    QTest::keyClick(window->windowHandle(), key, modifiers);
    QCoreApplication::processEvents();
}

struct Shortcut {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // The name under which the call is counted, or nullopt when the key must call nothing.
    std::optional<QString> calls;
};

const QList<Shortcut> shortcuts = {
    {Qt::Key_N, Qt::ControlModifier, u"newSession"_s},
    {Qt::Key_N, Qt::ControlModifier | Qt::AltModifier, u"newBoard"_s},
    {Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, u"newCard"_s},
    {Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, u"toggleSidebar"_s},
    {Qt::Key_1, Qt::ControlModifier, u"showSessions"_s},
    {Qt::Key_2, Qt::ControlModifier, u"showBoards"_s},
    {Qt::Key_3, Qt::ControlModifier, u"showArtifacts"_s},
    {Qt::Key_Comma, Qt::ControlModifier, u"openSettings"_s},
    {Qt::Key_Q, Qt::ControlModifier, u"quit"_s},
    // The notebook export waits for its feature: disabled, so nothing.
    {Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt},
};

// The commands backed by an action of the record. Settings, quit, about and the update check are
// left out, as the record holds no action for them.
const QList<MenuCommand> windowCommands = {
    MenuCommand::newSession,   MenuCommand::newBoard,   MenuCommand::newCard,       MenuCommand::toggleSidebar,
    MenuCommand::showSessions, MenuCommand::showBoards, MenuCommand::showArtifacts,
};

QString keyName(const Shortcut &s)
{
    return QKeySequence(QKeyCombination(s.modifiers, s.key)).toString(QKeySequence::PortableText);
}

TEST(MainMenu, EachShortcutCallsItsActionOnceWhereverTheFocusIsInTheWindow)
{
    // Ctrl+Shift+N is among the shortcuts, and its item is enabled only when the record allows a
    // card.
    TestMainWindow main(Flags{.canCreateCard = true});
    ASSERT_TRUE(activate(&main.window));
    main.editor->setFocus();
    ASSERT_TRUE(test::eventually([&] { return QApplication::focusWidget() == main.editor; }, std::chrono::seconds(5)));

    for (const Shortcut &s : shortcuts) {
        SCOPED_TRACE(keyName(s).toStdString());
        main.calls.clear();
        press(&main.window, s.key, s.modifiers);
        // For Ctrl+N this becomes {newSession: 1}; for Ctrl+Shift+E it stays empty, so any call at
        // all fails the comparison.
        Calls expected;
        if (s.calls)
            expected[*s.calls] = 1;
        EXPECT_EQ(main.calls, expected);
    }

    // Without a board "New Card..." is disabled, its key too.
    main.setFlags(Flags{.canCreateCard = false});
    main.calls.clear();
    press(&main.window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(main.calls.empty());
    EXPECT_FALSE(main.action(MenuCommand::newCard)->isEnabled());
    EXPECT_TRUE(main.action(MenuCommand::newSession)->isEnabled());
    EXPECT_TRUE(main.action(MenuCommand::newBoard)->isEnabled());
}

TEST(MainMenu, WhileAnotherWindowIsActiveTheWindowsItemsOfferNothing)
{
    // Each flag is chosen to differ from what the menu shows without an active record: New Card
    // enabled, Boards marked and "Show Sidebar" must turn into disabled, unmarked and "Hide
    // Sidebar".
    TestMainWindow main(Flags{.canCreateCard = true, .sessions = false, .boards = true, .sidebarVisible = false});
    ASSERT_TRUE(activate(&main.window));
    EXPECT_EQ(main.action(MenuCommand::toggleSidebar)->text(), u"Show Sidebar"_s);

    // Stands in for the settings window.
    QWidget settings;
    auto *field = new QLineEdit(&settings);
    settings.resize(300, 200);
    ASSERT_TRUE(activate(&settings));
    field->setFocus();

    for (MenuCommand command : windowCommands) {
        QAction *action = main.action(command);
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
    }
    // The main window's sidebar is still hidden here; the text no longer speaks for that window.
    EXPECT_EQ(main.action(MenuCommand::toggleSidebar)->text(), u"Hide Sidebar"_s);

    for (const Shortcut &s : shortcuts) {
        SCOPED_TRACE(keyName(s).toStdString());
        press(&settings, s.key, s.modifiers);
    }
    // The list includes Ctrl+, and Ctrl+Q, so the empty map covers the installed handlers too, not
    // just the record's actions.
    EXPECT_TRUE(main.calls.empty());

    // Back in front, the window's own record counts again.
    ASSERT_TRUE(activate(&main.window));
    // Nothing was published in between: activation alone brings the earlier record back.
    EXPECT_TRUE(main.action(MenuCommand::newCard)->isEnabled());
    EXPECT_TRUE(main.action(MenuCommand::showBoards)->isChecked());
    EXPECT_EQ(main.action(MenuCommand::toggleSidebar)->text(), u"Show Sidebar"_s);
    press(&main.window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(main.calls, (Calls{{u"newSession"_s, 1}}));
}

TEST(MainMenu, TextsAndCheckMarksFollowARepublishedRecord)
{
    TestMainWindow main(Flags{}, /*follows=*/true);
    ASSERT_TRUE(activate(&main.window));
    main.editor->setFocus();

    // Collects the texts of all marked tab items, so equality with a one-entry list proves that
    // exactly one carries the mark.
    const auto checked = [&main] {
        QStringList tabs;
        for (MenuCommand c : {MenuCommand::showSessions, MenuCommand::showBoards, MenuCommand::showArtifacts}) {
            if (main.action(c)->isChecked())
                tabs << main.action(c)->text();
        }
        return tabs;
    };
    EXPECT_EQ(checked(), QStringList{u"Sessions"_s});

    // Ctrl+2 on the Sessions tab: the window switches and publishes while the
    // action runs; the Boards item now carries the mark.
    press(&main.window, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(checked(), QStringList{u"Boards"_s});

    press(&main.window, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(main.action(MenuCommand::toggleSidebar)->text(), u"Show Sidebar"_s);
    press(&main.window, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(main.action(MenuCommand::toggleSidebar)->text(), u"Hide Sidebar"_s);

    // Chosen from the menu rather than by key.
    main.action(MenuCommand::showArtifacts)->trigger();
    EXPECT_EQ(checked(), QStringList{u"Artifacts"_s});

    EXPECT_FALSE(main.action(MenuCommand::newCard)->isEnabled());
    main.setFlags(Flags{.canCreateCard = true});
    EXPECT_TRUE(main.action(MenuCommand::newCard)->isEnabled());
    // The tab went from Artifacts back to Sessions because setFlags replaced every flag; no action
    // ran, so the counts below do not include it.
    EXPECT_EQ(checked(), QStringList{u"Sessions"_s});
    EXPECT_EQ(main.calls,
              (Calls{{u"showBoards"_s, 1}, {u"toggleSidebar"_s, 2}, {u"showArtifacts"_s, 1}}));
}

TEST(MainMenu, ATabItemShowsTheRecordNotItsOwnToggle)
{
    // The record does not change when its action runs: the marks stay put.
    TestMainWindow main(Flags{.sessions = true});
    ASSERT_TRUE(activate(&main.window));
    // Triggering a checkable QAction flips its own mark. Boards would end up marked, and Sessions,
    // already marked, would lose its mark, unless the menu puts the record's state back.
    main.action(MenuCommand::showBoards)->trigger();
    main.action(MenuCommand::showSessions)->trigger();
    EXPECT_FALSE(main.action(MenuCommand::showBoards)->isChecked());
    EXPECT_TRUE(main.action(MenuCommand::showSessions)->isChecked());
    EXPECT_EQ(main.calls, (Calls{{u"showBoards"_s, 1}, {u"showSessions"_s, 1}}));
}

TEST(MainMenu, EachMainWindowActsOnItsOwnRecord)
{
    TestMainWindow first(Flags{.canCreateCard = true});
    TestMainWindow second(Flags{.canCreateCard = false});
    ASSERT_TRUE(activate(&first.window));
    ASSERT_TRUE(activate(&second.window));

    // The first window's record is unchanged; its items are off because the second window is
    // active.
    EXPECT_FALSE(first.action(MenuCommand::newSession)->isEnabled());
    EXPECT_TRUE(second.action(MenuCommand::newSession)->isEnabled());
    // Off for another reason: the second window is active, but its own record has canCreateCard
    // false.
    EXPECT_FALSE(second.action(MenuCommand::newCard)->isEnabled());

    press(&second.window, Qt::Key_N, Qt::ControlModifier);
    press(&second.window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(second.calls, (Calls{{u"newSession"_s, 1}, {u"openSettings"_s, 1}}));
}

TEST(MainMenu, TheApplicationMenuCallsTheHandlersAndCannotCheckForUpdates)
{
    TestMainWindow main;
    ASSERT_TRUE(activate(&main.window));
    const QList<QAction *> menus = main.window.menuBar()->actions();
    QStringList titles;
    for (QAction *menu : menus)
        titles << menu->text();
    EXPECT_EQ(titles, (QStringList{u"&pellox"_s, u"&File"_s, u"&View"_s}));

    EXPECT_FALSE(main.action(MenuCommand::checkForUpdates)->isEnabled());
    // Triggering a disabled QAction does nothing, so this adds no count. The 2 expected for
    // openSettings comes from about and settings, one call each.
    main.action(MenuCommand::checkForUpdates)->trigger();
    main.action(MenuCommand::about)->trigger();
    main.action(MenuCommand::settings)->trigger();
    main.action(MenuCommand::quit)->trigger();
    EXPECT_EQ(main.calls, (Calls{{u"openSettings"_s, 2}, {u"quit"_s, 1}}));
}

TEST(MainMenu, MenusTakeTheWindowsPalette)
{
    TestMainWindow main;
    // The palette changes after the menus were installed, so they have to follow the window later
    // on, not just copy its colours once.
    QPalette dark = main.window.palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x22, 0x25));
    main.window.setPalette(dark);
    for (QAction *menu : main.window.menuBar()->actions())
        EXPECT_EQ(menu->menu()->palette().color(QPalette::Window), QColor(0x20, 0x22, 0x25));
}

// The open menus, as the display shows them, for review.
TEST(MainMenu, ScreenshotsOfTheOpenMenus)
{
    TestMainWindow main(Flags{.canCreateCard = false, .sessions = false, .boards = true});
    main.window.setWindowTitle(u"pellox"_s);
    ASSERT_TRUE(activate(&main.window));
    const QString folder = QCoreApplication::applicationDirPath() + u"/../screenshots"_s;
    ASSERT_TRUE(QDir().mkpath(folder));

    QMenuBar *bar = main.window.menuBar();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Kit::applyScheme(&main.window, scheme);
        const QString suffix = scheme == ColorScheme::dark ? u"-dark"_s : u"-light"_s;
        for (int index : {0, 1, 2}) {
            QAction *menuAction = bar->actions().at(index);
            QMenu *menu = menuAction->menu();
            // Making a menu bar's action active opens its menu, without a mouse click that would
            // depend on positions.
            bar->setActiveAction(menuAction);
            ASSERT_TRUE(test::eventually([&] { return menu->isVisible(); }, std::chrono::seconds(5)));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, test::scaledMs(5000)));
            QCoreApplication::processEvents();
            // The menu is a window of its own and may reach past the main window, so the area
            // covers both plus 8 pixels on each side. It is grabbed from the screen, window id 0,
            // because a grab of the main window alone could miss the menu.
            const QRect area = main.window.frameGeometry().united(menu->geometry()).adjusted(-8, -8, 8, 8);
            const QPixmap shot = main.window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
            EXPECT_TRUE(shot.save(folder + u"/main-menu-"_s + menuAction->text().toLower() + suffix + u".png"_s));
            menu->close();
            // The next round opens another menu, so this one has to be gone before the next
            // picture is taken.
            ASSERT_TRUE(test::eventually([&] { return !menu->isVisible(); }, std::chrono::seconds(5)));
        }
    }
}

} // namespace
} // namespace pellox
