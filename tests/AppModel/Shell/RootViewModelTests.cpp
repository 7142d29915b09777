// The main window's state: the menu record, the tab switches, the boards
// view and the new-card action, tray requests and the gh rule.
#include "AppModel/Session/TranscriptModel.h"
#include "AppModel/Workspace/WorkspaceScansPeer.h"
#include "RootFixture.h"
#include "support/Printers.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// Runs a real RootViewModel over the fixture's workspace, board store, settings and tray slot, and
// checks results both on the model and on those collaborators. Seeded boards and stored settings
// have to be in place before makeRoot builds the model; later changes go through the model, the
// workspace or the tray to see the window state follow. Many expectations build on the state left
// by the lines above them, so the order of calls within a test matters.
class RootViewModelTest : public pellox::test::RootFixture {};

TEST_F(RootViewModelTest, StartsOnTheSessionsTabWithTheStoredCollapseState)
{
    // The settings are written before makeRoot, so the collapse state expected below can come from
    // the store and not from a call on the model.
    settings.setStringList(u"pellox.collapsedFolders"_s, {u"/work/a"_s});
    settings.setBool(u"pellox.archivedCollapsed"_s, true);
    RootViewModel &model = makeRoot();
    // The OR makes this fail when at least one of the three sheets is open, though the failure
    // does not tell which.
    EXPECT_FALSE(model.showNewSession() || model.showNewBoard() || model.showNewCard());
    EXPECT_EQ(model.newCardBoardID(), std::nullopt);
    EXPECT_EQ(model.searchText(), QString());
    EXPECT_EQ(model.renamingID(), std::nullopt);
    EXPECT_EQ(model.pendingDelete(), std::nullopt);
    EXPECT_FALSE(model.showMovePicker());
    EXPECT_FALSE(model.browsingArtifacts() || model.browsingBoards());
    EXPECT_EQ(model.hoveredRow(), std::nullopt);
    EXPECT_EQ(model.expandedDrawerSection(), std::nullopt);
    EXPECT_EQ(model.collapsedFolders(), QSet<QString>{u"/work/a"_s});
    EXPECT_TRUE(model.archivedCollapsed());
    EXPECT_EQ(model.sidebarWidth(), 256);
    EXPECT_EQ(model.sidebarVisibility(), RootViewModel::SidebarVisibility::all);
    EXPECT_EQ(model.sidebarGhost().x(), std::nullopt);
}

TEST_F(RootViewModelTest, ThePublishedRecordDescribesTheWindowAndItsActionsSwitchTabs)
{
    RootViewModel &model = makeRoot({board(u"Launch"_s)});
    QSignalSpy published(&model, &RootViewModel::menuActionsChanged);

    // The record is a copy: its flags keep the values of the moment it was taken, while its
    // callables act on the model. That is why it is fetched again after a switch before the flags
    // are read.
    PelloxMenuActions actions = model.menuActions();
    EXPECT_TRUE(actions.canCreateCard);
    EXPECT_TRUE(actions.isShowingSessions);
    EXPECT_FALSE(actions.isShowingBoards || actions.isShowingArtifacts);
    EXPECT_TRUE(actions.isSidebarVisible);

    actions.showArtifacts();
    actions = model.menuActions();
    EXPECT_TRUE(actions.isShowingArtifacts);
    EXPECT_FALSE(actions.isShowingSessions || actions.isShowingBoards);

    actions.toggleSidebar();
    // Read from a fresh record, because `actions` was taken before the toggle and still says the
    // sidebar is visible.
    EXPECT_FALSE(model.menuActions().isSidebarVisible);
    // Every tab switch shows the sidebar again.
    actions.showBoards();
    actions = model.menuActions();
    EXPECT_TRUE(actions.isShowingBoards && actions.isSidebarVisible);
    EXPECT_FALSE(actions.isShowingArtifacts);
    // Nothing was selected before, so the tab switch falls back to the first board, and the detail
    // pane turns to the board with it.
    EXPECT_EQ(model.selectedBoardID(), boards->boards().first().id);
    EXPECT_EQ(model.detail(), RootViewModel::Detail::board);

    // Both sheet actions also change tabs: a new session leaves the boards tab, and a new board
    // returns to it.
    actions.newSession();
    EXPECT_TRUE(model.showNewSession());
    EXPECT_TRUE(model.menuActions().isShowingSessions);

    actions.newBoard();
    EXPECT_TRUE(model.showNewBoard());
    EXPECT_TRUE(model.browsingBoards());
    // Five record actions ran since the spy was attached. The lower bound leaves room for an
    // action that changes several things and signals more than once.
    EXPECT_GE(published.count(), 5);
}

TEST_F(RootViewModelTest, TheSessionsTabPlusOpensTheSheetWithoutShowingTheSidebar)
{
    RootViewModel &model = makeRoot();
    // The boards tab with a hidden sidebar is the state that tells the two routes apart: the tab's
    // plus goes back to the sessions but leaves the sidebar hidden, whereas the record's tab
    // switches bring it back.
    model.showBoardsView(std::nullopt);
    model.setSidebarVisibility(RootViewModel::SidebarVisibility::detailOnly);
    model.newSessionFromTab();
    EXPECT_TRUE(model.showNewSession());
    EXPECT_FALSE(model.browsingBoards());
    EXPECT_EQ(model.sidebarVisibility(), RootViewModel::SidebarVisibility::detailOnly);
}

TEST_F(RootViewModelTest, ShowBoardsViewSelectsTheGivenKeptOrFirstBoard)
{
    const PersistedBoard first = board(u"First"_s);
    const PersistedBoard second = board(u"Second"_s);
    RootViewModel &model = makeRoot({first, second});
    // The ids are read by position from the loaded model, not from `first` and `second`, so the
    // test holds in whichever order the store lists the two boards.
    const QUuid firstID = boards->boards().at(0).id;
    const QUuid secondID = boards->boards().at(1).id;
    const QUuid unknown = QUuid::createUuid();

    model.showBoardsView(unknown); // not looked up
    EXPECT_EQ(model.selectedBoardID(), unknown);
    model.showBoardsView(std::nullopt); // a board that is gone gives way to the first
    EXPECT_EQ(model.selectedBoardID(), firstID);
    // The second board is chosen because the first is also the fallback; secondID can come out
    // below only if the selection was really kept.
    model.setSelectedBoardID(secondID);
    model.showBoardsView(std::nullopt); // kept
    EXPECT_EQ(model.selectedBoardID(), secondID);
}

TEST_F(RootViewModelTest, TheNewCardActionWithoutBoardsShowsTheNoticeOnTheBoardsTab)
{
    RootViewModel &model = makeRoot();
    EXPECT_FALSE(model.menuActions().canCreateCard);
    // The action can still be called while canCreateCard is false. With no board to hold a card,
    // it leads to the boards tab and leaves a notice instead of opening a sheet.
    model.menuActions().newCard();
    EXPECT_TRUE(model.browsingBoards());
    EXPECT_FALSE(model.showNewCard());
    EXPECT_EQ(model.selectedBoardID(), std::nullopt);
    EXPECT_EQ(workspace->notice(), u"Create a board before adding cards."_s);
}

TEST_F(RootViewModelTest, TheNewCardActionAfterTheSelectedBoardWentPreselectsTheFirst)
{
    RootViewModel &model = makeRoot({board(u"Only"_s)});
    // An id that no board has plays the part of a board that went away while selected. The sheet
    // must not open with it preselected, so both ids move to the one board left.
    model.setSelectedBoardID(QUuid::createUuid());
    model.presentNewCardSheet();
    const QUuid only = boards->boards().first().id;
    EXPECT_TRUE(model.showNewCard());
    EXPECT_EQ(model.newCardBoardID(), only);
    EXPECT_EQ(model.selectedBoardID(), only);

    // No card with this id was stored; the notice is expected from the call alone.
    model.cardCreated(only, QUuid::createUuid());
    EXPECT_EQ(workspace->notice(), u"Created card"_s);
    EXPECT_TRUE(model.browsingBoards());
}

TEST_F(RootViewModelTest, TrayRequestsAreClearedBeforeTheyRunAndWaitForTheWindow)
{
    const PersistedBoard seeded = board(u"Roadmap"_s);
    RootViewModel &model = makeRoot({seeded});
    const QUuid boardID = boards->boards().first().id;

    // Posted while no window shows: it runs when the window shows.
    tray.setPending(TrayBridge::NewSession{});
    // Posting fills the slot and nothing more until windowShown picks the request up. From then on
    // the window counts as shown, so the requests in the loop below run inside setPending itself.
    EXPECT_FALSE(model.showNewSession());
    model.windowShown();
    EXPECT_TRUE(model.showNewSession());
    EXPECT_EQ(tray.pending(), std::nullopt);
    // The first case of the loop expects no open sheet, so this one is closed by hand.
    model.setShowNewSession(false);

    // The flags give the whole expected state, so a request that opens the right sheet but also a
    // second one fails too.
    struct Case {
        TrayBridge::Request request;
        bool sessions, boardsTab, newSession, newBoard, newCard;
    };
    const Case cases[] = {
        {TrayBridge::ShowBoard{boardID}, false, true, false, false, false},
        {TrayBridge::ShowSessions{}, true, false, false, false, false},
        {TrayBridge::NewSession{}, true, false, true, false, false},
        {TrayBridge::NewBoard{}, false, true, false, true, false},
        {TrayBridge::NewCard{}, false, true, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.request.index()));
        // No request leads to the artifacts tab, so starting there guarantees a tab change in each
        // case, and the hidden sidebar shows whether the request brings it back.
        model.showArtifacts();
        model.setSidebarVisibility(RootViewModel::SidebarVisibility::detailOnly);
        // Starts out filled, so finding it empty afterwards proves two things: the handler ran,
        // and the slot had been cleared by then.
        std::optional<TrayBridge::Request> seenPending = TrayBridge::Request{};
        // What the slot held when the request started to run.
        const auto connection = QObject::connect(&model, &RootViewModel::tabChanged, [&] { seenPending = tray.pending(); });
        tray.setPending(c.request);
        // The handler holds a reference to this iteration's seenPending, while the model lives on;
        // the connection must end before the variable does.
        QObject::disconnect(connection);
        EXPECT_EQ(seenPending, std::nullopt);
        EXPECT_EQ(tray.pending(), std::nullopt);
        EXPECT_EQ(model.sidebarVisibility(), RootViewModel::SidebarVisibility::all);
        EXPECT_EQ(model.menuActions().isShowingSessions, c.sessions);
        EXPECT_EQ(model.browsingBoards(), c.boardsTab);
        EXPECT_EQ(model.showNewSession(), c.newSession);
        EXPECT_EQ(model.showNewBoard(), c.newBoard);
        EXPECT_EQ(model.showNewCard(), c.newCard);
        if (std::holds_alternative<TrayBridge::ShowBoard>(c.request))
            EXPECT_EQ(model.selectedBoardID(), boardID);
        // A sheet still open from the NewSession case would break the NewBoard case, which expects
        // showNewSession to be false.
        model.setShowNewSession(false);
        model.setShowNewBoard(false);
        model.setShowNewCard(false);
    }
}

TEST_F(RootViewModelTest, GhIsOfferedWithoutAStatusAndOtherwiseOnlyWhenInstalledAndNotSignedOut)
{
    RootViewModel &model = makeRoot();
    struct Case {
        std::optional<DevToolStatus> gh;
        bool available;
    };
    // After the tool come whether it is installed and its sign-in state, which can be unknown. An
    // installed gh is ruled out by a definite false alone, so an unknown state still offers it.
    const Case cases[] = {
        {std::nullopt, true},
        {DevToolStatus{DevTool::gh, false, std::nullopt, std::nullopt}, false},
        {DevToolStatus{DevTool::gh, true, false, u"2.40"_s}, false},
        {DevToolStatus{DevTool::gh, true, std::nullopt, u"2.40"_s}, true},
        {DevToolStatus{DevTool::gh, true, true, u"2.40"_s}, true},
    };
    for (const Case &c : cases) {
        // The git entry is present throughout, so the first case tests a list that lacks gh and
        // not an empty list.
        QList<DevToolStatus> statuses{DevToolStatus{DevTool::git, true, std::nullopt, u"2.39"_s}};
        if (c.gh)
            statuses.append(*c.gh);
        WorkspaceScansPeer::setDevToolStatuses(*workspace, statuses);
        EXPECT_EQ(model.ghAvailable(), c.available) << testing::PrintToString(c.gh.has_value());
    }
}

TEST_F(RootViewModelTest, TheDetailPaneFollowsTheBoardsTabAndTheSelection)
{
    RootViewModel &model = makeRoot();
    // The workspace starts with one open session, already selected; the rest of the test depends
    // on it.
    ASSERT_TRUE(workspace->selectedSession());
    EXPECT_EQ(model.detail(), RootViewModel::Detail::session);
    model.showArtifacts(); // the artifacts tab keeps the session
    EXPECT_EQ(model.detail(), RootViewModel::Detail::session);
    model.showBoardsView(std::nullopt);
    EXPECT_EQ(model.detail(), RootViewModel::Detail::board);
    const QUuid id = workspace->live().first()->id();
    model.openSessionFromBoard(id);
    EXPECT_TRUE(model.menuActions().isShowingSessions);
    EXPECT_EQ(workspace->selectedID(), id);
    // This was the one open session, so closing it leaves nothing to select and the pane turns
    // empty.
    workspace->close(id);
    EXPECT_EQ(model.detail(), RootViewModel::Detail::empty);
    EXPECT_FALSE(model.drawerShown());
}

TEST_F(RootViewModelTest, TheBoardsTabCountsBoardsAndMarksWaitingCards)
{
    // The second argument gives B one card with a pending question, which makes the total 1 while
    // the tab still counts three boards.
    RootViewModel &model = makeRoot({board(u"A"_s), board(u"B"_s, 1), board(u"C"_s)});
    EXPECT_EQ(model.boardCount(), 3);
    EXPECT_TRUE(model.boardsNeedAttention());
    EXPECT_EQ(boards->totalNeedsYou(), 1);
    // The lookup returns null for an unknown id, so its result has to be checked before use.
    ASSERT_NE(boards->board(boards->boards().at(1).id), nullptr);
    EXPECT_EQ(boards->board(QUuid::createUuid()), nullptr);
}

} // namespace

namespace {

TEST_F(RootViewModelTest, TheNoticeBannerClosesWithItsButtonAndTheTopUpPageParses)
{
    RootViewModel &model = makeRoot();
    // Attached after makeRoot, so signals from building the model are not counted. The two
    // expected ones are the notice appearing and the notice going.
    QSignalSpy banners(&model, &RootViewModel::bannersChanged);
    EXPECT_EQ(model.lowCreditBalance(), std::nullopt);
    workspace->notify(u"Moved project to /tmp/x"_s);
    EXPECT_EQ(model.notice(), u"Moved project to /tmp/x"_s);
    model.dismissNotice();
    EXPECT_EQ(model.notice(), std::nullopt);
    EXPECT_EQ(banners.count(), 2);
    ASSERT_TRUE(RootViewModel::topUpURL());
    EXPECT_EQ(RootViewModel::topUpURL()->scheme(), u"https"_s);
}

TEST_F(RootViewModelTest, ALiveSessionsActivityAnnouncesOnlyItsOwnRow)
{
    RootViewModel &model = makeRoot();
    // A second open session gives the list a wrong row that could be announced; with one row the
    // check would prove little.
    workspace->newSession(QUrl::fromLocalFile(projects.root()));
    ASSERT_EQ(workspace->live().size(), 2);
    AgentViewModel *session = workspace->live().first();
    // A plain QModelIndex is not updated by its model, so the comparison holds as long as the
    // activity below adds, removes or moves no rows.
    const QModelIndex row = model.sessionList().indexOfRow(session->id());
    ASSERT_TRUE(row.isValid());
    QList<std::pair<QModelIndex, QModelIndex>> announced;
    QObject::connect(&model.sessionList(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &to) { announced.append({from, to}); });
    session->setIsRunning(true);
    session->setCurrentToolActivity(Activity::reading);
    TranscriptItem line;
    line.kind = TranscriptItem::Kind::assistant;
    line.body = u"Reading the invoices"_s;
    session->transcript()->append(line);
    // Without this check the loop would also pass if nothing had been announced.
    ASSERT_FALSE(announced.isEmpty());
    for (const auto &[from, to] : announced) {
        EXPECT_EQ(from, row);
        EXPECT_EQ(to, row);
    }
    session->setIsRunning(false);
}

} // namespace

TEST_F(RootViewModelTest, AnArtifactRowsSecondLineIsItsDateLabelAlone)
{
    RootViewModel &model = makeRoot();
    ArtifactRef chart;
    chart.title = u"Quarterly sales"_s;
    chart.sessionTitle = u"Sales review"_s;
    // An hour, a day and nine days back reach different label forms. Shortly after midnight the
    // first already falls on yesterday, which does no harm because the caption is compared with
    // when() for the same date.
    for (const QDateTime &created : {now.addSecs(-3600), now.addDays(-1), now.addDays(-9)}) {
        chart.createdAt = created;
        EXPECT_EQ(model.artifactCaption(chart), model.when(created));
        EXPECT_FALSE(model.artifactCaption(chart).contains(chart.sessionTitle));
    }
}
