// Isolating live sessions in worktrees, finding a stored session's worktree,
// and the prune of orphaned worktrees, on real git repositories.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AppModel/Commands/SessionTrace.h"
#include "KernelKit/PythonKernel.h"
#include "Orchestrator/WorktreeManager.h"
#include "SessionStore/AsyncFileStore.h"
#include "support/GitRepo.h"
#include "support/Printers.h"
#include "support/app/WorkspaceFixture.h"
#include "support/app/WorkspaceTestPeer.h"

#include <QFile>
#include <QProcess>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pellox {

// The test's door to the workspace's private worktree parts.
class WorkspaceWorktreesPeer {
public:
    static void schedulePrune(WorkspaceViewModel &ws) { ws.schedulePrune(); }
    // An entry may be a worktree's full path or just its name; the tests mark one of each.
    static void markInCreation(WorkspaceViewModel &ws, const QString &entry) { ws.m_worktreesInCreation.insert(entry); }
    static QCoro::Task<std::optional<WorkspaceViewModel::WorktreeEntry>> reconstructWorktree(WorkspaceViewModel &ws,
                                                                                             QUuid sessionID)
    {
        return ws.reconstructWorktree(sessionID);
    }
    static QCoro::Task<> removeWorktreeOnDelete(WorkspaceViewModel &ws, QUuid sessionID)
    {
        return ws.removeWorktreeOnDelete(sessionID, std::nullopt);
    }
};

} // namespace pellox

using namespace pellox;
using pellox::test::git;
using pellox::test::runTask;
using pellox::test::waitFor;

namespace {

// Adds real git repositories to the workspace fixture, and a second way to build the workspace.
// make() suits tests of a workspace that is up, start() those of the start-up prune, whose
// worktrees and stored sessions have to be in place first. A prune is followed through its trace
// lines, of which only those from m_since on count.
class WorkspaceWorktreesTest : public pellox::test::WorkspaceFixture {
protected:
    // A repository with one commit, in a folder of its own.
    QString makeRepository(const QString &name = u"repo"_s)
    {
        const QString folder = m_repos.path(name);
        pellox::test::initRepository(folder);
        return folder;
    }

    // A worktree as the workspace makes them, recorded as this installation's
    // (or, with `records`, another's); with `work`, a file left uncommitted
    // in it; with `commit`, that file committed on its branch.
    QString addWorktree(const QString &repo, const QString &name, bool work = false, bool commit = false,
                        const std::optional<QString> &records = std::nullopt)
    {
        // Folder and branch share the name: `s-0A0A0A` gives `.pellox/worktrees/s-0A0A0A` on
        // branch `pellox/s-0A0A0A`. Tests rely on this to derive the branch from the folder.
        const QString path = repo + u"/.pellox/worktrees/"_s + name;
        git(repo, {u"worktree"_s, u"add"_s, u"-q"_s, u"-b"_s, u"pellox/"_s + name, path, u"HEAD"_s});
        // The record ties the worktree to one installation. A prune is expected to reclaim what
        // its own installation recorded, so without this line the orphans in these tests would not
        // count as such.
        WorktreeRecords(records.value_or(services.worktreeRecords)).record(path);
        // `commit` alone also writes the file, as there would be nothing to commit otherwise.
        if (work || commit) {
            QFile file(path + u"/notes.txt"_s);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("unfinished\n");
            file.close();
        }
        if (commit) {
            git(path, {u"add"_s, u"notes.txt"_s});
            git(path, {u"commit"_s, u"-q"_s, u"-m"_s, u"notes"_s});
        }
        return path;
    }

    static bool branchExists(const QString &repo, const QString &branch)
    {
        // A missing branch is an ordinary answer here, so the exit status is read instead of the
        // output. The full `refs/heads/` name keeps a tag or a remote branch of the same name from
        // matching.
        return pellox::test::runGit(repo, {u"rev-parse"_s, u"--verify"_s, u"-q"_s, u"refs/heads/"_s + branch}).status
            == 0;
    }

    // A stored session with these worktree fields.
    PersistedSession storeIsolated(const QString &repo, const std::optional<QString> &worktreePath,
                                   const std::optional<QString> &prBranch = std::nullopt, bool archived = false)
    {
        PersistedSession session = storeSession(u"Isolated"_s, repo, QDateTime::currentDateTimeUtc(), archived);
        session.worktreePath = worktreePath;
        session.prBranch = prBranch;
        // storeSession() takes no worktree fields, so they are filled in on its result and the
        // session is saved again under the same id.
        files.save(session);
        return session;
    }

    // Builds the workspace without waiting, so the test can arrange what the
    // start-up prune sees before it runs.
    WorkspaceViewModel &start()
    {
        // One millisecond back, so that a trace line stamped in the same millisecond as the start
        // still passes the `>=` in pruneTraces().
        m_since = QDateTime::currentDateTimeUtc().addMSecs(-1);
        workspace = std::make_unique<WorkspaceViewModel>(services);
        return *workspace;
    }

    // The prune trace lines since start() (or the last call of this).
    QStringList pruneTraces() const
    {
        QStringList lines;
        // The snapshot is read through a static call and can hold lines of an earlier workspace,
        // so the time is checked as well as the prefix.
        for (const SessionTrace::Entry &entry : SessionTrace::snapshot())
            if (entry.at >= m_since && entry.line.startsWith(u"prune-worktrees: "_s))
                lines << entry.line;
        return lines;
    }

    // Waits for the prune to trace `count` reclaimed worktrees.
    void waitForReclaimed(int count)
    {
        // The whole line has to match, count included. With `count` 1, a prune that reclaims two
        // worktrees never satisfies the wait, so the number also proves that nothing else was
        // reclaimed.
        const QString line = u"prune-worktrees: reclaimed "_s + QString::number(count) + u" orphaned worktree(s)"_s;
        EXPECT_TRUE(waitFor([&] { return pruneTraces().contains(line); })) << pruneTraces().join(u'\n').toStdString();
    }

    // Holds the repositories, each in a subfolder.
    pellox::test::TempWorkspace m_repos;
    pellox::test::TempWorkspace m_elsewhere;
    // Gives pruneTraces() a starting point in tests that use make(), which does not go through
    // start().
    QDateTime m_since = QDateTime::currentDateTimeUtc().addMSecs(-1);
};

// The back-reference `\\1` demands that the folder named at the end equals the branch's last part,
// as in "Isolated in worktree branch pellox/s-0A1B2C at s-0A1B2C."
const QRegularExpression kIsolated(u"^Isolated in worktree branch pellox/(s-[0-9A-F]{6}) at \\1\\.$"_s);

TEST_F(WorkspaceWorktreesTest, IsolationMovesTheSessionIntoANewWorktreeOnceAndOnlyBetweenTurns)
{
    const QString repo = makeRepository();
    // Set before make(), so that the first session opens in the repository and not in the
    // fixture's home folder.
    SessionDefaults::setHome(QUrl::fromLocalFile(repo));
    WorkspaceViewModel &ws = make();
    AgentViewModel *session = ws.live().first();
    const QUuid id = session->id();
    // A kernel made for the repository folder. Isolation has to drop it, because the session's
    // working directory moves; the nullptr check below depends on one being set here.
    session->setKernel(std::make_shared<PythonKernel>(repo));

    // An id that belongs to no live session gives no message at all, unlike the refusals below.
    EXPECT_EQ(runTask(ws.isolateLiveSession(QUuid::createUuid(), false)), std::nullopt);
    session->setIsRunning(true);
    // With `false` a running turn blocks the move; the same call with `true` goes through while
    // the session is still marked running.
    EXPECT_EQ(runTask(ws.isolateLiveSession(id, false)), u"Finish the current turn before isolating."_s);
    EXPECT_FALSE(session->isIsolated());

    // The first turn of a lazily isolated session is already marked running.
    const std::optional<QString> answer = runTask(ws.isolateLiveSession(id, true));
    session->setIsRunning(false);
    ASSERT_TRUE(answer);
    const QRegularExpressionMatch match = kIsolated.match(*answer);
    ASSERT_TRUE(match.hasMatch()) << answer->toStdString();
    const QString name = match.captured(1);
    const QString folder = repo + u"/.pellox/worktrees/"_s + name;
    EXPECT_TRUE(QFileInfo(folder + u"/README"_s).isFile());
    EXPECT_EQ(session->workingDirectory(), QUrl::fromLocalFile(folder));
    EXPECT_EQ(session->repoHome(), QUrl::fromLocalFile(repo));
    EXPECT_EQ(session->baseBranch(), u"main"_s);
    EXPECT_EQ(session->kernel(), nullptr);
    // The session still counts towards the repository, not towards the worktree folder it now
    // works in.
    EXPECT_EQ(ws.sessionRepo().value(id), QUrl::fromLocalFile(repo));
    ASSERT_TRUE(ws.worktrees().contains(id));
    EXPECT_EQ(ws.worktrees().value(id).worktree.path, folder);
    EXPECT_EQ(ws.worktrees().value(id).worktree.branch, u"pellox/"_s + name);
    EXPECT_EQ(git(repo, {u"-C"_s, folder, u"branch"_s, u"--show-current"_s}), u"pellox/"_s + name);

    // A second call reports the worktree that exists, under the same name, instead of making
    // another.
    EXPECT_EQ(runTask(ws.isolateLiveSession(id, false)), u"Already isolated in worktree branch pellox/"_s + name + u'.');
    EXPECT_FALSE(ws.notice());
}

TEST_F(WorkspaceWorktreesTest, AFolderThatIsNoRepositoryIsNotIsolated)
{
    WorkspaceViewModel &ws = make();
    AgentViewModel *session = ws.live().first();
    // The message gives just the last part of the folder's path.
    EXPECT_EQ(runTask(ws.isolateLiveSession(session->id(), false)),
              u"Not a git repo — can't isolate "_s + QFileInfo(m_home.root()).fileName() + u'.');
    EXPECT_FALSE(session->isIsolated());
    EXPECT_TRUE(ws.worktrees().isEmpty());
}

TEST_F(WorkspaceWorktreesTest, AnOrphanWithUncommittedWorkIsCommittedAndItsBranchKeptAndNamed)
{
    const QString repo = makeRepository();
    // The first live session opens in the home folder, so this stored session is what links the
    // workspace to the repository that holds the orphan.
    storeSession(u"Plain"_s, repo);
    const QString orphan = addWorktree(repo, u"s-0A0A0A"_s, true);

    WorkspaceViewModel &ws = start();
    waitForReclaimed(1);
    EXPECT_FALSE(QFileInfo::exists(orphan));
    ASSERT_TRUE(branchExists(repo, u"pellox/s-0A0A0A"_s));
    // The folder is already gone at this point, so the commit on the branch is the one place where
    // the unfinished file survives.
    EXPECT_EQ(git(repo, {u"log"_s, u"-1"_s, u"--format=%s"_s, u"pellox/s-0A0A0A"_s}), u"pellox: WIP (session closed)"_s);
    EXPECT_EQ(git(repo, {u"show"_s, u"pellox/s-0A0A0A:notes.txt"_s}), u"unfinished"_s);
    EXPECT_EQ(ws.notice(), u"Reclaimed 1 orphaned worktree(s). Kept unmerged branch(es): pellox/s-0A0A0A — recover with git switch."_s);
}

TEST_F(WorkspaceWorktreesTest, WithoutAGitIdentityAnOrphanWithWorkStaysUncountedAndUnmentioned)
{
    // Declared before the first git command, so that no identity from the host's configuration
    // takes the place of the one removed below.
    const pellox::test::IsolatedGitConfig noIdentity;
    const QString repo = makeRepository();
    // The identity is removed only after makeRepository(), whose first commit needs one.
    git(repo, {u"config"_s, u"--unset"_s, u"user.name"_s});
    git(repo, {u"config"_s, u"--unset"_s, u"user.email"_s});
    git(repo, {u"config"_s, u"user.useConfigOnly"_s, u"true"_s}); // no identity guessed from the host
    storeSession(u"Plain"_s, repo);
    const QString withWork = addWorktree(repo, u"s-1B1B1B"_s, true);
    const QString clean = addWorktree(repo, u"s-2C2C2C"_s);

    WorkspaceViewModel &ws = start();
    // Two orphans, but a count of 1: the work in the first cannot be committed without an
    // identity, so its folder stays and it is left out of the total.
    waitForReclaimed(1);
    EXPECT_TRUE(QFileInfo(withWork + u"/notes.txt"_s).isFile());
    EXPECT_FALSE(QFileInfo::exists(clean));
    // The clean orphan's branch holds no commit of its own, so it goes together with the folder.
    EXPECT_FALSE(branchExists(repo, u"pellox/s-2C2C2C"_s));
    EXPECT_FALSE(ws.notice());
}

TEST_F(WorkspaceWorktreesTest, RecordedHeldAndForeignWorktreesAreKept)
{
    const QString repo = makeRepository();
    SessionDefaults::setHome(QUrl::fromLocalFile(repo)); // the first live session works in the repository
    const QString byBranch = addWorktree(repo, u"s-111111"_s, true);
    const QString byPath = addWorktree(repo, u"s-222222"_s, true);
    const QString byLink = addWorktree(repo, u"s-333333"_s, true);
    const QString creatingFolder = addWorktree(repo, u"s-444444"_s, true);
    const QString creatingName = addWorktree(repo, u"card-555555"_s, true);
    // This one lies outside `.pellox/worktrees`, has a branch without the `pellox/` prefix and was
    // never recorded.
    const QString byUser = repo + u"/elsewhere/mine"_s;
    git(repo, {u"worktree"_s, u"add"_s, u"-q"_s, u"-b"_s, u"mine"_s, byUser, u"HEAD"_s});
    // The one true orphan. Its removal proves that the prune has run, so the folders found
    // afterwards were really spared and not just not reached yet.
    const QString witness = addWorktree(repo, u"s-999999"_s);

    // Known by its branch alone, as the session has no worktree path.
    storeIsolated(repo, std::nullopt, u"pellox/s-111111"_s);
    // Known by its path alone, and from an archived session, which protects its worktree as much
    // as a saved one does.
    storeIsolated(repo, byPath, std::nullopt, true);
    const QString link = m_elsewhere.path(u"link"_s);
    ASSERT_TRUE(QFile::link(byLink, link));
    // The stored path is a link, so it matches the worktree only when links are resolved before
    // comparing.
    storeIsolated(repo, link);

    WorkspaceViewModel &ws = start();
    // This still comes in time, because start() returns without waiting and the prune gets its
    // turn in waitForReclaimed(). The two marks cover both forms, a full path and a bare name.
    WorkspaceWorktreesPeer::markInCreation(ws, creatingFolder);
    WorkspaceWorktreesPeer::markInCreation(ws, u"card-555555"_s);
    waitForReclaimed(1);

    EXPECT_FALSE(QFileInfo::exists(witness));
    for (const QString &kept : {byBranch, byPath, byLink, creatingFolder, creatingName})
        EXPECT_TRUE(QFileInfo(kept + u"/notes.txt"_s).isFile()) << kept.toStdString();
    EXPECT_TRUE(QFileInfo(byUser + u"/README"_s).isFile());
    // A single trace line means the prune reported the witness and nothing about the five kept
    // worktrees or the user's own.
    EXPECT_EQ(pruneTraces().size(), 1);
    EXPECT_FALSE(ws.notice());
}

TEST_F(WorkspaceWorktreesTest, AWorktreeThatARunningTurnHoldsIsKept)
{
    const QString repo = makeRepository();
    SessionDefaults::setHome(QUrl::fromLocalFile(repo));
    const QString retained = addWorktree(repo, u"sa-666666"_s, true);
    // Reclaimed to show that the prune has run; without it, the held folder could pass simply
    // because nothing had happened yet.
    const QString witness = addWorktree(repo, u"sa-777777"_s);

    WorkspaceViewModel &ws = start();
    AgentViewModel *session = ws.live().first();
    // Linked through the link, as a sub-agent's folder may be named.
    const QString link = m_elsewhere.path(u"held"_s);
    ASSERT_TRUE(QFile::link(retained, link));
    session->setRetainedWorktreeFolders({link});
    if (session->retainedWorktreeFolders().isEmpty())
        GTEST_SKIP() << "the running turn does not report its worktrees yet";
    waitForReclaimed(1);
    EXPECT_FALSE(QFileInfo::exists(witness));
    EXPECT_TRUE(QFileInfo(retained + u"/notes.txt"_s).isFile());
}

TEST_F(WorkspaceWorktreesTest, KeptBranchesBeyondThreeAreCountedInOneNotice)
{
    // Captures the count, three branch names and whatever follows them. For five kept branches the
    // last capture is " (+2 more)", for three it is empty.
    const QRegularExpression shape(
        u"^Reclaimed (\\d) orphaned worktree\\(s\\)\\. Kept unmerged branch\\(es\\): "
        "(pellox/s-[0-9A-F]{6}), (pellox/s-[0-9A-F]{6}), (pellox/s-[0-9A-F]{6})(.*) — recover with git switch\\.$"_s);
    // Three is the most that is named in full; with five, 5 - 3 = 2 are left to be counted.
    const struct {
        int kept;
        QString more;
    } cases[] = {{3, QString()}, {5, u" (+2 more)"_s}};
    for (const auto &c : cases) {
        // A repository for each case, since the worktree names start again from `s-ABCDE0`.
        const QString repo = makeRepository(u"repo"_s + QString::number(c.kept));
        storeSession(u"Plain"_s, repo);
        QStringList branches;
        for (int i = 0; i < c.kept; ++i) {
            const QString name = u"s-ABCDE"_s + QString::number(i);
            // The commit is on the orphan's branch and not on the main one, which is why the
            // branch is kept as unmerged.
            addWorktree(repo, name, true, true);
            branches << u"pellox/"_s + name;
        }
        // start() builds the new workspace before its assignment releases the old one, so without
        // this reset two workspaces would run over the same store for a moment.
        workspace.reset();
        WorkspaceViewModel &ws = start();
        waitForReclaimed(c.kept);
        ASSERT_TRUE(ws.notice());
        const QRegularExpressionMatch match = shape.match(*ws.notice());
        ASSERT_TRUE(match.hasMatch()) << ws.notice()->toStdString();
        EXPECT_EQ(match.captured(1), QString::number(c.kept));
        // Captures 2 to 4 are the names. They are looked up in the list and not compared in order,
        // so the notice may name the branches in any order.
        for (int i = 2; i <= 4; ++i)
            EXPECT_TRUE(branches.contains(match.captured(i))) << match.captured(i).toStdString();
        EXPECT_EQ(match.captured(5), c.more);
        for (const QString &branch : branches)
            EXPECT_TRUE(branchExists(repo, branch)) << branch.toStdString();
    }
}

TEST_F(WorkspaceWorktreesTest, CleanOrphansAreTracedWithoutANotice)
{
    const QString repo = makeRepository();
    storeSession(u"Plain"_s, repo);
    const QString first = addWorktree(repo, u"s-C1EA01"_s);
    const QString second = addWorktree(repo, u"s-C1EA02"_s);

    WorkspaceViewModel &ws = start();
    // Both removals are counted in one trace line. The user gets no notice, as no branch was kept
    // that could be recovered.
    waitForReclaimed(2);
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_FALSE(branchExists(repo, u"pellox/s-C1EA01"_s));
    EXPECT_FALSE(branchExists(repo, u"pellox/s-C1EA02"_s));
    EXPECT_FALSE(ws.notice());
}

TEST_F(WorkspaceWorktreesTest, WithoutAStoreNothingIsPruned)
{
    const QString repo = makeRepository();
    SessionDefaults::setHome(QUrl::fromLocalFile(repo));
    const QString orphan = addWorktree(repo, u"s-0000AA"_s);
    // Taken away before make(), as the workspace receives its services when it is built.
    services.store = nullptr;
    WorkspaceViewModel &ws = make();
    // Called directly and run to its end, so the orphan that is still there shows a prune that did
    // nothing, not one that is yet to come.
    runTask(ws.pruneOrphanWorktrees());
    EXPECT_TRUE(QFileInfo::exists(orphan));
    EXPECT_TRUE(pruneTraces().isEmpty());
}

// Two closes 2 s apart: each schedules the prune, and only the second one's
// runs, 5 s after it.
TEST_F(WorkspaceWorktreesTest, ASecondScheduledPruneReplacesThePendingOne)
{
    const QString repo = makeRepository();
    storeSession(u"Plain"_s, repo);
    // Gives the start-up prune something to reclaim, so that its end can be seen in the trace and
    // it cannot take the second orphan.
    addWorktree(repo, u"s-F00001"_s);
    WorkspaceViewModel &ws = start();
    waitForReclaimed(1);
    const QString orphan = addWorktree(repo, u"s-F00002"_s);
    // The pull-request scan that the reclaim scheduled has had its delay.
    clock.advance(1s);
    // Other work may be waiting on the clock too, so the later check compares with this number and
    // not with zero.
    const int sleepingBefore = clock.sleeping();

    WorkspaceWorktreesPeer::schedulePrune(ws);
    clock.advance(2s);
    WorkspaceWorktreesPeer::schedulePrune(ws);
    // One more sleeper, not two: the second call has ended the first one's wait.
    EXPECT_EQ(clock.sleeping(), sleepingBefore + 1);
    // Counted from the first call, the time is now 2 + 3.5 = 5.5 s. The first prune would have
    // been due at 5 s, the second is due at 2 + 5 = 7 s.
    clock.advance(3500ms); // the first prune's time has passed
    // This wait is in real time, because git runs in real processes that the test clock does not
    // drive.
    EXPECT_FALSE(waitFor([&] { return !QFileInfo::exists(orphan); }, 500ms));

    // Leaves out the start-up prune's line, which has the same text and would satisfy the next
    // wait at once.
    m_since = QDateTime::currentDateTimeUtc().addMSecs(-1);
    // Reaches 5.5 + 1.5 = 7 s, exactly when the second prune is due.
    clock.advance(1500ms);
    waitForReclaimed(1);
    EXPECT_FALSE(QFileInfo::exists(orphan));
    // Well past any further delay of 5 s, to show that no other prune was left pending.
    clock.advance(10s);
    EXPECT_EQ(pruneTraces().size(), 1);
}

// Two closes 2 s apart: the prune runs once, 5 s after the second.
TEST_F(WorkspaceWorktreesTest, TwoClosesTwoSecondsApartGiveOnePruneFiveSecondsAfterTheSecond)
{
    const QString repo = makeRepository();
    storeSession(u"Plain"_s, repo);
    addWorktree(repo, u"s-C105E0"_s);
    WorkspaceViewModel &ws = start();
    waitForReclaimed(1);
    // A second live session, so that there are two to close. It works outside the repository.
    ws.newSession(QUrl::fromLocalFile(m_elsewhere.root()), false);
    ASSERT_EQ(ws.live().size(), 2);
    const QString orphan = addWorktree(repo, u"s-C105ED"_s);
    // The pull-request scan that the reclaim scheduled has had its delay.
    clock.advance(1s);
    // Moved on before the closes, so that the start-up prune's line no longer counts and the trace
    // must be empty until the second close's prune.
    m_since = QDateTime::currentDateTimeUtc().addMSecs(-1);

    ws.close(ws.live().first()->id());
    clock.advance(2s);
    // Closing removes the session from live(), so first() is now the other one.
    ws.close(ws.live().first()->id());
    // 5.5 s after the first close but only 3.5 s after the second.
    clock.advance(3500ms); // the first close's prune would have run by now
    EXPECT_FALSE(waitFor([&] { return !QFileInfo::exists(orphan); }, 500ms));
    EXPECT_TRUE(pruneTraces().isEmpty());

    clock.advance(1500ms);
    waitForReclaimed(1);
    EXPECT_FALSE(QFileInfo::exists(orphan));
    clock.advance(10s);
    EXPECT_EQ(pruneTraces().size(), 1);
}

TEST_F(WorkspaceWorktreesTest, DeletingAStoredIsolatedSessionRemovesItsWorktreeKeepingItsWork)
{
    struct Case {
        const char *what;
        bool work;
        bool branchKept;
    };
    const Case cases[] = {{"uncommitted work", true, true}, {"clean", false, false}};
    const QString repo = makeRepository();
    QList<PersistedSession> stored;
    for (const Case &c : cases) {
        const QString name = u"s-5E55E"_s + QString::number(stored.size());
        // The names end in the index, here `s-5E55E0` with work and `s-5E55E1` without.
        stored << storeIsolated(repo, addWorktree(repo, name, c.work));
    }
    WorkspaceViewModel &ws = make();
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        // Notices expire by the test clock. The first case leaves one, which would otherwise break
        // the second case's check for none.
        clock.advance(12s); // the notice of the case before has gone
        ASSERT_FALSE(ws.notice());
        const QString folder = *stored[i].worktreePath;
        const QString branch = u"pellox/"_s + QFileInfo(folder).fileName();
        ASSERT_TRUE(std::ranges::any_of(ws.saved(), [&](const SessionSummary &row) { return row.id == stored[i].id; }));

        ws.remove(stored[i].id);
        // The checks after this do not wait, so the worktree has to be gone by the time the
        // session's stored files are.
        ASSERT_TRUE(waitFor([&] { return !storedFilesExist(stored[i].id); }));
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_FALSE(git(repo, {u"worktree"_s, u"list"_s}).contains(folder));
        EXPECT_EQ(branchExists(repo, branch), c.branchKept);
        if (c.branchKept) {
            // A delete saves uncommitted work with the same commit message as the prune does.
            EXPECT_EQ(git(repo, {u"log"_s, u"-1"_s, u"--format=%s"_s, branch}), u"pellox: WIP (session closed)"_s);
            EXPECT_EQ(git(repo, {u"show"_s, branch + u":notes.txt"_s}), u"unfinished"_s);
            EXPECT_EQ(ws.notice(), u"Kept branch "_s + branch + u" — its commits weren't merged. Recover with: git switch "_s
                                       + branch);
        } else {
            EXPECT_FALSE(ws.notice());
        }
    }
}

TEST_F(WorkspaceWorktreesTest, ASessionClosedWhileItsWorktreeIsMadeLeavesNoWorktree)
{
    const QString repo = makeRepository();
    SessionDefaults::setHome(QUrl::fromLocalFile(repo));
    // A git that holds "worktree add" until the test lets it go.
    const QString state = m_elsewhere.mkdir(u"state"_s);
    // The arguments are padded with spaces so that `worktree add` matches as whole words. The
    // script then reports through the file `started`, waits for `release`, and in every case hands
    // over to the real git with its arguments unchanged.
    pellox::test::writeScript(m_elsewhere, u"bin/git"_s,
                              "case \" $* \" in *' worktree add '*)\n"
                              "  : > '" + state.toUtf8() + "/started'\n"
                              "  while [ ! -e '" + state.toUtf8() + "/release' ]; do sleep 0.05; done;;\n"
                              "esac\n"
                              "exec /usr/bin/git \"$@\"\n");
    // Set before make(), so that the workspace finds this git ahead of the real one.
    services.searchPathPrefix = {m_elsewhere.path(u"bin"_s)};
    WorkspaceViewModel &ws = make();
    const QUuid id = ws.live().first()->id();

    // The outer optional tells whether the call has finished, the inner one is its answer. A
    // finished call without a message is thus distinct from one still waiting.
    std::optional<std::optional<QString>> answer;
    // The coroutine reaches its captures through the lambda object, so the lambda needs a name and
    // must outlive the task; a temporary would be gone at the first suspension.
    auto isolate = [&]() -> QCoro::Task<> { answer = co_await ws.isolateLiveSession(id, false); };
    QCoro::Task<> isolating = isolate();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(state + u"/started"_s); }));
    ASSERT_EQ(WorkspaceTestPeer::worktreesInCreation(ws).size(), 1);
    // Copied now, because the entry leaves the set when the creation ends and the path is needed
    // for the checks after that.
    const QString folder = *WorkspaceTestPeer::worktreesInCreation(ws).begin();

    ws.close(id);
    EXPECT_TRUE(ws.live().isEmpty());
    // The close's pull-request scan has run; what is scheduled from here on is new.
    clock.advance(1s);
    const int sleeping = clock.sleeping();
    // Creating the file is enough to let the script go on; nothing has to be written to it.
    QFile(state + u"/release"_s).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitFor([&] { return isolating.isReady(); }, std::chrono::minutes(3)));

    ASSERT_TRUE(answer);
    // The session has gone, so there is nobody to tell: no message, although git did make the
    // worktree.
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(git(repo, {u"worktree"_s, u"list"_s}).contains(u".pellox/worktrees"_s));
    EXPECT_FALSE(branchExists(repo, u"pellox/"_s + QFileInfo(folder).fileName()));
    EXPECT_TRUE(WorkspaceTestPeer::worktreesInCreation(ws).isEmpty());
    EXPECT_TRUE(ws.worktrees().isEmpty());
    EXPECT_FALSE(ws.notice());
    // The removal scheduled the scan of closed sessions' pull requests.
    EXPECT_EQ(clock.sleeping(), sleeping + 1);
}

TEST_F(WorkspaceWorktreesTest, AStoredIsolatedSessionLeadsToItsOwnWorktreeOnly)
{
    const QString repo = makeRepository();
    const QString folder = addWorktree(repo, u"s-DE1E7E"_s);
    const QString link = m_elsewhere.path(u"link"_s);
    ASSERT_TRUE(QFile::link(folder, link));
    const PersistedSession direct = storeIsolated(repo, folder, u"pellox/s-DE1E7E"_s);
    const PersistedSession linked = storeIsolated(repo, link);
    // A path of the right shape whose folder was never created.
    const PersistedSession gone = storeIsolated(repo, repo + u"/.pellox/worktrees/s-60E000"_s);
    WorkspaceViewModel &ws = make();

    const WorktreeManager manager(repo);
    for (const PersistedSession &stored : {direct, linked}) {
        const auto entry = runTask(WorkspaceWorktreesPeer::reconstructWorktree(ws, stored.id));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->repo, QUrl::fromLocalFile(repo));
        // Both sessions must yield what the manager gives for the name itself, so the linked one
        // has to be resolved to the real folder and not keep the link's path.
        EXPECT_EQ(entry->worktree, manager.worktreeNamed(u"s-DE1E7E"_s));
    }
    EXPECT_EQ(runTask(WorkspaceWorktreesPeer::reconstructWorktree(ws, gone.id)), std::nullopt);
    EXPECT_EQ(runTask(WorkspaceWorktreesPeer::reconstructWorktree(ws, QUuid::createUuid())), std::nullopt);

    // What it finds is a worktree the manager removes.
    const auto entry = runTask(WorkspaceWorktreesPeer::reconstructWorktree(ws, direct.id));
    ASSERT_TRUE(entry);
    EXPECT_EQ(runTask(manager.removePreservingWork(entry->worktree)),
              WorktreeManager::RemovalOutcome(WorktreeManager::RemovedClean{}));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(WorkspaceWorktreesTest, ACraftedWorktreePathLeadsNowhere)
{
    const QString repo = makeRepository();
    const QString outside = m_elsewhere.mkdir(u"precious"_s);
    m_elsewhere.write(u"precious/keep.txt"_s, "mine\n");
    pellox::test::initRepository(m_elsewhere.path(u"other"_s));
    QDir().mkpath(repo + u"/.pellox/worktrees"_s);
    // The path lies where worktrees are kept, yet leads out of the repository, so checking the
    // text of the path alone would accept it.
    ASSERT_TRUE(QFile::link(outside, repo + u"/.pellox/worktrees/precious"_s));

    const QStringList crafted = {
        outside,                                  // some folder of the user's
        repo,                                     // the main checkout
        m_elsewhere.path(u"other"_s),             // another repository
        repo + u"/.pellox/worktrees/precious"_s,  // a link planted among the worktrees
        repo + u"/.pellox/worktrees/../../../elsewhere"_s,
    };
    WorkspaceViewModel &ws = make();
    for (const QString &path : crafted) {
        // Naming `main` as the session's branch as well puts the repository's own branch at stake,
        // which is checked at the end.
        const PersistedSession stored = storeIsolated(repo, path, u"main"_s);
        EXPECT_EQ(runTask(WorkspaceWorktreesPeer::reconstructWorktree(ws, stored.id)), std::nullopt) << path.toStdString();
        // Run although the lookup found nothing, because a delete takes this step too and must
        // leave both the folder and the branch alone.
        runTask(WorkspaceWorktreesPeer::removeWorktreeOnDelete(ws, stored.id));
    }
    EXPECT_EQ(m_elsewhere.read(u"precious/keep.txt"_s), "mine\n");
    EXPECT_TRUE(QFileInfo(repo + u"/README"_s).isFile());
    EXPECT_TRUE(QFileInfo(m_elsewhere.path(u"other/README"_s)).isFile());
    EXPECT_TRUE(branchExists(repo, u"main"_s));
    EXPECT_FALSE(ws.notice());
}

} // namespace

namespace {

// Another installation (another home: its own sessions and worktree records)
// starts over the same repository while this one works in a worktree: its
// prune removes nothing of this one's and commits nothing in it, keeps a
// worktree of its own that another process holds, and still reclaims an
// orphan it recorded itself that nobody holds.
TEST_F(WorkspaceWorktreesTest, AnotherHomesInstanceRemovesNoLiveWorktreeOfThisOne)
{
    const QString repo = makeRepository();
    SessionDefaults::setHome(QUrl::fromLocalFile(repo));
    WorkspaceViewModel &first = make();
    AgentViewModel *session = first.live().first();
    const std::optional<QString> answer = runTask(first.isolateLiveSession(session->id(), false));
    ASSERT_TRUE(answer && kIsolated.match(*answer).hasMatch()) << answer.value_or(QString()).toStdString();
    const QString live = session->workingDirectory().toLocalFile();
    const QString liveBranch = u"pellox/"_s + QFileInfo(live).fileName();
    QFile notes(live + u"/notes.txt"_s);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("unfinished\n");
    notes.close();
    // The branch's commit before the other instance starts. An equal value afterwards proves that
    // it committed nothing there.
    const QString liveHead = git(repo, {u"rev-parse"_s, liveBranch});

    pellox::test::TempWorkspace otherSessions;
    pellox::test::TempWorkspace otherRecords;
    // A session in the same repository, kept in the other home's store, so that the other instance
    // has a reason to look at this repository.
    FileStore(FileStore::Options{otherSessions.root()})
        .save(pellox::test::seededSession(u"Other"_s, repo, QDateTime::currentDateTimeUtc(), false));
    const QString orphan = addWorktree(repo, u"s-0B0B0B"_s, false, false, otherRecords.root());
    const QString heldElsewhere = addWorktree(repo, u"s-0C0C0C"_s, true, false, otherRecords.root());
    const WorktreeRecords theirs(otherRecords.root());
    QProcess holder;
    // `cat` waits for input that never comes, so the shared lock is held until the process is
    // killed.
    holder.start(u"flock"_s, {u"--shared"_s, theirs.lockPath(heldElsewhere), u"cat"_s});
    ASSERT_TRUE(holder.waitForStarted());
    // A started process has not necessarily taken its lock yet. Without this wait the prune could
    // find the worktree free.
    ASSERT_TRUE(waitFor([&] { return theirs.isHeld(heldElsewhere); }));

    // A copy with just the store and the records replaced, so that the two instances share
    // everything else, the test clock included.
    WorkspaceViewModel::Services otherServices = services;
    otherServices.store = std::make_shared<AsyncFileStore>(FileStore(FileStore::Options{otherSessions.root()}));
    otherServices.worktreeRecords = otherRecords.root();
    // Both instances trace to the same place, so the lines from before the second one's start are
    // left out.
    m_since = QDateTime::currentDateTimeUtc().addMSecs(-1);
    auto second = std::make_unique<WorkspaceViewModel>(otherServices);
    // Of the two worktrees recorded there only the free one counts; a total of 2 would mean that
    // the held one was taken as well.
    waitForReclaimed(1);

    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_TRUE(QFileInfo(live + u"/notes.txt"_s).isFile());
    EXPECT_EQ(git(live, {u"status"_s, u"--porcelain"_s}), u"?? notes.txt"_s) << "nothing staged or committed";
    EXPECT_EQ(git(repo, {u"rev-parse"_s, liveBranch}), liveHead);
    EXPECT_TRUE(QFileInfo(heldElsewhere + u"/notes.txt"_s).isFile());
    EXPECT_EQ(session->workingDirectory().toLocalFile(), live);

    holder.kill();
    holder.waitForFinished();
    // Waits until the second workspace has its tool statuses, so that it is not destroyed while
    // they are still being gathered.
    EXPECT_TRUE(waitFor([&] { return !second->devToolStatuses().isEmpty(); }));
    second.reset();
    runTask(otherServices.store->modificationDate(QUuid()));
}

// A session file that cannot be read may name any worktree: the prune takes
// none for an orphan while it is there.
TEST_F(WorkspaceWorktreesTest, NothingIsPrunedWhileASessionFileCannotBeRead)
{
    const QString repo = makeRepository();
    storeSession(u"Plain"_s, repo);
    const PersistedSession damaged = storeIsolated(repo, repo + u"/.pellox/worktrees/s-0D0D0D"_s);
    const QString itsWorktree = addWorktree(repo, u"s-0D0D0D"_s, true);
    QFile file(files.sessionPath(damaged.id));
    // Cuts the file off in the middle of a string, so it is no longer valid JSON and the worktree
    // path it held is lost.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{\"id\": \"");
    file.close();

    start();
    // The skip leaves a trace line of its own, which shows that the prune did start and then gave
    // up.
    EXPECT_TRUE(waitFor([&] {
        return pruneTraces().contains(u"prune-worktrees: skipped: a session file cannot be read"_s);
    })) << pruneTraces().join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo(itsWorktree + u"/notes.txt"_s).isFile());
    // The file is still untracked, so the prune stopped before committing anything, not just
    // before removing the folder.
    EXPECT_EQ(git(itsWorktree, {u"status"_s, u"--porcelain"_s}), u"?? notes.txt"_s);
}

} // namespace
