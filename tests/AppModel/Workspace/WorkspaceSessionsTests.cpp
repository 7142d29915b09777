// Opening, creating and closing sessions on a real store and real git
// repositories: the two identities, the cache, worktree isolation and its
// removal, the folder lists and the project and install sessions.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "KernelKit/PythonKernel.h"
#include "ModelKit/ModelCatalog.h"
#include "Secrets/Keychain.h"
#include "Support/OneShot.h"
#include "support/GitRepo.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/Processes.h"
#include "support/StoredShapes.h"
#include "support/app/LoopbackSessions.h"
#include "support/app/WorkspaceFixture.h"
#include "support/app/WorkspaceTestPeer.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::git;
using pellox::test::runTask;
using pellox::test::waitFor;

namespace {

// Real git on a busy machine: the deadline only guards against a hang.
template<typename T>
T finish(QCoro::Task<T> task)
{
    // Moves the task in, because a QCoro task can't be copied, and hands back its result. It
    // serves the calls that return a task, such as spawnCardSession.
    return runTask(std::move(task), std::chrono::minutes(3));
}

// For waitFor, where git work was started by a call that gives back no task to wait on, such as
// newSession or close. The condition is then the only sign that the work is done.
constexpr std::chrono::minutes gitDeadline{3};

class WorkspaceSessionsTest : public pellox::test::WorkspaceFixture {
protected:
    // The folder of the session that make() starts with. The tests of reuse and of the recent
    // folders depend on that match.
    QUrl homeURL() const { return QUrl::fromLocalFile(m_home.root()); }
    // A git repository with one commit, as a folder URL.
    QUrl repository(const QString &name = u"repo"_s) const
    {
        const QString folder = m_repos.path(name);
        pellox::test::initRepository(folder);
        return QUrl::fromLocalFile(folder);
    }
    // Relies on new sessions being appended to live(), so the last entry is the one just made. It
    // is null on an empty list; a session still waiting for its worktree isn't in the list yet, so
    // callers wait for the size to grow first.
    AgentViewModel *newest() const { return workspace->live().isEmpty() ? nullptr : workspace->live().last(); }
    // Gives a session content, so that it is no longer blank.
    static void converse(AgentViewModel *session)
    {
        // One user message is enough. Afterwards newSession no longer reuses the session for its
        // folder, and closing it leaves its worktree alone.
        session->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"hello"_s}});
    }

    pellox::test::IsolatedGitConfig m_gitConfig;
    pellox::test::TempWorkspace m_repos;
};

// --- open ---------------------------------------------------------------

TEST_F(WorkspaceSessionsTest, OpeningAListedSessionGivesALiveSessionWithBothIdentities)
{
    // Stored before make(), which reads the lists, so the row is there without a refresh.
    const PersistedSession stored = storeSession(u"Parser work"_s, m_repos.root());
    WorkspaceViewModel &ws = make();
    ASSERT_EQ(ws.saved().size(), 1);

    runTask(ws.open(stored.id));
    // Two, because the workspace already starts with one live session of its own.
    ASSERT_EQ(ws.live().size(), 2);
    AgentViewModel *opened = newest();
    EXPECT_EQ(opened->sessionID(), stored.id);
    // The two identities have separate uses: sessionID() names the stored conversation and is what
    // open() and liveSession() take, while id() belongs to this live view model and is the key for
    // selectedID, sessionRepo, worktrees and close().
    EXPECT_NE(opened->id(), stored.id);
    EXPECT_EQ(ws.selectedID(), opened->id());
    EXPECT_EQ(ws.liveSession(stored.id), opened);
    EXPECT_EQ(opened->sessionTitle(), u"Parser work"_s);
    EXPECT_EQ(opened->workingDirectory(), QUrl::fromLocalFile(m_repos.root()));
    EXPECT_EQ(ws.sessionRepo().value(opened->id()), QUrl::fromLocalFile(m_repos.root()));
    EXPECT_FALSE(ws.worktrees().contains(opened->id()));
    EXPECT_TRUE(ws.recentNotLive().isEmpty());

    // Opening it again only selects it.
    ws.setSelectedID(ws.live().first()->id());
    runTask(ws.open(stored.id));
    EXPECT_EQ(ws.live().size(), 2);
    EXPECT_EQ(ws.selectedID(), opened->id());
}

TEST_F(WorkspaceSessionsTest, OpeningASessionSavedInAWorktreeRecordsTheWorktree)
{
    // A bare folder, with no git repository behind it. Opening must therefore get the record from
    // the stored path alone: the last component s-ABC123 gives the branch pellox/s-ABC123.
    const QString worktree = m_repos.mkdir(u"repo/.pellox/worktrees/s-ABC123"_s);
    PersistedSession stored = storeSession(u"Isolated"_s, m_repos.path(u"repo"_s));
    stored.worktreePath = worktree;
    // Saved a second time, since storeSession wrote the file before worktreePath was set.
    files.save(stored);
    WorkspaceViewModel &ws = make();

    runTask(ws.open(stored.id));
    AgentViewModel *opened = newest();
    ASSERT_TRUE(opened->isIsolated());
    const QUrl repo = QUrl::fromLocalFile(m_repos.path(u"repo"_s));
    EXPECT_EQ(ws.sessionRepo().value(opened->id()), repo);
    EXPECT_EQ(ws.worktrees().value(opened->id()),
              (WorkspaceViewModel::WorktreeEntry{repo, Worktree{u"s-ABC123"_s, worktree, u"pellox/s-ABC123"_s, QString()}}));
}

TEST_F(WorkspaceSessionsTest, ACachedSessionIsHydratedOnceAndAMissReadsTheFile)
{
    const PersistedSession onDisk = storeSession(u"From the file"_s, m_repos.root());
    const PersistedSession other = storeSession(u"Other from the file"_s, m_repos.root());
    WorkspaceViewModel &ws = make();
    PersistedSession cached = onDisk;
    cached.title = u"From the cache"_s;
    // The same id under a different title, so the title of the opened session tells whether the
    // cache or the file was used.
    WorkspaceTestPeer::sessionCache(ws).insert(onDisk.id, cached);

    runTask(ws.open(onDisk.id));
    EXPECT_EQ(newest()->sessionTitle(), u"From the cache"_s);
    // Opening takes the entry out of the cache. Left there, it could later hide a newer state of
    // the file.
    EXPECT_FALSE(ws.sessionCache().contains(onDisk.id));

    runTask(ws.open(other.id));
    EXPECT_EQ(newest()->sessionTitle(), u"Other from the file"_s);
    EXPECT_EQ(newest()->sessionID(), other.id);
}

TEST_F(WorkspaceSessionsTest, AnUnknownIdOpensAnEmptySessionOnTheDefaultFolder)
{
    WorkspaceViewModel &ws = make();
    const QUuid unknown = QUuid::createUuid();
    runTask(ws.open(unknown));

    ASSERT_EQ(ws.live().size(), 2);
    AgentViewModel *opened = newest();
    EXPECT_EQ(ws.selectedID(), opened->id());
    EXPECT_EQ(opened->workingDirectory(), SessionDefaults::home());
    // The fallback is the default folder and not the directory the process happens to run in; the
    // two must differ here for this to show anything.
    EXPECT_NE(opened->workingDirectory().toLocalFile(), QDir::currentPath());
    EXPECT_EQ(ws.sessionRepo().value(opened->id()), SessionDefaults::home());
    EXPECT_TRUE(opened->history().isEmpty());
    // A fresh session: only its greeting.
    ASSERT_EQ(opened->transcript()->size(), 1);
    EXPECT_EQ(opened->transcript()->at(0).title, u"pellox"_s);
}

// What stands at `path` now: its bytes, or that it is no regular file.
QByteArray standing(const QString &path)
{
    // Tested before opening, because opening a FIFO for reading blocks until a writer appears. A
    // FIFO thus gives the same fixed text before and after, which still shows that no regular file
    // has taken its place.
    if (!QFileInfo(path).isFile())
        return "not a regular file";
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
}

// A session whose file no longer reads (damaged after its summary, or with
// no summary at all) stays listed, marked unreadable; opening it tells why
// and where the file is, and the next message neither starts a turn nor
// replaces the file.
TEST_F(WorkspaceSessionsTest, ASessionWhoseFileDoesNotReadIsListedAndOpensWithTheReasonAndIsNeverSavedOver)
{
    using pellox::test::StoredShape;
    // Four shapes, each with and without a summary, make eight rounds. Each round stores its own
    // session and builds its own workspace.
    for (const StoredShape shape : {StoredShape::invalidUtf8, StoredShape::truncated, StoredShape::wrongTypes,
                                    StoredShape::fifo}) {
        for (const bool withSummary : {true, false}) {
            SCOPED_TRACE(std::string(pellox::test::nameOf(shape)) + (withSummary ? ", with its summary" : ", alone"));
            PersistedSession stored = storeSession(u"Kept conversation"_s, m_repos.root());
            stored.history = {ChatMessage{.role = ChatMessage::Role::user, .content = u"the whole conversation"_s}};
            files.save(stored);
            const QString path = files.sessionPath(stored.id);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The intact bytes, kept so that placeShape has a real session to work from when it
            // puts the damaged one at the same path.
            const QByteArray whole = file.readAll();
            file.close();
            ASSERT_TRUE(QFile::remove(path));
            if (!withSummary)
                ASSERT_TRUE(QFile::remove(files.summaryPath(stored.id)));
            pellox::test::placeShape(path, shape, 0, whole);
            // Damaged after its summary was written.
            timespec later{};
            ::clock_gettime(CLOCK_REALTIME, &later);
            // A minute ahead, so that the file is clearly newer than its summary even where file
            // times are coarse. With equal times the summary could pass for current.
            later.tv_sec += 60;
            const timespec times[2] = {later, later};
            // Sets the times by path without opening the file, which matters for the FIFO shape:
            // opening that could block.
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
            const QByteArray before = standing(path);

            WorkspaceViewModel &ws = make();
            const auto row = std::ranges::find_if(ws.saved(), [&](const SessionSummary &s) { return s.id == stored.id; });
            ASSERT_NE(row, ws.saved().end()) << "the row is no longer listed";
            // The title can only come from the summary, as the session file doesn't read. Without
            // a summary the row falls back to the file's name, so the user can still find it.
            EXPECT_EQ(row->title, withSummary ? u"Kept conversation"_s : QFileInfo(path).fileName());
            ASSERT_TRUE(ws.unreadableSessions().contains(stored.id));
            EXPECT_EQ(ws.unreadableSessions().value(stored.id).path, path);

            runTask(ws.open(stored.id));
            AgentViewModel *opened = ws.liveSession(stored.id);
            ASSERT_TRUE(opened);
            EXPECT_EQ(ws.selectedID(), opened->id());
            ASSERT_TRUE(opened->loadFailure()) << "it opened as if empty";
            EXPECT_EQ(opened->loadFailure()->path, path);
            // The row and the opened session must give the same reason, and that reason names the
            // file.
            EXPECT_EQ(opened->loadFailure()->reason, ws.unreadableSessions().value(stored.id).reason);
            EXPECT_TRUE(opened->loadFailure()->reason.contains(path)) << opened->loadFailure()->reason.toStdString();
            EXPECT_TRUE(ws.unreadableSessions().contains(stored.id)) << "opening it unmarks its row";

            // The next message: nothing is sent and nothing saved.
            opened->setInput(u"the next message"_s);
            EXPECT_FALSE(opened->canSend());
            // Called directly although canSend() is false, so that launchTurn has to refuse by
            // itself and not only through the disabled input.
            opened->launchTurn(u"the next message"_s, u"the next message"_s, u"next"_s, {}, {}, {Modality::text});
            EXPECT_FALSE(opened->isRunning());
            // With a message in its history the session is no longer blank, so persist() can't
            // skip the write merely for lack of content. What holds it back must be the load
            // failure.
            opened->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"the next message"_s}});
            runTask(opened->persist());
            EXPECT_EQ(standing(path), before);

            ws.close(opened->id());
            // Both files go at the end of the round, so the next workspace doesn't list this
            // damaged session.
            QFile::remove(files.summaryPath(stored.id));
            ::unlink(QFile::encodeName(path).constData());
        }
    }
}

// A sessions folder that a plain file has replaced is said where the sessions
// are listed, with the reason, until it is a folder again.
TEST_F(WorkspaceSessionsTest, ASessionsFolderReplacedByAPlainFileIsSaidUntilItIsAFolderAgain)
{
    WorkspaceViewModel &ws = make();
    EXPECT_EQ(ws.sessionsFolderProblem(), std::nullopt);
    const QString folder = m_sessions.root();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        // The inner block closes the file, and so writes it out, before the refresh looks at the
        // path.
        QFile plain(folder);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("not a folder");
    }
    // The problem is found when the lists are read again; nothing here expects it to show without
    // a refresh.
    runTask(ws.refresh());
    EXPECT_EQ(ws.sessionsFolderProblem(), folder + u" is not a folder"_s);

    // The plain file has to go first: mkpath can't make a folder where a file of that name stands.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    runTask(ws.refresh());
    EXPECT_EQ(ws.sessionsFolderProblem(), std::nullopt);
}

// What quitting would lose: each open session whose last save failed, by its
// title and the reason, until a save goes through.
TEST_F(WorkspaceSessionsTest, UnsavedWorkNamesEachSessionWhoseSaveFailedUntilItIsSaved)
{
    WorkspaceViewModel &ws = make();
    EXPECT_TRUE(ws.unsavedWork().isEmpty());
    AgentViewModel *session = ws.live().first();
    session->setSessionTitle(u"Parser"_s);
    converse(session);
    // A folder in the session file's place stops the write, also for root.
    const QString path = files.sessionPath(session->sessionID());
    // Makes a directory with the very name of the session file. Permissions would not do, since
    // root may write in spite of them.
    ASSERT_TRUE(QDir().mkpath(path));
    runTask(session->persist(true));
    ASSERT_TRUE(session->saveFailure());
    // The entry joins the title and the reason, as in: The session “Parser”: followed by the text
    // of saveFailure().
    EXPECT_EQ(ws.unsavedWork(), QStringList{u"The session “Parser”: "_s + *session->saveFailure()});

    ASSERT_TRUE(QDir(path).removeRecursively());
    // The obstacle is gone by now, so the retry goes through and must clear both the session's
    // failure and the workspace's list.
    runTask(session->retrySave());
    EXPECT_EQ(session->saveFailure(), std::nullopt);
    EXPECT_TRUE(ws.unsavedWork().isEmpty());
}

TEST_F(WorkspaceSessionsTest, ASecondOpenWhileTheFirstLoadsSelectsTheSameSession)
{
    WorkspaceViewModel &ws = make();
    // Saved after the lists were read: no row prefills the stored id.
    const PersistedSession stored = storeSession(u"Just saved"_s, m_repos.root());
    // A QCoro task runs at once up to its first suspension, so this open is already under way when
    // the second one starts.
    QCoro::Task<> first = ws.open(stored.id);
    // Moves the selection away, so that the final check on selectedID needs an open to have set it
    // again.
    ws.setSelectedID(ws.live().first()->id());
    QCoro::Task<> second = ws.open(stored.id);
    // The second is awaited before the first, the order in which it could most easily finish with
    // a session of its own.
    runTask(std::move(second));
    runTask(std::move(first));

    ASSERT_EQ(ws.live().size(), 2);
    EXPECT_EQ(newest()->sessionID(), stored.id);
    EXPECT_EQ(ws.selectedID(), newest()->id());
    // One entry for the session at the start and one for the opened one. A third would mean that
    // the second open had left a record behind.
    EXPECT_EQ(ws.sessionRepo().size(), 2);
}

// --- close ---------------------------------------------------------------

TEST_F(WorkspaceSessionsTest, ClosingSelectsTheFirstRemainingSessionAndTheLastLeavesNone)
{
    WorkspaceViewModel &ws = make();
    AgentViewModel *first = ws.live().first();
    ws.newSession(QUrl::fromLocalFile(m_repos.root()));
    AgentViewModel *second = newest();
    ASSERT_NE(second, first);
    EXPECT_EQ(ws.selectedID(), second->id());

    // An id that no live session has: the call must change nothing.
    ws.close(QUuid::createUuid());
    EXPECT_EQ(ws.live().size(), 2);

    ws.close(second->id());
    EXPECT_EQ(ws.live(), QList<AgentViewModel *>{first});
    // The selection moves to the first session left, and to none when the list runs empty, so
    // selectedID never names a closed session.
    EXPECT_EQ(ws.selectedID(), first->id());
    EXPECT_FALSE(ws.sessionRepo().contains(second->id()));

    ws.close(first->id());
    EXPECT_TRUE(ws.live().isEmpty());
    EXPECT_EQ(ws.selectedID(), std::nullopt);
    EXPECT_TRUE(ws.sessionRepo().isEmpty());
}

// The kernel is the session's: closing the session ends its Python process,
// also while a cell runs there (that cell's run holds the kernel's state, not
// the kernel).
TEST_F(WorkspaceSessionsTest, AClosedSessionsPythonKernelEndsWithIt)
{
    WorkspaceViewModel &ws = make();
    const struct {
        const char *what;
        const char *folder;
        bool cellRunning;
    } cases[] = {
        {"between cells", "idle", false},
        {"while a cell runs", "busy", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A folder of its own for each case, neither in use nor a repository, so newSession makes
        // a plain session at once and newest() can be read directly after it.
        const QString folder = m_repos.path(QString::fromLatin1(c.folder));
        ASSERT_TRUE(QDir().mkpath(folder));
        ws.newSession(QUrl::fromLocalFile(folder));
        AgentViewModel *session = newest();
        ASSERT_TRUE(session && session->workingDirectory() == QUrl::fromLocalFile(folder));
        auto kernel = std::make_shared<PythonKernel>(folder);
        session->setKernel(kernel);
        // The cell prints the id of the process it runs in, which lets the test follow the Python
        // process itself and not just the object that owns it.
        const ExecResult started =
            runTask(kernel->execute(u"import os\nprint(os.getpid())"_s), std::chrono::seconds(60));
        const qint64 python = started.stdoutText.trimmed().toLongLong();
        // toLongLong gives 0 for text that is no number, so a kernel that failed to start stops
        // here with its output and isn't waited for as process 0.
        ASSERT_GT(python, 0) << started.stdoutText.toStdString() << started.stderrText.toStdString();
        // Keeps the task of the running cell alive across the close. The cell sleeps for 600
        // seconds, far longer than the waits below, so its process can't pass by simply finishing.
        std::optional<QCoro::Task<ExecResult>> cell;
        if (c.cellRunning)
            cell.emplace(kernel->execute(u"import time\ntime.sleep(600)"_s));
        const std::weak_ptr<PythonKernel> held = kernel;
        // Drops the test's own reference. While it was held the weak pointer could never expire,
        // whatever the close did.
        kernel.reset();

        ws.close(session->id());
        EXPECT_TRUE(waitFor([&] { return held.expired(); }));
        EXPECT_TRUE(pellox::test::waitUntilGone({python})) << pellox::test::commandLine(python).toStdString();
    }
}

TEST_F(WorkspaceSessionsTest, ClosingABlankSessionInAWorktreeKeepsItsWorkOnItsBranch)
{
    const QUrl repo = repository();
    WorkspaceViewModel &ws = make();
    // The second argument asks for a worktree even though no other session uses the repository;
    // without it the first card session would be plain.
    AgentViewModel *card = finish(ws.spawnCardSession(repo, true));
    ASSERT_TRUE(card && card->isIsolated());
    // A copy, taken before the close, because the workspace drops its entry for the session then
    // and the path and branch are needed afterwards.
    const Worktree worktree = ws.worktrees().value(card->id()).worktree;
    // The file is new and never added to git, so the closing commit has to take in untracked files
    // as well as changed ones.
    QFile notes(worktree.path + u"/notes.txt"_s);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("unfinished\n");
    notes.close();

    ws.close(card->id());
    // The entry goes during the close itself, while the commit and the removal of the folder
    // follow later. That is why the notice is waited for and this is not.
    EXPECT_FALSE(ws.worktrees().contains(card->id()));
    const QString expected = u"Kept branch "_s + worktree.branch + u" — its commits weren't merged. Recover with: git switch "_s
                             + worktree.branch;
    ASSERT_TRUE(waitFor([&] { return ws.notice() == expected; }, gitDeadline)) << ws.notice().value_or(u"none"_s).toStdString();
    EXPECT_FALSE(QFileInfo::exists(worktree.path));
    EXPECT_EQ(git(repo.toLocalFile(), {u"log"_s, u"-1"_s, u"--format=%s"_s, worktree.branch}),
              u"pellox: WIP (session closed)"_s);
    // Reads the file from the branch, since the worktree folder no longer exists: the work
    // survives only in that commit.
    EXPECT_EQ(git(repo.toLocalFile(), {u"show"_s, worktree.branch + u":notes.txt"_s}), u"unfinished"_s);
}

TEST_F(WorkspaceSessionsTest, WithoutAGitIdentityTheWorktreeStaysWithItsNotice)
{
    const QUrl repo = repository();
    git(repo.toLocalFile(), {u"config"_s, u"--unset"_s, u"user.name"_s});
    git(repo.toLocalFile(), {u"config"_s, u"--unset"_s, u"user.email"_s});
    // Unsetting the name and email isn't enough, as git may make up an identity from the user and
    // host names. With useConfigOnly it refuses, so the closing commit fails.
    git(repo.toLocalFile(), {u"config"_s, u"user.useConfigOnly"_s, u"true"_s});
    WorkspaceViewModel &ws = make();
    AgentViewModel *card = finish(ws.spawnCardSession(repo, true));
    ASSERT_TRUE(card && card->isIsolated());
    const QString path = card->workingDirectory().toLocalFile();
    QFile notes(path + u"/notes.txt"_s);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("unfinished\n");
    notes.close();

    ws.close(card->id());
    const QString expected = u"Left the worktree at "_s + path
                             + u" — it had uncommitted changes I couldn't auto-commit (configure git user.name/email to enable this)."_s;
    ASSERT_TRUE(waitFor([&] { return ws.notice() == expected; }, gitDeadline)) << ws.notice().value_or(u"none"_s).toStdString();
    // With no commit to hold the work, the folder is its only copy and must stay.
    EXPECT_TRUE(QFileInfo::exists(path + u"/notes.txt"_s));
}

TEST_F(WorkspaceSessionsTest, ClosingASessionWithContentLeavesItsWorktree)
{
    const QUrl repo = repository();
    WorkspaceViewModel &ws = make();
    AgentViewModel *card = finish(ws.spawnCardSession(repo, true));
    ASSERT_TRUE(card && card->isIsolated());
    const QString path = card->workingDirectory().toLocalFile();
    // The one difference from the blank case above: with a conversation the session can be opened
    // again later, and it will need its worktree.
    converse(card);
    ws.close(card->id());
    // A blank session's removal would have started at once; git has time to act.
    pellox::test::spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(ws.notice(), std::nullopt);
}

namespace {

// Takes the gate by value, so the coroutine's frame owns it for as long as it is suspended. It
// ends when the other half is resumed, whatever the answer.
QCoro::Task<> heldUntil(OneShot<bool> gate)
{
    co_await gate;
}

} // namespace

// A turn stopped by the close ends afterwards, on a view model that is no
// longer live: that end saves the session, also when it was its first turn.
TEST_F(WorkspaceSessionsTest, ATurnStoppedByTheCloseIsSavedByItsEndEvenTheFirst)
{
    // The turn's model is chosen with a key; it is never called.
    const pellox::test::KeyringLock keyringLock;
    ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
    pellox::test::LoopbackHttpServer model;
    model.setHandler([](const pellox::test::RecordedRequest &) {
        // A reply for the case that a request arrives after all: it fails at once instead of
        // leaving the turn waiting.
        return pellox::test::ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
    });
    WorkspaceViewModel &ws = make();
    AgentViewModel *session = finish(ws.spawnCardSession(homeURL(), false));
    ASSERT_TRUE(session);
    pellox::test::useOpenRouterAt(*session, model.url());
    // The turn waits in its set-up until the session is closed.
    auto [gate, open] = OneShot<bool>::create(false);
    // Set before launchTurn, because the turn waits for the isolation task during its set-up. It
    // then counts as running but can't get any further.
    session->setIsolationTask(TaskHandle::start(heldUntil(std::move(gate))));
    session->launchTurn(u"Sketch the parser"_s, u"Sketch the parser"_s, u"Parser"_s, {}, {}, {Modality::text});
    ASSERT_TRUE(session->isRunning());
    const QUuid sessionID = session->sessionID();
    // Becomes null when the view model is deleted, so the test can watch for that without holding
    // a dangling pointer.
    const QPointer<AgentViewModel> closed(session);

    ws.close(session->id());
    EXPECT_FALSE(ws.liveSession(sessionID));
    // Nothing is stored at this point, so the file found later can only come from the end of the
    // turn.
    EXPECT_FALSE(files.load(sessionID)) << "closing saves nothing itself";
    // Only after the close, or the turn could end on a session that is still live, which is
    // another case.
    open.resume(true);

    // The view model goes once its turn has ended, saved.
    ASSERT_TRUE(waitFor([&] { return pellox::test::deletedOnceIdle(closed); }));
    const std::optional<PersistedSession> stored = files.load(sessionID);
    ASSERT_TRUE(stored) << "the stopped first turn was never stored";
    EXPECT_TRUE(std::ranges::any_of(stored->transcript,
                                    [](const TranscriptLine &line) { return line.body == u"Sketch the parser"_s; }));
    // And the recent list shows it without another reload.
    EXPECT_TRUE(waitFor([&] {
        return std::ranges::any_of(ws.recentNotLive(), [&](const SessionSummary &row) { return row.id == sessionID; });
    }));
    // The key is removed while the lock is still held; the lock is released at the end of the
    // test.
    Keychain::remove(keychainAccount(Backend::openRouter));
}

// --- creating ---------------------------------------------------------------

TEST_F(WorkspaceSessionsTest, NewSessionReusesABlankSessionOfTheFolder)
{
    WorkspaceViewModel &ws = make();
    AgentViewModel *first = ws.live().first();
    // With nothing selected, the check below shows that reusing a session also selects it.
    ws.setSelectedID(std::nullopt);

    // The trailing slash still has to match the session's folder; a plain comparison of the two
    // URLs would make a second session.
    ws.newSession(QUrl::fromLocalFile(m_home.root() + u"/"_s));
    EXPECT_EQ(ws.live().size(), 1);
    EXPECT_EQ(ws.selectedID(), first->id());
    EXPECT_FALSE(first->wantsLazyIsolation());

    // On a blank session the wish for isolation is only noted. The same session stays, and no
    // worktree is made yet.
    ws.newSession(homeURL(), true);
    EXPECT_EQ(ws.live().size(), 1);
    EXPECT_TRUE(first->wantsLazyIsolation());

    // Not blank any more: a new session is made.
    converse(first);
    ws.newSession(homeURL(), false);
    EXPECT_EQ(ws.live().size(), 2);
    EXPECT_EQ(ws.selectedID(), newest()->id());
}

TEST_F(WorkspaceSessionsTest, ASecondSessionOnARepositoryIsIsolatedInAWorktree)
{
    const QUrl repo = repository();
    WorkspaceViewModel &ws = make();
    ws.newSession(repo);
    ASSERT_EQ(ws.live().size(), 2);
    AgentViewModel *plain = newest();
    EXPECT_FALSE(plain->isIsolated());
    EXPECT_EQ(plain->workingDirectory(), repo);
    // Without content this session would be blank, and the next newSession would select it again
    // instead of making a second one.
    converse(plain);

    ws.newSession(repo);
    // It becomes live only once its worktree exists.
    EXPECT_EQ(ws.live().size(), 2);
    ASSERT_TRUE(waitFor([&] { return ws.live().size() == 3; }, gitDeadline));
    AgentViewModel *isolated = newest();
    EXPECT_EQ(ws.selectedID(), isolated->id());
    ASSERT_TRUE(isolated->isIsolated());
    EXPECT_EQ(isolated->repoHome(), repo);
    EXPECT_EQ(isolated->baseBranch(), u"main"_s);
    const QString path = isolated->workingDirectory().toLocalFile();
    // The temporary path is escaped because it may hold characters with a meaning in a pattern. A
    // folder such as s-1A2B3C matches: six upper-case hex digits.
    const QRegularExpression layout(u"^"_s + QRegularExpression::escape(repo.toLocalFile())
                                    + u"/\\.pellox/worktrees/s-[0-9A-F]{6}$"_s);
    EXPECT_TRUE(layout.match(path).hasMatch()) << path.toStdString();
    EXPECT_TRUE(QFileInfo(path).isDir());
    const WorkspaceViewModel::WorktreeEntry entry = ws.worktrees().value(isolated->id());
    EXPECT_EQ(entry.repo, repo);
    EXPECT_EQ(entry.worktree.path, path);
    EXPECT_EQ(entry.worktree.branch, u"pellox/"_s + QFileInfo(path).fileName());
    EXPECT_EQ(ws.sessionRepo().value(isolated->id()), repo);
    // Asks git in the worktree itself, so the recorded branch is held against what is really
    // checked out.
    EXPECT_EQ(git(path, {u"branch"_s, u"--show-current"_s}), entry.worktree.branch);
}

TEST_F(WorkspaceSessionsTest, AFolderThatIsNoRepositoryOpensPlainly)
{
    const QUrl folder = QUrl::fromLocalFile(m_repos.mkdir(u"plain"_s));
    WorkspaceViewModel &ws = make();
    // Isolation is asked for, but a folder outside git can't have a worktree. The session opens in
    // the folder itself and no notice of a creation under way is left behind.
    ws.newSession(folder, true);
    ASSERT_TRUE(waitFor([&] { return ws.live().size() == 2; }, gitDeadline));
    AgentViewModel *session = newest();
    EXPECT_FALSE(session->isIsolated());
    EXPECT_EQ(session->workingDirectory(), folder);
    EXPECT_EQ(ws.selectedID(), session->id());
    EXPECT_FALSE(ws.worktrees().contains(session->id()));
    EXPECT_TRUE(WorkspaceTestPeer::worktreesInCreation(ws).isEmpty());
}

TEST_F(WorkspaceSessionsTest, CardSessionsAreIsolatedAsCardWorktreesWhileTheCreationIsRecorded)
{
    const QUrl repo = repository();
    WorkspaceViewModel &ws = make();

    AgentViewModel *plain = finish(ws.spawnCardSession(repo));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->isIsolated());

    // The repository is in use now, so the next card session is isolated.
    QCoro::Task<AgentViewModel *> spawning = ws.spawnCardSession(repo);
    // Read between the start of the task and its end: the path is recorded before the first
    // suspension and dropped once the worktree is made, so later the set would be empty.
    const QSet<QString> inCreation = WorkspaceTestPeer::worktreesInCreation(ws);
    AgentViewModel *card = finish(std::move(spawning));
    ASSERT_TRUE(card && card->isIsolated());
    const QString path = card->workingDirectory().toLocalFile();
    EXPECT_TRUE(QRegularExpression(u"/\\.pellox/worktrees/card-[0-9A-F]{6}$"_s).match(path).hasMatch()) << path.toStdString();
    EXPECT_EQ(inCreation, QSet<QString>{path});
    EXPECT_TRUE(WorkspaceTestPeer::worktreesInCreation(ws).isEmpty());
    EXPECT_EQ(ws.worktrees().value(card->id()).worktree.path, path);
    EXPECT_EQ(ws.selectedID(), card->id());
}

TEST_F(WorkspaceSessionsTest, NewProjectMakesTheFolderAndStartsItsFirstTurn)
{
    SessionDefaults::setDefaultModel(u"local"_s);
    WorkspaceViewModel &ws = make();
    const QString parent = m_repos.mkdir(u"projects"_s);
    const ProjectTemplate web{.slug = u"web"_s, .name = u"Web"_s, .instructions = u"Build a site."_s};

    // A name of nothing but white space counts as empty: no session, and no folder in the parent.
    ws.newProject(u"   \n "_s, QUrl::fromLocalFile(parent), web, QString());
    EXPECT_EQ(ws.live().size(), 1);
    EXPECT_TRUE(QDir(parent).isEmpty());

    // The outer spaces are trimmed for the title, giving My App, and the folder name is made from
    // that in lower case with a hyphen: my-app.
    ws.newProject(u"  My App  "_s, QUrl::fromLocalFile(parent), web, u"a blog"_s);
    ASSERT_EQ(ws.live().size(), 2);
    AgentViewModel *project = newest();
    EXPECT_EQ(ws.selectedID(), project->id());
    EXPECT_EQ(project->workingDirectory(), QUrl::fromLocalFile(parent + u"/my-app"_s));
    EXPECT_TRUE(QFileInfo(parent + u"/my-app"_s).isDir());
    ASSERT_TRUE(waitFor([&] { return project->lastTurn().has_value(); }));
    EXPECT_EQ(project->lastTurn()->displayBody, u"Start a Web project: My App"_s);
    EXPECT_EQ(project->lastTurn()->agentMessage, web.kickoffPrompt(u"My App"_s, u"a blog"_s));
    EXPECT_EQ(project->lastTurn()->titleSeed, u"My App"_s);

    // A second project of the same name gets the next free folder.
    ws.newProject(u"My App"_s, QUrl::fromLocalFile(parent), web, QString());
    // my-app exists already, so the name gets the number 2 and the first project's folder isn't
    // shared.
    EXPECT_EQ(newest()->workingDirectory(), QUrl::fromLocalFile(parent + u"/my-app-2"_s));

    // A parent that is a file: the notice, and no session.
    const QString file = m_repos.write(u"not-a-folder"_s, "x");
    ws.newProject(u"Other"_s, QUrl::fromLocalFile(file), web, QString());
    // Still the starting session and the two projects; the failed one added nothing.
    EXPECT_EQ(ws.live().size(), 3);
    ASSERT_TRUE(ws.notice());
    EXPECT_TRUE(ws.notice()->startsWith(u"Couldn't create the project folder: "_s)) << ws.notice()->toStdString();
    // Longer than the prefix alone, so a reason follows it.
    EXPECT_GT(ws.notice()->size(), u"Couldn't create the project folder: "_s.size());
    SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::defaultModelKey));
}

// --- lists ---------------------------------------------------------------

TEST_F(WorkspaceSessionsTest, RecentFoldersPutLiveSessionsFirstAndListEachFolderOnce)
{
    const QUrl repo = repository();
    const QString other = m_repos.mkdir(u"other"_s);
    storeSession(u"No folder"_s, u""_s);
    storeSession(u"At home"_s, m_home.root() + u"/"_s);
    storeSession(u"Elsewhere"_s, other);
    storeSession(u"Archived"_s, m_repos.mkdir(u"archived"_s), QDateTime::currentDateTimeUtc(), true);
    WorkspaceViewModel &ws = make();
    AgentViewModel *first = ws.live().first();
    // Ten seconds back, so the card session is clearly the newer of the two live ones and its
    // folder comes first.
    first->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-10));
    AgentViewModel *card = finish(ws.spawnCardSession(repo, true));
    ASSERT_TRUE(card && card->isIsolated());

    // The card session counts under its repository and not its worktree. Home appears once,
    // although a live session and a stored one with a trailing slash both have it, and the session
    // without a folder and the archived one add nothing.
    EXPECT_EQ(ws.recentFolders(), (QList<QUrl>{repo, homeURL(), QUrl::fromLocalFile(other)}));
}

TEST_F(WorkspaceSessionsTest, NotLiveListsLeaveOpenSessionsOutNewestFirst)
{
    // Fixed distances from one moment, so the expected order doesn't depend on how quickly the
    // sessions are stored.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const PersistedSession older = storeSession(u"Older"_s, m_home.root(), now.addDays(-2));
    const PersistedSession newer = storeSession(u"Newer"_s, m_home.root(), now.addDays(-1));
    const PersistedSession open = storeSession(u"Open"_s, m_home.root(), now);
    const PersistedSession shelved = storeSession(u"Shelved"_s, m_home.root(), now, true);
    WorkspaceViewModel &ws = make();
    runTask(ws.open(open.id));

    QList<QUuid> ids;
    for (const SessionSummary &row : ws.recentNotLive())
        ids.append(row.id);
    EXPECT_EQ(ids, (QList<QUuid>{newer.id, older.id}));
    ASSERT_EQ(ws.archivedNotLive().size(), 1);
    EXPECT_EQ(ws.archivedNotLive().first().id, shelved.id);
    // Archived sessions follow the same rule: once open, they leave their list.
    runTask(ws.open(shelved.id));
    EXPECT_TRUE(ws.archivedNotLive().isEmpty());
}

TEST_F(WorkspaceSessionsTest, SavedSessionExistsAsksTheStore)
{
    const PersistedSession stored = storeSession(u"Kept"_s, m_home.root());
    WorkspaceViewModel &ws = make();
    EXPECT_TRUE(runTask(ws.savedSessionExists(stored.id)));
    EXPECT_FALSE(runTask(ws.savedSessionExists(QUuid::createUuid())));
}

// --- install sessions ----------------------------------------------------

TEST_F(WorkspaceSessionsTest, AnInstallSessionAsksBeforeEachCommandWithTheLinuxTexts)
{
    // Other tests store model keys for a while: with the lock held, the key
    // looked up below stays what the turns see.
    const pellox::test::KeyringLock keyringLock;
    // A model that needs no key, so the turn starts.
    SessionDefaults::setDefaultModel(u"local"_s);
    const QString policyKey = u"pellox.approvalPolicy"_s;
    // The most permissive stored policy, so the manual policy expected below can't simply come
    // from the settings.
    SettingsStore::standard().setString(policyKey, u"all"_s);
    WorkspaceViewModel &ws = make();
    // Whether the default backend has a key decides which model the turn gets, so the model is
    // compared only when there is none.
    const bool hasKey = !runTask(AgentViewModel::apiKey(SessionDefaults::defaultBackend())).isEmpty();

    const QString tail =
        u"Prefer Debian's packages: this session has no terminal, so install them with `pkexec apt-get install -y "
        "<packages>` (a password dialog asks the user); otherwise use the tool's documented installer. This session is "
        "unsandboxed so installers can write outside the workspace — run only what the install needs. If a step needs "
        "interactive input or a GUI (e.g. signing in with `gh auth login`), say exactly what I should do and wait. When "
        "done, verify by running `gh --version` and clearly report success or what is still missing."_s;
    // Without a fix the message goes straight from its first sentence to the common tail, with no
    // empty command in between.
    struct Case {
        std::optional<QString> fix;
        QString message;
    };
    const Case cases[] = {
        {u"sudo apt-get install gh"_s, u"Install gh on this computer so pellox can use it. The standard fix is `sudo apt-get "
                                       "install gh`. "_s + tail},
        {std::nullopt, u"Install gh on this computer so pellox can use it. "_s + tail},
    };
    for (const Case &c : cases) {
        AgentViewModel *session = ws.launchInstallSession(u"gh"_s, c.fix, u"gh --version"_s);
        ASSERT_TRUE(session);
        EXPECT_EQ(ws.selectedID(), session->id());
        EXPECT_EQ(session->workingDirectory(), SessionDefaults::home());
        EXPECT_FALSE(session->isIsolated());
        EXPECT_EQ(ws.sessionRepo().value(session->id()), SessionDefaults::home());
        EXPECT_TRUE(session->sandboxDisabled());
        EXPECT_EQ(session->approvalPolicy(), ApprovalPolicy::manual);
        // Even the answer that allows everything covers a single call here, because the session
        // runs without the sandbox.
        EXPECT_TRUE(session->allowAllAllowsOneCall());
        ASSERT_TRUE(waitFor([&] { return session->lastTurn().has_value(); }));
        EXPECT_EQ(session->lastTurn()->agentMessage, c.message);
        EXPECT_EQ(session->lastTurn()->displayBody, u"Install gh (unsandboxed session — approve each command)"_s);
        EXPECT_EQ(session->lastTurn()->titleSeed, u"Install gh"_s);
        if (!hasKey)
            EXPECT_EQ(session->model(), u"local"_s);
    }
    EXPECT_EQ(SettingsStore::standard().stringValue(policyKey), u"all"_s);
    // The launch sets the policy on its own session only. The user's stored choice must read back
    // unchanged.
    EXPECT_EQ(AgentViewModel::loadApprovalPolicy(), ApprovalPolicy::autoApproveAll);
    SettingsStore::standard().remove(policyKey);
    SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::defaultModelKey));
}

} // namespace
