// The real application on the test display, started as main() starts it, over
// a seeded session store: what its first main window shows and what the
// sidebar's lists, sheets, menus and handle do when driven as a person would.
// Each state reached is saved as a screenshot in the light and dark schemes.
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Shell/ArtifactListModel.h"
#include "AppModel/Shell/RootViewModel.h"
#include "AppModel/Shell/SessionListModel.h"
#include "AppModel/Sidebar/TrayBridge.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Shell/MainMenu.h"
#include "AppUI/Shell/NewSessionSheet.h"
#include "AppUI/Shell/RootView.h"
#include "AppUI/Shell/SessionListView.h"
#include "AppUI/Shell/SplitterHandle.h"
#include "AppUI/Sidebar/Banners.h"
#include "AppUI/Sidebar/GradientEmptyState.h"
#include "support/Deadlines.h"
#include "support/GitRepo.h"
#include "support/KeyringLock.h"
#include "support/app/e2e/AppHarness.h"
#include "pellox/PelloxApp.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

// Seeded tests write their sessions to disk before start(), so the window comes up over a store
// that already has content, while live sessions are opened afterwards through the shared
// workspace. From there a test drives widgets found by object name and reads the outcome from
// several sides: the list model, the settings, the workspace and the session files. The accessors
// take a window number counted from 0, which is how the second window's own view and model are
// reached. Reactions that may come later are polled with waitFor, and an ASSERT guards a value
// that later lines dereference.
class EndToEnd : public test::AppHarness {
protected:
    static WorkspaceViewModel &workspace() { return WorkspaceViewModel::shared(); }
    static SettingsStore &settings() { return SettingsStore::standard(); }

    // The cast result is dereferenced at once, so this holds only for a main window whose central
    // widget is a RootView.
    RootView &root(int window = 0) const { return *qobject_cast<RootView *>(mainWindow(window).centralWidget()); }
    SessionListModel &list(int window = 0) const { return root(window).model().sessionList(); }
    SessionListView *listView(int window = 0) const
    {
        return find<SessionListView>(u"sessionList"_s, &mainWindow(window));
    }

    // Folder sections come back as bare names and sessions with two leading spaces, which is why
    // the expected strings below differ in that way.
    QStringList shownRows(int window = 0) const { return test::shownSessionRows(list(window)); }

    // Sessions in three project folders and in none, 60 archived ones, and
    // one whose notebook holds a picture.
    void seedSessions()
    {
        for (const QString &name : {u"acme"_s, u"bakery"_s, u"cinema"_s})
            QDir().mkpath(projects().path(name));
        // One base time serves all the rows, so their order rests on the fixed offsets alone:
        // "Ledger export" at 120 seconds is newer than "Invoice parser" at 60. Three days back
        // also keeps them older than sessions a test opens itself.
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-3);
        seedSession(u"Invoice parser"_s, projects().path(u"acme"_s), base.addSecs(60));
        seedSession(u"Ledger export"_s, projects().path(u"acme"_s), base.addSecs(120));
        seedSession(u"Sourdough timer"_s, projects().path(u"bakery"_s), base.addSecs(180));
        seedSession(u"Seat map"_s, projects().path(u"cinema"_s), base.addSecs(240));
        // With no folder given, this session is the one listed under "No folder".
        seedSession(u"Trip notes"_s, std::nullopt, base.addSecs(300));
        // The names run from "Old idea 00" to "Old idea 59", padded to two digits and one second
        // apart, so 59 is the newest. Sixty is ten more than the archived section shows, which
        // gives its footer something to count.
        for (int i = 0; i < 60; ++i)
            seedSession(u"Old idea %1"_s.arg(i, 2, 10, QChar(u'0')), projects().path(u"acme"_s),
                        base.addDays(-10).addSecs(i), true);
        // The session is seeded once to get a complete record, then given its notebook and seeded
        // again under the same id. At 200 seconds it lands above "Sourdough timer" at 180.
        PersistedSession plotted = seedSession(u"Sales chart"_s, projects().path(u"bakery"_s), base.addSecs(200));
        MimeBundle image;
        image.setRepresentation(u"image/png"_s, JSONValue::string(u"iVBORw0KGgo="_s));
        // The cell's image output is what lets the artifact test find this session; the other
        // seeded sessions are given no notebook here.
        plotted.notebook = Notebook{.id = QUuid::createUuid(),
                                    .metadata = {},
                                    .cells = {Cell{QUuid::createUuid(), CellKind::code(), u"plot()"_s, std::nullopt,
                                                   {Output(image)}, {}, std::nullopt}}};
        seedSession(plotted);
        // New sessions and projects land in the test's own folder.
        SessionDefaults::setHome(QUrl::fromLocalFile(projects().root()));
    }

    // A repository with a live session, and a second live session on it,
    // isolated in a worktree whose branch holds a commit of its own.
    AgentViewModel *openIsolatedSession()
    {
        const QString shop = projects().path(u"shop"_s);
        test::initRepository(shop);
        // The first session works in the repository itself; the second one opened on the same
        // folder is the one that gets a worktree.
        workspace().newSession(QUrl::fromLocalFile(shop));
        workspace().live().last()->setSessionTitle(u"Checkout"_s);
        workspace().live().last()->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"hi"_s}});
        workspace().newSession(QUrl::fromLocalFile(shop));
        // The isolated session joins the live ones once its worktree exists.
        EXPECT_TRUE(waitFor([&] { return workspace().live().last()->isIsolated(); }, std::chrono::minutes(3)));
        // Read only after the wait: until the isolated session has joined, last() is still
        // "Checkout", and the title and commit would go to the wrong session.
        AgentViewModel *isolated = workspace().live().last();
        isolated->setSessionTitle(u"Cart"_s);
        // An empty commit needs no changed file, yet it puts the worktree's branch ahead of the
        // repository's, so deleting the session has unmerged work to warn about.
        test::git(isolated->workingDirectory().toLocalFile(), {u"commit"_s, u"--allow-empty"_s, u"-m"_s, u"wip"_s});
        return isolated;
    }

    // Saved sessions are searched before archived ones and the first matching title wins; an
    // unknown title gives nullopt. The summary is returned by value, so a caller can keep its id
    // after the lists change.
    std::optional<SessionSummary> stored(const QString &title) const
    {
        for (const QList<SessionSummary> *shelf : {&workspace().saved(), &workspace().archived()}) {
            for (const SessionSummary &summary : *shelf) {
                if (summary.title == title)
                    return summary;
            }
        }
        return std::nullopt;
    }

    QStringList chooseFromRowMenu(const QModelIndex &row, const QString &entry)
    {
        SessionListView *view = listView();
        // Scrolling comes first because visualRect is in viewport coordinates: the centre of a row
        // that is out of view would lie outside the area being clicked.
        view->scrollTo(row);
        return test::chooseFromContextMenu(view->viewport(), view->visualRect(row).center(), entry);
    }

    // As a member it is built before the test body and destroyed after it, so it spans the git
    // commands run by openIsolatedSession as well.
    test::IsolatedGitConfig m_gitConfig;
};

TEST_F(EndToEnd, TheFirstWindowShowsTheSeededSessionsByFolderWithTheArchivedCapAndASearch)
{
    seedSessions();
    start();
    openIsolatedSession();
    QMainWindow &window = mainWindow();
    EXPECT_EQ(window.size(), QSize(1200, 820));
    EXPECT_EQ(window.windowTitle(), u"pellox"_s);

    // Kept for the end of the test, where clearing the search must bring back exactly this list.
    const QStringList rows = shownRows();
    for (const QString &line : {u"shop"_s, u"  Cart"_s, u"  Checkout"_s, u"acme"_s, u"  Ledger export"_s,
                                u"  Invoice parser"_s, u"bakery"_s, u"  Sales chart"_s, u"  Sourdough timer"_s,
                                u"cinema"_s, u"  Seat map"_s, u"No folder"_s, u"  Trip notes"_s})
        EXPECT_TRUE(rows.contains(line)) << line.toStdString() << " in " << rows.join(u'|').toStdString();
    // Within a folder the newer session comes first. The loop above checks only that the lines are
    // present, so order is checked here and on the next line.
    EXPECT_LT(rows.indexOf(u"  Ledger export"_s), rows.indexOf(u"  Invoice parser"_s));
    EXPECT_LT(rows.indexOf(u"  Sales chart"_s), rows.indexOf(u"  Sourdough timer"_s));
    screenshot(u"first-window"_s);

    // The archived section: the newest 50 and the line that says how many more.
    const QModelIndex archived = list().index(list().rowCount() - 1, 0);
    // The archived section is the last top-level row. The kind is asserted before its children are
    // indexed, since the numbers below mean nothing for another section.
    ASSERT_EQ(list().kind(archived), SessionListModel::RowKind::archivedSection);
    // 50 sessions and the footer make 51 children, so the footer sits at index 50 counted from 0,
    // and the 60 seeded less the 50 shown leave its "+10".
    ASSERT_EQ(list().rowCount(archived), 51);
    const QModelIndex footer = list().index(50, 0, archived);
    EXPECT_EQ(list().kind(footer), SessionListModel::RowKind::moreFooter);
    EXPECT_EQ(footer.data().toString(), u"+10 more — refine search"_s);
    EXPECT_EQ(list().index(0, 0, archived).data().toString(), u"Old idea 59"_s);
    listView()->scrollTo(footer);
    screenshot(u"archived-footer"_s);

    // The window will not shrink below its minimum.
    window.resize(600, 400);
    QCoreApplication::processEvents();
    // The request for 600 by 400 is below the minimum in both directions, so the window must stay
    // at 940 by 580 or more.
    EXPECT_GE(window.width(), 940);
    EXPECT_GE(window.height(), 580);
    window.resize(1200, 820);
    // The later steps and their screenshots rely on the full width being back.
    ASSERT_TRUE(waitFor([&] { return window.width() == 1200; }, std::chrono::seconds(5)));

    auto *search = find<QLineEdit>(u"search"_s, &window);
    type(search, u"ledger"_s);
    // The whole list is compared, so folders without a match, and the archived section with them,
    // must be gone. The lower-case text also shows that the search ignores case.
    EXPECT_EQ(shownRows(), (QStringList{u"acme"_s, u"  Ledger export"_s}));
    screenshot(u"search"_s);
    type(search, u"zzz"_s);
    // The wording is taken from the model, so the check is that the list shows that very line,
    // whatever it says.
    const std::optional<QString> noMatch = list().noMatchText();
    ASSERT_TRUE(noMatch);
    EXPECT_TRUE(shownRows().contains(*noMatch)) << shownRows().join(u'|').toStdString();
    screenshot(u"no-match"_s);
    click(find<QWidget>(u"clearSearch"_s, &window));
    EXPECT_EQ(shownRows(), rows);
}

TEST_F(EndToEnd, AFolderCollapsedStaysCollapsedInASecondWindow)
{
    seedSessions();
    start();
    const QString acme = projects().path(u"acme"_s);
    const QModelIndex section = list().indexOfFolder(acme);
    // An invalid index has an empty rectangle, and the click below would then land on no
    // particular row.
    ASSERT_TRUE(section.isValid());
    SessionListView *view = listView();
    click(view->viewport(), view->visualRect(section).center());
    EXPECT_FALSE(list().folderExpanded(acme));
    // The setting must hold this one path and nothing else; it is what outlives the first window's
    // own state.
    EXPECT_EQ(settings().stringListValue(QString::fromLatin1(SessionListModel::collapsedFoldersKey)),
              QStringList{acme});
    EXPECT_FALSE(shownRows().contains(u"  Ledger export"_s));
    screenshot(u"collapsed"_s);

    QMainWindow *second = app().openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second, test::scaledMs(5000)));
    EXPECT_EQ(second->objectName(), u"main-2"_s);
    EXPECT_FALSE(list(1).folderExpanded(acme));
    // Collapsing hides a folder's sessions but not its heading, and leaves the other folders open,
    // hence the "Sourdough timer" check below.
    EXPECT_TRUE(shownRows(1).contains(u"acme"_s));
    EXPECT_FALSE(shownRows(1).contains(u"  Ledger export"_s));
    EXPECT_TRUE(shownRows(1).contains(u"  Sourdough timer"_s));
    screenshot(u"second-window"_s, second);
}

TEST_F(EndToEnd, CtrlTwoShowsTheBoardsTabAndANewCardWithoutABoardAsksForOne)
{
    seedSessions();
    start();
    QMainWindow &window = mainWindow();
    key(&window, Qt::Key_2, Qt::ControlModifier);
    EXPECT_TRUE(menuAction(&window, MenuCommand::showBoards)->isChecked());
    EXPECT_FALSE(menuAction(&window, MenuCommand::showSessions)->isChecked());
    EXPECT_TRUE(waitForVisible(u"BoardsSidebarList"_s, std::chrono::seconds(5), &window));
    screenshot(u"boards"_s);

    // Without a board "New Card..." (Ctrl+Shift+N) is offered by nothing ...
    key(&window, Qt::Key_1, Qt::ControlModifier);
    QAction *newCard = menuAction(&window, MenuCommand::newCard);
    EXPECT_FALSE(newCard->isEnabled());
    key(&window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    // Any queued reaction to the shortcut gets its chance to run here; without this the two checks
    // for nothing happening could pass too early.
    QCoreApplication::processEvents();
    // Ctrl+1 went back to the Sessions tab, so a shortcut that acted after all would show up as a
    // switch to Boards.
    EXPECT_FALSE(root().model().browsingBoards());
    EXPECT_FALSE(find<NoticeBanner>(u"NoticeBanner"_s, &window)->isVisible());

    // ... and the tray panel's "New Card" asks for a board first, at the
    // foot of the window, on the Boards tab, with no sheet.
    TrayBridge::shared().setPending(TrayBridge::NewCard{});
    auto *notice = waitForVisible<NoticeBanner>(u"NoticeBanner"_s, std::chrono::seconds(5), &window);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message(), u"Create a board before adding cards."_s);
    // The banner's top-left corner is mapped to window coordinates; in a window 820 high it must
    // lie below 410.
    EXPECT_GT(notice->mapTo(&window, QPoint(0, 0)).y(), window.height() / 2);
    // The request is used up once handled, so it cannot be answered a second time.
    EXPECT_FALSE(TrayBridge::shared().pending());
    EXPECT_TRUE(root().model().browsingBoards());
    EXPECT_FALSE(root().model().showNewCard());
    EXPECT_TRUE(menuAction(&window, MenuCommand::showBoards)->isChecked());
    screenshot(u"no-board-notice"_s);
}

TEST_F(EndToEnd, CtrlNStartsASessionInARecentFolderAndCreatesTheCafeMenuProject)
{
    seedSessions();
    start();
    QMainWindow &window = mainWindow();

    key(&window, Qt::Key_N, Qt::ControlModifier);
    auto *sheet = waitForVisible<NewSessionSheet>(u"NewSessionSheet"_s);
    ASSERT_TRUE(sheet);
    click(test::buttonWithText(sheet, u"Existing folder"_s));
    auto *recent = waitForVisible<QPushButton>(u"recent-cinema"_s, std::chrono::seconds(5), sheet);
    ASSERT_TRUE(recent);
    screenshot(u"sheet-existing"_s, sheet);
    click(recent);
    // One click on a recent folder both starts the session and closes the sheet; there is no
    // separate confirming step.
    ASSERT_TRUE(waitFor([&] { return !find<NewSessionSheet>(u"NewSessionSheet"_s); }));
    ASSERT_TRUE(workspace().selectedSession());
    EXPECT_EQ(workspace().selectedSession()->workingDirectory().toLocalFile(), projects().path(u"cinema"_s));
    EXPECT_EQ(find<QLabel>(u"sessionTitle"_s, &window)->text(), workspace().selectedSession()->sessionTitle());
    screenshot(u"recent-folder-session"_s);

    key(&window, Qt::Key_N, Qt::ControlModifier);
    // The pointer is fetched anew because the sheet it held has gone.
    sheet = waitForVisible<NewSessionSheet>(u"NewSessionSheet"_s);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->model().selectedTemplateID(), std::optional<QString>(u"data-analysis"_s));
    auto *name = find<QLineEdit>(u"projectName"_s, sheet);
    type(name, u"Café Menu"_s);
    // The folder name is lower-cased, the space becomes a hyphen and the accented letter is
    // dropped: "Café Menu" gives "caf-menu".
    EXPECT_TRUE(find<QLabel>(u"folderPreview"_s, sheet)->text().endsWith(u"/caf-menu"_s));
    screenshot(u"sheet-project"_s, sheet);
    const QString folder = projects().path(u"caf-menu"_s);
    // The project's first turn reads the back-end's key from the one test
    // keyring, where other suites store and remove it: with none there, it
    // stops before reaching any service.
    std::optional<test::KeyringLock> noKey;
    // The optional lets the lock start here and end at reset(), rather than last for the whole
    // test. It has to be held until the first turn has stopped, since that turn is what looks for
    // the key.
    noKey.emplace();
    click(find<QPushButton>(u"createProject"_s, sheet));
    // The session from the recent folder is still selected at first, so having a selection is not
    // enough: its folder must be the new one.
    ASSERT_TRUE(waitFor([&] {
        return workspace().selectedSession()
               && workspace().selectedSession()->workingDirectory().toLocalFile() == folder;
    }));
    EXPECT_TRUE(waitFor([&] { return !find<NewSessionSheet>(u"NewSessionSheet"_s); }));
    EXPECT_TRUE(QDir(folder).exists());
    // Its first turn asks for the template's work; with no model service set
    // up here it stops at once, saying what to set up.
    ASSERT_TRUE(waitFor([&] {
        // Emptiness is tested before last(), which needs at least one item.
        const QList<TranscriptItem> &rows = workspace().selectedSession()->transcript()->items();
        return !rows.isEmpty() && rows.last().kind == TranscriptItem::Kind::system
               && rows.last().title == u"setup"_s;
    }));
    EXPECT_FALSE(workspace().selectedSession()->isRunning());
    noKey.reset();
    ASSERT_TRUE(waitFor([&] { return shownRows().contains(u"caf-menu"_s); }));
    // Its row is the one the list paints as selected, in the project's section.
    const QModelIndex created = list().indexOfRow(workspace().selectedSession()->id());
    ASSERT_TRUE(created.isValid());
    // Comparing the parent index shows that the row sits under the new project's own heading, not
    // merely somewhere in the list.
    EXPECT_EQ(created.parent(), list().indexOfFolder(folder));
    EXPECT_EQ(workspace().selectedID(), workspace().selectedSession()->id());
    EXPECT_EQ(find<QLabel>(u"sessionTitle"_s, &window)->text(), workspace().selectedSession()->sessionTitle());
    screenshot(u"project-created"_s);
}

TEST_F(EndToEnd, TheSidebarEdgeDraggedEightyStores336AndCtrlAltSHidesTheSidebar)
{
    seedSessions();
    start();
    QMainWindow &window = mainWindow();
    auto *sidebar = find<QWidget>(u"sidebar"_s, &window);
    // The positions below are worked out from 256, so a different starting width ends the test
    // here.
    ASSERT_EQ(sidebar->width(), 256);
    // A point 7 pixels into the handle maps to x 256, so the handle begins at 249 and lies across
    // the sidebar's edge.
    const QPoint edge = find<SplitterHandle>(u"SplitterHandle"_s, &window)->mapTo(&window, QPoint(7, 300));
    ASSERT_EQ(edge.x(), 256);
    const QString widthKey = QString::fromLatin1(RootViewModel::sidebarWidthKey);
    auto *ghost = find<ResizeGhostLine>(u"ResizeGhostLine"_s, &window);

    // Four steps over 80 pixels move 20 each, so step 2 is 40 pixels along. The 6 pixels downwards
    // must have no effect on the width.
    drag(window.windowHandle(), edge, edge + QPoint(80, 6), 4, [&](int step) {
        if (step != 2)
            return;
        EXPECT_TRUE(waitFor([&] { return ghost->isVisible(); }, std::chrono::seconds(5)));
        EXPECT_EQ(ghost->geometry().center().x(), 256 + 40 - 1);
        EXPECT_EQ(sidebar->width(), 256) << "only the ghost moves";
        // The width is stored on release, not during the drag; the key's absence also shows that
        // the default had never been written.
        EXPECT_FALSE(settings().contains(widthKey));
        screenshot(u"mid-drag"_s);
    });
    // 256 plus the 80 dragged gives 336.
    EXPECT_EQ(settings().doubleValue(widthKey), 336);
    EXPECT_EQ(sidebar->width(), 336);
    EXPECT_FALSE(ghost->isVisible());
    screenshot(u"dragged"_s);

    key(&window, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(sidebar->isVisible());
    EXPECT_FALSE(find<QWidget>(u"SplitterHandle"_s, &window)->isVisible());
    // The detail pane takes over the freed space right from the window's left edge.
    EXPECT_EQ(find<QWidget>(u"detail"_s, &window)->x(), 0);
    screenshot(u"sidebar-hidden"_s);
    key(&window, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(sidebar->isVisible());
    EXPECT_EQ(sidebar->width(), 336);
}

TEST_F(EndToEnd, RenameAndDeleteFromTheRowMenusChangeTheStore)
{
    seedSessions();
    start();
    AgentViewModel *isolated = openIsolatedSession();
    // Path, branch and stored id are copied now, because they are needed after the session has
    // been deleted.
    const QString worktree = isolated->workingDirectory().toLocalFile();
    const QString branch = test::git(worktree, {u"branch"_s, u"--show-current"_s}).trimmed();
    // Two ids are in use: the list row is found by id(), the files on disk by sessionID().
    const QUuid isolatedStored = isolated->sessionID();

    const std::optional<SessionSummary> seat = stored(u"Seat map"_s);
    ASSERT_TRUE(seat);
    chooseFromRowMenu(list().indexOfRow(seat->id), u"Rename…"_s);
    auto *rename = waitForVisible<QDialog>(u"renameConfirmation"_s);
    ASSERT_TRUE(rename);
    auto *field = find<QLineEdit>(u"renameField"_s, rename);
    // Selecting the old name makes the typed text replace it instead of being added to it.
    field->selectAll();
    type(field, u"Seat plan"_s);
    screenshot(u"rename"_s, rename);
    click(test::buttonWithText(rename, u"Rename"_s));
    ASSERT_TRUE(waitFor([&] {
        // The file is loaded again on each poll, and a failed load counts as not yet renamed.
        const std::optional<PersistedSession> onDisk = sessionFiles().load(seat->id);
        return onDisk && onDisk->title == u"Seat plan"_s;
    }));
    ASSERT_TRUE(waitFor([&] { return shownRows().contains(u"  Seat plan"_s); }));

    const QStringList entries = chooseFromRowMenu(list().indexOfRow(isolated->id()), u"Delete…"_s);
    EXPECT_FALSE(entries.contains(u"Move project…"_s)) << entries.join(u'|').toStdString();
    auto *confirm = waitForVisible<QDialog>(u"deleteConfirmation"_s, std::chrono::minutes(2));
    ASSERT_TRUE(confirm);
    const QString message = find<QLabel>(u"deleteMessage"_s, confirm)->text();
    // Only the beginning and end of the message are compared, since the branch name stands between
    // them.
    EXPECT_TRUE(message.startsWith(u"⚠ This session has unmerged work on branch "_s)) << message.toStdString();
    EXPECT_TRUE(message.endsWith(u"Permanently delete “Cart”? This can't be undone."_s)) << message.toStdString();
    screenshot(u"delete-warning"_s, confirm);
    click(test::buttonWithText(confirm, u"Delete"_s));
    ASSERT_TRUE(waitFor(
        [&] {
            // Deletion is complete only when the session file, its summary and the worktree folder
            // are all gone.
            return !QFile::exists(sessionFiles().sessionPath(isolatedStored))
                   && !QFile::exists(sessionFiles().summaryPath(isolatedStored)) && !QDir(worktree).exists();
        },
        std::chrono::minutes(2)));
    // The branch outlives its worktree, so the "wip" commit can still be reached. Git is run in
    // the repository because the worktree's folder no longer exists.
    EXPECT_TRUE(test::git(projects().path(u"shop"_s), {u"branch"_s, u"--list"_s, branch}).contains(branch));
    EXPECT_FALSE(shownRows().contains(u"  Cart"_s));
    screenshot(u"deleted"_s);
}

TEST_F(EndToEnd, AnArtifactOpensItsStoredSessionAndClosingTheLastSessionLeavesNone)
{
    seedSessions();
    start();
    QMainWindow &window = mainWindow();
    // The artifacts may be gathered after start-up, so the tab is opened once there is something
    // to list.
    ASSERT_TRUE(waitFor([&] { return !workspace().artifacts().isEmpty(); }));
    click(find<QWidget>(u"ArtifactsTab"_s, &window), QPoint(10, 10));
    auto *artifacts = waitForVisible<ArtifactListView>(u"artifactList"_s, std::chrono::seconds(5), &window);
    ASSERT_TRUE(artifacts);
    const ArtifactListModel &artifactList = root().model().artifactList();
    // Artifacts are nested: this is the first child of the first top-level row.
    const QModelIndex row = artifactList.index(0, 0, artifactList.index(0, 0));
    ASSERT_TRUE(artifactList.artifact(row));
    screenshot(u"artifacts"_s);
    click(artifacts->viewport(), artifacts->visualRect(row).center());
    ASSERT_TRUE(waitFor([&] {
        return workspace().selectedSession() && workspace().selectedSession()->sessionTitle() == u"Sales chart"_s;
    }));
    // Opening an artifact also leaves the Artifacts tab for the session list.
    EXPECT_FALSE(root().model().browsingArtifacts());
    EXPECT_TRUE(listView()->isVisible());
    EXPECT_EQ(find<QLabel>(u"sessionTitle"_s, &window)->text(), u"Sales chart"_s);
    screenshot(u"artifact-opened"_s);

    while (!workspace().live().isEmpty()) {
        // The count is taken before each close, and the assertion after it ends the test if the
        // count does not fall, so the loop cannot run forever.
        const qsizetype open = workspace().live().size();
        chooseFromRowMenu(list().indexOfRow(workspace().live().first()->id()), u"Close"_s);
        ASSERT_TRUE(waitFor([&] { return workspace().live().size() < open; }));
    }
    EXPECT_EQ(find<GradientEmptyState>(u"noSession"_s, &window)->title(), u"No session"_s);
    screenshot(u"no-session"_s);
}

} // namespace
} // namespace pellox
