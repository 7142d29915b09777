// What a session row shows and offers: the dot and its help, the caption,
// the trailing accessory, hover buttons, context menus, the highlight and
// hover hand-over, the confirmations, and the date label in three locales.
#include "AppModel/Shell/SessionRows.h"

#include "AppModel/Session/AgentViewModel.h"
#include "RootFixture.h"
#include "support/GitRepo.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::SessionRows;

namespace {

// The time handed to the row functions as "now". They take it as an argument, so the age of a
// draft can be set to the second.
const QDateTime rowsNow = QDateTime(QDate(2026, 12, 17), QTime(10, 0), Qt::UTC);

// A branch two commits ahead and without a pull request status, which is the state that asks for
// one. `draftOpenedAt` adds the moment a draft was opened in the browser, from which the teal
// period is counted.
PRState needingPR(std::optional<QDateTime> draftOpenedAt = std::nullopt)
{
    PRState state;
    state.branch = u"pellox/s-1A2B3C"_s;
    state.aheadCount = 2;
    state.draftOpenedAt = draftOpenedAt;
    return state;
}

// A saved row with a folder by default. Passing std::nullopt gives a session without a folder,
// which is a separate case from an empty path.
SessionSummary summary(bool archived = false, std::optional<QString> folder = u"/work/acme/site"_s)
{
    SessionSummary row;
    row.id = QUuid::createUuid();
    row.title = u"Landing page"_s;
    row.workingDirectory = folder;
    row.archived = archived;
    row.updatedAt = rowsNow;
    return row;
}

TEST(SessionRowsTest, TheDotTellsClosedPinkAndTealApart)
{
    PRState merged = needingPR();
    merged.status = PRStatus::open; // an open pull request needs none
    struct Case {
        std::optional<PRState> state;
        Dot dot;
    };
    // An opened draft counts for less than two minutes: at 119 seconds the dot is still teal, and
    // at 120 it is pink again and asks for the pull request. No state at all and an already open
    // pull request look the same, a faint closed dot.
    const Case cases[] = {
        {std::nullopt, {{ColorRole::secondary, 0.35}, u"Closed"_s}},
        {merged, {{ColorRole::secondary, 0.35}, u"Closed"_s}},
        {needingPR(), {{ColorRole::pink, 1}, u"Done — create a pull request for pellox/s-1A2B3C"_s}},
        {needingPR(rowsNow.addSecs(-119)), {{ColorRole::teal, 1}, u"PR draft opened — finish it in your browser"_s}},
        {needingPR(rowsNow.addSecs(-120)), {{ColorRole::pink, 1}, u"Done — create a pull request for pellox/s-1A2B3C"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(savedDot(c.state, rowsNow), c.dot) << c.dot.help.toStdString();
}

TEST(SessionRowsTest, TheAccessoryIsHoverButtonsThenTheBadgeThenTheCountThenNothing)
{
    const SessionSummary row = summary();
    struct Case {
        bool hovered;
        std::optional<PRState> state;
        int artifacts;
        Accessory accessory;
    };
    // The first case has everything at once, and the following ones take away whichever part won:
    // first the hover, then the pull request state, then the artifacts. The badge changes its flag
    // at the same two-minute limit as the dot.
    const Case cases[] = {
        {true, needingPR(), 3, hoverButtons(false)},
        {false, needingPR(rowsNow.addSecs(-119)), 3, PRBadge{true}},
        {false, needingPR(rowsNow.addSecs(-120)), 3, PRBadge{false}},
        {false, std::nullopt, 3, ArtifactCount{3}},
        {false, std::nullopt, 0, NoAccessory{}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(trailingAccessory(row, c.hovered, c.state, c.artifacts, rowsNow), c.accessory);
}

TEST(SessionRowsTest, HoverButtonsFollowTheArchivedState)
{
    // An archived row swaps archiving for unarchiving and also gains a delete button. That button
    // carries requestDelete, the action that leads to the confirmation and does not delete by
    // itself.
    EXPECT_EQ(hoverButtons(false),
              (QList<HoverButton>{{u"archivebox"_s, u"Archive this session"_s, Action::archive}}));
    EXPECT_EQ(hoverButtons(true),
              (QList<HoverButton>{{u"tray.and.arrow.up"_s, u"Unarchive this session"_s, Action::unarchive},
                                  {u"trash"_s, u"Delete this session permanently"_s, Action::requestDelete}}));
}

TEST(SessionRowsTest, TheCaptionNamesTheFolderOnlyWhereAsked)
{
    EXPECT_EQ(secondLine(summary(true), true, u"9:41 AM"_s).text(), u"📁 site · 9:41 AM"_s);
    // The caption shortens the path to its last part, so the help text keeps the whole of it.
    EXPECT_EQ(secondLine(summary(true), true, u"x"_s).folderHelp, u"/work/acme/site"_s);
    EXPECT_EQ(secondLine(summary(), false, u"9:41 AM"_s).text(), u"9:41 AM"_s);
    // A missing folder and an empty path both leave the time alone, without the icon or the dot
    // between.
    EXPECT_EQ(secondLine(summary(true, std::nullopt), true, u"9:41 AM"_s).text(), u"9:41 AM"_s);
    EXPECT_EQ(secondLine(summary(true, u""_s), true, u"9:41 AM"_s).text(), u"9:41 AM"_s);
}

// Turns a menu into plain strings, so one comparison covers the order, the separator and the
// destructive mark. The action behind an entry is not part of the text and is not checked by it.
QStringList texts(const QList<MenuEntry> &entries)
{
    QStringList list;
    for (const MenuEntry &entry : entries)
        list.append(entry.separator ? u"—"_s : entry.text + (entry.destructive ? u" (destructive)"_s : u""_s));
    return list;
}

TEST(SessionRowsTest, MoveProjectIsOfferedOnlyForAFolderOutsideAWorktree)
{
    EXPECT_EQ(texts(liveMenu(false)), (QStringList{u"Rename…"_s, u"Move project…"_s, u"Archive"_s, u"Close"_s, u"—"_s,
                                                   u"Delete… (destructive)"_s}));
    // The flag says that the session runs in a worktree; "Move project…" is then the one entry
    // that goes.
    EXPECT_EQ(texts(liveMenu(true)),
              (QStringList{u"Rename…"_s, u"Archive"_s, u"Close"_s, u"—"_s, u"Delete… (destructive)"_s}));
    EXPECT_EQ(texts(savedMenu(summary())),
              (QStringList{u"Rename…"_s, u"Move project…"_s, u"Archive"_s, u"—"_s, u"Delete… (destructive)"_s}));
    // Without a folder there is no project to move, so the entry is missing here for a second
    // reason, and being archived turns "Archive" into "Unarchive".
    EXPECT_EQ(texts(savedMenu(summary(true, std::nullopt))),
              (QStringList{u"Rename…"_s, u"Unarchive"_s, u"—"_s, u"Delete… (destructive)"_s}));
}

TEST(SessionRowsTest, TheDeleteMessagePutsAWarningFirst)
{
    EXPECT_EQ(deleteMessage({QUuid::createUuid(), u"Cart"_s, std::nullopt}),
              u"Permanently delete “Cart”? This can't be undone."_s);
    // The third field is the optional warning. When set, it gets the sign in front and a blank
    // line after it, and the question itself stays the same.
    EXPECT_EQ(deleteMessage({QUuid::createUuid(), u"Cart"_s, u"Unmerged."_s}),
              u"⚠ Unmerged.\n\nPermanently delete “Cart”? This can't be undone."_s);
}

TEST(SessionRowsTest, WhenAroundMidnightInThreeLocales)
{
    // Builds times in the machine's local zone, so the midnights below are local ones wherever the
    // test runs.
    const auto local = [](int day, int hour, int minute, int second = 0) {
        return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second));
    };
    struct Case {
        QLocale locale;
        QDateTime now;
        QDateTime date;
        QString label;
    };
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale ja(QLocale::Japanese, QLocale::Japan);
    // The calendar day decides, not the time passed. From the 16th at 23:59 to the 17th at
    // 00:00:30 is only 90 seconds, yet it reads "Yesterday"; from the 15th at 23:59 it is about 24
    // hours, yet two dates back, so the date is shown. The word "Yesterday" stays English in all
    // three locales, while times and dates follow the locale.
    const Case cases[] = {
        // Just after midnight: a minute ago is yesterday, this minute today.
        {us, local(17, 0, 0, 30), local(16, 23, 59), u"Yesterday 11:59 PM"_s},
        {us, local(17, 0, 0, 30), local(17, 0, 0), u"12:00 AM"_s},
        {us, local(17, 0, 0, 30), local(15, 23, 59), u"Dec 15, 2026"_s},
        // Just before midnight: a moment later is tomorrow, shown as a date.
        {us, local(16, 23, 59, 50), local(17, 0, 0, 10), u"Dec 17, 2026"_s},
        {de, local(17, 0, 0, 30), local(16, 23, 59), u"Yesterday 23:59"_s},
        {de, local(17, 0, 0, 30), local(17, 0, 0), u"00:00"_s},
        {de, local(17, 0, 0, 30), local(15, 23, 59), u"15. Dez. 2026"_s},
        {ja, local(17, 0, 0, 30), local(16, 23, 59), u"Yesterday 23:59"_s},
        {ja, local(17, 0, 0, 30), local(17, 0, 0), u"0:00"_s},
        {ja, local(16, 23, 59, 50), local(17, 0, 0, 10), u"2026年12月17日"_s},
    };
    // The date goes in as UTC, as the row helpers above store it, and `now` as local time, so the
    // function must convert before it compares days.
    for (const Case &c : cases)
        EXPECT_EQ(when(c.date.toUTC(), c.now, c.locale), c.label) << c.locale.name().toStdString();
}

// --- the actions, on a real workspace --------------------------------------

class SessionRowActionsTest : public pellox::test::RootFixture {};

TEST_F(SessionRowActionsTest, AHoverHandedFromRowAToRowBBeforeALeavesKeepsB)
{
    RootViewModel &model = makeRoot();
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    model.hover(a, true);
    model.hover(b, true);
    // The leave event of A arrives after the enter event of B. A leave may clear the hover only if
    // its own row still holds it; otherwise B would lose its buttons with the pointer still over
    // it.
    model.hover(a, false);
    EXPECT_EQ(model.hoveredRow(), b);
    EXPECT_EQ(model.rowHighlight(b, false), Highlight::hovered);
    EXPECT_EQ(model.rowHighlight(a, false), Highlight::none);
    // Selection shows without any hover: A is not the hovered row at this point.
    EXPECT_EQ(model.rowHighlight(a, true), Highlight::selected);
    model.hover(b, false);
    EXPECT_EQ(model.hoveredRow(), std::nullopt);
}

TEST_F(SessionRowActionsTest, ABlankRenameKeepsTheTitleAndCloses)
{
    // Stored before makeRoot, so that the workspace lists it as saved from the start.
    const PersistedSession stored = storeSession(u"Parser work"_s, projects.root());
    RootViewModel &model = makeRoot();
    const SidebarSession row = SidebarSession::saved(workspace->saved().first());
    pellox::test::runTask(model.perform(Action::rename, row));
    EXPECT_TRUE(model.renamePresented());
    EXPECT_EQ(model.renameText(), u"Parser work"_s);
    EXPECT_EQ(model.renamingID(), stored.id);

    // Three spaces are blank once trimmed. Confirming still closes the prompt but leaves the title
    // alone.
    model.setRenameText(u"   "_s);
    model.confirmRename();
    EXPECT_FALSE(model.renamePresented());
    EXPECT_EQ(workspace->saved().first().title, u"Parser work"_s);

    pellox::test::runTask(model.perform(Action::rename, row));
    model.setRenameText(u" Lexer work "_s);
    model.confirmRename();
    // The title arrives without its outer spaces. The saved list is updated some time after
    // confirmRename returns, hence the wait.
    ASSERT_TRUE(pellox::test::waitFor([&] { return workspace->saved().first().title == u"Lexer work"_s; }));
}

TEST_F(SessionRowActionsTest, DeletingAWorktreeSessionWithUnmergedWorkWarnsAndAStoredOneNever)
{
    pellox::test::IsolatedGitConfig gitConfig;
    const QString repo = projects.path(u"shop"_s);
    pellox::test::initRepository(repo);
    storeSession(u"Stored"_s, repo);
    RootViewModel &model = makeRoot();
    workspace->newSession(QUrl::fromLocalFile(repo));
    // With a message in it the session is no longer blank, so the next one on the same repository
    // gets a worktree of its own.
    workspace->live().last()->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"hi"_s}});
    workspace->newSession(QUrl::fromLocalFile(repo));
    ASSERT_TRUE(pellox::test::waitFor([&] { return workspace->live().last()->isIsolated(); }, std::chrono::minutes(3)));
    AgentViewModel *isolated = workspace->live().last();
    isolated->setSessionTitle(u"Cart"_s);
    const QString worktree = isolated->workingDirectory().toLocalFile();
    // An empty commit is enough: it puts the worktree's branch ahead of the repository without
    // touching a file, and that counts as unmerged work.
    pellox::test::git(worktree, {u"commit"_s, u"--allow-empty"_s, u"-m"_s, u"wip"_s});
    // Rename, archive, close, the separator and delete; the separator is an entry too.
    EXPECT_EQ(model.contextMenu(SidebarSession::live(isolated)).size(), 5); // no "Move project…"

    // The warning has to be found out first, so the request is a task that must run to its end
    // before the confirmation is read.
    pellox::test::runTask(model.perform(Action::requestDelete, SidebarSession::live(isolated)),
                          std::chrono::minutes(3));
    ASSERT_TRUE(model.deletePresented());
    // The target holds the id of the stored session, not the id of the open view model.
    EXPECT_EQ(model.pendingDelete()->id, isolated->sessionID());
    EXPECT_EQ(model.pendingDelete()->title, u"Cart"_s);
    ASSERT_TRUE(model.deleteMessage());
    // The branch name is generated, so just the fixed beginning and end of the message are
    // compared.
    EXPECT_TRUE(model.deleteMessage()->startsWith(u"⚠ This session has unmerged work on branch "_s))
        << model.deleteMessage()->toStdString();
    EXPECT_TRUE(model.deleteMessage()->endsWith(u"\n\nPermanently delete “Cart”? This can't be undone."_s));
    model.setDeletePresented(false);
    EXPECT_FALSE(model.deletePresented());

    // This session belongs to the same repository, which still has the unmerged branch, but a
    // stored row gets no warning: its third field stays empty.
    const SessionSummary storedRow = workspace->recentNotLive().first();
    pellox::test::runTask(model.perform(Action::requestDelete, SidebarSession::saved(storedRow)));
    EXPECT_EQ(model.pendingDelete(), (DeleteTarget{storedRow.id, u"Stored"_s, std::nullopt}));
}

TEST_F(SessionRowActionsTest, TheStoredRowViewTakesItsDateFromTheInjectedClock)
{
    // The model calls back for the time and reads this member on each call, so the assignment
    // takes effect without being passed on.
    now = QDateTime(QDate(2026, 12, 17), QTime(9, 30));
    RootViewModel &model = makeRoot();
    SessionSummary row = summary(true);
    row.updatedAt = QDateTime(QDate(2026, 12, 16), QTime(21, 5)).toUTC();
    const RootViewModel::SavedRowView view = model.savedRow(row, true);
    // The row's UTC time becomes 9:05 PM local on the day before `now`. The fixture sets US
    // English, so the label can be spelled out on any machine.
    EXPECT_EQ(view.secondLine.text(), u"📁 site · Yesterday 9:05 PM"_s);
    EXPECT_EQ(view.dot.help, u"Closed"_s);
    EXPECT_EQ(view.accessory, Accessory(NoAccessory{}));
    model.hover(row.id, true);
    // The hover lives in the model and not in the row, so the same summary now gives the two
    // buttons of an archived session.
    EXPECT_EQ(model.savedRow(row, true).accessory, Accessory(hoverButtons(true)));
}

} // namespace

namespace {

TEST_F(SessionRowActionsTest, RowActionsReachTheWorkspaceAndTheListFollows)
{
    const PersistedSession stored = storeSession(u"Parser work"_s, projects.root());
    RootViewModel &model = makeRoot();
    // Fetches the row anew for each action, because a copy kept from before would still carry the
    // old archived state.
    const auto savedRow = [&] { return SidebarSession::saved(workspace->saved().first()); };
    SessionListModel &list = model.sessionList();

    pellox::test::runTask(model.perform(Action::archive, savedRow()));
    // The list follows the workspace with a delay, so the test waits for the row before it uses it
    // for the next action.
    ASSERT_TRUE(pellox::test::waitFor([&] { return list.filteredArchived().size() == 1; }));
    pellox::test::runTask(model.perform(Action::unarchive, SidebarSession::saved(list.filteredArchived().first())));
    ASSERT_TRUE(pellox::test::waitFor([&] { return list.filteredRecent().size() == 1; }));

    pellox::test::runTask(model.perform(Action::moveProject, savedRow()));
    EXPECT_TRUE(model.showMovePicker());
    // The picker knows nothing of the session, so the model remembers which one is moving until
    // movePickerFinished is called.
    EXPECT_EQ(model.movingSessionID(), stored.id);
    model.movePickerFinished(std::nullopt); // cancelled: nothing moves, the session is forgotten
    EXPECT_FALSE(model.showMovePicker());
    EXPECT_EQ(model.movingSessionID(), std::nullopt);

    pellox::test::runTask(model.perform(Action::open, savedRow()));
    // Looked up by the stored id, while the selection and the list's rows go by the open session's
    // own id.
    AgentViewModel *opened = workspace->liveSession(stored.id);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(workspace->selectedID(), opened->id());
    EXPECT_TRUE(list.filteredRecent().isEmpty()); // now listed as an open session
    const QModelIndex row = list.indexOfRow(opened->id());
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(list.kind(row), SessionListModel::RowKind::liveRow);
    // One entry more than for a worktree session: this one may also move its project.
    EXPECT_EQ(model.contextMenu(*list.session(row)).size(), 6);

    // Copied before closing, so `opened` need not be touched once its session is gone.
    const QUuid openedID = opened->id();
    pellox::test::runTask(model.perform(Action::close, *list.session(row)));
    EXPECT_EQ(workspace->liveSession(stored.id), nullptr);
    EXPECT_FALSE(list.indexOfRow(openedID).isValid());
}

} // namespace
