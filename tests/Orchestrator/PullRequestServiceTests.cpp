/*
 * Tests PullRequestService in two layers. The static rules, which pick a pull request, settle a
 * base branch, build gh arguments and word error messages, are called directly with text. The rest
 * drives readiness, create and the diffs on a real repository that pushes to a local bare one,
 * with a scripted gh ahead on the search path. Tests steer that script by writing files into the
 * state folder before a call, then read its log and the bare repository to see what was really run
 * and pushed.
 */
#include "Orchestrator/PullRequestService.h"
#include "support/GitRepo.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::PROutcomes;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using pellox::test::git;
using pellox::test::TempWorkspace;

namespace {

// Real git on a busy machine: the deadline only guards against a hang.
template<typename T>
T finish(QCoro::Task<T> task)
{
    return pellox::test::runTask(std::move(task), std::chrono::minutes(3));
}

using Info = PullRequestService::PullRequestInfo;

// ------------------------------------------------------------ pure rules

TEST(PullRequestSelection, OpenOverMergedOverClosedThenNewest)
{
    struct Case {
        const char *label;
        QString json;
        std::optional<Info> expected;
    };
    // State ranks before time, so an open request from 2026-01-01 beats one merged on 2026-02-01;
    // time only decides within the same state, and a tie keeps the first listed. Entries without a
    // usable url drop out before the ranking, as an open one with an empty url would otherwise
    // win. Text that is no JSON array gives no value and no error, since gh may print plain words.
    const Case cases[] = {
        {"open beats a newer merged",
         uR"([{"url":"https://h/m","state":"MERGED","updatedAt":"2026-02-01"},
              {"url":"https://h/o","state":"OPEN","updatedAt":"2026-01-01"}])"_s,
         Info{u"https://h/o"_s, PRStatus::open}},
        {"merged beats closed",
         uR"([{"url":"https://h/c","state":"CLOSED","updatedAt":"2026-03-01"},
              {"url":"https://h/m","state":"MERGED","updatedAt":"2026-01-01"}])"_s,
         Info{u"https://h/m"_s, PRStatus::merged}},
        {"closed when nothing else",
         uR"([{"url":"https://h/c","state":"CLOSED"}])"_s, Info{u"https://h/c"_s, PRStatus::closed}},
        {"two open: the newer",
         uR"([{"url":"https://h/1","state":"OPEN","updatedAt":"2026-01-01T00:00:00Z"},
              {"url":"https://h/2","state":"OPEN","updatedAt":"2026-01-02T00:00:00Z"}])"_s,
         Info{u"https://h/2"_s, PRStatus::open}},
        {"equal times: the first listed",
         uR"([{"url":"https://h/1","state":"OPEN","updatedAt":"2026-01-01"},
              {"url":"https://h/2","state":"OPEN","updatedAt":"2026-01-01"}])"_s,
         Info{u"https://h/1"_s, PRStatus::open}},
        {"state in lower case", uR"([{"url":"https://h/1","state":"open"}])"_s, Info{u"https://h/1"_s, PRStatus::open}},
        {"an open one without url is skipped",
         uR"([{"url":"","state":"OPEN"},{"url":"https://h/m","state":"MERGED"}])"_s,
         Info{u"https://h/m"_s, PRStatus::merged}},
        {"wrong types are skipped",
         uR"([{"url":7,"state":"OPEN"},{"url":"https://h/c","state":"CLOSED","updatedAt":3}])"_s,
         Info{u"https://h/c"_s, PRStatus::closed}},
        {"unknown state only", uR"([{"url":"https://h/d","state":"DRAFT"}])"_s, std::nullopt},
        {"empty array", u"[]"_s, std::nullopt},
        {"an object", uR"({"url":"https://h/1","state":"OPEN"})"_s, std::nullopt},
        {"not JSON", u"no pull requests found"_s, std::nullopt},
        {"array of non-objects", u"[1, 2]"_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PullRequestService::selectPullRequest(c.json), c.expected) << c.label;
}

TEST(PullRequestBase, ActionFromWhatTheRemoteAndTheRepositoryHold)
{
    using S = PullRequestService;
    struct Case {
        const char *label;
        QString base;
        // Has three answers: true, false, and nullopt when the remote could not be asked. The last
        // must not count as "not there".
        std::optional<bool> remote;
        bool local;
        std::optional<QString> defaultBranch;
        S::BaseAction action;
    };
    // The branch is "feat" in every row. For "dev" without an answer from the remote the base is
    // used as it is; the same row with false would give DropBase, so a lost connection would
    // change the target. The default branch is no way out when it equals the base, which was just
    // found nowhere, or the branch itself, which cannot be merged into itself; both rows drop the
    // base.
    const Case cases[] = {
        {"no base", u""_s, false, false, u"main"_s, S::UseAsIs{}},
        {"base is the branch", u"feat"_s, false, false, u"main"_s, S::UseAsIs{}},
        {"remote gave no answer", u"dev"_s, std::nullopt, false, std::nullopt, S::UseAsIs{}},
        {"on the remote", u"dev"_s, true, true, u"main"_s, S::UseAsIs{}},
        {"only local", u"dev"_s, false, true, u"main"_s, S::PushFirst{}},
        {"nowhere, default known", u"dev"_s, false, false, u"main"_s, S::Retarget{u"main"_s}},
        {"nowhere, no default", u"dev"_s, false, false, std::nullopt, S::DropBase{}},
        {"nowhere, default is the base", u"dev"_s, false, false, u"dev"_s, S::DropBase{}},
        {"nowhere, default is the branch", u"dev"_s, false, false, u"feat"_s, S::DropBase{}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(S::baseAction(c.base, u"feat"_s, c.remote, c.local, c.defaultBranch), c.action) << c.label;
}

TEST(PullRequestCreationRules, ArgumentsAddressesAndMessages)
{
    using S = PullRequestService;
    // Title and body are trimmed before they become arguments, and each stays one argument of its
    // own, so spaces within them need no quoting.
    EXPECT_EQ(S::prCreateArgs(u"feat"_s, u"main"_s, u" Title "_s, u"Body\n"_s),
              (QStringList{u"pr"_s, u"create"_s, u"--head"_s, u"feat"_s, u"--title"_s, u"Title"_s, u"--body"_s,
                           u"Body"_s, u"--base"_s, u"main"_s}));
    // A title that is blank after trimming falls back to --fill, and then the given body is left
    // out too. An empty base adds no --base.
    EXPECT_EQ(S::prCreateArgs(u"feat"_s, u""_s, u"  "_s, u"Body"_s),
              (QStringList{u"pr"_s, u"create"_s, u"--head"_s, u"feat"_s, u"--fill"_s}));
    // A title without a body falls back to --fill in the same way: both are needed for --title and
    // --body to be used.
    EXPECT_EQ(S::prCreateArgs(u"feat"_s, u"dev"_s, u"Title"_s, std::nullopt),
              (QStringList{u"pr"_s, u"create"_s, u"--head"_s, u"feat"_s, u"--fill"_s, u"--base"_s, u"dev"_s}));

    // The address ends at the white space, so the word "created" behind it is not taken along.
    EXPECT_EQ(S::firstPullRequestURL(u"Creating...\nhttps://github.com/o/r/pull/12 created\n"_s),
              u"https://github.com/o/r/pull/12"_s);
    // Neither address matches: the first is http and not https, the second has no /pull/ part with
    // a number.
    EXPECT_EQ(S::firstPullRequestURL(u"http://github.com/o/r/pull/1 https://github.com/o/r"_s), std::nullopt);

    const auto ownerRepo = std::optional(std::pair(u"owner"_s, u"repo"_s));
    // Both address forms give the same pair; the ".git" ending and the newline that git prints are
    // dropped.
    EXPECT_EQ(S::parseGitHubRemote(u"git@github.com:owner/repo.git\n"_s), ownerRepo);
    EXPECT_EQ(S::parseGitHubRemote(u"https://github.com/owner/repo"_s), ownerRepo);
    EXPECT_EQ(S::parseGitHubRemote(u"https://GitHub.com/owner/repo/extra"_s), std::nullopt); // the host is found case-sensitively
    EXPECT_EQ(S::parseGitHubRemote(u"https://github.com/owner/repo/tree/x"_s), ownerRepo);
    EXPECT_EQ(S::parseGitHubRemote(u"https://gitlab.com/owner/repo"_s), std::nullopt);
    EXPECT_EQ(S::parseGitHubRemote(u"https://github.com/owner"_s), std::nullopt);

    EXPECT_EQ(S::commitFailureMessage(u"\n*** Please tell me who you are.\n"_s),
              u"Can't commit — configure git user.name/user.email first."_s);
    // With "error: " in front the line has 257 characters and is cut to 200, that is the prefix
    // and 193 times "x". The empty lines before it are skipped, and the second line of text is not
    // used.
    const QString longLine(250, u'x');
    EXPECT_EQ(S::commitFailureMessage(u"\n\nerror: "_s + longLine + u"\nsecond\n"_s),
              u"Couldn't commit changes: "_s + (u"error: "_s + longLine).left(200));
    EXPECT_EQ(S::shortError(u"\n\n"_s), QString());
    EXPECT_EQ(S::shortError(u"  \nsecond"_s), u"  "_s); // the first line is not trimmed
    // Recognised by git's message text. Only a failure to read a username or password counts,
    // because only that one can be helped by supplying a credential.
    EXPECT_TRUE(S::isCredentialPromptFailure(u"fatal: could not read Username for 'https://github.com': terminal prompts disabled"_s));
    EXPECT_FALSE(S::isCredentialPromptFailure(u"fatal: repository not found"_s));
    EXPECT_TRUE(S::pushFailureMessage(u"could not read Password"_s).startsWith(u"no usable GitHub credential"_s));
    // Without a credential problem the message is git's first line, and the general "error:
    // failed" after it is left out.
    EXPECT_EQ(S::pushFailureMessage(u"! [rejected] feat -> feat (fetch first)\nerror: failed\n"_s),
              u"! [rejected] feat -> feat (fetch first)"_s);
}

// ------------------------------------------------------------ with real git and a scripted gh

// A repository whose origin is a local bare repository holding "main", and a
// scripted gh and xdg-open first on the search path. The scripts log their
// arguments ("a|b|c|" per call) and answer from files in `state/`.
class PullRequestServiceTest : public ::testing::Test {
protected:
    // The order of these members matters: the service is built last, from the repository path and
    // the bin folder. Both scripts are written later, in SetUp, but before any test calls the
    // service.
    test::IsolatedGitConfig config;
    TempWorkspace ws;
    QString repo = ws.path(u"repo"_s);
    QString bare = ws.path(u"origin.git"_s);
    QString bin = ws.mkdir(u"bin"_s);
    QString state = ws.mkdir(u"state"_s);
    PullRequestService service{repo, {bin}};

    void SetUp() override
    {
        test::initRepository(repo);
        git(ws.root(), {u"init"_s, u"-q"_s, u"--bare"_s, bare});
        git(repo, {u"remote"_s, u"add"_s, u"origin"_s, bare});
        // Pushed before the feature branch exists, so origin starts with "main" alone and every
        // later branch there was put there by the code under test or by the test itself.
        git(repo, {u"push"_s, u"-q"_s, u"origin"_s, u"main"_s});
        const QByteArray s = QFile::encodeName(state);
        // The script branches on its first two arguments. "pr list" with "--state open" prints
        // open-url, any other "pr list" prints list.json or "[]", and both exit with 0, so an
        // absent file means no pull requests and not a failure. "pr create" fails while
        // create-fails exists and otherwise prints pull/7. "auth git-credential" first drains its
        // input, then answers with a user and password. Everything else exits with 1.
        test::writeScript(ws, u"bin/gh"_s,
                          "printf '%s|' \"$@\" >> '" + s + "/gh.log'; echo >> '" + s + "/gh.log'\n"
                          "case \"$1 $2\" in\n"
                          "'pr list') case \"$*\" in *'--state open'*) cat '" + s + "/open-url' 2>/dev/null;;\n"
                          "  *) cat '" + s + "/list.json' 2>/dev/null || echo '[]';; esac; exit 0;;\n"
                          "'pr create') [ -f '" + s + "/create-fails' ] && { echo 'no' >&2; exit 1; }\n"
                          "  echo 'https://github.com/o/r/pull/7'; exit 0;;\n"
                          "'auth git-credential') cat > /dev/null; printf 'username=u\\npassword=p\\n'; exit 0;;\n"
                          "esac\nexit 1\n");
        // Only records the address it was given, so no browser opens during the tests.
        test::writeScript(ws, u"bin/xdg-open"_s, "printf '%s\\n' \"$1\" >> '" + s + "/opened.log'\n");
        // Each test starts on "feature" at the same commit as "main", so it is 0 commits ahead
        // until something is committed.
        git(repo, {u"checkout"_s, u"-q"_s, u"-b"_s, u"feature"_s});
    }

    // Every call of the scripted gh so far; empty when it never ran.
    QString ghLog() const
    {
        return QFile::exists(state + u"/gh.log"_s) ? QString::fromUtf8(ws.read(u"state/gh.log"_s)) : QString();
    }
    QString onOrigin(const QString &ref) const
    {
        // Gives the subject of the newest commit on that ref in the bare repository. Tests rely on
        // it being empty when the ref was never pushed.
        return test::runGit(bare, {u"log"_s, u"-1"_s, u"--format=%s"_s, ref}).out;
    }
    void commitFile(const QString &name) const
    {
        // The file is written relative to the workspace, but added relative to the repository. The
        // commit lands on whichever branch is checked out, with the subject "add " and the file
        // name.
        ws.write(u"repo/"_s + name, name.toUtf8() + "\n");
        git(repo, {u"add"_s, name});
        git(repo, {u"commit"_s, u"-q"_s, u"-m"_s, u"add "_s + name});
    }
};

TEST_F(PullRequestServiceTest, CreateCommitsPushesAndCreates)
{
    // Hooks in the repository, which a sandboxed command may have written, run
    // in none of the calls.
    const QString planted = ws.path(u"planted-hook-ran"_s);
    // These are the hooks that a commit and a push would normally run. Their marker file lies
    // outside the repository, so it could not slip into the commit.
    for (const QString &hook : {u"pre-commit"_s, u"commit-msg"_s, u"post-commit"_s, u"pre-push"_s})
        test::writeScript(ws, u"repo/.git/hooks/"_s + hook, "touch '" + QFile::encodeName(planted) + "'\n");
    // The file is never added to the index here: an untracked file alone makes the folder dirty,
    // and create has to stage it before it commits.
    ws.write(u"repo/work.txt"_s, "work\n");

    const PRState current = *finish(service.readiness(repo, std::nullopt, std::nullopt,
                                                       PullRequestService::RemoteLookup::check));
    // Nothing is ahead yet, so it is the dirty folder alone that makes needsPR true.
    EXPECT_EQ(current, (PRState{.branch = u"feature"_s, .base = u"main"_s, .aheadCount = 0, .isDirty = true}));
    EXPECT_TRUE(current.needsPR());

    const auto result = finish(service.create(repo, current, u"Add work"_s, u"Title"_s, u"Body"_s));
    EXPECT_EQ(result.outcome, PROutcome(Created{u"https://github.com/o/r/pull/7"_s}));
    EXPECT_EQ(result.note, std::nullopt);
    EXPECT_FALSE(QFile::exists(planted)) << "a hook in the repository ran";
    // The subject on origin is the commit message passed to create, which shows that the change
    // was both committed and pushed.
    EXPECT_EQ(onOrigin(u"feature"_s), u"Add work"_s);
    EXPECT_TRUE(ghLog().contains(u"pr|create|--head|feature|--title|Title|--body|Body|--base|main|\n"_s)) << ghLog().toStdString();

    const PRState after = *finish(service.readiness(repo, std::nullopt, std::nullopt,
                                                     PullRequestService::RemoteLookup::skip));
    // The same work now shows up as 1 commit ahead in a clean folder whose branch has an upstream,
    // in place of 0 ahead and dirty.
    EXPECT_EQ(after, (PRState{.branch = u"feature"_s, .base = u"main"_s, .aheadCount = 1, .hasUpstream = true}));
}

TEST_F(PullRequestServiceTest, TheUsersCommitRunsTheHooksFolderOfTheirOwnConfiguration)
{
    const QString marker = ws.path(u"hook-ran"_s);
    const QString planted = ws.path(u"planted-hook-ran"_s);
    test::writeScript(ws, u"hooks/pre-commit"_s, "touch '" + QFile::encodeName(marker) + "'\n");
    // Leaves a marker of its own, so a hook run by the push can be told apart from one run by the
    // commit.
    test::writeScript(ws, u"hooks/pre-push"_s, "touch '" + QFile::encodeName(marker) + "-on-push'\n");
    test::writeScript(ws, u"repo/.git/hooks/pre-commit"_s, "touch '" + QFile::encodeName(planted) + "'\n");
    // A repository's own setting normally outranks the global one, so with plain git the planted
    // hook would run and the user's would not. The service has to take the hooks folder from the
    // user's configuration instead.
    git(repo, {u"config"_s, u"core.hooksPath"_s, u".git/hooks"_s});
    ws.write(u"home/.gitconfig"_s, "[core]\n\thooksPath = " + QFile::encodeName(ws.path(u"hooks"_s)) + "\n");
    // The git processes started by the service inherit this variable, so the object has to stay in
    // scope until create has finished.
    const test::ScopedEnv global("GIT_CONFIG_GLOBAL", QFile::encodeName(ws.path(u"home/.gitconfig"_s)));
    ws.write(u"repo/work.txt"_s, "work\n");

    const PRState current = *finish(service.readiness(repo, std::nullopt, std::nullopt,
                                                       PullRequestService::RemoteLookup::check));
    const auto result = finish(service.create(repo, current, u"Add work"_s, u"Title"_s, u"Body"_s));
    EXPECT_EQ(result.outcome, PROutcome(Created{u"https://github.com/o/r/pull/7"_s}));
    EXPECT_TRUE(QFile::exists(marker)) << "the user's commit runs the user's own hooks";
    EXPECT_FALSE(QFile::exists(marker + u"-on-push"_s)) << "the application's push runs no hook";
    EXPECT_FALSE(QFile::exists(planted)) << "a hook in the repository ran";
    EXPECT_EQ(onOrigin(u"feature"_s), u"Add work"_s);
}

TEST_F(PullRequestServiceTest, AnOpenPullRequestIsReusedWithoutANote)
{
    ws.write(u"state/open-url"_s, "https://github.com/o/r/pull/3\n");
    // This base exists neither locally nor on origin. Creating a request with it would retarget
    // the base and add a note, so the absent note below shows that an open request ends the work
    // before that is reported.
    const PRState st{.branch = u"feature"_s, .base = u"gone-branch"_s};
    const auto result = finish(service.create(repo, st, u"m"_s, std::nullopt, std::nullopt));
    EXPECT_EQ(result.outcome, PROutcome(AlreadyOpen{u"https://github.com/o/r/pull/3"_s}));
    EXPECT_EQ(result.note, std::nullopt);
    EXPECT_FALSE(ghLog().contains(u"pr|create"_s));
}

TEST_F(PullRequestServiceTest, BaseSettling)
{
    // Only local: pushed first.
    git(repo, {u"branch"_s, u"develop"_s, u"main"_s});
    // Gives "feature" a commit of its own, so that it differs from both possible bases.
    commitFile(u"a.txt"_s);
    auto result = finish(service.create(repo, {.branch = u"feature"_s, .base = u"develop"_s}, u"m"_s, std::nullopt,
                                         std::nullopt));
    EXPECT_EQ(result.outcome, PROutcome(Created{u"https://github.com/o/r/pull/7"_s}));
    EXPECT_EQ(result.note, u"Also pushed the base branch develop — it wasn't on GitHub yet."_s);
    // "develop" was branched from "main", so its newest commit on origin is the repository's first
    // one and not the commit of a.txt.
    EXPECT_EQ(onOrigin(u"develop"_s), u"first"_s);

    // Nowhere, with "main" as the default: retargeted.
    result = finish(service.create(repo, {.branch = u"feature"_s, .base = u"vanished"_s}, u"m"_s, std::nullopt,
                                    std::nullopt));
    EXPECT_EQ(result.note, u"The recorded base branch vanished no longer exists — the PR targets main instead."_s);
    // The log grows over all calls in this test. The first call used --base develop, so this line
    // can only come from the second. Title and body are absent, hence --fill.
    EXPECT_TRUE(ghLog().contains(u"pr|create|--head|feature|--fill|--base|main|\n"_s)) << ghLog().toStdString();

    // gh cannot create and origin is not on GitHub: pushed, nothing opened.
    ws.write(u"state/create-fails"_s, "");
    result = finish(service.create(repo, {.branch = u"feature"_s, .base = u"main"_s}, u"m"_s, std::nullopt,
                                    std::nullopt));
    EXPECT_EQ(result.outcome, PROutcome(PushedNoPR{u"feature"_s, u"main"_s}));
    // A local path yields no owner and repository, so there is no compare page to open, and the
    // outcome names the branch and base for the caller to report.
    EXPECT_FALSE(QFile::exists(state + u"/opened.log"_s));
}

TEST_F(PullRequestServiceTest, FailedCreationOpensTheComparePage)
{
    // Fetch address on GitHub, pushes to the local bare repository.
    git(repo, {u"remote"_s, u"set-url"_s, u"origin"_s, u"git@github.com:owner/repo.git"_s});
    // Git keeps separate addresses for fetching and pushing. The owner and repository are parsed
    // from the GitHub one, while the push still reaches the bare repository without a network.
    git(repo, {u"remote"_s, u"set-url"_s, u"--push"_s, u"origin"_s, bare});
    ws.write(u"state/create-fails"_s, "");
    commitFile(u"b.txt"_s);
    // No base is given, so none appears in the compare address.
    const auto result = finish(service.create(repo, {.branch = u"feature"_s}, u"m"_s, std::nullopt, std::nullopt));
    const QString url = u"https://github.com/owner/repo/compare/feature?expand=1"_s;
    EXPECT_EQ(result.outcome, PROutcome(OpenedComparePage{url}));
    // Compares the whole log and not just a part of it, so opening the page a second time would
    // fail the test.
    EXPECT_EQ(QString::fromUtf8(ws.read(u"state/opened.log"_s)), url + u'\n');
    // The push had already succeeded when gh failed; without it the compare page would have no
    // branch to show.
    EXPECT_EQ(onOrigin(u"feature"_s), u"add b.txt"_s);
}

TEST_F(PullRequestServiceTest, CommitWithoutAnIdentityFailsWithAHint)
{
    git(repo, {u"config"_s, u"--unset"_s, u"user.name"_s});
    git(repo, {u"config"_s, u"--unset"_s, u"user.email"_s});
    // Without this setting git may make up an identity from the account and host name, and the
    // commit could succeed after all.
    git(repo, {u"config"_s, u"user.useConfigOnly"_s, u"true"_s});
    ws.write(u"repo/work.txt"_s, "work\n");
    const auto result = finish(service.create(repo, {.branch = u"feature"_s, .isDirty = true}, u"m"_s, std::nullopt,
                                               std::nullopt));
    EXPECT_EQ(result.outcome, PROutcome(Failed{u"Can't commit — configure git user.name/user.email first."_s}));
    EXPECT_EQ(result.note, std::nullopt);
    // A failed commit ends the work before the push, so origin never gets the branch.
    EXPECT_TRUE(onOrigin(u"feature"_s).isEmpty());
}

// A push that cannot ask for a password is retried once with gh as the
// credential helper; the loopback server refuses both.
TEST_F(PullRequestServiceTest, PushRetriesWithGhsCredentialThenExplains)
{
    test::LoopbackHttpServer server;
    // Every request is refused with a Basic challenge, which is what makes git look for a user
    // name and password. With no terminal to ask, the first push fails on the credential and the
    // retry with gh as helper follows.
    server.setHandler([](const test::RecordedRequest &) {
        return test::ScriptedResponse::text(401, "no").header("WWW-Authenticate", "Basic realm=\"x\"");
    });
    git(repo, {u"remote"_s, u"set-url"_s, u"origin"_s, server.url(u"/o/r.git"_s).toString()});
    const auto result = finish(service.create(repo, {.branch = u"feature"_s}, u"m"_s, std::nullopt, std::nullopt));
    ASSERT_TRUE(std::holds_alternative<Failed>(result.outcome));
    EXPECT_TRUE(std::get<Failed>(result.outcome).message.startsWith(u"Couldn't push feature: "_s))
        << std::get<Failed>(result.outcome).message.toStdString();
    // Git appends "get" when it asks a helper for a credential, so this entry shows that git
    // itself called gh during the push.
    EXPECT_TRUE(ghLog().contains(u"auth|git-credential|get|"_s)) << ghLog().toStdString();
    // One authorised request among all of them is enough, since git first tries without a
    // credential.
    bool authorised = false;
    for (const test::RecordedRequest &request : server.requests())
        authorised = authorised || request.headers.contains("authorization");
    EXPECT_TRUE(authorised) << "the retry did not carry gh's credential";
}

// Names read from stored data never reach git or gh as options.
TEST_F(PullRequestServiceTest, StoredNamesAreNeverOptions)
{
    const QString marker = ws.path(u"pwned"_s);
    // As an option, this would make git run the given command for the remote side, and the marker
    // file would appear.
    const QString upload = u"--upload-pack=touch "_s + marker;
    // As an option to git diff, this would write the diff into the marker file.
    const QString output = u"--output="_s + marker;

    // The answer is a firm false and not nullopt: such a name cannot be a branch, so there is
    // nothing to ask the remote.
    EXPECT_EQ(finish(service.remoteHasBranch(upload)), false);
    EXPECT_EQ(finish(service.remoteHasBranch(u"-x"_s)), false);
    EXPECT_FALSE(finish(service.localHasBranch(u"-x"_s)));
    EXPECT_EQ(finish(service.readiness(repo, upload, std::nullopt, PullRequestService::RemoteLookup::check)),
              std::nullopt);
    EXPECT_EQ(finish(service.pullRequestInfo(u"-x"_s)), std::nullopt);

    // A bad stored base falls back to the default branch.
    const auto withBadBase = finish(service.readiness(repo, std::nullopt, output, PullRequestService::RemoteLookup::skip));
    ASSERT_TRUE(withBadBase);
    EXPECT_EQ(withBadBase->base, u"main"_s);

    const auto created = finish(service.create(repo, {.branch = upload}, u"m"_s, std::nullopt, std::nullopt));
    EXPECT_TRUE(std::holds_alternative<Failed>(created.outcome));
    // The two entry points treat a bad base differently: readiness above replaces it with the
    // default branch, while create refuses it instead of choosing another target on its own.
    const auto badBase = finish(service.create(repo, {.branch = u"feature"_s, .base = u"-x"_s}, u"m"_s,
                                                std::nullopt, std::nullopt));
    EXPECT_TRUE(std::holds_alternative<Failed>(badBase.outcome));

    // Gives the comparison below some content, as two empty diffs would be equal in any case. A
    // base that looks like an option is treated like no base at all.
    ws.write(u"repo/README"_s, "changed\n");
    EXPECT_EQ(finish(service.prospectiveDiff(repo, output)), finish(service.uncommittedDiff(repo)));
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_FALSE(ghLog().contains(u"pr|create"_s));
    EXPECT_TRUE(onOrigin(u"feature"_s).isEmpty());
}

TEST_F(PullRequestServiceTest, ReadinessAnswersNothingWhereThereIsNothingToPropose)
{
    using R = PullRequestService::RemoteLookup;
    EXPECT_EQ(finish(service.readiness(ws.mkdir(u"plain"_s), u"feature"_s, u"main"_s, R::skip)), std::nullopt);
    // The default branch has nothing to be merged into, so there is no state to report.
    git(repo, {u"checkout"_s, u"-q"_s, u"main"_s});
    EXPECT_EQ(finish(service.readiness(repo, std::nullopt, std::nullopt, R::skip)), std::nullopt); // the default branch
    // With a detached HEAD there is no current branch to fall back on when none is named.
    git(repo, {u"checkout"_s, u"-q"_s, u"--detach"_s});
    EXPECT_EQ(finish(service.readiness(repo, std::nullopt, std::nullopt, R::skip)), std::nullopt);
    ws.write(u"repo/README"_s, "changed\n");
    const auto named = finish(service.readiness(repo, u"feature"_s, std::nullopt, R::skip));
    ASSERT_TRUE(named);
    // The changed README belongs to the detached checkout, while "feature" was asked for by name,
    // so the change must not be counted as that branch's work.
    EXPECT_FALSE(named->isDirty); // not the branch checked out here
}

TEST_F(PullRequestServiceTest, ReadinessReadsThePullRequestAndTheRemote)
{
    commitFile(u"c.txt"_s);
    git(repo, {u"push"_s, u"-q"_s, u"origin"_s, u"feature"_s});
    // The merged request is the newer one, yet pull/5 is expected below because an open one ranks
    // first.
    ws.write(u"state/list.json"_s, R"([{"url":"https://github.com/o/r/pull/2","state":"MERGED","updatedAt":"2026-01-02"},
                                      {"url":"https://github.com/o/r/pull/5","state":"OPEN","updatedAt":"2026-01-01"}])");
    const auto st = finish(service.readiness(repo, std::nullopt, std::nullopt, PullRequestService::RemoteLookup::check));
    ASSERT_TRUE(st);
    EXPECT_EQ(*st, (PRState{.branch = u"feature"_s, .base = u"main"_s, .aheadCount = 1, .isDirty = false,
                            .hasUpstream = true, .openPRURL = u"https://github.com/o/r/pull/5"_s,
                            .status = PRStatus::open}));
    // The branch is 1 commit ahead, which alone would call for a pull request; the open one
    // already covers it.
    EXPECT_FALSE(st->needsPR());
    EXPECT_EQ(finish(service.remoteHasBranch(u"feature"_s)), true);
    EXPECT_EQ(finish(service.remoteHasBranch(u"nope"_s)), false);
    EXPECT_TRUE(finish(service.localHasBranch(u"feature"_s)));
    EXPECT_EQ(finish(service.defaultBranch()), u"main"_s);

    // Points origin at a path that does not exist, so git fails where it would otherwise report
    // that the branch is absent.
    git(repo, {u"remote"_s, u"set-url"_s, u"origin"_s, ws.path(u"no-such-remote"_s)});
    EXPECT_EQ(finish(service.remoteHasBranch(u"feature"_s)), std::nullopt); // no answer is not "no"
}

TEST_F(PullRequestServiceTest, WithoutADefaultBranchTheBaseIsEmpty)
{
    // The main folder detached on a repository without main or master; the
    // work folder a worktree on its own branch.
    git(repo, {u"branch"_s, u"-m"_s, u"main"_s, u"trunk"_s});
    const QString wt = ws.path(u"wt"_s);
    git(repo, {u"worktree"_s, u"add"_s, u"-q"_s, u"-b"_s, u"topic"_s, wt});
    // Leaves the main folder without a current branch that could stand in for the default one.
    git(repo, {u"checkout"_s, u"-q"_s, u"--detach"_s});
    // Removing the remote also removes its tracking branches, so origin/main can no longer serve
    // as the default.
    git(repo, {u"remote"_s, u"remove"_s, u"origin"_s});
    EXPECT_EQ(finish(service.defaultBranch()), std::nullopt);
    const auto st = finish(service.readiness(wt, std::nullopt, std::nullopt, PullRequestService::RemoteLookup::skip));
    ASSERT_TRUE(st);
    // Having no base does not make readiness give up: the state is still returned, with an empty
    // base.
    EXPECT_EQ(st->base, QString());
    EXPECT_EQ(st->aheadCount, 1); // no remote branch holds the first commit
}

// ------------------------------------------------------------ change diffs

TEST_F(PullRequestServiceTest, DiffsOfTheWorkFolder)
{
    // A clean folder gives a default ChangeDiff: empty texts and no size flag.
    EXPECT_EQ(finish(service.uncommittedDiff(repo)), PullRequestService::ChangeDiff{});

    // Sets up three kinds of change at once: one committed on the branch, one in a tracked file
    // and one in a file git does not track. The two diffs differ only in the first, and neither
    // shows the last.
    commitFile(u"committed.txt"_s);
    ws.write(u"repo/README"_s, "changed\n");
    ws.write(u"repo/untracked.txt"_s, "never added\n");
    const auto uncommitted = finish(service.uncommittedDiff(repo));
    EXPECT_TRUE(uncommitted.stat.contains(u"README"_s));
    EXPECT_TRUE(uncommitted.diff.contains(u"+changed"_s));
    // The final newline is kept and not trimmed, as the last line of a patch needs it.
    EXPECT_TRUE(uncommitted.diff.endsWith(u'\n'));
    EXPECT_FALSE(uncommitted.diff.contains(u"committed.txt"_s));
    EXPECT_FALSE(uncommitted.stat.contains(u"untracked"_s) || uncommitted.diff.contains(u"untracked"_s));

    const auto prospective = finish(service.prospectiveDiff(repo, u"main"_s));
    EXPECT_TRUE(prospective.diff.contains(u"committed.txt"_s));
    EXPECT_TRUE(prospective.diff.contains(u"+changed"_s));
    // The two files are committed.txt and README: the comparison runs from the base to the folder
    // as it stands, so committed and uncommitted work appear together.
    EXPECT_TRUE(prospective.stat.contains(u"2 files changed"_s)) << prospective.stat.toStdString();

    // Without a usable base there is nothing to compare the commits with, so only the uncommitted
    // part is left. An unknown branch name gives the same result and no error.
    EXPECT_EQ(finish(service.prospectiveDiff(repo, QString())), uncommitted);
    EXPECT_EQ(finish(service.prospectiveDiff(repo, u"no-such-branch"_s)), uncommitted);
}

TEST_F(PullRequestServiceTest, DiffOverTheCapIsReportedAsTooLarge)
{
    // 99 characters and the newline make 100 bytes, and 180,000 such lines make 18,000,000 bytes.
    QByteArray line(99, 'x');
    line += '\n';
    ws.write(u"repo/huge.txt"_s, line.repeated(180'000)); // 18 MB
    // Has to be added to the index, since an untracked file does not show up in the diff at all.
    git(repo, {u"add"_s, u"huge.txt"_s});
    const auto diff = finish(service.uncommittedDiff(repo));
    EXPECT_TRUE(diff.diffTooLarge);
    // Over the cap the diff is left empty and not cut off in the middle, while the short stat
    // still tells which file is the large one.
    EXPECT_TRUE(diff.diff.isEmpty());
    EXPECT_TRUE(diff.stat.contains(u"huge.txt"_s));
    // The cap also holds for the comparison against a base, not only for uncommitted changes.
    EXPECT_TRUE(finish(service.prospectiveDiff(repo, u"main"_s)).diffTooLarge);
}

} // namespace
