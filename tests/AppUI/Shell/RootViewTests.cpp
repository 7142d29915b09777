// The main window's content on the test display: the seeded sessions grouped
// by folder, the search, the sidebar's edge dragged in window coordinates,
// Ctrl+Alt+S through the menu, and the rename confirmation; each state is
// saved as a screenshot in the light and the dark scheme.
#include "AppUI/Shell/RootView.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Shell/RootFixture.h"
#include "AppModel/Workspace/WorkspaceScansPeer.h"
#include "AppUI/Boards/BoardBadge.h"
#include "AppUI/Boards/BoardCanvasView.h"
#include "AppUI/Boards/ColumnView.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/SessionPane/SessionView.h"
#include "AppUI/Shell/MainMenu.h"
#include "AppUI/Shell/NewSessionSheet.h"
#include "AppUI/Shell/SessionListView.h"
#include "AppUI/Shell/SidebarTabButton.h"
#include "AppUI/Shell/SplitterHandle.h"
#include "AppUI/Sidebar/Banners.h"
#include "Support/UnreadableFile.h"
#include "AppUI/Sidebar/GradientEmptyState.h"
#include "support/Deadlines.h"
#include "support/GitRepo.h"
#include "support/app/BoardsFixture.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/Screenshots.h"
#include "support/app/WidgetDriving.h"

#include <algorithm>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTest>
#include <QVariantAnimation>
#include <QToolTip>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

// Each test gets its own fixture, with the workspace, stores and settings coming from the base
// class. A test usually stores its sessions first with seed(), then calls open(), and from there
// drives real widgets found by object name while it checks the view model, the widgets and the
// files on disk. The tests that need live sessions before the window exists call make()
// themselves.
class RootViewTest : public test::RootFixture {
protected:
    ~RootViewTest() override
    {
        // The window reads the workspace: it goes before the fixture's objects.
        window.reset();
        // This body runs before the base class and its members are destroyed, so events still
        // queued after the window's end are delivered while the objects they may touch exist.
        QCoreApplication::processEvents();
    }

    // A main window as the application makes one, over this fixture's
    // workspace, boards and settings, shown and active.
    RootView &open(ColorScheme scheme = ColorScheme::light)
    {
        // Made anew and loaded at each open(), before the view is built, so a board that a test
        // saves to boardStore beforehand is on show from the start.
        boards = std::make_unique<BoardsViewModel>(boardStore);
        test::runTask(boards->load());
        // A test that called make() itself has already put live sessions in its workspace, and
        // making another here would lose them. For the same reason a second open() in one test
        // goes on with the workspace of the first.
        if (!workspace)
            make();
        // A second open() destroys the earlier window here, and with it the RootView it owns.
        // References returned by the earlier call, and widgets found in that window, must not be
        // used afterwards.
        window = std::make_unique<QMainWindow>();
        window->setObjectName(u"main"_s);
        window->setWindowTitle(u"pellox"_s);
        // The services are plain pointers to objects the fixture keeps, which is why the window
        // has to go before them. The clock is a lambda that reads the fixture's `now` at each
        // call, so a test can change the time with the window open. The fixed US English locale
        // keeps locale-dependent text the same on whatever machine runs the test.
        view = new RootView(RootViewModel::Services{.workspace = workspace.get(),
                                                    .boards = boards.get(),
                                                    .creditMonitor = &credits,
                                                    .tray = &tray,
                                                    .settings = &settings,
                                                    .now = [this] { return now; },
                                                    .locale = QLocale(QLocale::English, QLocale::UnitedStates)},
                            window.get());
        // The main window takes ownership of the view, so `view` needs no deletion of its own.
        window->setCentralWidget(view);
        installMainMenu(window.get(), {});
        Kit::applyScheme(window.get(), scheme);
        window->resize(1200, 820);
        window->show();
        window->activateWindow();
        // Qt gives key focus and window shortcuts to the active window, so typing before this
        // point could go nowhere. An ASSERT cannot stand here because the function returns a
        // reference, and gtest's fatal checks need a void function.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get(), test::scaledMs(5000)));
        return *view;
    }

    // Changes the scheme of the open window and lets the resulting style and paint events run, so
    // that what is grabbed next already has the new colours.
    void setScheme(ColorScheme scheme)
    {
        Kit::applyScheme(window.get(), scheme);
        QCoreApplication::processEvents();
    }

    // Both schemes of one state, as <test>/<state>-light.png and -dark.png.
    void screenshot(const QString &state)
    {
        // The folder is made of the suite and the test name, so states with the same name in two
        // tests do not overwrite each other. The state "hidden" of the Ctrl+Alt+S test gives a
        // folder starting with "RootViewTest.CtrlAltS" that holds hidden-light and hidden-dark.
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString folder = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
        for (const auto &[scheme, name] : {std::pair{ColorScheme::light, u"light"_s}, {ColorScheme::dark, u"dark"_s}}) {
            setScheme(scheme);
            EXPECT_FALSE(test::saveScreenshot(*window, folder + u'/' + state + u'-' + name).isEmpty());
        }
        // The window is left in the light scheme whatever it had before, so the steps after a
        // screenshot start from the same colours as the steps before it.
        setScheme(ColorScheme::light);
    }

    // The session list as lines of text, read from the model: a folder as its name, a session
    // under it indented by two spaces, as in "acme" followed by "  Ledger export".
    QStringList shownRows() const { return test::shownSessionRows(view->model().sessionList()); }

    // The folder gone and a plain file of its name in its place.
    static bool replaceWithAPlainFile(const QString &folder)
    {
        // The order matters: a file cannot be created while a folder holds its name, so the
        // removal comes first and && stops at the first step that fails. write() gives -1 on an
        // error, hence the comparison with 0. The QFile closes when the function returns, so the
        // content is on disk for the caller.
        QFile plain(folder);
        return QDir(folder).removeRecursively() && plain.open(QIODevice::WriteOnly) && plain.write("not a folder") > 0;
    }

    // Searches the whole tree below the window, by object name and type, and gives null when
    // nothing matches. Dialogs and sheets parented to the window are found too. A closed dialog is
    // still found until it is deleted, so waiting for null here means waiting for the object
    // itself to be gone.
    template <typename T>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }

    // Three project folders with stored sessions, two stored sessions without
    // a folder, and the names the test looks for.
    void seed()
    {
        for (const QString &name : {u"acme"_s, u"bakery"_s, u"cinema"_s})
            QDir().mkpath(projects.path(name));
        // The offsets in seconds give each session its own place in time, from "Old idea" at 30 to
        // "Trip notes" at 300. Within acme, "Ledger export" at 120 is newer than "Invoice parser"
        // at 60 and is expected above it. Sessions stored without an offset from this base may
        // land elsewhere in the order.
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-3);
        storeSession(u"Invoice parser"_s, projects.path(u"acme"_s), base.addSecs(60));
        storeSession(u"Ledger export"_s, projects.path(u"acme"_s), base.addSecs(120));
        storeSession(u"Sourdough timer"_s, projects.path(u"bakery"_s), base.addSecs(180));
        storeSession(u"Seat map"_s, projects.path(u"cinema"_s), base.addSecs(240));
        storeSession(u"Trip notes"_s, std::nullopt, base.addSecs(300));
        // The last argument stores the session as archived, so it is not among the rows the tests
        // expect in the ordinary groups.
        storeSession(u"Old idea"_s, std::nullopt, base.addSecs(30), true);
    }

    // Opens a row's context menu as a right click would and chooses `entry`.
    QStringList chooseFromContextMenu(const QModelIndex &row, const QString &entry)
    {
        // The click goes to the viewport, because visualRect() is in viewport coordinates. The row
        // has to be valid and laid out: the rectangle of a hidden or invalid index is empty, and
        // its centre would hit another place. The result is the list of the menu's entries, which
        // callers can check for what is offered.
        auto *list = find<SessionListView>(u"sessionList"_s);
        return test::chooseFromContextMenu(list->viewport(), list->visualRect(row).center(), entry);
    }

    static QPushButton *button(QWidget *dialog, const QString &text) { return test::buttonWithText(dialog, text); }

    // Owns the main window and through it every widget of the tests. A test may reset it early,
    // and the destructor's reset then does nothing.
    std::unique_ptr<QMainWindow> window;
    // Belongs to `window`: null before open(), and no longer to be used once the window is reset
    // or replaced.
    RootView *view = nullptr;
};

TEST_F(RootViewTest, ShowsTheSeededSessionsGroupedByFolderAndASearchNarrowsThem)
{
    // Declared before the repository is made, so it is in force for each git command of the test
    // and is the last of the locals to go.
    test::IsolatedGitConfig gitConfig;
    seed();
    const QString shop = projects.path(u"shop"_s);
    test::initRepository(shop);
    // Called here and not left to open(), because the two sessions on the repository have to be
    // live before the window is built.
    make();
    // A worktree session: a second one on a repository whose first has work.
    workspace->newSession(QUrl::fromLocalFile(shop));
    workspace->live().last()->setSessionTitle(u"Checkout"_s);
    // One message is enough to make the first session count as having work. The second
    // newSession() on the same folder is then given a worktree of its own instead of sharing the
    // folder.
    workspace->live().last()->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"hi"_s}});
    workspace->newSession(QUrl::fromLocalFile(shop));
    // The worktree is made in the background by git, which can be slow on a loaded machine, hence
    // the long limit. The title follows after the wait, when the session has settled.
    ASSERT_TRUE(test::waitFor([&] { return workspace->live().last()->isIsolated(); }, std::chrono::minutes(3)));
    workspace->live().last()->setSessionTitle(u"Cart"_s);
    RootView &root = open();

    // The window keeps its minimum.
    window->resize(600, 400);
    QCoreApplication::processEvents();
    EXPECT_GE(window->width(), 940);
    EXPECT_GE(window->height(), 580);
    window->resize(1200, 820);
    // The window system may apply the new size some time after the call. Later steps and
    // screenshots count on the full width, so the test waits for it.
    ASSERT_TRUE(test::waitFor([&] { return window->width() == 1200; }, std::chrono::seconds(5)));

    const QStringList rows = shownRows();
    // Looks for each line on its own instead of comparing the whole list, since the workspace can
    // show further rows, such as a session it opened by itself. Here the lines only have to exist;
    // the next check compares an order.
    for (const QString &line : {u"shop"_s, u"  Cart"_s, u"  Checkout"_s, u"acme"_s, u"  Ledger export"_s,
                                u"  Invoice parser"_s, u"bakery"_s, u"cinema"_s, u"No folder"_s, u"  Trip notes"_s})
        EXPECT_TRUE(rows.contains(line)) << line.toStdString() << " in " << rows.join(u'|').toStdString();
    // Newest first within a folder: "Ledger export" was stored a minute after "Invoice parser".
    EXPECT_LT(rows.indexOf(u"  Ledger export"_s), rows.indexOf(u"  Invoice parser"_s));
    // The selected session's title in the detail pane.
    EXPECT_EQ(find<QLabel>(u"sessionTitle"_s)->text(), workspace->selectedSession()->sessionTitle());
    screenshot(u"grouped"_s);

    auto *search = find<QLineEdit>(u"search"_s);
    // Neither title contains "acme": both sessions stay because the name of their folder matches.
    // The whole list is compared this time, so a row left over from another folder fails the test.
    QTest::keyClicks(search, u"acme"_s);
    EXPECT_EQ(root.model().searchText(), u"acme"_s);
    EXPECT_EQ(shownRows(), (QStringList{u"acme"_s, u"  Ledger export"_s, u"  Invoice parser"_s}));
    EXPECT_TRUE(find<QWidget>(u"clearSearch"_s)->isVisible());
    screenshot(u"search"_s);

    // The keys are added to the text already there, so the search is now "acmezzz", which matches
    // nothing.
    QTest::keyClicks(search, u"zzz"_s);
    ASSERT_TRUE(root.model().sessionList().noMatchText().has_value());
    screenshot(u"no-match"_s);

    QTest::mouseClick(find<QWidget>(u"clearSearch"_s), Qt::LeftButton);
    EXPECT_TRUE(search->text().isEmpty());
    // Clearing must bring back the very list from before the search, with the same rows in the
    // same order.
    EXPECT_EQ(shownRows(), rows);
}

// Drives one drag in three stages and checks after each what has changed. During the drag the
// ghost line alone moves; the sidebar's width, the model and the stored setting change together at
// the release.
TEST_F(RootViewTest, DraggingTheSidebarEdgeMovesTheGhostAndStoresTheWidthAtTheRelease)
{
    seed();
    RootView &root = open();
    auto *sidebar = find<QWidget>(u"sidebar"_s);
    ASSERT_EQ(sidebar->width(), 256);
    // Events sent to the QWindow take Qt's own route from window to widget, so the splitter has to
    // be hit at its real place and has to keep the mouse while the pointer is beyond it. Events
    // sent straight to the handle would skip both.
    QWindow *handle = window->windowHandle();
    // The point 7 pixels into the handle lies on the sidebar's edge at 256, so the handle starts
    // at 249 and reaches over both sides of the edge.
    const QPoint edge = find<SplitterHandle>(u"SplitterHandle"_s)->mapTo(window.get(), QPoint(7, 300));
    ASSERT_EQ(edge.x(), 256);

    // Window coordinates throughout: press on the edge, move, release 80 to the right.
    QTest::mouseMove(handle, edge);
    QTest::mousePress(handle, Qt::LeftButton, {}, edge);
    // The 3 pixels downwards, and the 5 later on, must make no difference: the drag counts
    // sideways only.
    QTest::mouseMove(handle, edge + QPoint(40, 3));
    auto *ghost = find<ResizeGhostLine>(u"ResizeGhostLine"_s);
    ASSERT_TRUE(test::waitFor([&] { return ghost->isVisible(); }, std::chrono::seconds(5)));
    // The pointer is at 296, yet the centre reads 295, because QRect::right() is left + width - 1.
    // A line two pixels wide around 296 has left 295 and right 296, and (295 + 296) / 2 rounds
    // down to 295.
    EXPECT_EQ(ghost->geometry().center().x(), 256 + 40 - 1);
    EXPECT_EQ(sidebar->width(), 256);
    // The key must not be there at all in mid-drag. A drag given up half way would otherwise leave
    // a width behind for the next start.
    EXPECT_FALSE(settings.contains(QString::fromLatin1(RootViewModel::sidebarWidthKey)));
    screenshot(u"mid-drag"_s);

    QTest::mouseMove(handle, edge + QPoint(80, 5));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, edge + QPoint(80, 5));
    // The start width plus the distance at the release, 256 + 80 = 336. The 40 of the earlier move
    // is not added: the distance counts from the press and not from the last move.
    EXPECT_EQ(settings.doubleValue(QString::fromLatin1(RootViewModel::sidebarWidthKey)), 336);
    EXPECT_EQ(root.model().sidebarWidth(), 336);
    EXPECT_EQ(sidebar->width(), 336);
    EXPECT_FALSE(ghost->isVisible());
    screenshot(u"released"_s);
}

TEST_F(RootViewTest, CtrlAltSHidesTheSidebarAndItsHandleAndShowsThemAgain)
{
    seed();
    open();
    auto *sidebar = find<QWidget>(u"sidebar"_s);
    auto *handle = find<QWidget>(u"SplitterHandle"_s);
    auto *detail = find<QWidget>(u"detail"_s);

    // QTest offers a key press to the shortcuts before it delivers it to the widget, so the window
    // can be the target although a menu entry holds the combination. This needs the window to be
    // active, which open() waits for.
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(sidebar->isVisible());
    EXPECT_FALSE(handle->isVisible());
    // The detail pane must take over the whole freed width. An x of 0 shows that neither the
    // sidebar nor its handle still holds room in the layout.
    EXPECT_EQ(detail->x(), 0);
    screenshot(u"hidden"_s);

    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(sidebar->isVisible());
    EXPECT_TRUE(handle->isVisible());
    // Hiding must not change the remembered width: the sidebar comes back as wide as it was and
    // not at some minimum.
    EXPECT_EQ(sidebar->width(), 256);
    screenshot(u"shown"_s);
}

// The window opens on a session: the board canvas is made when a board is
// first shown, and kept.
TEST_F(RootViewTest, TheBoardCanvasIsMadeWhenABoardIsFirstShown)
{
    seed();
    open();
    // Nothing of that name exists yet, so the null here tells "not made" from "made but hidden".
    EXPECT_EQ(find<QWidget>(u"BoardCanvasView"_s), nullptr);
    QTest::mouseClick(find<QWidget>(u"BoardsTab"_s), Qt::LeftButton);
    QWidget *canvas = find<QWidget>(u"BoardCanvasView"_s);
    ASSERT_TRUE(canvas);
    EXPECT_TRUE(canvas->isVisible());
    // Clear of the tab's "+" (a new session).
    QTest::mouseClick(find<QWidget>(u"SessionsTab"_s), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(canvas->isVisible());
    QTest::mouseClick(find<QWidget>(u"BoardsTab"_s), Qt::LeftButton);
    // The same pointer as before: the canvas was hidden and shown again, not made a second time. A
    // new one would have lost what the first one held.
    EXPECT_EQ(find<QWidget>(u"BoardCanvasView"_s), canvas);
    EXPECT_TRUE(canvas->isVisible());
}

// A search typed on a board is gone when the user comes back to the boards
// from another tab: every card shows again.
TEST_F(RootViewTest, ABoardSearchIsEmptyAgainAfterAVisitToTheSessions)
{
    // Saved before open(), which loads the boards. The first column holds two cards and the second
    // one, so the full list has three titles.
    boardStore->save(test::boardWithCards(u"Garden"_s, {u"Todo"_s, u"Done"_s},
                                          {{u"Dig the bed"_s, u"Sow the beans"_s}, {u"Buy seeds"_s}}));
    open();
    QTest::mouseClick(find<QWidget>(u"BoardsTab"_s), Qt::LeftButton);
    auto *canvas = find<BoardCanvasView>(u"BoardCanvasView"_s);
    ASSERT_TRUE(canvas);
    auto *search = find<QLineEdit>(u"boardSearchField"_s);
    ASSERT_TRUE(search && search->isVisible());
    // Reads the cards from the columns' models, column by column and from top to bottom, so a card
    // filtered out by the search is missing from the list. It is read anew at each call, which
    // lets the waits below poll it.
    const auto shownCards = [&] {
        QStringList titles;
        for (ColumnView *column : canvas->columns())
            for (int row = 0; row < column->cards().rowCount(); ++row)
                titles << column->cards().index(row).data().toString();
        return titles;
    };
    EXPECT_EQ(shownCards(), (QStringList{u"Dig the bed"_s, u"Sow the beans"_s, u"Buy seeds"_s}));
    search->setFocus();
    QTest::keyClicks(search, u"beans"_s);
    // Polled, so the test holds whether the search is applied at each key or a little later.
    EXPECT_TRUE(test::eventually([&] { return shownCards() == QStringList{u"Sow the beans"_s}; }));
    screenshot(u"searched"_s);

    QTest::mouseClick(find<QWidget>(u"SessionsTab"_s), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(canvas->isVisible());
    QTest::mouseClick(find<QWidget>(u"BoardsTab"_s), Qt::LeftButton);
    ASSERT_TRUE(canvas->isVisible());
    EXPECT_EQ(search->text(), QString());
    // An empty field alone would not prove that the filter is gone, so the cards are compared as
    // well, in their original order.
    EXPECT_TRUE(test::eventually(
        [&] { return shownCards() == QStringList{u"Dig the bed"_s, u"Sow the beans"_s, u"Buy seeds"_s}; }));
    screenshot(u"back-on-the-board"_s);
}

// The boards and artifacts lists are made when first browsed; whichever
// comes first, Tab then reaches the search, the sessions list, the boards
// list's button and rows, and the session pane in that order, as in a
// window that made them all at once.
TEST_F(RootViewTest, ListsFirstBrowsedLaterKeepTheirPlaceInTabOrder)
{
    // Each order of first visits needs a window in which neither list has been made yet. open()
    // therefore runs once per round, and replaces the window of the round before.
    for (const auto &tabs : {QStringList{u"BoardsTab"_s, u"ArtifactsTab"_s}, QStringList{u"ArtifactsTab"_s, u"BoardsTab"_s}}) {
        SCOPED_TRACE(tabs.join(u", "_s).toStdString());
        open();
        for (const QString &tab : tabs)
            QTest::mouseClick(find<QWidget>(tab), Qt::LeftButton);
        QTest::mouseClick(find<QWidget>(u"SessionsTab"_s), Qt::LeftButton, {}, QPoint(10, 10));
        QList<QWidget *> chain;
        // The focus chain is a ring through the window's widgets. The walk ends when it comes back
        // to the window, or at a Tab stop it has already met, so it cannot go round for ever.
        for (QWidget *at = window->nextInFocusChain(); at && at != window.get() && !chain.contains(at);
             at = at->nextInFocusChain()) {
            // Visibility is deliberately left out. The boards list is hidden while the Sessions
            // tab is open, but its place in the order is part of what is tested.
            if (at->focusPolicy() & Qt::TabFocus)
                chain.append(at);
        }
        QList<qsizetype> places;
        for (const QString &name : {u"search"_s, u"sessionList"_s, u"newBoardButton"_s, u"boardRows"_s,
                                    u"composerField"_s}) {
            auto *widget = find<QWidget>(name);
            ASSERT_TRUE(widget) << name.toStdString();
            // indexOf() gives -1 for a widget that is not in the chain, which the next check
            // reports by name. Without it, a missing first widget would still count as sorted.
            places.append(chain.indexOf(widget));
            EXPECT_GE(places.last(), 0) << name.toStdString();
        }
        // Other widgets may stand between the five: places such as 0, 3, 7, 8, 12 pass. If the
        // boards list had been appended at the end of the chain when it was made, its places would
        // exceed the composer's and the check would fail.
        EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << ::testing::PrintToString(places);
        EXPECT_TRUE(find<QWidget>(u"sessionList"_s)->isVisible());
    }
}

TEST_F(RootViewTest, TheTabsSwitchTheListAndTheDetailAndTheViewMenuFollows)
{
    seed();
    open();
    QTest::mouseClick(find<QWidget>(u"BoardsTab"_s), Qt::LeftButton);
    EXPECT_TRUE(find<QWidget>(u"BoardsSidebarList"_s)->isVisible());
    EXPECT_TRUE(find<QWidget>(u"BoardCanvasView"_s)->isVisible());
    // The tab was clicked, not the menu, so the checked entry shows that the menu follows the
    // model. The step after this goes the other way, from a key to the tab.
    EXPECT_TRUE(menuAction(window.get(), MenuCommand::showBoards)->isChecked());
    screenshot(u"boards"_s);

    // Ctrl+3 is the Artifacts tab's switch.
    QTest::keyClick(window.get(), Qt::Key_3, Qt::ControlModifier);
    EXPECT_TRUE(find<QWidget>(u"artifactList"_s)->isVisible());
    EXPECT_TRUE(menuAction(window.get(), MenuCommand::showArtifacts)->isChecked());
    // The seeded sessions hold no outputs, so the list has nothing to show but this text.
    EXPECT_EQ(view->model().artifactList().emptyText(),
              u"No artifacts yet — charts, tables, and generated media appear here."_s);
    screenshot(u"artifacts"_s);

    QTest::mouseClick(find<QWidget>(u"SessionsTab"_s), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(find<QWidget>(u"sessionList"_s)->isVisible());
    EXPECT_TRUE(menuAction(window.get(), MenuCommand::showSessions)->isChecked());
}

TEST_F(RootViewTest, CtrlNOpensTheNewSessionSheetAndARecentFolderStartsASelectedSession)
{
    seed();
    open();
    const qsizetype liveBefore = workspace->live().size();
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    NewSessionSheet *sheet = nullptr;
    // The sheet is looked up again at each poll and is null until it has been made. The assignment
    // inside the condition leaves the pointer ready for the lines after the wait.
    ASSERT_TRUE(test::waitFor([&] { return (sheet = find<NewSessionSheet>(u"NewSessionSheet"_s)) && sheet->isVisible(); },
                              std::chrono::seconds(5)));
    EXPECT_EQ(sheet->size(), QSize(560, 600));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // A template is chosen from the beginning, so the empty name alone keeps the button for
    // creating the project disabled.
    ASSERT_TRUE(sheet->model().selectedTemplateID().has_value());
    EXPECT_FALSE(sheet->findChild<QPushButton *>(u"createProject"_s)->isEnabled());
    auto *name = sheet->findChild<QLineEdit *>(u"projectName"_s);
    // QTest types ASCII only: the "é" comes as the key event a keyboard gives.
    QTest::keyClicks(name, u"Caf"_s);
    QKeyEvent accent(QEvent::KeyPress, 0, Qt::NoModifier, u"é"_s);
    QCoreApplication::sendEvent(name, &accent);
    QTest::keyClicks(name, u" Menu"_s);
    EXPECT_EQ(sheet->model().projectName(), u"Café Menu"_s);
    // The folder name comes from the project name: lower case, the space turned into a hyphen and
    // the "é" left out, so "Café Menu" gives "caf-menu". The name shown in the model keeps the
    // accent.
    EXPECT_TRUE(sheet->findChild<QLabel *>(u"folderPreview"_s)->text().endsWith(u"/caf-menu"_s));
    EXPECT_TRUE(sheet->findChild<QPushButton *>(u"createProject"_s)->isEnabled());
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString folder = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
    QCoreApplication::processEvents();
    EXPECT_FALSE(test::saveScreenshot(*sheet, folder + u"/sheet-project"_s).isEmpty());
    test::expectDividersFollowTheScheme(*sheet);

    QTest::mouseClick(button(sheet, u"Existing folder"_s), Qt::LeftButton);
    // The button's object name is built from the folder's name. The folder is offered because
    // seed() stored sessions in it.
    QPushButton *acme = sheet->findChild<QPushButton *>(u"recent-acme"_s);
    ASSERT_TRUE(acme);
    QCoreApplication::processEvents();
    EXPECT_FALSE(test::saveScreenshot(*sheet, folder + u"/sheet-existing"_s).isEmpty());
    QTest::mouseClick(acme, Qt::LeftButton);
    // Waits until the sheet is deleted, not merely hidden. From here on `sheet`, `name` and `acme`
    // point to nothing and must not be used.
    ASSERT_TRUE(test::waitFor([&] { return !find<NewSessionSheet>(u"NewSessionSheet"_s); }, std::chrono::seconds(5)));
    EXPECT_FALSE(view->model().showNewSession());
    // Exactly one more live session. The checks that follow make sure that the new one is selected
    // and works in the folder that was clicked, not in a copy or a subfolder.
    ASSERT_EQ(workspace->live().size(), liveBefore + 1);
    EXPECT_EQ(workspace->selectedSession(), workspace->live().last());
    EXPECT_EQ(workspace->selectedSession()->workingDirectory().toLocalFile(), projects.path(u"acme"_s));
    screenshot(u"new-session-selected"_s);
}

TEST_F(RootViewTest, TheNewSessionSheetsFirstFieldTakesWhatIsTypedAtOnce)
{
    seed();
    open();
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    NewSessionSheet *sheet = nullptr;
    ASSERT_TRUE(test::waitFor([&] { return (sheet = find<NewSessionSheet>(u"NewSessionSheet"_s)) && sheet->isVisible(); },
                              std::chrono::seconds(5)));
    auto *name = sheet->findChild<QLineEdit *>(u"projectName"_s);
    // The focus arrives some time after the sheet is shown. The wait also makes sure that there is
    // a focus widget at all for the next line to type into.
    ASSERT_TRUE(test::waitFor([&] { return name->hasFocus(); }));
    // Typed to whatever has the focus, as a keyboard does.
    QTest::keyClicks(QApplication::focusWidget(), u"Menu"_s);
    // The test never sends keys to the field by name, so the text can be in the model only if the
    // field had the focus by itself.
    EXPECT_EQ(sheet->model().projectName(), u"Menu"_s);
}

TEST_F(RootViewTest, AnArtifactClickedOpensItsStoredSessionOnTheSessionsTab)
{
    seed();
    MimeBundle image;
    image.setRepresentation(u"image/png"_s, JSONValue::string(u"iVBOR"_s));
    PersistedSession plotted = storeSession(u"Sales chart"_s, projects.path(u"acme"_s));
    // One code cell with one output that carries the image is all it takes for the session to have
    // an artifact. The session was stored once without a notebook; saving it again under the same
    // id replaces that file.
    plotted.notebook = Notebook{.id = QUuid::createUuid(),
                                .metadata = {},
                                .cells = {Cell{QUuid::createUuid(), CellKind::code(), u"plot()"_s, std::nullopt,
                                               {Output(image)}, {}, std::nullopt}}};
    files.save(plotted);
    RootView &root = open();
    // The artifacts are collected from the stored sessions in the background, so the list may
    // still be empty when the window opens.
    ASSERT_TRUE(test::waitFor([&] { return !workspace->artifacts().isEmpty(); }));

    QTest::mouseClick(find<QWidget>(u"ArtifactsTab"_s), Qt::LeftButton);
    auto *list = find<ArtifactListView>(u"artifactList"_s);
    ASSERT_TRUE(list->isVisible());
    // The list is a tree of two levels: the inner index is the first group and the outer one the
    // first artifact in it. The assert catches a row that is only a heading.
    const QModelIndex row = root.model().artifactList().index(0, 0, root.model().artifactList().index(0, 0));
    ASSERT_TRUE(root.model().artifactList().artifact(row));
    screenshot(u"artifacts"_s);
    // The date line is drawn in the smaller caption style: the ink the screen
    // shows there is as wide as the date in that style. The two styles differ
    // by half a point, which the test display's small font rounds away: the
    // measure is taken with a larger application font.
    {
        const QFont normal = QApplication::font();
        QFont large = normal;
        // At least 24 points: a 9-point font is raised to 10 and multiplied by 2.4. pointSizeF()
        // gives -1 for a font sized in pixels, and the lower bound covers that case too.
        large.setPointSizeF(std::max<qreal>(normal.pointSizeF(), 10) * 2.4);
        QApplication::setFont(large);
        // The application font is shared by the whole process. The guard puts it back also when
        // one of the asserts in this block leaves the test early.
        const auto restore = qScopeGuard([&] { QApplication::setFont(normal); });
        const QString date = root.model().artifactCaption(*root.model().artifactList().artifact(row));
        ASSERT_FALSE(date.isEmpty());
        const int small = QFontMetrics(Kit::font(Kit::TextStyle::caption2)).tightBoundingRect(date).width();
        const int caption = QFontMetrics(Kit::font(Kit::TextStyle::caption)).tightBoundingRect(date).width();
        // The two widths must differ by at least two pixels, or the measurement below could not
        // tell one style from the other. With 100 and 101 the test stops here, with 100 and 102 it
        // goes on.
        ASSERT_LT(small + 1, caption) << date.toStdString();
        const QRect rect = list->visualRect(row);
        // The ink of the date line, against the row's own background.
        const auto ink = [&] {
            const QImage shown = test::screenPixels(*list->viewport());
            // The background is sampled near the right end of the row at the height of the date
            // line, beyond the short text, so a hover or selection colour is taken into account.
            const QColor background = shown.pixelColor(rect.right() - 4, rect.top() + rect.height() * 3 / 4);
            int first = -1;
            int last = -1;
            for (int y = rect.top() + rect.height() / 2 + 1; y < rect.bottom() - 1; ++y) {
                for (int x = rect.left() + 30; x < rect.right() - 6; ++x) {
                    const QColor c = shown.pixelColor(x, y);
                    // The three channel differences are added up and must exceed 60. A pixel that
                    // differs by 20 in each channel is still background, one that differs by 21 is
                    // ink, so faint edge smoothing does not widen the result.
                    if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                            + std::abs(c.blue() - background.blue()) > 60) {
                        first = first < 0 ? x : std::min(first, x);
                        last = std::max(last, x);
                    }
                }
            }
            return first < 0 ? 0 : last - first + 1;
        };
        list->viewport()->update();
        const auto inSmallCaption = [&] {
            const int width = ink();
            // Three pixels of tolerance, and the width must also be nearer to the small style.
            // With 100 for the small and 106 for the larger style, 102 passes, but 103 is equally
            // far from both and fails.
            return std::abs(width - small) <= 3 && std::abs(width - small) < std::abs(width - caption);
        };
        EXPECT_TRUE(test::eventually(inSmallCaption, std::chrono::seconds(5)))
            << date.toStdString() << ": " << ink() << " px of ink; " << small << " in caption2, " << caption
            << " in caption";
    }
    list->viewport()->update();
    // The rectangle is asked for again, since the font is back to normal here and the one measured
    // above belonged to the larger rows.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
    ASSERT_TRUE(test::waitFor([&] {
        return workspace->selectedSession() && workspace->selectedSession()->sessionID() == plotted.id;
    }));
    EXPECT_FALSE(root.model().browsingArtifacts());
    EXPECT_TRUE(find<QWidget>(u"sessionList"_s)->isVisible());
    EXPECT_EQ(find<QLabel>(u"sessionTitle"_s)->text(), u"Sales chart"_s);
    screenshot(u"opened"_s);
}

TEST_F(RootViewTest, MoveProjectFromTheContextMenuMovesTheFolderIntoThePickedOne)
{
    seed();
    QDir().mkpath(projects.path(u"moved"_s));
    RootView &root = open();
    // Finds the stored session by its title. When there is none the result is an empty summary
    // with a null id, which the assert below turns into a clear failure.
    const SessionSummary seat = [&] {
        for (const SessionSummary &summary : workspace->saved()) {
            if (summary.title == u"Seat map"_s)
                return summary;
        }
        return SessionSummary{};
    }();
    ASSERT_FALSE(seat.id.isNull());
    chooseFromContextMenu(root.model().sessionList().indexOfRow(seat.id), u"Move project…"_s);
    QFileDialog *picker = nullptr;
    ASSERT_TRUE(test::waitFor([&] { return (picker = find<QFileDialog>(u"movePicker"_s)) && picker->isVisible(); },
                              std::chrono::seconds(5)));
    EXPECT_EQ(picker->windowModality(), Qt::WindowModal);
    EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
    // Open in the folder and accepted with nothing typed: the folder itself is chosen.
    picker->setDirectory(projects.path(u"moved"_s));
    // QFileDialog declares accept() as protected, so it is reached by name through the
    // meta-object, as a click on the dialog's button would reach it.
    QMetaObject::invokeMethod(picker, "accept");
    ASSERT_TRUE(test::waitFor([&] {
        const std::optional<PersistedSession> stored = files.load(seat.id);
        // The folder keeps its own name below the picked one, so "cinema" ends up as
        // "moved/cinema". The stored file is read again at each poll, because the session has to
        // know its new place after a restart as well.
        return stored && stored->workingDirectory == projects.path(u"moved/cinema"_s);
    }));
    EXPECT_FALSE(root.model().showMovePicker());
    EXPECT_TRUE(QDir(projects.path(u"moved/cinema"_s)).exists());
    // Moved, not copied: the old place must be empty.
    EXPECT_FALSE(QDir(projects.path(u"cinema"_s)).exists());
    auto *notice = find<NoticeBanner>(u"NoticeBanner"_s);
    ASSERT_TRUE(test::waitFor([&] { return notice->isVisible(); }, std::chrono::seconds(5)));
    EXPECT_EQ(notice->message(), u"Moved project to "_s + projects.path(u"moved/cinema"_s));
    screenshot(u"moved"_s);
}

TEST_F(RootViewTest, TheKeyboardWalksTheSessionListAndActsOnItsRows)
{
    seed();
    RootView &root = open();
    auto *list = find<SessionListView>(u"sessionList"_s);
    SessionListModel &rows = root.model().sessionList();
    // Searches the stored, not archived, sessions at the moment of the call and gives a null id
    // when the title is not among them.
    const auto idOf = [&](const QString &title) {
        for (const SessionSummary &summary : workspace->saved())
            if (summary.title == title)
                return summary.id;
        return QUuid();
    };
    // Walks to a row with the arrow keys alone and tells whether it got there. The direction is
    // worked out again before each press from the two rows' heights on screen. The limit of 30
    // presses turns an unreachable row into a failed assert instead of an endless loop.
    const auto walkTo = [&](const QUuid &id) {
        const QModelIndex target = rows.indexOfRow(id);
        for (int press = 0; press < 30 && list->currentIndex() != target; ++press)
            QTest::keyClick(list, list->visualRect(list->currentIndex()).top() < list->visualRect(target).top()
                                      ? Qt::Key_Down : Qt::Key_Up);
        return list->currentIndex() == target;
    };

    // Tab reaches the list, which has a row for the keys; the arrows move row by row.
    ASSERT_TRUE(test::tabTo(list));
    const QModelIndex start = list->currentIndex();
    ASSERT_TRUE(start.isValid());
    const QModelIndex below = list->indexBelow(start);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex(), below);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentIndex(), start);
    ASSERT_TRUE(walkTo(idOf(u"Ledger export"_s)));
    screenshot(u"keyboard-row"_s);

    // F2 asks for the new name.
    QTest::keyClick(list, Qt::Key_F2);
    ASSERT_TRUE(test::waitFor([&] { return root.model().renamePresented(); }));
    EXPECT_EQ(root.model().renamingID(), idOf(u"Ledger export"_s));
    root.model().setRenamePresented(false);
    // The dialog is modal to the window and would keep the keys from the list. The focus is
    // therefore given back only after the dialog is gone.
    ASSERT_TRUE(test::waitFor([&] { return !find<QDialog>(u"renameConfirmation"_s); }, std::chrono::seconds(5)));
    list->setFocus(Qt::TabFocusReason);

    // Delete archives the row on disk.
    const QUuid ledger = idOf(u"Ledger export"_s);
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_TRUE(test::waitFor([&] {
        const std::optional<PersistedSession> stored = files.load(ledger);
        // The flag is optional in the file, and a missing one counts as not archived.
        return stored && stored->archived.value_or(false); }));

    // Shift+F10 opens the row's own menu.
    ASSERT_TRUE(walkTo(idOf(u"Seat map"_s)));
    // The key press is handed over as a function, because an open menu runs its own loop and
    // control does not come back until the menu closes. The helper chooses the entry meanwhile and
    // returns what the menu offered.
    const QStringList entries = test::chooseFromOpenedMenu(
        list, [&] { QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier); }, u"Rename…"_s);
    EXPECT_TRUE(entries.contains(u"Rename…"_s)) << entries.join(u", "_s).toStdString();
    ASSERT_TRUE(test::waitFor([&] { return root.model().renamePresented(); }));
    EXPECT_EQ(root.model().renamingID(), idOf(u"Seat map"_s));
    root.model().setRenamePresented(false);
    ASSERT_TRUE(test::waitFor([&] { return !find<QDialog>(u"renameConfirmation"_s); }, std::chrono::seconds(5)));
    list->setFocus(Qt::TabFocusReason);

    // Return opens the stored session as a click does.
    ASSERT_TRUE(walkTo(idOf(u"Seat map"_s)));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(test::waitFor([&] {
        return workspace->selectedSession() && workspace->selectedSession()->sessionID() == idOf(u"Seat map"_s); },
                              std::chrono::seconds(5)));
}

TEST_F(RootViewTest, TheMenuKeyAndShiftF10OpenTheRowsMenuAtTheRow)
{
    seed();
    RootView &root = open();
    auto *list = find<SessionListView>(u"sessionList"_s);
    ASSERT_TRUE(test::tabTo(list));
    QUuid ledger;
    for (const SessionSummary &summary : workspace->saved())
        if (summary.title == u"Ledger export"_s)
            ledger = summary.id;
    const QModelIndex row = root.model().sessionList().indexOfRow(ledger);
    ASSERT_TRUE(row.isValid());
    for (int press = 0; press < 30 && list->currentIndex() != row; ++press)
        QTest::keyClick(list, list->visualRect(list->currentIndex()).top() < list->visualRect(row).top() ? Qt::Key_Down
                                                                                                        : Qt::Key_Up);
    ASSERT_EQ(list->currentIndex(), row);
    // The menu reports its place in screen coordinates, so the row's corner is converted while its
    // size stays as it is.
    const QRect rowOnScreen(list->viewport()->mapToGlobal(list->visualRect(row).topLeft()), list->visualRect(row).size());

    for (const QString &keys : {u"Menu"_s, u"shift+F10"_s}) {
        SCOPED_TRACE(keys.toStdString());
        // The second round depends on the first one having given the focus back to the list.
        ASSERT_TRUE(list->hasFocus());
        // The menu runs its own event loop: it is read and dismissed from inside it.
        QStringList entries;
        QPoint shownAt;
        bool dismissed = false;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, list, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // Ticks without the right menu are ignored: before it opens, after it has been dealt
            // with, or while some other popup is showing.
            if (!menu || dismissed || !menu->isVisible() || menu->objectName() != u"sessionContextMenu"_s)
                return;
            for (QAction *action : menu->actions())
                entries.append(action->text());
            shownAt = menu->geometry().topLeft();
            // The flag is set before the screenshots and the key press. If those let events run
            // and the timer fires again, that tick stops at the check above and the entries are
            // not collected twice.
            if (!std::exchange(dismissed, true)) {
                const QString state = keys == u"Menu"_s ? u"menu-key"_s : u"shift-f10"_s;
                const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
                const QString folder = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
                EXPECT_FALSE(test::saveScreenshot(*window, folder + u'/' + state).isEmpty());
                EXPECT_FALSE(test::saveScreenshot(*menu, folder + u'/' + state + u"-menu"_s).isEmpty());
                // Escape goes to the menu's own window, where a keyboard's would.
                QTest::keyClick(menu->windowHandle(), Qt::Key_Escape);
            }
        });
        watch.start();
        ASSERT_TRUE(test::pressOnDisplay(keys));
        // Both conditions are needed: the menu must have been seen, and it must be closed again.
        // Without the first, the wait could end before the menu had opened at all.
        ASSERT_TRUE(test::waitFor([&] { return dismissed && !QApplication::activePopupWidget(); }));
        watch.stop();
        EXPECT_TRUE(entries.contains(u"Rename…"_s)) << entries.join(u", "_s).toStdString();
        // At the row, not wherever the pointer rests.
        EXPECT_GE(shownAt.y(), rowOnScreen.top());
        EXPECT_LE(shownAt.y(), rowOnScreen.bottom());
        EXPECT_GE(shownAt.x(), rowOnScreen.left());
        EXPECT_TRUE(test::waitFor([&] { return list->hasFocus(); }));
        EXPECT_EQ(list->currentIndex(), row);
    }
}

TEST_F(RootViewTest, RenameFromTheConfirmationChangesTheTitleOnDisk)
{
    seed();
    RootView &root = open();
    // Takes whichever stored session comes first. The test needs any row that can be renamed, and
    // later identifies it by id, not by title.
    const QModelIndex row = root.model().sessionList().indexOfRow(workspace->saved().first().id);
    const std::optional<SidebarSession> session = root.model().sessionList().session(row);
    ASSERT_TRUE(session);
    root.model().perform(SessionRows::Action::rename, *session);
    QDialog *dialog = nullptr;
    ASSERT_TRUE(test::waitFor([&] { return (dialog = find<QDialog>(u"renameConfirmation"_s)) && dialog->isVisible(); },
                              std::chrono::seconds(5)));
    EXPECT_EQ(dialog->windowTitle(), u"Rename session"_s);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    auto *field = dialog->findChild<QLineEdit *>(u"renameField"_s);
    // Without the selection, the keys would be added to the old title, which the field already
    // shows.
    field->selectAll();
    QTest::keyClicks(field, u"Renamed plan"_s);
    screenshot(u"rename"_s);
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    EXPECT_FALSE(test::saveScreenshot(*dialog, QString::fromUtf8(info->test_suite_name()) + u'.' +
                                                   QString::fromUtf8(info->name()) + u"/rename-dialog"_s)
                     .isEmpty());
    QTest::mouseClick(button(dialog, u"Rename"_s), Qt::LeftButton);
    const QUuid id = session->id();
    // The change is looked for in the stored file and not in the list, since a title that only the
    // sidebar knew would be lost at the next start.
    ASSERT_TRUE(test::waitFor([&] {
        const std::optional<PersistedSession> stored = files.load(id);
        return stored && stored->title == u"Renamed plan"_s; }));
    EXPECT_FALSE(root.model().renamePresented());
}

// A stored session a newer version wrote is not renamed from the sidebar: its
// confirmation says it is open read-only, in the words of the session's own
// bar, offers nothing to confirm, and its file stays byte for byte as it was,
// also when a rename reaches the workspace all the same.
TEST_F(RootViewTest, ASessionANewerVersionWroteIsNotRenamedAndItsFileIsLeftAsItIs)
{
    PersistedSession future = storeSession(u"From the future"_s);
    // Members the code does not know are kept and written back with the session. Here this puts a
    // higher schema version into the file, which makes it look like the work of a newer version.
    future.unknownMembers.insert(u"schemaVersion"_s, 2);
    files.save(future);
    // Reads the file afresh at each call and gives an empty array when it cannot be opened. The
    // assert on `before` rules out that two failed reads compare as equal.
    const auto bytes = [&] {
        QFile file(files.sessionPath(future.id));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    ASSERT_FALSE(before.isEmpty());
    RootView &root = open();
    // The rows are filled in from the store, so the row may appear some time after the window
    // opens.
    ASSERT_TRUE(test::waitFor([&] { return root.model().sessionList().indexOfRow(future.id).isValid(); }));
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString folder = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
    for (const auto &[scheme, schemeName] :
         {std::pair{ColorScheme::light, u"light"_s}, {ColorScheme::dark, u"dark"_s}}) {
        SCOPED_TRACE(schemeName.toStdString());
        setScheme(scheme);
        // Looked up again in each round, as the row's index may have changed since the last one.
        const std::optional<SidebarSession> session =
            root.model().sessionList().session(root.model().sessionList().indexOfRow(future.id));
        ASSERT_TRUE(session);
        root.model().perform(SessionRows::Action::rename, *session);
        QDialog *dialog = nullptr;
        ASSERT_TRUE(test::waitFor(
            [&] { return (dialog = find<QDialog>(u"renameConfirmation"_s)) && dialog->isVisible(); }));
        auto *refusal = dialog->findChild<QWidget *>(u"renameRefusal"_s);
        // Asserted before use, so a missing notice ends the test with this message instead of a
        // crash on a null pointer.
        ASSERT_NE(refusal, nullptr) << "the confirmation does not say the session is read-only";
        EXPECT_TRUE(refusal->isVisible());
        EXPECT_EQ(dialog->findChild<QLabel *>(u"renameRefusal.title"_s)->text(), u"This session is open read-only"_s);
        EXPECT_EQ(dialog->findChild<QLabel *>(u"renameRefusal.detail"_s)->text(),
                  u"This session was written by a newer version of Pellox and can't be changed here"_s);
        EXPECT_FALSE(button(dialog, u"Rename"_s)->isEnabled());
        EXPECT_FALSE(dialog->findChild<QLineEdit *>(u"renameField"_s)->isEnabled());
        EXPECT_FALSE(test::saveScreenshot(*dialog, folder + u"/read-only-rename-"_s + schemeName).isEmpty());
        // Return confirms nothing; the dialog only closes.
        QTest::keyClick(dialog, Qt::Key_Return);
        QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(test::waitFor([&] { return !find<QDialog>(u"renameConfirmation"_s); }));
    }
    setScheme(ColorScheme::light);

    // Goes past the dialog straight to the workspace, so the refusal must also hold below the user
    // interface.
    workspace->rename(future.id, u"Renamed anyway"_s);
    test::runTask(workspace->refresh());
    // The answer is not used. Waiting for the store to reply gives a write that was started by the
    // rename time to reach the file before its bytes are compared.
    test::runTask(m_asyncStore->modificationDate(QUuid()));
    EXPECT_EQ(bytes(), before);
    ASSERT_FALSE(workspace->saved().isEmpty());
    EXPECT_EQ(workspace->saved().first().title, u"From the future"_s);
}

// Archiving a stored session a newer version wrote, from its row's menu,
// whether it is open or not: the sidebar's notice says it was refused, in the
// saves' words, the row stays where it was, and the file is left byte for
// byte as it was.
TEST_F(RootViewTest, ArchivingASessionANewerVersionWroteSaysItWasRefusedAndLeavesTheFile)
{
    // The two rounds take different paths: a stored session is known to the sidebar by its
    // summary, an open one by its live view model. Each round stores its own session under its own
    // title.
    for (const bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "open" : "stored");
        PersistedSession future = storeSession(opened ? u"Open from the future"_s : u"From the future"_s);
        future.unknownMembers.insert(u"schemaVersion"_s, 2);
        files.save(future);
        const QString path = files.sessionPath(future.id);
        const auto bytes = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray before = bytes();
        ASSERT_FALSE(before.isEmpty());
        RootView &root = open();
        // The row of an open session goes by the live object's own id, not by the id of its file.
        // Looking for future.id after the session is opened would miss the row.
        QUuid rowID = future.id;
        if (opened) {
            test::runTask(workspace->open(future.id));
            AgentViewModel *live = workspace->liveSession(future.id);
            ASSERT_NE(live, nullptr);
            // Makes sure that the session really counts as one from a newer version. Otherwise the
            // refusal below could have another cause.
            ASSERT_TRUE(live->isReadOnly());
            rowID = live->id();
        }
        ASSERT_TRUE(test::waitFor([&] { return root.model().sessionList().indexOfRow(rowID).isValid(); }));

        chooseFromContextMenu(root.model().sessionList().indexOfRow(rowID), u"Archive"_s);
        auto *notice = find<NoticeBanner>(u"NoticeBanner"_s);
        ASSERT_NE(notice, nullptr);
        ASSERT_TRUE(test::waitFor([&] { return notice->isVisible(); })) << "archiving was refused silently";
        EXPECT_EQ(notice->message(), UnreadableFile::newerVersionRefusal(path));
        // When the notice says so, the row is where it was.
        EXPECT_TRUE(std::none_of(workspace->archived().begin(), workspace->archived().end(),
                                 [&](const SessionSummary &row) { return row.id == future.id; }));
        // The open session must still be live, and the closed one must still be listed as stored:
        // in either case it stays where it was.
        if (opened)
            EXPECT_NE(workspace->liveSession(future.id), nullptr) << "the refused session was closed";
        else
            EXPECT_TRUE(std::any_of(workspace->saved().begin(), workspace->saved().end(),
                                    [&](const SessionSummary &row) { return row.id == future.id; }));
        screenshot(opened ? u"refused-open"_s : u"refused-stored"_s);

        test::runTask(workspace->refresh());
        test::runTask(m_asyncStore->modificationDate(QUuid()));
        EXPECT_EQ(bytes(), before);
        // Clears the notice so that the next round cannot pass on the old one. The window goes as
        // well, before the next open() replaces the boards it reads.
        workspace->dismissNotice();
        window.reset();
    }
}

TEST_F(RootViewTest, DeletingAWorktreeSessionFromItsMenuWarnsOfUnmergedWorkAndKeepsTheBranch)
{
    test::IsolatedGitConfig gitConfig;
    const QString shop = projects.path(u"shop"_s);
    test::initRepository(shop);
    make();
    workspace->newSession(QUrl::fromLocalFile(shop));
    // As in the first test of this file, a message in the first session makes the second one start
    // in a worktree of its own.
    workspace->live().last()->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"hi"_s}});
    workspace->newSession(QUrl::fromLocalFile(shop));
    ASSERT_TRUE(test::waitFor([&] { return workspace->live().last()->isIsolated(); }, std::chrono::minutes(3)));
    AgentViewModel *isolated = workspace->live().last();
    isolated->setSessionTitle(u"Cart"_s);
    // The id and the path are copied now because the live session goes away with the deletion, and
    // both are needed afterwards to check that nothing is left.
    const QUuid stored = isolated->sessionID();
    const QString worktree = isolated->workingDirectory().toLocalFile();
    // A commit that exists on the worktree's branch alone is the unmerged work the dialog has to
    // warn of. It needs no changed file.
    test::git(worktree, {u"commit"_s, u"--allow-empty"_s, u"-m"_s, u"wip"_s});
    // Git ends its output with a newline, which trimmed() takes off. With it the later search for
    // the branch would not match.
    const QString branch = test::git(worktree, {u"branch"_s, u"--show-current"_s}).trimmed();
    RootView &root = open();

    const QStringList entries =
        chooseFromContextMenu(root.model().sessionList().indexOfRow(isolated->id()), u"Delete…"_s);
    // A session in a worktree offers no move: its folder belongs to the repository's worktrees.
    EXPECT_FALSE(entries.contains(u"Move project…"_s)) << entries.join(u'|').toStdString();
    QDialog *dialog = nullptr;
    // The long limit leaves time for the state of the branch to be looked up before the dialog can
    // say anything about it.
    ASSERT_TRUE(test::waitFor([&] { return (dialog = find<QDialog>(u"deleteConfirmation"_s)) && dialog->isVisible(); },
                              std::chrono::minutes(2)));
    EXPECT_EQ(dialog->windowTitle(), u"Delete session?"_s);
    const QString message = dialog->findChild<QLabel *>(u"deleteMessage"_s)->text();
    EXPECT_TRUE(message.startsWith(u"⚠ This session has unmerged work on branch "_s)) << message.toStdString();
    EXPECT_TRUE(message.endsWith(u"Permanently delete “Cart”? This can't be undone."_s)) << message.toStdString();
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    EXPECT_FALSE(test::saveScreenshot(*dialog, QString::fromUtf8(info->test_suite_name()) + u'.' +
                                                   QString::fromUtf8(info->name()) + u"/delete-dialog"_s)
                     .isEmpty());

    QTest::mouseClick(button(dialog, u"Delete"_s), Qt::LeftButton);
    // Both the session's files and the worktree folder have to be gone; the wait goes on while
    // either of them still exists.
    ASSERT_TRUE(test::waitFor([&] { return !storedFilesExist(stored) && !QDir(worktree).exists(); },
                              std::chrono::minutes(2)));
    EXPECT_FALSE(root.model().deletePresented());
    // The commit stays reachable through the branch, so the work itself can still be recovered
    // after the session has been deleted.
    EXPECT_TRUE(test::git(shop, {u"branch"_s, u"--list"_s, branch}).contains(branch));
    screenshot(u"deleted"_s);
}

TEST_F(RootViewTest, ClosingTheLastSessionLeavesNoSession)
{
    RootView &root = open();
    // Nothing was seeded, so the single live session is the one the application starts with.
    // Closing it must not bring up a new one in its place.
    ASSERT_EQ(workspace->live().size(), 1);
    chooseFromContextMenu(root.model().sessionList().indexOfRow(workspace->live().first()->id()), u"Close"_s);
    ASSERT_TRUE(test::waitFor([&] { return workspace->live().isEmpty(); }));
    EXPECT_EQ(find<GradientEmptyState>(u"noSession"_s)->title(), u"No session"_s);
    screenshot(u"no-session"_s);
}

} // namespace

// A sessions folder that a plain file has replaced is said over the sessions
// list, with the reason, until it is a folder again.
TEST_F(RootViewTest, ASessionsFolderThatIsAPlainFileIsSaidOverTheSessionsList)
{
    open();
    auto *banner = find<FolderProblemBanner>(u"sessionsFolderBanner"_s);
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->isVisible());
    const QString folder = m_sessions.root();
    // Done with the window open, after the banner was seen to be hidden. The problem thus appears
    // while the application is running and is noticed at the next refresh.
    ASSERT_TRUE(replaceWithAPlainFile(folder));
    test::runTask(workspace->refresh());
    ASSERT_TRUE(test::waitFor([&] { return banner->isVisible(); }));
    EXPECT_EQ(banner->text(),
              folder + u" is not a folder. Nothing will be saved there until it is a folder you can write to."_s);
    screenshot(u"sessions-folder"_s);

    // The plain file has to go first, since mkpath() cannot make a folder where a file has that
    // name.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    test::runTask(workspace->refresh());
    EXPECT_TRUE(test::waitFor([&] { return !banner->isVisible(); }));
}

// The banners draw their icons when first given something to show, not when
// the window is made; from then on the icon follows the scheme.
TEST_F(RootViewTest, EachBannerShownHasItsIconInTheWindowsScheme)
{
    open();
    auto *notice = find<NoticeBanner>(u"NoticeBanner"_s);
    auto *lowCredit = find<LowCreditBanner>(u"LowCreditBanner"_s);
    auto *folderProblem = find<FolderProblemBanner>(u"sessionsFolderBanner"_s);
    ASSERT_TRUE(notice && lowCredit && folderProblem);
    // All three banners are given something to show before the first is examined, so they are on
    // screen together and each icon is read with the others in place.
    workspace->notify(u"Draft opened."_s);
    credits.check(UsageStats{.accountBalance = 4.5});
    const QString folder = m_sessions.root();
    ASSERT_TRUE(replaceWithAPlainFile(folder));
    test::runTask(workspace->refresh());
    // Gives the first picture found in the banner's labels, or a null image when no label has one.
    // It is turned into a QImage because images can be compared by their pixels.
    const auto iconOf = [](const QWidget *banner) {
        for (const QLabel *label : banner->findChildren<QLabel *>()) {
            if (!label->pixmap().isNull())
                return label->pixmap().toImage();
        }
        return QImage();
    };
    // The casts give the three different types one common type, which the list in the loop needs.
    for (const QWidget *banner : {static_cast<QWidget *>(notice), static_cast<QWidget *>(lowCredit),
                                  static_cast<QWidget *>(folderProblem)}) {
        SCOPED_TRACE(banner->objectName().toStdString());
        ASSERT_TRUE(test::waitFor([&] { return banner->isVisible(); }));
        const QImage light = iconOf(banner);
        ASSERT_FALSE(light.isNull());
        setScheme(ColorScheme::dark);
        const QImage dark = iconOf(banner);
        EXPECT_FALSE(dark.isNull());
        EXPECT_NE(dark, light) << "the icon is drawn again in the dark scheme's colour";
        setScheme(ColorScheme::light);
        // Going back must give exactly the first picture, which shows that the change to dark was
        // a change of colour and not of size or shape.
        EXPECT_EQ(iconOf(banner), light);
    }
    screenshot(u"three-banners"_s);
    ASSERT_TRUE(QFile::remove(folder));
    // The folder is restored, so the fixture is taken down with the same layout it was set up
    // with.
    ASSERT_TRUE(QDir().mkpath(folder));
}

TEST_F(RootViewTest, TheBannersFloatAtTheFootLowCreditAboveTheNoticeWithItsLink)
{
    open();
    // A host in capitals: the address leaves the text as written, and shows once.
    workspace->notify(u"Draft opened at https://GitHub.com/acme/app/compare — finish it there."_s);
    credits.check(UsageStats{.accountBalance = 4.5});
    auto *notice = find<NoticeBanner>(u"NoticeBanner"_s);
    auto *lowCredit = find<LowCreditBanner>(u"LowCreditBanner"_s);
    ASSERT_TRUE(test::waitFor([&] { return notice->isVisible() && lowCredit->isVisible(); }));
    // The address is cut out of the sentence and moved to the link, which leaves the two blanks
    // that stood around it. Its capitals are kept, so the text on the link matches what was passed
    // in.
    EXPECT_EQ(notice->findChild<QLabel *>(u"noticeText"_s)->text(), u"Draft opened at  — finish it there."_s);
    auto *link = notice->findChild<QAbstractButton *>(u"noticeLink"_s);
    EXPECT_TRUE(link->isVisible());
    EXPECT_EQ(link->text(), u"https://GitHub.com/acme/app/compare"_s);
    EXPECT_EQ(lowCredit->findChild<QLabel *>(u"lowCreditText"_s)->text(),
              u"Your account balance is down to $4.50. API requests may soon fail with a 402 error."_s);
    EXPECT_TRUE(lowCredit->findChild<QAbstractButton *>(u"topUpCredits"_s)->isVisible());
    // The two banners are compared in the window's coordinates, because each geometry on its own
    // is relative to its parent.
    const QRect noticeAt(notice->mapTo(window.get(), QPoint()), notice->size());
    const QRect lowAt(lowCredit->mapTo(window.get(), QPoint()), lowCredit->size());
    EXPECT_LT(lowAt.top(), noticeAt.top());
    // The lower edge must be within the last 60 pixels of the window; with a height of 820, that
    // is below 760.
    EXPECT_GT(noticeAt.bottom(), window->height() - 60);
    // The widget is wider than the visible card, as it includes the shadow on either side.
    EXPECT_LE(notice->width(), BannerCard::maxWidth + 2 * BannerCard::shadow);
    EXPECT_NEAR(noticeAt.center().x(), view->mapTo(window.get(), view->rect().center()).x(), 2);
    // They take their own room: the columns above them end where the upper one starts.
    for (const QString &column : {u"sessionList"_s, u"SidebarDrawer"_s, u"composerToolbar"_s}) {
        auto *widget = find<QWidget>(column);
        ASSERT_TRUE(widget) << column.toStdString();
        const QRect at(widget->mapTo(window.get(), QPoint()), widget->size());
        // The columns may reach a little below the top of the upper banner, because its rectangle
        // starts with the transparent margin of the shadow and not with the card.
        EXPECT_LE(at.bottom(), lowAt.top() + BannerCard::shadow * 2) << column.toStdString();
    }
    screenshot(u"both-banners"_s);

    // Dismissed, the notice goes and the warning stays.
    QTest::mouseClick(notice->findChild<QAbstractButton *>(u"dismissNotice"_s), Qt::LeftButton);
    ASSERT_TRUE(test::waitFor([&] { return !notice->isVisible(); }));
    EXPECT_FALSE(workspace->notice().has_value());
    EXPECT_TRUE(lowCredit->isVisible());
    screenshot(u"low-credit"_s);
    // A balance that is high enough again takes the warning away without a click.
    credits.check(UsageStats{.accountBalance = 50});
    ASSERT_TRUE(test::waitFor([&] { return !lowCredit->isVisible(); }));
}

// A banner rises from the bottom edge while fading in, on a spring that
// passes its place by little and settles there, and sinks and fades out the
// same way; with animations off, or while the window is hidden, it is in its
// place or gone at once. Read on the banner's own clock, paused.
TEST_F(RootViewTest, ABannerRisesAndFadesInOnItsSpringAndSinksTheSameWay)
{
    open();
    // Animations are a setting of the whole process, and the other tests expect them to be off.
    // The guard switches them off again even when an assert ends the test early.
    const auto restore = qScopeGuard([] { Kit::setAnimationsEnabled(false); });
    auto *notice = find<NoticeBanner>(u"NoticeBanner"_s);
    auto *motion = find<QVariantAnimation>(u"NoticeBannerMotion"_s);
    ASSERT_TRUE(notice);
    ASSERT_TRUE(motion);
    // A banner without an effect is drawn at full strength, so a missing effect counts as 1.0 and
    // not as an error.
    const auto opacity = [&] {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(notice->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    const auto running = [&] { return motion->state() == QAbstractAnimation::Running; };

    // Where it rests.
    workspace->notify(u"Draft opened."_s);
    ASSERT_TRUE(notice->isVisible());
    EXPECT_FALSE(running());
    const QRect rest = notice->geometry();
    EXPECT_EQ(opacity(), 1.0);
    workspace->dismissNotice();
    EXPECT_FALSE(notice->isVisible());
    // Out of sight it lies under the bottom edge, as far as it is tall and its padding.
    const int travel = rest.height() + 16;

    Kit::setAnimationsEnabled(true);
    workspace->notify(u"Draft opened."_s);
    ASSERT_TRUE(running());
    EXPECT_TRUE(notice->isVisible());
    // Paused and then set to a chosen time, the motion is read at an exact point whatever the
    // speed of the machine.
    motion->pause();
    // An eighth of the way is early enough that the banner is still below its place and not yet
    // opaque, and late enough that it has left its start.
    motion->setCurrentTime(motion->duration() / 8);
    EXPECT_GT(notice->y(), rest.y());
    EXPECT_LT(notice->y(), rest.y() + travel);
    EXPECT_EQ(notice->x(), rest.x());
    EXPECT_GT(opacity(), 0.0);
    EXPECT_LT(opacity(), 1.0);
    screenshot(u"rising"_s);
    // Over its whole course it passes its place by a spring's little, not by a bounce.
    int highest = notice->y();
    for (int step = 0; step <= 100; ++step) {
        motion->setCurrentTime(motion->duration() * step / 100);
        highest = std::min(highest, notice->y());
    }
    // The banner may pass its place by a fiftieth of the travel, but one pixel is allowed in any
    // case because of rounding. A travel of 60 gives 1, and one of 150 gives 3.
    EXPECT_LE(rest.y() - highest, std::max(1, travel / 50));
    motion->resume();
    ASSERT_TRUE(test::waitFor([&] { return !running(); }));
    EXPECT_EQ(notice->geometry(), rest);
    EXPECT_EQ(opacity(), 1.0);

    workspace->dismissNotice();
    ASSERT_TRUE(running());
    EXPECT_TRUE(notice->isVisible()) << "it stays in sight as it leaves";
    motion->pause();
    motion->setCurrentTime(motion->duration() / 8);
    EXPECT_GT(notice->y(), rest.y());
    EXPECT_GT(opacity(), 0.0);
    EXPECT_LT(opacity(), 1.0);
    motion->resume();
    ASSERT_TRUE(test::waitFor([&] { return !notice->isVisible(); }));

    // With the window hidden it is in place at once.
    window->hide();
    workspace->notify(u"Draft opened."_s);
    EXPECT_FALSE(running());
    EXPECT_EQ(notice->geometry(), rest);
    EXPECT_EQ(opacity(), 1.0);
}

// The "plus" of a collapsed folder opens it as it starts a session there,
// the folder's rows uncovering from its header down on the opening's own
// clock; the header's own click opens it at once, as does the "plus" with
// animations off.
TEST_F(RootViewTest, ThePlusOfACollapsedFolderEasesItOpenAndItsHeaderOpensItAtOnce)
{
    seed();
    open();
    const auto restore = qScopeGuard([] { Kit::setAnimationsEnabled(false); });
    auto *list = find<SessionListView>(u"sessionList"_s);
    ASSERT_TRUE(list);
    SessionListModel &rows = view->model().sessionList();
    const QString acme = projects.path(u"acme"_s);
    // Worked out again at each call, since headers move as the folders above them open and close.
    const auto header = [&] { return list->visualRect(rows.indexOfFolder(acme)); };
    // How much of the folder's rows the list shows, and how much it would at rest.
    const auto uncovered = [&] {
        const QModelIndex section = rows.indexOfFolder(acme);
        int height = 0;
        for (int row = 0; row < rows.rowCount(section); ++row)
            height += list->visualRect(rows.index(row, 0, section)).height();
        return height;
    };
    // The number of rows times the height of the first, so the rows are taken to be equally high:
    // three rows of 28 give 84. The count is taken at each call, as the "plus" adds a session to
    // the folder.
    const auto whole = [&] {
        const QModelIndex section = rows.indexOfFolder(acme);
        return rows.rowCount(section) * list->sizeHintForIndex(rows.index(0, 0, section)).height();
    };
    const auto clickHeader = [&] {
        // The click lands on the header's name, well away from the "plus" at its other end.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(header().left() + 60, header().center().y()));
    };
    const struct {
        const char *click;
        bool plus;
        bool animated;
    } cases[] = {{"the plus", true, true}, {"the plus, animations off", true, false}, {"the header", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.click);
        // Closing is done without animation, so each case starts from a folder that is closed and
        // at rest. The case's own setting is applied afterwards.
        Kit::setAnimationsEnabled(false);
        // A click on the header toggles, so it is sent only when the folder is open. Otherwise it
        // would open what is meant to be closed.
        if (rows.folderExpanded(acme))
            clickHeader();
        ASSERT_FALSE(rows.folderExpanded(acme));
        EXPECT_EQ(uncovered(), 0);
        Kit::setAnimationsEnabled(c.animated);
        if (c.plus)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, SessionListView::plusRect(header()).center());
        else
            clickHeader();
        EXPECT_TRUE(rows.folderExpanded(acme));
        auto *reveal = find<QVariantAnimation>(u"folderReveal"_s);
        // Of the three cases, only the first eases: the "plus" needs the animations, and the
        // header opens at once even with them on.
        const bool eases = c.plus && c.animated;
        if (eases) {
            ASSERT_TRUE(reveal);
            ASSERT_EQ(reveal->state(), QAbstractAnimation::Running);
            reveal->pause();
            reveal->setCurrentTime(reveal->duration() / 2);
            EXPECT_GT(uncovered(), 0);
            EXPECT_LT(uncovered(), whole());
            screenshot(u"opening-halfway"_s);
            reveal->resume();
            ASSERT_TRUE(test::waitFor([&] { return reveal->state() != QAbstractAnimation::Running; }));
        } else {
            // There may be no animation object at all, or one left at rest from an earlier case;
            // both mean that nothing is moving.
            EXPECT_TRUE(!reveal || reveal->state() != QAbstractAnimation::Running);
        }
        // Keeps the next comparison from passing as 0 equal to 0 when the folder has no rows.
        EXPECT_GT(whole(), 0);
        EXPECT_EQ(uncovered(), whole());
    }
}

TEST_F(RootViewTest, ALiveRowShowsItsDotTagsAndArchiveButtonUnderThePointer)
{
    open();
    AgentViewModel *session = workspace->live().first();
    session->setSessionTitle(u"Parser rewrite"_s);
    // Six tags with a long title are more than a narrow row is likely to hold, so the screenshots
    // show how the row copes with them.
    session->setSessionTags({u"coding"_s, u"api"_s, u"testing"_s, u"docs"_s, u"ml"_s, u"extra"_s});
    auto *list = find<SessionListView>(u"sessionList"_s);
    ASSERT_TRUE(test::waitFor([&] { return view->model().sessionList().indexOfRow(session->id()).isValid(); }));
    const QRect row = list->visualRect(view->model().sessionList().indexOfRow(session->id()));
    // Asks for the help at a point as Qt does when the pointer rests there, without the usual
    // delay. A tip from an earlier question is hidden first, so that it is not read as the answer.
    const auto tipAt = [&](QPoint at) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(QPoint(row.left() + 18, row.top() + 13)), u"Idle"_s);
    screenshot(u"idle-row"_s);

    // Under the pointer the archive button takes the trailing place, and archives.
    QTest::mouseMove(list->viewport(), row.center());
    // The button is drawn and answers only on the row that the model holds as hovered, so the test
    // waits for that before it asks for the help.
    ASSERT_TRUE(test::waitFor([&] { return view->model().hoveredRow() == session->id(); }));
    // The same point serves for the help and for the click, so what the tip promises is what the
    // click must do.
    const QPoint archive(row.right() - 20, row.center().y() + 1);
    EXPECT_EQ(tipAt(archive), u"Archive this session"_s);
    screenshot(u"hovered-row"_s);
    QToolTip::hideText();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, archive);
    ASSERT_TRUE(test::waitFor([&] { return workspace->live().isEmpty(); }));
}

TEST_F(RootViewTest, ACardSessionsSidebarRowKeepsItsTitleLineForTheTitle)
{
    // The board badge sits on a row's folder line; the sidebar's rows have
    // none, so a card's session shows its title as any other session does.
    open();
    AgentViewModel *session = workspace->live().first();
    session->setSessionTitle(u"Sales totals by region and month"_s);
    auto *list = find<SessionListView>(u"sessionList"_s);
    const QModelIndex row = view->model().sessionList().indexOfRow(session->id());
    ASSERT_TRUE(row.isValid());
    // Repaints the list and gives a picture of this one row, so changes elsewhere in the window
    // have no effect on the comparison.
    const auto drawn = [&] {
        list->viewport()->update();
        QCoreApplication::processEvents();
        return list->viewport()->grab(list->visualRect(row)).toImage();
    };
    const QImage plain = drawn();
    const BoardRef ref{QUuid::createUuid(), QUuid::createUuid(), u"Release"_s, u"Ship 2.0"_s, u"#2E9E5B"_s};
    session->setBoardRef(ref);
    // Compared pixel by pixel: the reference to the card must change nothing in the row, neither a
    // badge nor a shortened title.
    EXPECT_EQ(drawn(), plain);
    const QRect rect = list->visualRect(row);
    // The badge is built here just for its size, which gives the middle of the place it would take
    // at the right end of the row. With a badge 60 wide the point lies 10 + 30 = 40 pixels from
    // the edge.
    const BoardBadge badge(ref, list->font(), list->palette());
    const QPoint inside(int(rect.right() - 10 - badge.size().width() / 2), int(rect.top() + rect.height() / 4.0 + 2));
    QHelpEvent help(QEvent::ToolTip, inside, list->viewport()->mapToGlobal(inside));
    QCoreApplication::sendEvent(list->viewport(), &help);
    QCoreApplication::processEvents();
    // A tip may well appear there for another reason. What is ruled out is the text about a card,
    // which would mean that an unseen badge still answers the pointer.
    EXPECT_FALSE(QToolTip::isVisible() && QToolTip::text().startsWith(u"Card "_s));
    screenshot(u"card-session-row"_s);
    QToolTip::hideText();
    session->setBoardRef(std::nullopt);
}

TEST_F(RootViewTest, TheOpenPanesGhWarningFollowsEachNewCheckOfTheClient)
{
    open();
    AgentViewModel *session = workspace->live().first();
    workspace->setSelectedID(session->id());
    // Two commits ahead of the base make the pane offer a pull request, which is where the warning
    // has its place.
    PRState ahead;
    ahead.branch = u"pellox/shop"_s;
    ahead.base = u"main"_s;
    ahead.aheadCount = 2;
    session->setPrState(ahead);
    ASSERT_TRUE(test::waitFor([&] { return find<SessionView>(u"SessionView"_s) != nullptr; }));
    auto *pane = find<SessionView>(u"SessionView"_s);
    ASSERT_TRUE(test::waitFor([&] { return find<QWidget>(u"createPRButton"_s)->isVisible(); }));
    const QList<DevToolStatus> git{DevToolStatus{DevTool::git, true, std::nullopt, u"2.39"_s}};
    const struct {
        std::optional<DevToolStatus> gh;
        bool warned;
    } checks[] = {
        {DevToolStatus{DevTool::gh, false, std::nullopt, std::nullopt}, true},
        {DevToolStatus{DevTool::gh, true, true, u"2.40"_s}, false},
        {DevToolStatus{DevTool::gh, true, false, u"2.40"_s}, true},
        {std::nullopt, false},
    };
    for (const auto &check : checks) {
        QList<DevToolStatus> statuses = git;
        if (check.gh)
            statuses.append(*check.gh);
        // The answer is put into the workspace directly, so the result does not depend on which
        // tools the machine has.
        WorkspaceScansPeer::setDevToolStatuses(*workspace, statuses);
        // The same pane, told of the new answer.
        EXPECT_EQ(find<SessionView>(u"SessionView"_s), pane);
        EXPECT_EQ(pane->ghAvailable(), !check.warned);
        // The wait is for equality with the expected value, so it covers both the warning
        // appearing and its going away.
        EXPECT_TRUE(test::waitFor([&] { return find<QWidget>(u"ghWarning"_s)->isVisible() == check.warned; }))
            << check.warned;
        if (check.warned && check.gh && !check.gh->installed)
            screenshot(u"gh-missing"_s);
    }
}

TEST_F(RootViewTest, StoredRowsFolderHeadersAndTabsShowTheHelpUnderThePointer)
{
    seed();
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-3);
    const QString acme = projects.path(u"acme"_s);
    // At 400 seconds this is the newest of the stored sessions. Its title differs from the seeded
    // "Ledger export", so the two rows can be told apart in the screenshots.
    const PersistedSession ledger = storeSession(u"Ledger export"_s + u" 2"_s, acme, base.addSecs(400));
    const PersistedSession archived = storeSession(u"Old ledger"_s, acme, base.addSecs(20), true);
    open();
    auto *list = find<SessionListView>(u"sessionList"_s);
    SessionListModel &rows = view->model().sessionList();
    ASSERT_TRUE(test::waitFor([&] { return rows.indexOfRow(ledger.id).isValid() && rows.indexOfRow(archived.id).isValid(); }));
    list->viewport()->update();
    QCoreApplication::processEvents();
    // A hidden tip fades out for a moment: a place with no help leaves a marker tip standing instead.
    const QString none = u"(no help here)"_s;
    // Shows the marker first and then asks for the help. A place with help replaces the text; if
    // the marker is still there, the answer is an empty string.
    const auto tipAt = [&](QPoint at) {
        QToolTip::showText(list->viewport()->mapToGlobal(at), none, list->viewport());
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &help);
        return QToolTip::text() == none ? QString() : QToolTip::text();
    };

    // A stored row: the grey dot says "Closed"; the title says nothing.
    const QRect row = list->visualRect(rows.indexOfRow(ledger.id));
    EXPECT_EQ(tipAt(QPoint(row.left() + 18, row.top() + row.height() / 4 + 2)), u"Closed"_s);
    EXPECT_EQ(tipAt(QPoint(row.left() + 60, row.top() + row.height() / 4 + 2)), QString());
    // Under the pointer its archive button says what it does.
    QTest::mouseMove(list->viewport(), row.center());
    // The buttons exist only on the hovered row, so their help can be asked for once the model has
    // the row as hovered.
    ASSERT_TRUE(test::waitFor([&] { return view->model().hoveredRow() == ledger.id; }));
    // The arguments are the button's position and the number of buttons. A stored row has one,
    // asked for as 0 of 1, and the archived row below has two, 0 and 1 of 2.
    const QRect button = SessionListView::hoverButtonRect(row, 0, 1);
    EXPECT_EQ(tipAt(button.center()), u"Archive this session"_s);
    screenshot(u"stored-row-hovered"_s);

    // An archived row: its folder's name shows the whole path; its two buttons their help.
    const QRect old = list->visualRect(rows.indexOfRow(archived.id));
    const QPoint folderName(old.left() + 34, old.top() + old.height() * 3 / 4);
    EXPECT_EQ(tipAt(folderName), acme);
    QTest::mouseMove(list->viewport(), old.center());
    ASSERT_TRUE(test::waitFor([&] { return view->model().hoveredRow() == archived.id; }));
    EXPECT_EQ(tipAt(SessionListView::hoverButtonRect(old, 0, 2).center()), u"Unarchive this session"_s);
    EXPECT_EQ(tipAt(SessionListView::hoverButtonRect(old, 1, 2).center()), u"Delete this session permanently"_s);

    // A folder header: the path over its name, "New session in acme" over its "plus".
    QModelIndex section;
    // Searches the top level for the folder by its full path. The index stays invalid when the
    // folder is not there, and the assert stops the test.
    for (int i = 0; i < rows.rowCount(); ++i) {
        if (rows.index(i, 0).data(SessionListModel::IdRole).toString() == acme)
            section = rows.index(i, 0);
    }
    ASSERT_TRUE(section.isValid());
    const QRect header = list->visualRect(section);
    EXPECT_EQ(tipAt(QPoint(header.left() + 60, header.center().y())), acme);
    EXPECT_EQ(tipAt(SessionListView::plusRect(header).center()), u"New session in acme"_s);
    screenshot(u"folder-header"_s);
    // Moves the pointer away from the rows, so that no row is left hovered for the steps that
    // follow.
    QTest::mouseMove(list->viewport(), QPoint(2, 2));

    // The tabs: the Sessions tab's help only over its "plus", nothing over its title.
    auto *sessions = find<SidebarTabButton>(u"SessionsTab"_s);
    ASSERT_TRUE(sessions);
    EXPECT_EQ(sessions->toolTipAt(sessions->plusRect().center()), u"New session… (new project or an existing folder)"_s);
    EXPECT_EQ(sessions->toolTipAt(QPoint(30, sessions->height() / 2)), QString());
    // A tab with the attention dot: its help over the dot alone.
    SidebarTabButton boards(u"Boards"_s, u"rectangle.split.3x1"_s, nullptr);
    boards.setState(false, 3, true);
    // The extra 40 pixels put the dot well apart from the right end, so the last check below tests
    // an empty place.
    boards.resize(boards.sizeHint() + QSize(40, 0));
    // The dot's place depends on the width of the title in the current font. With a title 40
    // pixels wide it is 8 + 14 + 5 + 40 + 5 + 3 = 75. The sum has to follow the way the button
    // lays out its parts.
    const int dotX = 8 + 14 + 5 + QFontMetrics(Kit::font(Kit::TextStyle::callout)).horizontalAdvance(u"Boards"_s) + 5 + 3;
    EXPECT_EQ(boards.toolTipAt(QPoint(dotX, boards.height() / 2)), u"A card needs your approval"_s);
    EXPECT_EQ(boards.toolTipAt(QPoint(12, boards.height() / 2)), QString());
    EXPECT_EQ(boards.toolTipAt(QPoint(boards.width() - 6, boards.height() / 2)), QString());
    // The tip belongs to the application and not to the window, so it would otherwise outlive this
    // test.
    QToolTip::hideText();
}

} // namespace pellox
