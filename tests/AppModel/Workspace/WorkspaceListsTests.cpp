// Renaming, archiving, deleting and moving sessions: the published lists,
// the store's files and the notices, on a real store and real folders.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AppModel/Shell/StartupGate.h"

#include "BrowserKit/BrowserSession.h"
#include "SessionStore/AsyncFileStore.h"
#include "support/GitRepo.h"
#include "support/Printers.h"
#include "support/app/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::git;
using pellox::test::runTask;
using pellox::test::sessionIDs;
using pellox::test::waitFor;

namespace {

// Drives a WorkspaceViewModel over a real store in a temporary home folder and checks what its
// session operations do to memory, disk and notices. Tests here seed records through the fixture,
// build the model with make(), act on it, and then look twice: at once for what the call changes
// in memory, and after waitFor() or a finished refresh() for what its background task wrote. The
// fixture's `files` reads the same store directly, so a check on disk does not depend on the
// model's lists. Later loop cases often build on the state left by earlier ones, so their order
// matters.
std::optional<SessionSummary> rowOf(const QList<SessionSummary> &rows, const QUuid &id)
{
    // Ids are taken as unique, so the first match wins. The row is returned as a copy and stays
    // valid when a reload replaces the list.
    for (const SessionSummary &row : rows)
        if (row.id == id)
            return row;
    return std::nullopt;
}

QUrl folderURL(const QString &path)
{
    // QUrl compares the path as written, so a folder with a trailing slash and the same folder
    // without one are different URLs.
    return QUrl::fromLocalFile(path);
}

// Each test gets a new object of this class, so the reference time below is taken once per test
// and the stored ages in that test are all measured from it.
class WorkspaceListsTest : public pellox::test::WorkspaceFixture {
protected:
    // A larger argument gives an older time: hoursAgo(3) lies 10800 seconds before m_now, so it
    // sorts behind hoursAgo(1) in a list that runs newest first.
    QDateTime hoursAgo(int hours) const { return m_now.addSecs(-3600 * hours); }

    // A live session on `folder`, selected.
    AgentViewModel *liveOn(const QString &folder)
    {
        // Needs make() to have run, since it goes through `workspace`. runTask() waits for the
        // spawn to finish, so the caller gets a session that is already in the live list.
        return runTask(workspace->spawnCardSession(folderURL(folder), false));
    }


    // Waits until a reload shows `id` in the saved list: every background
    // task started before it has reached its refresh.
    void waitForSaved(const QUuid &id)
    {
        // Looks at the saved list alone, so an archived id would run into the time limit. A miss
        // is recorded without ending the test.
        EXPECT_TRUE(waitFor([&] { return rowOf(workspace->saved(), id).has_value(); })) << "never listed";
    }

    // Stored times are whole seconds.
    QDateTime m_now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
};

// Holds the gate for a whole listing of 160 records and compares both lists with the order in
// which the records were dated.
TEST_F(WorkspaceListsTest, AListingMadeWhileTheStartHoldsTheGateListsTheSameRowsWithoutIt)
{
    // Read on an idle processor while the first window is to draw (and at
    // full pace once it has): the same rows in the same order, and nothing
    // waits for the gate to open.
    WorkspaceViewModel &ws = make();
    // Expected order, built by hand so that it does not depend on the sorting under test.
    std::vector<QUuid> newestFirst;
    std::vector<QUuid> archivedNewestFirst;
    // Enough to be read beside an idle helper (a few are read at once).
    for (int hours = 160; hours >= 1; --hours) {
        // Every sixth record is archived: hours 6, 12 and so on up to 156, which makes 26 archived
        // rows and 134 saved ones.
        const bool archived = hours % 6 == 0;
        const PersistedSession stored = storeSession(u"Session %1"_s.arg(hours), m_home.root(), hoursAgo(hours), archived);
        std::vector<QUuid> &shelf = archived ? archivedNewestFirst : newestFirst;
        // The loop runs from the oldest record to the newest, so inserting at the front leaves
        // hour 1 first and hour 160 last.
        shelf.insert(shelf.begin(), stored.id);
    }
    StartupGate::hold();
    // The gate is reached through static functions and would stay held after this test, so the
    // guard opens it again on whatever path the body is left.
    const auto opened = qScopeGuard([] { StartupGate::open(); });
    runTask(ws.refresh());
    // Shows that the refresh came back with the gate still closed, and so neither waited for it to
    // open nor opened it.
    EXPECT_TRUE(StartupGate::isHeld());
    EXPECT_EQ(sessionIDs(ws.saved()), newestFirst);
    EXPECT_EQ(sessionIDs(ws.archived()), archivedNewestFirst);
}

// Runs the same checks on a saved, an archived and a live session. The blank titles come last
// because they expect the names set by the earlier cases.
TEST_F(WorkspaceListsTest, RenameTrimsChangesTheRowsAndLiveTitleAtOnceAndStoresTheTitle)
{
    const PersistedSession saved = storeSession(u"Saved"_s, m_home.root(), hoursAgo(1));
    const PersistedSession archived = storeSession(u"Archived"_s, m_home.root(), hoursAgo(2), true);
    WorkspaceViewModel &ws = make();
    AgentViewModel *live = liveOn(m_home.root());
    // The live session is also listed: its stored file exists.
    PersistedSession liveRecord = saved;
    // The record is a copy of the saved one under the live session's id, which gives that session
    // a row in the saved list. Its time equals that of the copied record, which does no harm
    // because rows are looked up by id here.
    liveRecord.id = live->sessionID();
    liveRecord.title = u"Live"_s;
    files.save(liveRecord);
    // The live record was written straight to the store, so the model lists it only after this
    // reload.
    runTask(ws.refresh());

    struct Case {
        QUuid id;
        QString given;
        QString expected; // the title afterwards, in the rows and the files
    };
    // Both ends are trimmed and inner spaces stay: "  Renamed \n" becomes "Renamed", and
    // "\tArchived name\n" becomes "Archived name".
    const QList<Case> cases = {
        {saved.id, u"  Renamed \n"_s, u"Renamed"_s},
        {archived.id, u"\tArchived name\n"_s, u"Archived name"_s},
        {live->sessionID(), u" Live one "_s, u"Live one"_s},
        // Only white space: nothing changes, nothing is stored.
        {saved.id, u"   \n "_s, u"Renamed"_s},
        {archived.id, QString(), u"Archived name"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        ws.rename(c.id, c.given);
        // Renaming does not move a session between the lists, but the case does not say which one
        // holds it, so both are searched. No wait comes before this, as the row must already carry
        // the new title.
        const std::optional<SessionSummary> row =
            rowOf(ws.saved(), c.id) ? rowOf(ws.saved(), c.id) : rowOf(ws.archived(), c.id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->title, c.expected);
        if (c.id == live->sessionID())
            EXPECT_EQ(live->sessionTitle(), c.expected);
        // The file is written after rename() returns, so it has to be polled. For the blank titles
        // the stored name already matches and the wait ends at once.
        EXPECT_TRUE(waitFor([&] { return files.load(c.id)->title == c.expected; }));
        // A reload rebuilds the rows from disk. It would bring the old title back if the new one
        // had reached memory alone.
        runTask(ws.refresh());
        const std::optional<SessionSummary> reloaded =
            rowOf(ws.saved(), c.id) ? rowOf(ws.saved(), c.id) : rowOf(ws.archived(), c.id);
        ASSERT_TRUE(reloaded);
        EXPECT_EQ(reloaded->title, c.expected);
    }
    // Reads the archived shelf itself, which shows that a rename leaves the record archived.
    EXPECT_EQ(rowOf(files.list(FileStore::Shelf::archived).summaries, archived.id)->title, u"Archived name"_s);
}

// Each case gives the complete expected lists after one call, starting from the lists the case
// before it left behind.
TEST_F(WorkspaceListsTest, SetArchivedMovesRowsBetweenTheListsInTimeOrderAndStoresTheFlag)
{
    const PersistedSession first = storeSession(u"First"_s, m_home.root(), hoursAgo(1));
    const PersistedSession third = storeSession(u"Third"_s, m_home.root(), hoursAgo(3));
    const PersistedSession second = storeSession(u"Second"_s, m_home.root(), hoursAgo(2), true);
    WorkspaceViewModel &ws = make();
    const QUuid unknown = QUuid::createUuid();

    struct Case {
        bool archive;
        QUuid id;
        std::vector<QUuid> saved;
        std::vector<QUuid> archived;
    };
    // At the start `first` and `third` are saved and `second` is archived. Archiving `third`, 3
    // hours old, puts it behind `second`, 2 hours old; restoring `second` then puts it behind
    // `first`, 1 hour old. Rows are placed by time, not by the order of the calls.
    const QList<Case> cases = {
        {true, third.id, {first.id}, {second.id, third.id}},
        {false, second.id, {first.id, second.id}, {third.id}},
        {true, first.id, {second.id}, {first.id, third.id}},
        // Neither list holds it: no list changes, the store is still asked.
        {true, unknown, {second.id}, {first.id, third.id}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "archive " << c.archive << " of " << c.id.toString().toStdString());
        // Stored behind the lists' back: only the task's reload lists it.
        const PersistedSession probe = storeSession(u"Probe"_s, m_home.root(), hoursAgo(10));
        // The checks that follow do not wait, because the row has to change lists within this
        // call. At 10 hours old the probe is older than the other rows and cannot disturb their
        // order.
        ws.setArchived(c.archive, c.id);
        // A store that answers at once may have reloaded already, probe and all.
        const auto withoutProbe = [&](std::vector<QUuid> ids) {
            // Works on its own copy of the ids, so the result is the same whether or not the
            // reload has already listed the probe.
            std::erase(ids, probe.id);
            return ids;
        };
        EXPECT_EQ(withoutProbe(sessionIDs(ws.saved())), c.saved);
        EXPECT_EQ(withoutProbe(sessionIDs(ws.archived())), c.archived);
        for (const SessionSummary &row : ws.archived())
            EXPECT_TRUE(row.archived);
        for (const SessionSummary &row : ws.saved())
            EXPECT_FALSE(row.archived);
        // Once the probe is listed, the task behind setArchived() has got as far as its reload, so
        // the stored flag can be read without polling.
        waitForSaved(probe.id);
        if (c.id != unknown)
            EXPECT_EQ(files.load(c.id)->archived, c.archive);
        // The probe must go before the next case, whose expected lists do not contain it. The
        // refresh then drops its row and confirms that lists built from disk agree with those
        // changed in memory.
        files.remove(probe.id);
        runTask(ws.refresh());
        EXPECT_EQ(sessionIDs(ws.saved()), c.saved);
        EXPECT_EQ(sessionIDs(ws.archived()), c.archived);
    }
    // Asking the store to archive an id it does not hold must not create a record for it.
    EXPECT_FALSE(storedFilesExist(unknown));
}

// Archives three live sessions one after another and follows the live list, the selection and the
// archived list through each step.
TEST_F(WorkspaceListsTest, ArchiveLiveTakesTheSessionOutOfLiveAndListsItsRowNewestFirst)
{
    const PersistedSession old = storeSession(u"Old"_s, m_home.root(), hoursAgo(24), true);
    const PersistedSession saved = storeSession(u"Saved"_s, m_home.root(), hoursAgo(1));
    WorkspaceViewModel &ws = make();
    // The workspace already has one live session after make(), so the two spawned below bring the
    // count to three.
    AgentViewModel *first = ws.live().first();
    AgentViewModel *second = liveOn(m_home.root());
    AgentViewModel *third = liveOn(m_home.root());
    // Spawning selects the new session, so the last one is selected. The first two cases rely on
    // this.
    ASSERT_EQ(ws.selectedID(), third->id());

    struct Case {
        QString what;
        AgentViewModel *session;
        std::vector<AgentViewModel *> liveAfter;
        std::optional<AgentViewModel *> selectedAfter; // none: no selection
    };
    // The order is part of the test. Removing `second` leaves {first, third} with `third`
    // selected, removing `third` moves the selection to `first`, and removing `first` leaves
    // nothing to select.
    const QList<Case> cases = {
        {u"a session that is not selected: the selection stays"_s, second, {first, third}, third},
        {u"the selected session: the first one left is selected"_s, third, {first}, first},
        {u"the last session: nothing is selected"_s, first, {}, std::nullopt},
    };
    // The lists as archiveLive leaves them in memory; the reload that follows
    // may come back at once, from a store that does not know a blank session.
    QList<QList<SessionSummary>> archivedLists;
    QObject::connect(&ws, &WorkspaceViewModel::archivedChanged, &ws, [&] { archivedLists.append(ws.archived()); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        // Both ids are read before the call, because the view model may be deleted once it is
        // archived. The first names the view model in the live list, the second the session in the
        // stored lists.
        const QUuid id = c.session->id();
        const QUuid sessionID = c.session->summary().id;
        // Cleared for each case, so that the first recorded list is the one this archive
        // published.
        archivedLists.clear();
        ws.archiveLive(id);
        EXPECT_EQ(std::vector<AgentViewModel *>(ws.live().begin(), ws.live().end()), c.liveAfter);
        EXPECT_EQ(ws.selectedID(), c.selectedAfter ? std::optional((*c.selectedAfter)->id()) : std::nullopt);
        // Its row, dated now, is the newest of the archived list, which stays in time order.
        // (No change signal: the list was already so.)
        const QList<SessionSummary> archived = archivedLists.isEmpty() ? ws.archived() : archivedLists.first();
        // Looked up by session id, since a tie in time could put an earlier archived row at the
        // front.
        const std::optional<SessionSummary> row = rowOf(archived, sessionID);
        ASSERT_TRUE(row);
        // Nothing is newer (two archived within one millisecond tie, and keep their order).
        EXPECT_EQ(archived.first().updatedAt, row->updatedAt);
        // The row carries the time of archiving, so it must be later than a record dated 24 hours
        // back.
        EXPECT_GT(row->updatedAt, old.updatedAt);
        EXPECT_TRUE(row->archived);
        EXPECT_TRUE(std::ranges::is_sorted(archived, std::ranges::greater(), &SessionSummary::updatedAt));
        EXPECT_TRUE(rowOf(archived, old.id));
        // The per-session maps are keyed by the view model's id and must lose their entry along
        // with the live session.
        EXPECT_FALSE(ws.sessionRepo().contains(id));
        EXPECT_FALSE(ws.worktrees().contains(id));
        EXPECT_TRUE(rowOf(ws.saved(), saved.id));
    }
    // An id that names no live session changes nothing.
    const QList<SessionSummary> archivedBefore = ws.archived();
    ws.archiveLive(QUuid::createUuid());
    EXPECT_EQ(ws.archived(), archivedBefore);
}

// The browser's close yields before the archive is saved: the session lives
// until then, so the reload finds it archived, not back among the recent ones.
TEST_F(WorkspaceListsTest, ArchivingALiveSessionWithABrowserStoresItArchived)
{
    WorkspaceViewModel &ws = make();
    AgentViewModel *session = liveOn(m_home.root());
    // The session is given a message and persisted first, so that it has a stored record and a row
    // in the saved list that the archive must move.
    session->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"hello"_s}});
    runTask(session->persist());
    const QUuid sessionID = session->sessionID();
    runTask(ws.refresh());
    ASSERT_TRUE(rowOf(ws.saved(), sessionID));

    // A driver that answers each request and ends when its input closes,
    // as the real one does once it has closed its browser.
    const QString driver = uR"(import json, sys
for line in sys.stdin:
    print(json.dumps({"id": json.loads(line)["id"], "ok": True}), flush=True)
)"_s;
    // The script answers a JSON line with the same id and flushes it, so the reply does not sit in
    // a buffer while the request waits. Its loop ends when its input is closed, and the process
    // with it.
    auto browser = std::make_shared<BrowserSession>(u"/usr/bin/python3"_s, QStringList{u"-c"_s, driver},
                                                    m_home.root(), true);
    // A completed request proves that the process is up, so the later check that it is not running
    // really shows it was stopped.
    runTask(browser->request(u"status"_s, {}), std::chrono::minutes(1));
    ASSERT_TRUE(browser->isRunning());
    // The test keeps its own shared pointer, so the browser can still be asked for its state after
    // the view model is gone.
    session->setBrowser(browser);
    // A QPointer turns null when its object is deleted, so the deletion can be watched without
    // touching a dangling pointer.
    const QPointer<AgentViewModel> archived(session);

    ws.archiveLive(session->id());
    EXPECT_FALSE(ws.liveSession(sessionID));
    ASSERT_TRUE(waitFor([&] { return pellox::test::deletedOnceIdle(archived); })) << "the archived view model stays";
    EXPECT_FALSE(browser->isRunning());
    // Read without polling on purpose: the view model has just gone, and by then the record must
    // already be archived on disk.
    const std::optional<PersistedSession> stored = files.load(sessionID);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->archived) << "the view model went before its archive was saved";
    runTask(ws.refresh());
    EXPECT_TRUE(rowOf(ws.archived(), sessionID));
    EXPECT_FALSE(rowOf(ws.saved(), sessionID));
}

// The repository has a branch with a commit that main lacks, so there is something unmerged. Still
// no warning may appear, because both sessions work in the repository folder itself and not in a
// worktree.
TEST_F(WorkspaceListsTest, OnlyALiveSessionInAWorktreeGetsAnUnmergedWarning)
{
    pellox::test::IsolatedGitConfig config;
    const QString repo = m_home.mkdir(u"repo"_s);
    pellox::test::initRepository(repo);
    git(repo, {u"switch"_s, u"-c"_s, u"pellox/s-AAAAAA"_s});
    m_home.write(u"repo/work.txt"_s, "work\n");
    git(repo, {u"add"_s, u"-A"_s});
    git(repo, {u"commit"_s, u"-m"_s, u"unmerged"_s});
    // Back on main, so the folder the sessions use does not have the extra commit checked out.
    git(repo, {u"switch"_s, u"main"_s});
    const PersistedSession stored = storeSession(u"Stored"_s, repo);
    WorkspaceViewModel &ws = make();
    AgentViewModel *live = liveOn(repo);

    // Three ways to have no warning: a session that is stored but not live, a live one without a
    // worktree, and an id that nobody holds.
    EXPECT_EQ(runTask(ws.unmergedWarning(stored.id)), std::nullopt);
    EXPECT_EQ(runTask(ws.unmergedWarning(live->sessionID())), std::nullopt);
    EXPECT_EQ(runTask(ws.unmergedWarning(QUuid::createUuid())), std::nullopt);
}

// Covers a saved session, an archived one and an unknown id. A third record is left alone, to show
// that deletion goes by id and does not clear a whole list.
TEST_F(WorkspaceListsTest, DeleteRemovesTheRowsAtOnceAndBothFilesAfterwards)
{
    const PersistedSession saved = storeSession(u"Saved"_s, m_home.root(), hoursAgo(1));
    const PersistedSession archived = storeSession(u"Archived"_s, m_home.root(), hoursAgo(2), true);
    const PersistedSession kept = storeSession(u"Kept"_s, m_home.root(), hoursAgo(3));
    WorkspaceViewModel &ws = make();

    for (const QUuid &id : {saved.id, archived.id, QUuid::createUuid()}) {
        SCOPED_TRACE(id.toString().toStdString());
        ws.remove(id);
        // Checked without waiting: the rows go during the call and the files follow in the
        // background.
        EXPECT_FALSE(rowOf(ws.saved(), id));
        EXPECT_FALSE(rowOf(ws.archived(), id));
        EXPECT_TRUE(waitFor([&] { return !storedFilesExist(id); }));
    }
    runTask(ws.refresh());
    // The reload reads what is left on disk, so a deleted session whose file had survived would
    // turn up again here.
    EXPECT_EQ(sessionIDs(ws.saved()), std::vector<QUuid>{kept.id});
    EXPECT_TRUE(ws.archived().isEmpty());
    EXPECT_TRUE(storedFilesExist(kept.id));
}

// Stores sessions whose worktree path points at folders that are not their own, deletes them, and
// then compares those folders and the git branches with their state before.
TEST_F(WorkspaceListsTest, DeletingACraftedSessionTouchesNothingOutsideItsOwnWorktreesFolder)
{
    pellox::test::IsolatedGitConfig config;
    const QString repo = m_home.mkdir(u"repo"_s);
    pellox::test::initRepository(repo);
    // The user's own worktree, with uncommitted work, outside pellox's folder.
    const QString outside = m_home.path(u"outside"_s);
    git(repo, {u"worktree"_s, u"add"_s, u"-b"_s, u"feature"_s, outside});
    m_home.write(u"outside/draft.txt"_s, "draft\n");
    const QString plain = m_home.write(u"plain/notes.txt"_s, "notes\n");

    // The second path begins inside the worktrees folder, but its three ".." steps climb from
    // worktrees to .pellox, to the repository and to the home folder, and so end at `outside`.
    // Comparing the beginning of the text would not tell it from a real worktree. The third names
    // the main checkout, the last a folder without git.
    const QStringList crafted = {
        outside,
        repo + u"/.pellox/worktrees/../../../outside"_s,
        repo,
        QFileInfo(plain).absolutePath(),
    };
    QList<QUuid> ids;
    for (const QString &worktreePath : crafted) {
        // Odd positions are archived, so of the four sessions two are deleted from each list.
        PersistedSession session = storeSession(u"Crafted"_s, repo, hoursAgo(1), ids.size() % 2 == 1);
        session.worktreePath = worktreePath;
        files.save(session);
        ids.append(session.id);
    }
    // The commits of both branches are noted before any deletion, so that a branch reset or
    // removed along the way would show.
    const QString mainHead = git(repo, {u"rev-parse"_s, u"main"_s});
    const QString featureHead = git(repo, {u"rev-parse"_s, u"feature"_s});
    WorkspaceViewModel &ws = make();

    for (const QUuid &id : ids) {
        ws.remove(id);
        EXPECT_TRUE(waitFor([&] { return !storedFilesExist(id); }));
    }
    runTask(ws.refresh());
    EXPECT_TRUE(ws.saved().isEmpty());
    EXPECT_TRUE(ws.archived().isEmpty());
    EXPECT_EQ(m_home.read(u"outside/draft.txt"_s), "draft\n");
    EXPECT_EQ(m_home.read(u"plain/notes.txt"_s), "notes\n");
    EXPECT_EQ(git(repo, {u"rev-parse"_s, u"main"_s}), mainHead);
    EXPECT_EQ(git(repo, {u"rev-parse"_s, u"feature"_s}), featureHead);
    EXPECT_EQ(git(outside, {u"status"_s, u"--porcelain"_s}), u"?? draft.txt"_s);
    EXPECT_TRUE(git(repo, {u"worktree"_s, u"list"_s}).contains(outside));
    EXPECT_TRUE(QFile::exists(repo + u"/README"_s));
    // No removal was even tried: none reports a worktree left behind.
    EXPECT_FALSE(ws.notice());
}

// First tries four moves that must be refused, then one that goes through, all with the same live
// session, so the refusals must leave nothing behind that blocks the last move.
TEST_F(WorkspaceListsTest, MovingALiveProjectRefusesWithANoticeOrMovesTheFolderAndRelocates)
{
    const QString project = m_home.write(u"projects/proj/src/main.py"_s, "print(1)\n");
    Q_UNUSED(project)
    const QString source = m_home.path(u"projects/proj"_s);
    // This folder has the same name as the project, so a move into `taken` would collide with it.
    m_home.write(u"taken/proj/other.txt"_s, "other\n");
    m_home.mkdir(u"dest"_s);
    WorkspaceViewModel &ws = make();
    AgentViewModel *live = liveOn(source);

    struct Case {
        QString what;
        std::function<void()> arrange;
        QString parent;
        QString notice;
    };
    // The first two cases aim at a usable destination, so the session's state alone is the reason
    // for refusal. In the last two the session is idle and the target is at fault; the current
    // parent is given with a trailing slash and still counts as the same folder.
    const QList<Case> cases = {
        {u"running"_s, [&] { live->setIsRunning(true); }, m_home.path(u"dest"_s),
         u"Finish the current turn before moving the project."_s},
        {u"isolated"_s, [&] { live->setRepoHome(folderURL(source)); }, m_home.path(u"dest"_s),
         u"This session runs in a git worktree — move its repo, not the worktree."_s},
        {u"already there"_s, [] {}, m_home.path(u"projects/"_s), u"The project is already in that folder."_s},
        {u"name taken"_s, [] {}, m_home.path(u"taken"_s), u"“proj” already exists in taken."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        c.arrange();
        ws.moveProject(live->sessionID(), folderURL(c.parent));
        // A refusal is reported during the call, so the notice is compared without waiting.
        EXPECT_EQ(ws.notice(), c.notice);
        // Both conditions are undone after each case. Otherwise a running turn or a set repository
        // would refuse the next move for the wrong reason.
        live->setIsRunning(false);
        live->setRepoHome(std::nullopt);
    }
    EXPECT_TRUE(QFile::exists(source + u"/src/main.py"_s));
    EXPECT_EQ(live->workingDirectory(), folderURL(source));

    const QString destination = m_home.path(u"dest/proj"_s);
    // A session that talked is told of the move by its next turn.
    live->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"hi"_s}});
    ws.moveProject(live->sessionID(), folderURL(m_home.path(u"dest"_s)));
    // The success notice comes when the background move is finished, so waiting for it also makes
    // the folder checks below valid.
    ASSERT_TRUE(waitFor([&] { return ws.notice() == u"Moved project to "_s + destination; }));
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(m_home.read(u"dest/proj/src/main.py"_s), "print(1)\n");
    EXPECT_EQ(live->workingDirectory(), folderURL(destination));
    EXPECT_EQ(live->workspaceMovedFrom(), folderURL(source));
    // The maps that say which folder a live session uses must follow the move, or the old path
    // would still count as in use.
    EXPECT_EQ(ws.sessionRepo().value(live->id()), folderURL(destination));
    EXPECT_TRUE(ws.isInUse(folderURL(destination)));
    EXPECT_FALSE(ws.isInUse(folderURL(source)));
}

// These sessions are not live, so the move has to change their stored records. The earlier folder
// is recorded for a session with messages and left empty for one without.
TEST_F(WorkspaceListsTest, MovingAStoredProjectRewritesItsFolderAndMovedFromOnlyWithHistory)
{
    m_home.write(u"a/quiet/data.csv"_s, "x\n1\n");
    m_home.write(u"a/talked/data.csv"_s, "y\n2\n");
    const PersistedSession quiet = storeSession(u"Quiet"_s, m_home.path(u"a/quiet"_s), hoursAgo(1));
    // The folder is stored with a trailing slash, while the move is expected to record it without
    // one.
    PersistedSession talked = storeSession(u"Talked"_s, m_home.path(u"a/talked/"_s), hoursAgo(2));
    talked.history.append(ChatMessage{.role = ChatMessage::Role::user, .content = u"hello"_s});
    files.save(talked);
    const PersistedSession noFolder = storeSession(u"Nowhere"_s, std::nullopt, hoursAgo(3));
    const PersistedSession emptyFolder = storeSession(u"Empty"_s, QString(), hoursAgo(4));
    WorkspaceViewModel &ws = make();

    const QString parent = m_home.path(u"b"_s);
    // No folder, an empty folder and an unknown id all end in the same notice.
    for (const QUuid &id : {noFolder.id, emptyFolder.id, QUuid::createUuid()}) {
        ws.moveProject(id, folderURL(parent));
        EXPECT_TRUE(waitFor([&] { return ws.notice() == u"This session has no folder to move."_s; }));
        // Replaces the notice, so the next wait cannot be satisfied by the text left from this
        // round.
        ws.notify(u"reset"_s);
    }

    struct Case {
        PersistedSession session;
        QString name;
        std::optional<QString> movedFrom;
    };
    const QList<Case> cases = {
        {quiet, u"quiet"_s, std::nullopt},
        {talked, u"talked"_s, m_home.path(u"a/talked"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString destination = parent + u'/' + c.name;
        // No folder `b` is made beforehand, so the first move also shows that a parent that does
        // not exist yet is accepted.
        ws.moveProject(c.session.id, folderURL(parent));
        ASSERT_TRUE(waitFor([&] { return ws.notice() == u"Moved project to "_s + destination; }));
        EXPECT_FALSE(QFileInfo::exists(m_home.path(u"a/"_s + c.name)));
        EXPECT_TRUE(QFile::exists(destination + u"/data.csv"_s));
        const std::optional<PersistedSession> stored = files.load(c.session.id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->workingDirectory, destination);
        EXPECT_EQ(stored->movedFrom, c.movedFrom);
        // Read without a refresh: when the notice appears, the published row already has the new
        // folder.
        EXPECT_EQ(rowOf(ws.saved(), c.session.id)->workingDirectory, destination);
        // No live session works there.
        EXPECT_FALSE(ws.isInUse(folderURL(destination)));
    }
}

// The destination's parent is a path below a regular file, so it cannot be created and the move
// has to fail.
TEST_F(WorkspaceListsTest, AFailedMoveNamesTheErrorAndLeavesTheProjectWhereItWas)
{
    m_home.write(u"proj/file.txt"_s, "kept\n");
    const QString blocker = m_home.write(u"blocker"_s, "a file, not a folder\n");
    const PersistedSession stored = storeSession(u"Stored"_s, m_home.path(u"proj"_s), hoursAgo(1));
    WorkspaceViewModel &ws = make();

    ws.moveProject(stored.id, folderURL(blocker + u"/inside"_s));
    ASSERT_TRUE(waitFor([&] { return ws.notice().value_or(QString()).startsWith(u"Couldn't move the project: "_s); }));
    // The notice must be longer than its fixed beginning, so a reason follows it. The wording of
    // the reason is left open.
    EXPECT_GT(ws.notice()->size(), QStringLiteral("Couldn't move the project: ").size());
    EXPECT_EQ(m_home.read(u"proj/file.txt"_s), "kept\n");
    EXPECT_EQ(files.load(stored.id)->workingDirectory, m_home.path(u"proj"_s));
}

// A rename cannot cross file systems, so this move has to copy the tree. The test checks what a
// copy can easily lose: nested folders, a hidden file, a link and the executable bit.
TEST_F(WorkspaceListsTest, MovingAcrossFileSystemsCopiesTheTreeAndRemovesTheSource)
{
    QTemporaryDir other(u"/dev/shm/pellox-move-XXXXXX"_s);
    struct stat here {};
    struct stat there {};
    // Equal device numbers mean one file system, where a plain rename would do and the copy would
    // go untested. The test then skips.
    if (!other.isValid() || ::stat(QFile::encodeName(m_home.root()).constData(), &here) != 0
        || ::stat(QFile::encodeName(other.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system to move to";

    m_home.write(u"proj/src/deep/code.py"_s, "pass\n");
    m_home.write(u"proj/.hidden"_s, "secret-free\n");
    // The link's target is relative, so after the move it should lead to the copied file and not
    // back to the old folder.
    ASSERT_TRUE(QFile::link(u"src/deep/code.py"_s, m_home.path(u"proj/link.py"_s)));
    QFile::setPermissions(m_home.path(u"proj/src/deep/code.py"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const PersistedSession stored = storeSession(u"Stored"_s, m_home.path(u"proj"_s), hoursAgo(1));
    WorkspaceViewModel &ws = make();

    ws.moveProject(stored.id, folderURL(other.path()));
    const QString destination = other.path() + u"/proj"_s;
    ASSERT_TRUE(waitFor([&] { return ws.notice() == u"Moved project to "_s + destination; }));
    EXPECT_FALSE(QFileInfo::exists(m_home.path(u"proj"_s)));
    QFile code(destination + u"/src/deep/code.py"_s);
    ASSERT_TRUE(code.open(QIODevice::ReadOnly));
    EXPECT_EQ(code.readAll(), "pass\n");
    EXPECT_TRUE(code.permissions() & QFile::ExeOwner);
    EXPECT_TRUE(QFile::exists(destination + u"/.hidden"_s));
    // symLinkTarget() gives an absolute path worked out from the link's own folder. A target
    // inside the destination shows that the link was copied as a relative link; a followed link
    // would have become a plain file with no target.
    EXPECT_EQ(QFileInfo(destination + u"/link.py"_s).symLinkTarget(), destination + u"/src/deep/code.py"_s);
    EXPECT_EQ(files.load(stored.id)->workingDirectory, destination);
}

// Uses a view model built directly on the store, without a workspace, to show what relocate() does
// by itself.
TEST_F(WorkspaceListsTest, RelocateMakesTheFolderTheSessionsOwnAndSavesTheMove)
{
    const QString before = m_home.mkdir(u"before"_s);
    const QString after = m_home.mkdir(u"after"_s);
    AgentViewModel session(folderURL(before), std::nullopt, std::nullopt, m_asyncStore);
    session.setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"hello"_s}});

    session.relocate(folderURL(after));

    EXPECT_EQ(session.workingDirectory(), folderURL(after));
    EXPECT_EQ(session.workspaceMovedFrom(), folderURL(before));
    // The test never calls persist(), and the save runs in the background, so the record is polled
    // for before it is read.
    ASSERT_TRUE(waitFor([&] { return files.load(session.sessionID()).has_value(); }));
    const PersistedSession stored = *files.load(session.sessionID());
    EXPECT_EQ(stored.workingDirectory, after);
    EXPECT_EQ(stored.movedFrom, before);
}

} // namespace
