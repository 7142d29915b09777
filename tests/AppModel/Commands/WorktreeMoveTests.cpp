// A session's worktree moves on real repositories: the /worktree command
// through the workspace's isolation, the move into a worktree, and a moved
// project folder.
#include "AppModel/Session/AgentViewModel.h"

#include "KernelKit/PythonKernel.h"
#include "support/GitRepo.h"
#include "support/Printers.h"
#include "support/app/WorkspaceFixture.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::runTask;
using pellox::test::waitFor;

namespace {

// Adds real git repositories to the workspace fixture. The tests read the outcome of /worktree
// from the transcript, because that is where the command reports both progress and refusals.
class WorktreeMoveTest : public pellox::test::WorkspaceFixture {
protected:
    // The session's rows titled "worktree": their bodies, with "!" before an error's.
    static QStringList worktreeRows(const AgentViewModel &session)
    {
        QStringList rows;
        // The "!" lets a single string comparison check both the text and the error flag of a row.
        for (const TranscriptItem &row : session.transcript()->items())
            if (row.title == u"worktree"_s)
                rows.append((row.isError ? u"!"_s : QString()) + row.body);
        return rows;
    }

    test::IsolatedGitConfig config;
    test::TempWorkspace m_repos;
};

TEST_F(WorktreeMoveTest, TheWorktreeCommandIsolatesThroughTheHostAndReportsInTheTranscript)
{
    const QString repo = m_repos.path(u"repo"_s);
    test::initRepository(repo);
    // Set before make(), so that the workspace's first session opens in the repository.
    SessionDefaults::setHome(QUrl::fromLocalFile(repo));
    WorkspaceViewModel &ws = make();
    AgentViewModel *session = ws.live().first();
    // This kernel is never started; it is here only to show that isolating takes it away from the
    // session.
    const auto kernel = std::make_shared<PythonKernel>(repo);
    session->setKernel(kernel);

    // A running turn: refused here, the host is not asked.
    session->setIsRunning(true);
    // The refusal is checked without waiting, so it has to be in the transcript by the time the
    // call returns.
    session->isolateWorktree();
    session->setIsRunning(false);
    EXPECT_EQ(worktreeRows(*session), QStringList{u"!Finish the current turn first."_s});
    EXPECT_TRUE(ws.worktrees().isEmpty());

    session->isolateWorktree();
    // Group 1 is the branch and group 2 its last part; \2 demands that the folder named at the end
    // carries the same id, as in "branch pellox/s-1A2B3C at s-1A2B3C."
    const QRegularExpression isolated(u"^Isolated in worktree branch (pellox/(s-[0-9A-F]{6})) at \\2\\.$"_s);
    // Three rows: the earlier refusal, the progress note and the result. The result comes only
    // after git has done its work, hence the long limit.
    ASSERT_TRUE(waitFor([&] { return worktreeRows(*session).size() == 3; }, std::chrono::seconds(60)));
    QStringList rows = worktreeRows(*session);
    EXPECT_EQ(rows.at(1), u"Isolating in a git worktree…"_s);
    const QRegularExpressionMatch match = isolated.match(rows.at(2));
    ASSERT_TRUE(match.hasMatch()) << rows.at(2).toStdString();
    const QString folder = repo + u"/.pellox/worktrees/"_s + match.captured(2);
    EXPECT_EQ(session->workingDirectory(), QUrl::fromLocalFile(folder));
    EXPECT_EQ(session->repoHome(), QUrl::fromLocalFile(repo));
    EXPECT_EQ(session->baseBranch(), u"main"_s);
    // The old kernel was made for the repository folder, so the session must not go on using it
    // after its working directory has changed.
    EXPECT_FALSE(session->kernel());
    EXPECT_EQ(session->sessionBranch(), match.captured(1));

    // Isolated already: answered here.
    session->isolateWorktree();
    rows = worktreeRows(*session);
    // No waiting this time: the session knows its branch and answers in the call itself, without a
    // second progress row.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(3), u"Already isolated in worktree branch "_s + match.captured(1) + u"."_s);
}

TEST_F(WorktreeMoveTest, AnAnswerForASessionLeftMeanwhileIsDroppedAndWithoutAHostOnlyAvailabilityIsSaid)
{
    test::TempWorkspace folder;
    // No host callback is set on this session, so the command can do no more than say where
    // isolation is available.
    AgentViewModel plain(QUrl::fromLocalFile(folder.root()), std::nullopt, std::nullopt, nullptr);
    plain.isolateWorktree();
    EXPECT_EQ(worktreeRows(plain), QStringList{u"Worktree isolation is available in the app (open this session there)."_s});

    AgentViewModel hosted(QUrl::fromLocalFile(folder.root()), std::nullopt, std::nullopt, nullptr);
    // A pair of ends: the host's coroutine waits on `reply`, and the test lets it continue through
    // `answer` at a moment of its choosing.
    auto [reply, answer] = OneShot<bool>::create(false);
    bool asked = false;
    // The shared pointer keeps the callback copyable although the one-shot was moved into it. A
    // lambda coroutine reads its captures from the closure, not from its own frame, so the stored
    // callback has to outlive the suspended call.
    hosted.setOnIsolateWorktree([&asked, reply = std::make_shared<OneShot<bool>>(std::move(reply))]()
                                    -> QCoro::Task<std::optional<QString>> {
        asked = true;
        co_await *reply;
        co_return u"Isolated somewhere."_s;
    });
    hosted.isolateWorktree();
    // True without running the event loop: the host's coroutine starts inside the call and runs up
    // to its first wait.
    EXPECT_TRUE(asked);
    // The user opens another session before the host answers.
    hosted.newSession();
    answer.resume(true);
    // A dropped answer gives no signal to wait for, so a few rounds of the event loop give it the
    // chance to show up wrongly.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(worktreeRows(hosted).isEmpty());
}

TEST_F(WorktreeMoveTest, MovesIntoAWorktreeAndToAMovedFolderDropTheKernel)
{
    const QString repo = m_repos.path(u"repo"_s);
    test::initRepository(repo);
    const auto session = std::make_unique<AgentViewModel>(QUrl::fromLocalFile(repo), std::nullopt, std::nullopt,
                                                          m_asyncStore);
    auto kernel = std::make_shared<PythonKernel>(repo);
    // Starts a real Python process. With a kernel that never ran, the later wait for isRunning()
    // to become false would prove nothing.
    ASSERT_FALSE(runTask(kernel->execute(u"x = 1"_s), std::chrono::seconds(120)).isError);
    session->setKernel(kernel);

    const QString worktree = m_repos.mkdir(u"repo/.pellox/worktrees/s-1a2b3c"_s);
    // The worktree here is an ordinary folder, as the move itself only changes the session's
    // state. The empty base branch has to be stored as none, not as an empty name.
    session->migrateToWorktree(QUrl::fromLocalFile(worktree), QUrl::fromLocalFile(repo), QString());
    EXPECT_EQ(session->workingDirectory(), QUrl::fromLocalFile(worktree));
    EXPECT_EQ(session->repoHome(), QUrl::fromLocalFile(repo));
    EXPECT_FALSE(session->baseBranch());
    EXPECT_FALSE(session->kernel());
    // The old kernel receives its shutdown.
    ASSERT_TRUE(waitFor([&] { return !kernel->isRunning(); }));
    // A session without any history is not written to disk by the move.
    EXPECT_FALSE(QFile::exists(files.sessionPath(session->sessionID())));

    // A moved folder: no history, no note; with history, the old folder is noted and the session saved.
    session->setRepoHome(std::nullopt);
    const QUrl before = session->workingDirectory();
    const QString moved = m_repos.mkdir(u"moved"_s);
    session->relocate(QUrl::fromLocalFile(moved));
    EXPECT_FALSE(session->workspaceMovedFrom());
    // A single message is enough to make the session one with history, so the next move is noted
    // and saved.
    session->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"hello"_s}});
    const QString again = m_repos.mkdir(u"again"_s);
    session->relocate(QUrl::fromLocalFile(again));
    // The note names the folder just left, "moved", and not the worktree from before it, because
    // the first relocation left no note.
    EXPECT_EQ(session->workspaceMovedFrom(), QUrl::fromLocalFile(moved));
    EXPECT_EQ(session->workingDirectory(), QUrl::fromLocalFile(again));
    ASSERT_TRUE(waitFor([&] { return files.load(session->sessionID()).has_value(); }));
    const PersistedSession saved = *files.load(session->sessionID());
    // The file holds plain paths where the session holds file URLs.
    EXPECT_EQ(saved.workingDirectory, again);
    EXPECT_EQ(saved.movedFrom, moved);
    // Confirms that the first relocation really changed the folder, so its missing note was due to
    // the empty history and not to a move onto the same place.
    EXPECT_NE(before, QUrl::fromLocalFile(moved));
}

} // namespace
