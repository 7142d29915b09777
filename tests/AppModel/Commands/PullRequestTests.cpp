// A session's pull request against a real repository whose origin is a local
// bare repository, with a scripted gh first on the search path: refreshes,
// each create outcome's notice and state, the fallback commit message, and
// the saved fields.
#include "AppModel/Session/AgentViewModel.h"

#include "support/GitRepo.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/app/SessionStoreFixture.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::git;
using pellox::test::runTask;

namespace {

constexpr auto gitWait = std::chrono::seconds(60);

// The scripted gh logs its arguments ("a|b|c|" per call) and answers from
// files in `state/`: an open pull request's URL, the branch's pull requests
// as JSON, a create that fails.
class PullRequestTest : public pellox::test::SessionStoreFixture {
protected:
    test::IsolatedGitConfig config;
    // A fetch address on GitHub answers at once: no connection is tried.
    test::ScopedEnv noSsh{"GIT_SSH_COMMAND", "false"};
    test::TempWorkspace ws;
    QString repo = ws.path(u"repo"_s);
    QString bare = ws.path(u"origin.git"_s);
    QString bin = ws.mkdir(u"bin"_s);
    QString state = ws.mkdir(u"state"_s);
    std::unique_ptr<AgentViewModel> session;
    QStringList notices;

    void SetUp() override
    {
        test::initRepository(repo);
        git(ws.root(), {u"init"_s, u"-q"_s, u"--bare"_s, bare});
        git(repo, {u"remote"_s, u"add"_s, u"origin"_s, bare});
        git(repo, {u"push"_s, u"-q"_s, u"origin"_s, u"main"_s});
        const QByteArray s = QFile::encodeName(state);
        test::writeScript(ws, u"bin/gh"_s,
                          "printf '%s|' \"$@\" >> '" + s + "/gh.log'; echo >> '" + s + "/gh.log'\n"
                          "case \"$1 $2\" in\n"
                          "'pr list') case \"$*\" in *'--state open'*) cat '" + s + "/open-url' 2>/dev/null;;\n"
                          "  *) cat '" + s + "/list.json' 2>/dev/null || echo '[]';; esac; exit 0;;\n"
                          "'pr create') [ -f '" + s + "/create-fails' ] && { echo 'no' >&2; exit 1; }\n"
                          "  echo 'https://github.com/o/r/pull/7'; exit 0;;\n"
                          "'--version ') echo 'gh version 2.40.0 (2026-01-01)'; exit 0;;\n"
                          "'auth status') exit 0;;\n"
                          "esac\nexit 1\n");
        test::writeScript(ws, u"bin/xdg-open"_s, "printf '%s\\n' \"$1\" >> '" + s + "/opened.log'\n");
        git(repo, {u"checkout"_s, u"-q"_s, u"-b"_s, u"feature"_s});

        session = make(repo);
        session->setSearchPathPrefix({bin});
        // A session that talked is saved.
        session->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"fix it"_s}});
        session->setOnNotice([this](QString text) { notices.append(std::move(text)); });
    }

    QString ghLog() const
    {
        return QFile::exists(state + u"/gh.log"_s) ? QString::fromUtf8(ws.read(u"state/gh.log"_s)) : QString();
    }
    QString onOrigin(const QString &ref) const
    {
        return test::runGit(bare, {u"log"_s, u"-1"_s, u"--format=%s"_s, ref}).out;
    }
    void work(const QString &name) const { ws.write(u"repo/"_s + name, name.toUtf8() + "\n"); }
    void refresh() const { runTask(session->refreshPRState(), gitWait); }
    void create() const { runTask(session->createPullRequest(), gitWait); }
    std::optional<PersistedSession> saved() const { return m_files.load(session->sessionID()); }
};

TEST_F(PullRequestTest, ACreatedPullRequestIsReportedKeptAcrossRefreshesAndSaved)
{
    session->setSessionTitle(u"  Fix flaky login test "_s);
    work(u"login.txt"_s);
    refresh();
    ASSERT_TRUE(session->prState());
    EXPECT_EQ(session->prState()->branch, u"feature"_s);
    EXPECT_EQ(session->prState()->base, u"main"_s);
    EXPECT_TRUE(session->prState()->isDirty);
    // The branch was learnt and saved.
    EXPECT_EQ(session->persistedPRBranch(), u"feature"_s);
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->prBranch, u"feature"_s);

    create();
    EXPECT_EQ(notices, QStringList{u"Created a pull request:\nhttps://github.com/o/r/pull/7"_s});
    EXPECT_FALSE(session->isCreatingPR());
    // No helper model here: the fallback message made the commit.
    EXPECT_EQ(onOrigin(u"feature"_s), u"pellox: Fix flaky login test"_s);
    EXPECT_TRUE(ghLog().contains(u"pr|create|--head|feature|--fill|--base|main|"_s)) << ghLog().toStdString();
    // gh does not list it yet; the URL stays, and is saved.
    ASSERT_TRUE(session->prState());
    EXPECT_EQ(session->prState()->openPRURL, u"https://github.com/o/r/pull/7"_s);
    EXPECT_FALSE(session->prState()->isDirty);
    EXPECT_EQ(saved()->prOpenURL, u"https://github.com/o/r/pull/7"_s);
    refresh();
    EXPECT_EQ(session->prState()->openPRURL, u"https://github.com/o/r/pull/7"_s);

    // An open pull request: nothing more to create.
    const QString calls = ghLog();
    session->setPrState([&] {
        PRState open = *session->prState();
        open.status = PRStatus::open;
        return open;
    }());
    create();
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(ghLog(), calls);
}

TEST_F(PullRequestTest, EachOutcomeGivesItsNoticeAndStateChange)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString notice;
        std::function<void(const PRState &)> check;
        // Once the refresh has found a pull request needed.
        std::function<void()> beforeCreate = [] {};
    };
    const QList<Case> cases = {
        // gh lists it only once the refresh has asked.
        {"already open", [] {},
         u"A pull request is already open for this branch:\nhttps://github.com/o/r/pull/3"_s,
         [](const PRState &s) { EXPECT_EQ(s.openPRURL, u"https://github.com/o/r/pull/3"_s); },
         [&] { ws.write(u"state/open-url"_s, "https://github.com/o/r/pull/3\n"); }},
        {"pushed without a pull request", [&] { ws.write(u"state/create-fails"_s, ""); },
         u"Pushed feature. Create the PR with:  gh pr create --base main --head feature"_s,
         [](const PRState &s) { EXPECT_FALSE(s.openPRURL); }},
        {"a commit that fails", [&] {
             git(repo, {u"config"_s, u"--unset"_s, u"user.name"_s});
             git(repo, {u"config"_s, u"--unset"_s, u"user.email"_s});
             git(repo, {u"config"_s, u"user.useConfigOnly"_s, u"true"_s});
         },
         u"Can't commit — configure git user.name/user.email first."_s,
         [](const PRState &s) { EXPECT_TRUE(s.isDirty); }},
        // Last: the origin's fetch address stays on GitHub from here on.
        {"the compare page", [&] {
             git(repo, {u"config"_s, u"user.name"_s, u"Test"_s});
             git(repo, {u"config"_s, u"user.email"_s, u"test@example.com"_s});
             ws.write(u"state/create-fails"_s, "");
             git(repo, {u"remote"_s, u"set-url"_s, u"origin"_s, u"git@github.com:owner/repo.git"_s});
             git(repo, {u"remote"_s, u"set-url"_s, u"--push"_s, u"origin"_s, bare});
         },
         u"gh wasn't available — opened the compare page in your browser:\n"
         u"https://github.com/owner/repo/compare/main...feature?expand=1"_s,
         [](const PRState &s) {
             EXPECT_FALSE(s.openPRURL);
             EXPECT_TRUE(s.draftOpenedAt);
         }},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a branch of its own, with uncommitted work.
        const QString branch = round == 0 ? u"feature"_s : u"feature"_s + QString::number(round);
        if (round > 0)
            git(repo, {u"checkout"_s, u"-q"_s, u"-b"_s, branch, u"main"_s});
        ++round;
        work(branch + u".txt"_s);
        QFile::remove(state + u"/open-url"_s);
        QFile::remove(state + u"/create-fails"_s);
        c.arrange();
        // The previous branch's pull request is not this one's.
        session->setPrState(std::nullopt);
        session->setPersistedPRBranch(std::nullopt);
        session->setPersistedPROpenURL(std::nullopt);
        session->setPersistedPRStatus(std::nullopt);
        refresh();
        ASSERT_TRUE(session->prState());
        ASSERT_TRUE(session->prState()->needsPR());
        notices.clear();
        c.beforeCreate();
        create();
        QString expected = c.notice;
        expected.replace(u"feature"_s, branch);
        ASSERT_EQ(notices.size(), 1);
        // The fix tip is empty: git and a signed-in gh are at hand.
        EXPECT_EQ(notices.first(), expected) << notices.first().toStdString();
        ASSERT_TRUE(session->prState());
        c.check(*session->prState());
    }
}

TEST_F(PullRequestTest, TheComparePageTimeStaysUntilAURLIsKnown)
{
    ws.write(u"state/create-fails"_s, "");
    git(repo, {u"remote"_s, u"set-url"_s, u"origin"_s, u"git@github.com:owner/repo.git"_s});
    git(repo, {u"remote"_s, u"set-url"_s, u"--push"_s, u"origin"_s, bare});
    work(u"page.txt"_s);
    refresh();
    create();
    ASSERT_TRUE(session->prState());
    const std::optional<QDateTime> opened = session->prState()->draftOpenedAt;
    ASSERT_TRUE(opened);
    EXPECT_EQ(QString::fromUtf8(ws.read(u"state/opened.log"_s)),
              u"https://github.com/owner/repo/compare/main...feature?expand=1\n"_s)
        << ws.read(u"state/opened.log"_s).toStdString();
    refresh();
    EXPECT_EQ(session->prState()->draftOpenedAt, opened);

    // gh now lists the pull request: its URL, and no compare-page time.
    ws.write(u"state/list.json"_s, R"([{"url":"https://github.com/o/r/pull/9","state":"OPEN","updatedAt":"2026-01-02"}])");
    refresh();
    EXPECT_EQ(session->prState()->openPRURL, u"https://github.com/o/r/pull/9"_s);
    EXPECT_FALSE(session->prState()->draftOpenedAt);
    EXPECT_EQ(saved()->prOpenURL, u"https://github.com/o/r/pull/9"_s);
}

// On the repository's default branch there is no pull request: the state
// goes, and the saved URL and status with it; the saved branch stays.
TEST_F(PullRequestTest, NoReadinessClearsTheSavedFields)
{
    git(repo, {u"checkout"_s, u"-q"_s, u"main"_s});
    session->setPersistedPRBranch(u"main"_s);
    session->setPersistedPROpenURL(u"https://github.com/o/r/pull/1"_s);
    session->setPersistedPRStatus(u"merged"_s);
    session->seedPRStateFromPersisted();
    ASSERT_TRUE(session->prState());
    EXPECT_EQ(session->prState()->status, PRStatus::merged);

    refresh();
    EXPECT_FALSE(session->prState());
    EXPECT_FALSE(session->persistedPROpenURL());
    EXPECT_FALSE(session->persistedPRStatus());
    EXPECT_EQ(session->persistedPRBranch(), u"main"_s);
    ASSERT_TRUE(saved());
    EXPECT_FALSE(saved()->prOpenURL);
    EXPECT_FALSE(saved()->prStatus);
}

// A session that goes while its pull-request look-up runs ends the look-up
// at the command under way: nothing more runs for it.
TEST_F(PullRequestTest, ASessionThatGoesEndsItsRefreshAtTheCommandUnderWay)
{
    // git as the look-up finds it first on the search path: the real one,
    // logged, with its first call held until the test releases it.
    const QByteArray s = QFile::encodeName(state);
    test::writeScript(ws, u"bin/git"_s,
                      "printf '%s|' \"$@\" >> '" + s + "/git.log'; echo >> '" + s + "/git.log'\n"
                      "if [ ! -f '" + s + "/held' ]; then : > '" + s + "/held'\n"
                      "  while [ ! -f '" + s + "/release' ]; do sleep 0.05; done\nfi\n"
                      "exec /usr/bin/git \"$@\"\n");
    QCoro::Task<> refreshing = session->refreshPRState();
    ASSERT_TRUE(test::eventually([&] { return QFile::exists(state + u"/held"_s); }));

    session.reset();
    const bool ended = test::eventually([&] { return refreshing.isReady(); });
    // Whatever still runs may go on now, and ends before the test does.
    ws.write(u"state/release"_s, "");
    ASSERT_TRUE(test::eventually([&] { return refreshing.isReady(); }, gitWait));
    EXPECT_TRUE(ended);
    EXPECT_EQ(QString::fromUtf8(ws.read(u"state/git.log"_s)).count(u'\n'), 1) << ws.read(u"state/git.log"_s).toStdString();
    EXPECT_EQ(ghLog(), QString());
}

TEST_F(PullRequestTest, TheFallbackCommitMessageNamesTheTitle)
{
    const QList<std::pair<QString, QString>> cases = {
        {u"New session"_s, u"pellox: session changes"_s},
        {u"  \n"_s, u"pellox: session changes"_s},
        {u"Fix flaky login test"_s, u"pellox: Fix flaky login test"_s},
    };
    for (const auto &[title, message] : cases) {
        session->setSessionTitle(title);
        EXPECT_EQ(session->commitMessageForPR(), message) << title.toStdString();
    }
}

} // namespace
