// The pull-request scan of closed sessions on real repositories with a
// scripted gh, the update after a pull request was opened, and whether gh is usable.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "WorkspaceScansPeer.h"
#include "support/GitRepo.h"
#include "support/Printers.h"
#include "support/app/QuietWait.h"
#include "support/app/WorkspaceFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace pellox;
using pellox::test::git;
using pellox::test::runTask;
using pellox::test::TempWorkspace;
using pellox::test::waitFor;

namespace {

// Repositories under `repos/`, and a gh first on the search path that logs
// "start <branch> <folder>" and "end <branch> <folder>" around each open
// pull-request look-up. A look-up waits until `state/go-<branch>` or
// `state/go-all` exists and answers `state/url-<folder name>`.
class WorkspacePullRequestsTest : public pellox::test::WorkspaceFixture {
protected:
    // Git runs in the test and in the view model while this member lives, so it is declared first
    // and destroyed last of the four.
    test::IsolatedGitConfig config;
    TempWorkspace ws;
    // Members are initialised in the order of declaration, and this initialiser and the next call
    // `ws`, so `ws` has to stay above both.
    QString bin = ws.mkdir(u"bin"_s);
    QString state = ws.mkdir(u"state"_s);

    void SetUp() override
    {
        // The path goes into the shell text between single quotes, which lets it hold spaces;
        // encodeName gives the bytes the file system uses.
        const QByteArray s = QFile::encodeName(state);
        // The branch is read from the fourth argument, so the look-up must pass it there, as in
        // `gh pr list <option> <branch>`. The waiting loop ends after 1200 steps of 0.05 s, about
        // 60 s, so a gate nobody opens cannot leave the process behind for good. With no second
        // argument "$1 $2" ends in a space, hence the pattern '--version '. A missing url file
        // still exits 0 with no output, which means "no open pull request" and not a failed gh.
        test::writeScript(ws, u"bin/gh"_s,
                          "case \"$1 $2\" in\n"
                          "'pr list') b=\"$4\"; echo \"start $b $(pwd)\" >> '" + s + "/gh.log'; i=0\n"
                          "  while [ ! -e '" + s + "/go-'\"$b\" ] && [ ! -e '" + s + "/go-all' ] && [ $i -lt 1200 ];"
                          " do sleep 0.05; i=$((i+1)); done\n"
                          "  echo \"end $b $(pwd)\" >> '" + s + "/gh.log'\n"
                          "  cat '" + s + "/url-'\"$(basename \"$(pwd)\")\" 2>/dev/null; exit 0;;\n"
                          "'--version ') echo 'gh version 2.40.0 (2026-01-01)'; exit 0;;\n"
                          "'auth status') exit 0;;\n"
                          "esac\nexit 1\n");
        services.searchPathPrefix = {bin};
        // Look-ups run straight through by default; a test that wants to stop them calls hold()
        // before its scan and then releases branches one by one.
        release(u"all"_s);
    }

    // The script only tests that the file exists, so an empty one is enough. The gate stays open
    // afterwards: later look-ups of the same branch do not wait either.
    void release(const QString &branch) const { ws.write(u"state/go-"_s + branch, ""); }
    // Branches released by name stay released, and a look-up that has already left its loop is not
    // called back.
    void hold() const { QFile::remove(state + u"/go-all"_s); }
    // The answer belongs to the last part of the folder gh runs in, not to a branch: all branches
    // of one repository get the same URL.
    void answer(const QString &repoName, const QString &url) const
    {
        ws.write(u"state/url-"_s + repoName, url.toUtf8() + "\n");
    }
    // The log is created by the first look-up, so a missing file means that none has started and
    // gives an empty list.
    QStringList ghLog() const
    {
        return QFile::exists(state + u"/gh.log"_s)
            ? QString::fromUtf8(ws.read(u"state/gh.log"_s)).split(u'\n', Qt::SkipEmptyParts)
            : QStringList();
    }
    // Counts look-ups that began, including those still waiting at their gate.
    int lookUps() const { return int(ghLog().filter(QRegularExpression(u"^start "_s)).size()); }
    bool started(const QString &branch) const
    {
        // The space after the branch name ends the match, so that "b1" is not found in a line for
        // "b10"; escape() keeps characters of the name from acting as a pattern.
        return !ghLog().filter(QRegularExpression(u"^start "_s + QRegularExpression::escape(branch) + u" "_s)).isEmpty();
    }

    // A repository on "main" with one commit per branch in `ahead`.
    QString repository(const QString &name, const QStringList &ahead = {})
    {
        const QString repo = ws.path(u"repos/"_s + name);
        test::initRepository(repo);
        for (const QString &branch : ahead) {
            // Each branch starts from main and not from the previous branch, so each one is
            // exactly one commit ahead, however many are listed.
            git(repo, {u"branch"_s, branch, u"main"_s});
            commitOnBranch(repo, branch, branch);
        }
        return repo;
    }
    // One more commit on `branch`, leaving "main" checked out.
    void commitOnBranch(const QString &repo, const QString &branch, const QString &file)
    {
        git(repo, {u"checkout"_s, u"-q"_s, branch});
        commit(repo, file);
        // Going back to main keeps the branch out of the working tree, so files changed there
        // later are not taken for work on it.
        git(repo, {u"checkout"_s, u"-q"_s, u"main"_s});
    }
    void commit(const QString &repo, const QString &file)
    {
        QFile out(repo + u'/' + file + u".txt"_s);
        // Appending makes a second commit with the same file name a real change; rewriting the
        // same text would leave git with nothing to commit.
        EXPECT_TRUE(out.open(QIODevice::Append));
        out.write("more\n");
        out.close();
        git(repo, {u"add"_s, u"-A"_s});
        git(repo, {u"commit"_s, u"-q"_s, u"-m"_s, file});
    }

    // Writes to the store only: a session saved after make() is listed once a refresh has run.
    // `minutesAgo` sets the place in the list, since a larger number means an older session,
    // further down. A given `openURL` stands for a pull request already recorded with the session.
    PersistedSession storeBranchSession(const QString &title, const QString &repo, const QString &branch,
                                        std::optional<QString> openURL = std::nullopt, int minutesAgo = 0)
    {
        PersistedSession session;
        session.id = QUuid::createUuid();
        session.title = title;
        session.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
        session.createdAt = session.updatedAt.addSecs(-60);
        session.model = u"auto"_s;
        session.workingDirectory = repo;
        session.prBranch = branch;
        session.prBase = u"main"_s;
        session.prOpenURL = std::move(openURL);
        files.save(session);
        return session;
    }

    // Runs the scan that the last refresh scheduled.
    // The workspace's own start-up refresh asks for a scan too, and on a busy
    // machine it can end after make()'s: let that request come first, or it
    // restarts the scan on the driven clock after the test has moved it and
    // the scan waits for ever.
    WorkspaceViewModel &make()
    {
        WorkspaceViewModel &made = WorkspaceFixture::make();
        // The returned list names what is still busy; it goes into the failure message, so a
        // start-up that never settles can be traced.
        const QStringList still = test::waitUntilQuiet(m_startedWith);
        EXPECT_TRUE(still.isEmpty()) << still.join(u'\n').toStdString();
        return made;
    }
    // Moves the driven clock past the delay of a requested scan. The scan then works with real
    // processes in real time, so its outcome has to be awaited with waitFor().
    void scan() { clock.advance(300ms); }
    // Runs the scan and waits until `done` holds of it. A scan request of the
    // start-up that comes after the clock was moved (a busy machine) is run by
    // moving the clock again, once a second while `done` does not hold: far
    // less than an open pull request's cached look-up lasts.
    template<typename Done>
    bool scanUntil(Done done)
    {
        scan();
        QElapsedTimer sinceMove;
        sinceMove.start();
        return waitFor([&] {
            if (done())
                return true;
            // Each real second of waiting moves the driven clock by 300 ms, so even 60 repeats add
            // only 18 s to it, against the 300 s a look-up is kept.
            if (sinceMove.elapsed() >= 1000) {
                scan();
                sinceMove.restart();
            }
            return false;
        });
    }
    void rescan()
    {
        // The refresh has to finish before the clock moves, because it is what requests the scan;
        // the other way round the new request would still be waiting.
        runTask(workspace->refresh());
        scan();
    }
};

TEST_F(WorkspacePullRequestsTest, SevenCandidatesAreExaminedThreeAtATimeEachBatchBeforeTheNext)
{
    QStringList branches;
    for (int i = 1; i <= 7; ++i)
        branches << u"b"_s + QString::number(i);
    const QString repo = repository(u"r"_s, branches);
    // Session i is i minutes old, so b1 is the newest and b7 the oldest.
    for (int i = 0; i < 7; ++i)
        storeBranchSession(u"S"_s + QString::number(i), repo, branches[i], std::nullopt, i);
    hold();
    WorkspaceViewModel &wsm = make();
    QStringList order;
    for (const SessionSummary &row : wsm.saved())
        order << *row.prBranch;
    // The batches below are cut from this order, so a different one ends the test here.
    ASSERT_EQ(order, branches);

    scan();
    // Seven rows give b1 to b3, b4 to b6, and b7 alone.
    const QList<QStringList> batches{order.mid(0, 3), order.mid(3, 3), order.mid(6)};
    for (qsizetype b = 0; b < batches.size(); ++b) {
        // The whole batch is asked at once...
        ASSERT_TRUE(waitFor([&] {
            return std::all_of(batches[b].begin(), batches[b].end(), [&](const QString &x) { return started(x); });
        })) << "batch " << b;
        // ...and the next batch waits for it.
        if (b + 1 < batches.size())
            for (const QString &later : batches[b + 1])
                EXPECT_FALSE(started(later)) << qPrintable(later);
        // Results of finished batches are not shown one by one; the states stay empty until the
        // last batch is through.
        EXPECT_TRUE(wsm.prStates().isEmpty());
        for (const QString &branch : batches[b])
            release(branch);
    }
    ASSERT_TRUE(waitFor([&] { return wsm.prStates().size() == 7; }));
    EXPECT_EQ(lookUps(), 7);
    const PRState first = wsm.prStates().value(wsm.saved().first().id);
    // Comparing the whole state also checks the fields not named here, which must have their
    // default values.
    EXPECT_EQ(first, (PRState{.branch = u"b1"_s, .base = u"main"_s, .aheadCount = 1}));
}

TEST_F(WorkspacePullRequestsTest, ABranchIsLookedUpOncePer300SecondsAlsoWhenNoPullRequestIsOpen)
{
    const QString repo = repository(u"r"_s, {u"feature"_s});
    const PersistedSession session = storeBranchSession(u"S"_s, repo, u"feature"_s);
    WorkspaceViewModel &wsm = make();
    // value() gives a default state while there is no entry, so this can be polled before the
    // first scan has published.
    const auto ahead = [&] { return wsm.prStates().value(session.id).aheadCount; };

    scan();
    ASSERT_TRUE(waitFor([&] { return ahead() == 1; }));
    EXPECT_EQ(lookUps(), 1);
    EXPECT_EQ(wsm.prStates().value(session.id).openPRURL, std::nullopt);

    // Within 300 s the answer (none) stands.
    commitOnBranch(repo, u"feature"_s, u"two"_s);
    clock.advance(200s);
    rescan();
    ASSERT_TRUE(waitFor([&] { return ahead() == 2; }));
    EXPECT_EQ(lookUps(), 1);

    // After it, gh is asked again.
    answer(u"r"_s, u"https://github.com/o/r/pull/3"_s);
    commitOnBranch(repo, u"feature"_s, u"three"_s);
    // The first look-up is now 200 s + 100 s + two scan steps of 300 ms old, 300.6 s in all, just
    // past the limit.
    clock.advance(100s);
    rescan();
    ASSERT_TRUE(waitFor([&] { return ahead() == 3; }));
    EXPECT_EQ(lookUps(), 2);
    EXPECT_EQ(wsm.prStates().value(session.id).openPRURL, u"https://github.com/o/r/pull/3"_s);
}

TEST_F(WorkspacePullRequestsTest, SameNamedBranchesOfTwoRepositoriesAreLookedUpSeparately)
{
    const QString one = repository(u"one"_s, {u"feature"_s});
    const QString two = repository(u"two"_s, {u"feature"_s});
    answer(u"one"_s, u"https://github.com/o/one/pull/1"_s);
    answer(u"two"_s, u"https://github.com/o/two/pull/2"_s);
    const PersistedSession first = storeBranchSession(u"One"_s, one, u"feature"_s);
    WorkspaceViewModel &wsm = make();
    // The first repository's answer has to be cached before the second one appears. If only the
    // branch name were the key, the second session would then get the URL of `one` and the count
    // would stay at 1.
    ASSERT_TRUE(scanUntil([&] { return wsm.prStates().contains(first.id); }));

    const PersistedSession second = storeBranchSession(u"Two"_s, two, u"feature"_s);
    rescan();
    ASSERT_TRUE(waitFor([&] { return wsm.prStates().contains(second.id); }));
    EXPECT_EQ(wsm.prStates().value(first.id).openPRURL, u"https://github.com/o/one/pull/1"_s);
    EXPECT_EQ(wsm.prStates().value(second.id).openPRURL, u"https://github.com/o/two/pull/2"_s);
    // One look-up for each repository: the rescan takes the first answer from the cache.
    EXPECT_EQ(lookUps(), 2);
}

TEST_F(WorkspacePullRequestsTest, AScanRequestedAgainWhileRunningPublishesNothing)
{
    const QString repo = repository(u"r"_s, {u"feature"_s, u"other"_s});
    const PersistedSession session = storeBranchSession(u"S"_s, repo, u"feature"_s);
    // The first scan has to be caught inside its look-up, so the gate is closed before anything
    // can run.
    hold();
    WorkspaceViewModel &wsm = make();
    QSignalSpy published(&wsm, &WorkspaceViewModel::prStatesChanged);
    scan();
    ASSERT_TRUE(waitFor([&] { return started(u"feature"_s); }));

    // A second request stops the running scan; its batch still ends.
    wsm.scanClosedSessionsForPR();
    const PersistedSession later = storeBranchSession(u"Later"_s, repo, u"other"_s, std::nullopt, 5);
    // Lists the session just stored, and requests the scan that covers both branches.
    runTask(wsm.refresh());
    release(u"feature"_s);
    // The "end" line is written after the gate, so it proves that the stopped scan's look-up
    // really finished and had a result it could have published.
    ASSERT_TRUE(waitFor([&] { return ghLog().contains(u"end feature "_s + repo); }));
    scan();
    // The second scan asks about the other branch only after the first one
    // could have published.
    ASSERT_TRUE(waitFor([&] { return started(u"other"_s); }));
    // The second scan cannot have published either, since "other" is still held; a signal counted
    // here could only come from the stopped scan.
    EXPECT_EQ(published.count(), 0);
    EXPECT_TRUE(wsm.prStates().isEmpty());

    release(u"other"_s);
    ASSERT_TRUE(waitFor([&] { return wsm.prStates().size() == 2; }));
    // Two entries, one signal: a scan publishes all its results together.
    EXPECT_EQ(published.count(), 1);
    EXPECT_TRUE(wsm.prStates().contains(later.id));
    EXPECT_TRUE(wsm.prStates().contains(session.id));
}

TEST_F(WorkspacePullRequestsTest, OnlyBranchesWithWorkGetAnEntryAndARecordedURLAsksNothing)
{
    const QString repo = repository(u"r"_s, {u"ahead"_s, u"recorded"_s});
    const QString dirtyRepo = repository(u"d"_s);
    // The branch is created on main's commit and gets none of its own, so the untracked file is
    // its only work: dirty, with 0 commits ahead.
    git(dirtyRepo, {u"checkout"_s, u"-q"_s, u"-b"_s, u"dirty"_s});
    ws.write(u"repos/d/untracked.txt"_s, "work\n");
    const QString cleanRepo = repository(u"c"_s);
    // Points at the same commit as main in a clean repository, so there is nothing to open a pull
    // request for.
    git(cleanRepo, {u"branch"_s, u"even"_s});

    const PersistedSession ahead = storeBranchSession(u"Ahead"_s, repo, u"ahead"_s, std::nullopt, 1);
    const PersistedSession recorded =
        storeBranchSession(u"Recorded"_s, repo, u"recorded"_s, u"https://github.com/o/r/pull/9"_s, 2);
    const PersistedSession dirty = storeBranchSession(u"Dirty"_s, dirtyRepo, u"dirty"_s, std::nullopt, 3);
    const PersistedSession even = storeBranchSession(u"Even"_s, cleanRepo, u"even"_s, std::nullopt, 4);
    const PersistedSession onDefault = storeBranchSession(u"Default"_s, cleanRepo, u"main"_s, std::nullopt, 5);
    const PersistedSession gone = storeBranchSession(u"Gone"_s, ws.path(u"missing"_s), u"x"_s, std::nullopt, 6);
    const PersistedSession noBranch = storeBranchSession(u"None"_s, repo, u""_s, std::nullopt, 7);
    WorkspaceViewModel &wsm = make();
    // The three are `ahead`, `recorded` and `dirty`; the other four sessions must not get an
    // entry.
    ASSERT_TRUE(scanUntil([&] { return wsm.prStates().size() == 3; }));

    EXPECT_EQ(wsm.prStates().value(ahead.id).aheadCount, 1);
    EXPECT_EQ(wsm.prStates().value(recorded.id).openPRURL, u"https://github.com/o/r/pull/9"_s);
    EXPECT_TRUE(wsm.prStates().value(dirty.id).isDirty);
    EXPECT_EQ(wsm.prStates().value(dirty.id).aheadCount, 0);
    for (const QUuid &without : {even.id, onDefault.id, gone.id, noBranch.id})
        EXPECT_FALSE(wsm.prStates().contains(without));
    // Asked for `ahead` and `dirty` only. The recorded URL answers for itself, and sessions
    // without work are dropped before gh is started.
    EXPECT_EQ(lookUps(), 2);
    EXPECT_FALSE(started(u"recorded"_s));
}

TEST_F(WorkspacePullRequestsTest, UpdateAfterAPullRequestWasOpened)
{
    const QString repo = repository(u"r"_s, {u"feature"_s});
    const PersistedSession stored = storeBranchSession(u"S"_s, repo, u"feature"_s);
    WorkspaceViewModel &wsm = make();
    ASSERT_TRUE(scanUntil([&] { return wsm.prStates().contains(stored.id); }));
    const QString url = u"https://github.com/o/r/pull/5"_s;

    // An entry of the scan.
    wsm.updateClosedPRState(stored.id, url);
    // The update sets the URL and the status and keeps the rest of the entry, such as the commit
    // count found by the scan.
    EXPECT_EQ(wsm.prStates().value(stored.id).openPRURL, url);
    EXPECT_EQ(wsm.prStates().value(stored.id).status, PRStatus::open);
    EXPECT_EQ(wsm.prStates().value(stored.id).draftOpenedAt, std::nullopt);
    EXPECT_EQ(wsm.prStates().value(stored.id).aheadCount, 1);

    // A live session without an entry: a copy of its state, its own untouched.
    AgentViewModel *live = wsm.live().first();
    // Values that differ from the defaults, so that a field lost in the copy shows up in the
    // comparison.
    const PRState own{.branch = u"pellox/s-1"_s, .base = u"main"_s, .aheadCount = 2,
                      .draftOpenedAt = QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC)};
    live->setPrState(own);
    wsm.updateClosedPRState(live->sessionID(), url);
    PRState copied = own;
    copied.openPRURL = url;
    copied.status = PRStatus::open;
    EXPECT_EQ(wsm.prStates().value(live->sessionID()), copied);
    EXPECT_EQ(live->prState(), own);

    // Neither: nothing.
    const QHash<QUuid, PRState> before = wsm.prStates();
    // An id that is neither scanned nor live must not create an entry; the comparison with the
    // earlier table would show one.
    wsm.updateClosedPRState(QUuid::createUuid(), url);
    EXPECT_EQ(wsm.prStates(), before);
}

TEST_F(WorkspacePullRequestsTest, GhIsUsableUntilCheckedThenWhenInstalledAndNotSignedOut)
{
    // Built directly and not with make(), which waits until the start-up is quiet: the time before
    // the first check would be over by then.
    workspace = std::make_unique<WorkspaceViewModel>(services);
    // Before the first check has finished.
    EXPECT_TRUE(workspace->ghUsable());
    EXPECT_EQ(workspace->gitStatus(), std::nullopt);
    EXPECT_EQ(workspace->ghStatus(), std::nullopt);
    // The real check has to deliver first, or its late result could replace the statuses set by
    // hand below.
    ASSERT_TRUE(waitFor([&] { return !workspace->devToolStatuses().isEmpty(); }));

    const DevToolStatus git{.tool = DevTool::git, .installed = true};
    struct Case {
        const char *label;
        QList<DevToolStatus> statuses;
        bool usable;
    };
    // An unset `authenticated` means that the sign-in could not be determined, and only a definite
    // false counts as signed out. A list without gh leaves it usable, as before the first check.
    const Case cases[] = {
        {"signed in", {git, {.tool = DevTool::gh, .installed = true, .authenticated = true}}, true},
        {"sign-in not determined", {git, {.tool = DevTool::gh, .installed = true}}, true},
        {"signed out", {git, {.tool = DevTool::gh, .installed = true, .authenticated = false}}, false},
        {"not installed", {git, {.tool = DevTool::gh, .installed = false}}, false},
        {"git only", {git}, true},
    };
    for (const Case &c : cases) {
        WorkspaceScansPeer::setDevToolStatuses(*workspace, c.statuses);
        EXPECT_EQ(workspace->ghUsable(), c.usable) << c.label;
        // gitStatus() must pick git's own entry whatever is said about gh.
        EXPECT_EQ(workspace->gitStatus(), git) << c.label;
    }
}

} // namespace
