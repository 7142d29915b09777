// A fresh session's greeting, with and without a key in the test keyring or
// the start-up environment, and the composer's rotating placeholder.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Transcript/WittyStatus.h"
#include "AppModel/Turn/Greeting.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "ModelKit/EnvironmentKeys.h"
#include "Secrets/Keychain.h"
#include "Support/Paths.h"
#include "support/GitRepo.h"
#include "support/KeyringLock.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/app/SessionStoreFixture.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::eventually;
using pellox::test::runTask;
using pellox::test::TempWorkspace;

namespace {

// Wraps the future in a coroutine so that runTask can drive it to its end and hand back a plain
// bool. The future is taken by value, so it lives in the coroutine frame while the await is
// suspended.
QCoro::Task<bool> keyCheckAnswer(QFuture<bool> check)
{
    co_return co_await check;
}

// The back-end a test greets with is written to the standard settings store, which outlives one
// test, so TearDown takes it out again.
class GreetingTest : public pellox::test::SessionStoreFixture {
protected:
    void TearDown() override
    {
        SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::defaultBackendKey));
    }

    // A session as the workspace makes one: greeted, its key check answered.
    std::unique_ptr<AgentViewModel> greeted(Backend backend, const QString &cwd, std::optional<QUrl> home = {})
    {
        // The constructor is given no back-end, so the setting is how the case's choice reaches
        // the session, and it must be written first.
        SessionDefaults::setDefaultBackend(backend);
        auto session = std::make_unique<AgentViewModel>(QUrl::fromLocalFile(cwd), home, std::nullopt, m_store);
        // The greeting row is only read once the key check has answered. This is an EXPECT because
        // an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(eventually([&] { return !session->greetingPending(); }));
        return session;
    }

    // The welcome line of a greeting body with `hints` after it; none when the body does not end so.
    static std::optional<QString> lineOf(const QString &body, const QString &hints)
    {
        // Cutting by length alone would return some other text as the welcome line, so the ending
        // is compared first.
        if (!body.endsWith(hints))
            return std::nullopt;
        return body.left(body.size() - hints.size());
    }

    // Must match the greeting's wording letter for letter. Three of the six lines carry the folder
    // name, which the worktree test below relies on.
    static QStringList welcomeLines(const QString &folder)
    {
        return {u"Ready when you are."_s,
                u"Let's build something in "_s + folder + u"."_s,
                u"Fresh session in "_s + folder + u" — what's the plan?"_s,
                u"All set. What are we working on?"_s,
                u"Ready to dig into "_s + folder + u"."_s,
                u"Clean slate. Let's make something great."_s};
    }
};

TEST_F(GreetingTest, TheKeyHintShowsOnlyWithoutAKey)
{
    const pellox::test::KeyringLock keyringLock; // other suites store these items too
    const QString help = Greeting::helpHint.toString();
    const QString keyAndHelp = Greeting::keyHint.toString() + help;
    // Pins the wording once; the cases then compare against the constants. The joined text starts
    // with two spaces, so what lineOf leaves over has no trailing blank.
    EXPECT_EQ(keyAndHelp,
              u"  Add an OpenRouter key in Settings (Ctrl+,), or pick the on-device model to start.  Type /help for commands."_s);

    // A key variable of the start-up environment.
    {
        // The environment is read inside this block while the variable is set. The gemini case
        // runs after the block, so it shows that the key taken at start is still known later.
        const test::ScopedEnv variable(envVar(Backend::gemini).toUtf8().constData(), "env-key");
        EnvironmentKeys::takeFromEnvironment();
    }
    ASSERT_TRUE(Keychain::set(u"ring-key"_s, keychainAccount(Backend::anthropic)));
    Keychain::remove(keychainAccount(Backend::openai));
    // Removing the keyring item does nothing to a key taken from the environment, so the second
    // source is checked too before openai can stand for "no key".
    ASSERT_FALSE(EnvironmentKeys::key(Backend::openai));

    struct Case {
        const char *name;
        Backend backend;
        QString hints;
    };
    // The hints double as the expected key answer: a case with only the help hint has a key, a
    // case with both hints has none.
    const Case cases[] = {
        {"a key in the keyring", Backend::anthropic, help},
        {"a key variable at start", Backend::gemini, help},
        {"no key for this back-end (another back-end has one)", Backend::openai, keyAndHelp},
    };
    const QString folder = Paths::lastPathComponent(m_folder.root());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto session = greeted(c.backend, m_folder.root());
        ASSERT_EQ(session->transcript()->size(), 1);
        const TranscriptItem &row = session->transcript()->at(0);
        EXPECT_EQ(row.kind, TranscriptItem::Kind::system);
        EXPECT_EQ(row.title, u"pellox"_s);
        EXPECT_FALSE(row.isError);
        // A body that wrongly carried the key hint would still end with the help hint. The cut
        // would then leave the key hint on the line, and the comparison with the welcome lines
        // would fail.
        const std::optional<QString> line = lineOf(row.body, c.hints);
        ASSERT_TRUE(line) << row.body.toStdString();
        EXPECT_TRUE(welcomeLines(folder).contains(*line)) << line->toStdString();
        // The check the greeting waited for and the answer given here must agree.
        EXPECT_EQ(runTask(keyCheckAnswer(session->hasConfiguredAPIKey())), c.hints == help);
    }
    Keychain::remove(keychainAccount(Backend::anthropic));
}

TEST_F(GreetingTest, AWorktreeSessionIsGreetedWithItsRepositorysName)
{
    const test::IsolatedGitConfig gitConfig;
    TempWorkspace repository;
    test::initRepository(repository.root());
    // The worktree lies inside the repository, and its own last path component is quiet-otter. A
    // greeting built from the working folder instead of the home passed below would show that
    // name.
    const QString worktree = repository.path(u".pellox/worktrees/quiet-otter"_s);
    test::git(repository.root(), {u"worktree"_s, u"add"_s, u"-q"_s, u"-b"_s, u"pellox/quiet-otter"_s, worktree});
    ASSERT_TRUE(QFileInfo::exists(worktree + u"/README"_s));
    const QString repositoryName = Paths::lastPathComponent(repository.root());
    // Set as soon as one greeting shows the repository's name, which ends the loop early. If the
    // six lines are drawn evenly, forty sessions in a row without a name have a chance of one in 2
    // to the power of 40.
    bool named = false;
    // Half the welcome lines name the folder: a few sessions show one.
    for (int i = 0; i < 40 && !named; ++i) {
        const auto session = greeted(Backend::openRouter, worktree, QUrl::fromLocalFile(repository.root()));
        const QString body = session->transcript()->at(0).body;
        // Holds for every session made, also for those whose line names no folder.
        EXPECT_FALSE(body.contains(u"quiet-otter"_s)) << body.toStdString();
        named = body.contains(repositoryName);
    }
    EXPECT_TRUE(named);
}

TEST_F(GreetingTest, AMessageSentBeforeTheCheckAnswersKeepsTheFirstLine)
{
    SessionDefaults::setDefaultBackend(Backend::openai);
    auto session = std::make_unique<AgentViewModel>(QUrl::fromLocalFile(m_folder.root()), std::nullopt, std::nullopt,
                                                    m_store);
    // The test means something only if the check is still open here: the first row already exists,
    // but its final text is not settled.
    ASSERT_TRUE(session->greetingPending());
    // A copy, not a reference, since the append on the next line may move the rows in memory.
    const TranscriptItem first = session->transcript()->at(0);
    session->transcript()->append(pellox::test::transcriptRow(TranscriptItem::Kind::user, u"hello"_s));
    ASSERT_TRUE(eventually([&] { return !session->greetingPending(); }));
    ASSERT_EQ(session->transcript()->size(), 2);
    // The id shows that the row was not replaced, the body that no hint was added once a message
    // stood below it.
    EXPECT_EQ(session->transcript()->at(0).id, first.id);
    EXPECT_EQ(session->transcript()->at(0).body, first.body);
}

TEST_F(GreetingTest, ComposerNudges)
{
    auto session = make(m_folder.root());
    // A short interval lets several changes arrive within the test's wait.
    session->setNudgeInterval(std::chrono::milliseconds(5));
    QSignalSpy placeholders(session.get(), &AgentViewModel::composerPlaceholderChanged);

    // During a turn: nothing.
    session->setIsRunning(true);
    session->beginComposerNudges();
    // The running flag alone holds the rotation back; the same call starts it once the flag is
    // cleared.
    EXPECT_FALSE(session->nudgeTask());
    EXPECT_EQ(session->composerPlaceholder(), QString());
    session->setIsRunning(false);

    // One task however often it is asked for; the lines keep changing.
    session->beginComposerNudges();
    // Held beyond the session's own handle, so that the test can compare identities and ask for
    // the end after the session has let go of it.
    const TaskHandlePtr task = session->nudgeTask();
    ASSERT_TRUE(task);
    EXPECT_TRUE(WittyStatus::composerNudges().contains(session->composerPlaceholder()));
    session->beginComposerNudges();
    EXPECT_EQ(session->nudgeTask(), task);
    // Counts changes, not different texts; four of them cannot come from the first line alone.
    ASSERT_TRUE(eventually([&] { return placeholders.count() >= 4; }));
    EXPECT_TRUE(WittyStatus::composerNudges().contains(session->composerPlaceholder()));

    // Ended: empty, and nothing is written afterwards.
    session->endComposerNudges();
    EXPECT_FALSE(session->nudgeTask());
    EXPECT_EQ(session->composerPlaceholder(), QString());
    // The old task must be over before the count is taken, or its last step could still add to it.
    // The 50 ms that follow are ten intervals of 5 ms, enough for a surviving rotation to show
    // itself.
    ASSERT_TRUE(eventually([&] { return task->isFinished(); }));
    const qsizetype written = placeholders.count();
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(placeholders.count(), written);
    EXPECT_EQ(session->composerPlaceholder(), QString());

    // A session closed while its placeholder rotates ends the rotation.
    session->beginComposerNudges();
    const TaskHandlePtr second = session->nudgeTask();
    ASSERT_TRUE(second);
    // Beginning again after an end makes a new task and does not revive the finished one.
    EXPECT_NE(second, task);
    // Destroys the session with the rotation under way; the handle held here keeps the task's
    // state readable afterwards.
    session.reset();
    EXPECT_TRUE(eventually([&] { return second->isFinished(); }));
}

} // namespace
