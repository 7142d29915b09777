// The purge of old archived sessions: the cutoff, work kept in worktrees,
// cancellation, and the reload afterwards.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "Orchestrator/WorktreeManager.h"
#include "support/GitRepo.h"
#include "support/Printers.h"
#include "support/app/WorkspaceFixture.h"

#include <QFile>
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::git;
using pellox::test::runTask;
using pellox::test::sessionIDs;

namespace pellox {

// Forwards to the worktree reconstruction, so that a test can run that step without a purge. It
// stands in the named namespace because a class of an unnamed one would be a different type, local
// to this source.
class PurgeTestPeer {
public:
    static QCoro::Task<std::optional<WorkspaceViewModel::WorktreeEntry>> reconstructWorktree(WorkspaceViewModel &ws,
                                                                                           QUuid sessionID)
    {
        // Only hands on the task: the caller has to run it, and the view model has to live until
        // it is done.
        return ws.reconstructWorktree(sessionID);
    }
};

} // namespace pellox

namespace {

class WorkspacePurgeTest : public pellox::test::WorkspaceFixture {
protected:
    // Stored times are whole seconds.
    const QDateTime cutoff = QDateTime(QDate(2026, 6, 1), QTime(12, 0, 0), Qt::UTC);

    // The last argument is what archives the session; the same call without it stores one for the
    // saved list.
    PersistedSession archivedAt(const QString &title, const QDateTime &updatedAt)
    {
        return storeSession(title, m_home.root(), updatedAt, true);
    }
    // A session stored behind the lists' back: it is listed only once a reload ran.
    QUuid probe() { return storeSession(u"Probe"_s, m_home.root(), cutoff.addDays(30)).id; }
    // Exactly one: a reload that listed the session twice fails as well.
    bool reloaded(const QUuid &probeID) const { return std::ranges::count(sessionIDs(workspace->saved()), probeID) == 1; }
};

TEST_F(WorkspacePurgeTest, OnlyArchivedSessionsStrictlyOlderThanTheCutoffGo)
{
    // The three times around the cutoff are 11:59:59, 12:00:00 and 12:00:01, one step of the
    // stored precision apart, so "older" and "not newer" give different results.
    const PersistedSession before = archivedAt(u"Before"_s, cutoff.addSecs(-1));
    const PersistedSession atCutoff = archivedAt(u"At the cutoff"_s, cutoff);
    const PersistedSession after = archivedAt(u"After"_s, cutoff.addSecs(1));
    const PersistedSession muchOlder = archivedAt(u"Much older"_s, cutoff.addDays(-400));
    // As old as the oldest archived one, but only saved: age alone must not delete a session.
    const PersistedSession savedOld = storeSession(u"Saved, old"_s, m_home.root(), cutoff.addDays(-400));
    WorkspaceViewModel &ws = make();
    const QUuid probeID = probe();

    const WorkspaceViewModel::PurgeResult result = runTask(ws.purgeOldArchivedSessions(cutoff));

    // The two deleted are `before` and `muchOlder`.
    EXPECT_EQ(result, (WorkspaceViewModel::PurgeResult{.deleted = 2, .skippedWithWork = 0}));
    // The list runs from the newest to the oldest, so `after` comes before `atCutoff`.
    EXPECT_EQ(sessionIDs(ws.archived()), (std::vector<QUuid>{after.id, atCutoff.id}));
    EXPECT_TRUE(std::ranges::count(sessionIDs(ws.saved()), savedOld.id) == 1);
    EXPECT_TRUE(reloaded(probeID));
    for (const QUuid &id : {before.id, muchOlder.id})
        EXPECT_FALSE(storedFilesExist(id));
    for (const QUuid &id : {atCutoff.id, after.id, savedOld.id})
        EXPECT_TRUE(storedFilesExist(id));
}

TEST_F(WorkspacePurgeTest, NoCandidatesMeansNothingHappensNotEvenAReload)
{
    const PersistedSession recent = archivedAt(u"Recent"_s, cutoff.addDays(1));
    WorkspaceViewModel &ws = make();
    const QUuid probeID = probe();

    EXPECT_EQ(runTask(ws.purgeOldArchivedSessions(cutoff)), WorkspaceViewModel::PurgeResult{});
    // The probe is on disk but still unlisted, which shows that the lists were left as they were.
    EXPECT_FALSE(reloaded(probeID));
    EXPECT_EQ(sessionIDs(ws.archived()), std::vector<QUuid>{recent.id});
    EXPECT_TRUE(storedFilesExist(recent.id));
}

TEST_F(WorkspacePurgeTest, CancellingAfterTheFirstCandidateKeepsTheRestAndStillReloads)
{
    // Candidates are taken from the newest to the oldest, so the days decide that `first` is
    // deleted before the cancellation and the other two are not.
    const PersistedSession first = archivedAt(u"First"_s, cutoff.addDays(-1));
    const PersistedSession second = archivedAt(u"Second"_s, cutoff.addDays(-2));
    const PersistedSession third = archivedAt(u"Third"_s, cutoff.addDays(-3));
    WorkspaceViewModel &ws = make();
    const QUuid probeID = probe();

    CancelToken cancel;
    // The first candidate leaving the list is the moment to cancel.
    QObject::connect(&ws, &WorkspaceViewModel::archivedChanged, &ws, [&] { cancel.cancel(); });
    const WorkspaceViewModel::PurgeResult result = runTask(ws.purgeOldArchivedSessions(cutoff, cancel));

    // A cancelled purge still reports what it had deleted up to then.
    EXPECT_EQ(result, (WorkspaceViewModel::PurgeResult{.deleted = 1, .skippedWithWork = 0}));
    EXPECT_FALSE(storedFilesExist(first.id));
    EXPECT_EQ(sessionIDs(ws.archived()), (std::vector<QUuid>{second.id, third.id}));
    EXPECT_TRUE(storedFilesExist(second.id));
    EXPECT_TRUE(storedFilesExist(third.id));
    // The reload is not tied to reaching the end: one session is already gone, so the lists are
    // read again.
    EXPECT_TRUE(reloaded(probeID));
}

TEST_F(WorkspacePurgeTest, ASessionWhoseWorktreeFolderIsGoneIsDeletedWithoutAGitCheck)
{
    pellox::test::IsolatedGitConfig config;
    const QString repo = m_home.mkdir(u"repo"_s);
    pellox::test::initRepository(repo);
    PersistedSession gone = archivedAt(u"Gone worktree"_s, cutoff.addDays(-5));
    gone.workingDirectory = repo;
    // This folder is never created, while the repository itself exists, so the missing worktree is
    // the only thing out of order.
    gone.worktreePath = repo + u"/.pellox/worktrees/s-0A0A0A"_s;
    // The id is unchanged, so this replaces the session archivedAt() stored, now with its worktree
    // path.
    files.save(gone);
    WorkspaceViewModel &ws = make();

    EXPECT_EQ(runTask(ws.purgeOldArchivedSessions(cutoff)),
              (WorkspaceViewModel::PurgeResult{.deleted = 1, .skippedWithWork = 0}));
    EXPECT_TRUE(ws.archived().isEmpty());
    EXPECT_FALSE(storedFilesExist(gone.id));
}

// Needs the worktree reconstruction of stored sessions: skipped until it is in.
TEST_F(WorkspacePurgeTest, AWorktreeHoldingUnmergedWorkKeepsItsSessionAndIsCounted)
{
    // Has to exist before the first git command of the test, so that the commits do not depend on
    // the settings of the user's machine.
    pellox::test::IsolatedGitConfig config;
    const QString repo = m_home.mkdir(u"repo"_s);
    pellox::test::initRepository(repo);
    const WorktreeManager manager(repo);

    struct Case {
        QString what;
        std::function<void(const Worktree &)> work;
    };
    const QList<Case> cases = {
        {u"uncommitted changes"_s, [](const Worktree &wt) {
             QFile file(wt.path + u"/draft.txt"_s);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("draft\n");
         }},
        {u"a commit the checkout lacks"_s, [](const Worktree &wt) {
             QFile file(wt.path + u"/done.txt"_s);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("done\n");
             file.close();
             git(wt.path, {u"add"_s, u"-A"_s});
             git(wt.path, {u"commit"_s, u"-m"_s, u"done"_s});
         }},
    };
    QList<QUuid> kept;
    QList<Worktree> worktrees;
    for (const Case &c : cases) {
        // The number is padded to six digits, which gives s-000001 and s-000002.
        const Worktree worktree = runTask(manager.create(u"s-%1"_s.arg(kept.size() + 1, 6, 10, QChar(u'0'))));
        c.work(worktree);
        // 10 and 11 days before the cutoff: both are old enough to go, and the list order, newest
        // first, equals the order of `kept` that is compared below.
        PersistedSession session = archivedAt(c.what, cutoff.addDays(-10 - kept.size()));
        session.workingDirectory = repo;
        session.worktreePath = worktree.path;
        files.save(session);
        kept.append(session.id);
        worktrees.append(worktree);
    }
    // A candidate without a worktree, to show that keeping the other two does not stop the purge.
    const PersistedSession plain = archivedAt(u"Plain"_s, cutoff.addDays(-1));
    WorkspaceViewModel &ws = make();
    // The counts below say something only if a stored session's worktree can be found again, so
    // the test ends here if nothing comes back.
    ASSERT_TRUE(runTask(PurgeTestPeer::reconstructWorktree(ws, kept.first())));

    EXPECT_EQ(runTask(ws.purgeOldArchivedSessions(cutoff)),
              (WorkspaceViewModel::PurgeResult{.deleted = 1, .skippedWithWork = 2}));
    EXPECT_EQ(sessionIDs(ws.archived()), std::vector<QUuid>(kept.begin(), kept.end()));
    EXPECT_FALSE(storedFilesExist(plain.id));
    for (int i = 0; i < kept.size(); ++i) {
        EXPECT_TRUE(storedFilesExist(kept[i]));
        // Keeping the session files is not enough, as the unmerged work itself lies in the
        // worktree folder.
        EXPECT_TRUE(QFile::exists(worktrees[i].path));
    }
    EXPECT_TRUE(QFile::exists(worktrees[0].path + u"/draft.txt"_s));
    EXPECT_EQ(git(worktrees[0].path, {u"status"_s, u"--porcelain"_s}), u"?? draft.txt"_s);
}

} // namespace
