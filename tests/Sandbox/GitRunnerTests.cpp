#include "Sandbox/GitRunner.h"
#include "support/GitRepo.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using pellox::test::runTask;
using pellox::test::TempWorkspace;

namespace {

// Scripted tools in a folder of their own, placed first on the search path.
class GitRunnerTest : public ::testing::Test {
protected:
    TempWorkspace ws;
    QString bin = ws.mkdir(u"bin"_s);

    GitRunner runner() const { return GitRunner(ws.root(), {.searchPathPrefix = {bin}}); }
    void tool(const QString &name, const QByteArray &body) const { test::writeScript(ws, u"bin/"_s + name, body); }
};

struct RunCase {
    const char *label;
    QByteArray script;
    std::optional<QString> output; // run's answer; none: it raises
    QString error{};               // the raised description
};

TEST_F(GitRunnerTest, RunHandsBackStandardOutputOrTheFailure)
{
    const RunCase cases[] = {
        {"word and newline", "echo word\n", u"word\n"_s},
        {"standard error of a success is dropped", "echo out; echo noise >&2\n", u"out\n"_s},
        {"silent failure names the tool", "exit 1\n", std::nullopt, u"tool failed"_s},
        {"failure carries standard error untrimmed", "echo '  bad thing ' >&2; exit 3\n", std::nullopt,
         u"  bad thing \n"_s},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.label);
        tool(u"tool"_s, c.script);
        if (c.output) {
            EXPECT_EQ(runTask(runner().run({u"x"_s}, u"tool"_s, 60s)), *c.output);
            continue;
        }
        try {
            runTask(runner().run({u"x"_s}, u"tool"_s, 60s));
            ADD_FAILURE() << "no error";
        } catch (const GitRunner::RunError &e) {
            EXPECT_EQ(e.kind(), GitRunner::RunError::Kind::nonZero);
            EXPECT_EQ(e.description(), c.error);
        }
    }
}

TEST_F(GitRunnerTest, CaptureReportsStatusAndBothStreams)
{
    tool(u"tool"_s, "printf 'a\\377b'; echo \"$1|$2\" >&2; exit 4\n");
    const GitRunner::Result result = runTask(runner().capture({u"one two"_s, u"--three"_s}, u"tool"_s, 60s));
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.stdout, u"a\uFFFDb"_s); // an ill-formed byte becomes one replacement character
    EXPECT_EQ(result.stderr, u"one two|--three\n"_s);
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
}

TEST_F(GitRunnerTest, TimeOutEndsTheChildAndEverythingItStarted)
{
    // The tool ignores the polite stop and leaves a grandchild behind.
    tool(u"tool"_s, "trap '' TERM\nsleep 600 &\necho $! > \"$PWD/grandchild.pid\"\necho started\n"
                    "while :; do sleep 1; done\n");
    // Long enough for a loaded machine to start the tool and its grandchild.
    try {
        runTask(runner().run({u"worktree"_s, u"add"_s}, u"tool"_s, 3s));
        ADD_FAILURE() << "no time-out";
    } catch (const GitRunner::RunError &e) {
        EXPECT_EQ(e.kind(), GitRunner::RunError::Kind::timedOut);
        EXPECT_EQ(e.description(), u"timed out: tool worktree"_s);
    }
    const qint64 grandchild = ws.read(u"grandchild.pid"_s).trimmed().toLongLong();
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(test::eventually([&] { return !test::processAlive(grandchild); }))
        << "the grandchild outlived the time-out";

    const GitRunner::Result result = runTask(runner().capture({}, u"tool"_s, 3s));
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.stdout, u"started\n"_s); // what it wrote before the stop is kept
}

TEST_F(GitRunnerTest, ZeroTimeOutStopsAtOnce)
{
    tool(u"tool"_s, "sleep 600\n");
    const GitRunner::Result result = runTask(runner().capture({}, u"tool"_s, 0ms));
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
}

TEST_F(GitRunnerTest, ChildrenGetAWiderSearchPathAndNoTerminalPrompts)
{
    tool(u"tool"_s, "echo \"$PATH\"; echo \"${GIT_TERMINAL_PROMPT-unset}\"; echo \"$HOME\"\n");
    const test::ScopedEnv path("PATH", "/usr/bin:/opt/homebrew/bin:/usr/bin::/somewhere/else");
    const QStringList lines = runTask(runner().run({}, u"tool"_s, 60s)).split(u'\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], bin + u":/usr/local/bin:/usr/bin:/bin:/opt/homebrew/bin:/somewhere/else"_s);
    EXPECT_EQ(lines[1], u"0"_s);
    EXPECT_FALSE(lines[2].isEmpty());
}

TEST(GitRunnerPath, UsualFoldersFirstThenTheApplicationsWithoutRepeats)
{
    struct Case {
        QStringList prefix;
        QString inherited;
        QString expected;
    };
    const Case cases[] = {
        {{}, u"/usr/bin:/usr/bin:/opt/homebrew/bin"_s, u"/usr/local/bin:/usr/bin:/bin:/opt/homebrew/bin"_s},
        {{}, QString(), u"/usr/local/bin:/usr/bin:/bin"_s},
        {{u"/t/bin"_s}, u"::/a:/t/bin:/bin"_s, u"/t/bin:/usr/local/bin:/usr/bin:/bin:/a"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GitRunner::augmentedPath(c.prefix, c.inherited), c.expected) << c.inherited.toStdString();
}

TEST_F(GitRunnerTest, ChildThatCannotStartOrIsMissing)
{
    const GitRunner nowhere(ws.path(u"missing-folder"_s), {.searchPathPrefix = {bin}});
    tool(u"tool"_s, "echo hi\n");
    const GitRunner::Result unstarted = runTask(nowhere.capture({}, u"tool"_s, 60s));
    EXPECT_EQ(unstarted.status, -1);
    EXPECT_FALSE(unstarted.stderr.isEmpty());
    EXPECT_THROW(runTask(nowhere.run({}, u"tool"_s, 60s)), GitRunner::RunError);

    const GitRunner::Result missing = runTask(runner().capture({}, u"no-such-tool-here"_s, 60s));
    EXPECT_NE(missing.status, 0);
    EXPECT_TRUE(missing.stderr.contains(u"no-such-tool-here"_s)) << missing.stderr.toStdString();
}

TEST_F(GitRunnerTest, OutputOverTheCapIsFlaggedNotPassedOnAsWhole)
{
    tool(u"flood"_s, "head -c 17000000 /dev/zero | tr '\\0' x\n");
    const GitRunner::Result result = runTask(runner().capture({}, u"flood"_s, 60s));
    EXPECT_TRUE(result.outputTooLarge);
    EXPECT_LE(result.stdout.size(), GitRunner::kOutputCap);
    EXPECT_THROW(runTask(runner().run({}, u"flood"_s, 60s)), GitRunner::RunError);
}

TEST_F(GitRunnerTest, NoOutputFileIsLeftBehind)
{
    const QString name = u"leftover-check"_s;
    // The output files have no name even while the tool runs, so a crash
    // leaves none behind.
    tool(name, "ls -A '" + QFile::encodeName(QDir::tempPath()) + "' | grep -c pellox-leftover-check; echo err >&2; exit 2\n");
    const GitRunner::Result named = runTask(runner().capture({}, name, 60s));
    EXPECT_EQ(named.stdout, u"0\n"_s);
    EXPECT_EQ(named.stderr, u"err\n"_s);
    EXPECT_EQ(named.status, 2);
    tool(name, "sleep 600\n");
    runTask(runner().capture({}, name, 200ms));
    const QStringList left = QDir::temp().entryList({u"pellox-"_s + name + u"*"_s}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

// What a repository names to run (hooks, a file-system monitor) does not run
// for the application's own git commands; hooks do for the user's commit.
TEST_F(GitRunnerTest, RepositoryCodeRunsOnlyForTheUsersOwnCommit)
{
    const test::IsolatedGitConfig config;
    const QString repo = ws.path(u"repo"_s);
    test::initRepository(repo);
    const QString hookMarker = ws.path(u"hook-ran"_s);
    const QString monitorMarker = ws.path(u"monitor-ran"_s);
    test::writeScript(ws, u"repo/.git/hooks/pre-commit"_s, "touch '" + QFile::encodeName(hookMarker) + "'\n");
    const QString monitor = test::writeScript(ws, u"monitor"_s,
                                              "touch '" + QFile::encodeName(monitorMarker) + "'\nexit 1\n");
    test::git(repo, {u"config"_s, u"core.fsmonitor"_s, monitor});

    const GitRunner plain(repo);
    ws.write(u"repo/a.txt"_s, "a\n");
    runTask(plain.run({u"status"_s, u"--porcelain"_s}, u"git"_s, 60s));
    runTask(plain.run({u"add"_s, u"-A"_s}, u"git"_s, 60s));
    runTask(plain.run({u"commit"_s, u"-q"_s, u"-m"_s, u"app"_s}, u"git"_s, 60s));
    EXPECT_FALSE(QFile::exists(hookMarker));
    EXPECT_FALSE(QFile::exists(monitorMarker));

    const GitRunner users(repo, {.searchPathPrefix = {}, .hooks = GitRunner::Hooks::enabled});
    ws.write(u"repo/b.txt"_s, "b\n");
    runTask(plain.run({u"add"_s, u"-A"_s}, u"git"_s, 60s));
    runTask(users.run({u"commit"_s, u"-q"_s, u"-m"_s, u"user"_s}, u"git"_s, 60s));
    EXPECT_TRUE(QFile::exists(hookMarker));
    EXPECT_FALSE(QFile::exists(monitorMarker));
}

TEST_F(GitRunnerTest, BranchNamesThatGitWouldReadAsOptionsAreRefused)
{
    const std::pair<QString, bool> cases[] = {
        {u"main"_s, true},
        {u"pellox/card-1a2b3c"_s, true},
        {u"feature/x.y"_s, true},
        {u"-x"_s, false},
        {u"--upload-pack=touch /tmp/pwned"_s, false},
        {u"a..b"_s, false},
        {u"a b"_s, false},
        {u"x.lock"_s, false},
        {u"new\nline"_s, false},
        {QString(), false},
    };
    for (const auto &[name, valid] : cases)
        EXPECT_EQ(runTask(runner().isBranchName(name)), valid) << name.toStdString();
}

} // namespace

namespace {

// A repository whose own configuration a sandboxed command has written: each
// shape names a program (which leaves a mark) in a way git would run it.
struct PlantedRepository {
    const char *name;
    void (*plant)(const TempWorkspace &ws, const QString &repo, const QString &program);
};

void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

void appendTo(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(contents);
}

QByteArray filterSection(const QByteArray &name, const QString &program)
{
    const QByteArray quoted = QFile::encodeName(program);
    return "[filter \"" + name + "\"]\n\tclean = " + quoted + "\n\tsmudge = " + quoted + "\n\trequired = true\n";
}

const PlantedRepository kPlanted[] = {
    {"a filter in its config",
     [](const TempWorkspace &, const QString &repo, const QString &program) {
         appendTo(repo + u"/.git/config"_s, filterSection("evil", program));
         writeFile(repo + u"/.gitattributes"_s, "* filter=evil\n");
     }},
    {"a filter in a file its config includes",
     [](const TempWorkspace &ws, const QString &repo, const QString &program) {
         const QString included = ws.write(u"included.cfg"_s, filterSection("evil", program));
         appendTo(repo + u"/.git/config"_s, "[include]\n\tpath = " + QFile::encodeName(included) + "\n");
         writeFile(repo + u"/.gitattributes"_s, "* filter=evil\n");
     }},
    {"a filter in its worktree config",
     [](const TempWorkspace &, const QString &repo, const QString &program) {
         appendTo(repo + u"/.git/config"_s, "[extensions]\n\tworktreeConfig = true\n");
         writeFile(repo + u"/.git/config.worktree"_s, filterSection("evil", program));
         writeFile(repo + u"/.gitattributes"_s, "* filter=evil\n");
     }},
    {"a filter whose name holds '='",
     [](const TempWorkspace &, const QString &repo, const QString &program) {
         appendTo(repo + u"/.git/config"_s, filterSection("a=b", program));
         writeFile(repo + u"/.gitattributes"_s, "* filter=a=b\n");
     }},
    {"a diff driver and an external diff",
     [](const TempWorkspace &, const QString &repo, const QString &program) {
         const QByteArray quoted = QFile::encodeName(program);
         appendTo(repo + u"/.git/config"_s,
                  "[diff \"evil\"]\n\ttextconv = " + quoted + "\n[diff]\n\texternal = " + quoted + "\n");
         writeFile(repo + u"/.gitattributes"_s, "* diff=evil\n");
     }},
    {"a nested repository's filter",
     [](const TempWorkspace &, const QString &repo, const QString &program) {
         const QString nested = repo + u"/sub"_s;
         test::initRepository(nested);
         appendTo(nested + u"/.git/config"_s, filterSection("evil", program));
         writeFile(nested + u"/.gitattributes"_s, "* filter=evil\n");
         writeFile(nested + u"/work.txt"_s, "nested work\n");
     }},
};

} // namespace

// What a sandboxed command may have written into a repository's own
// configuration, or a nested repository's, never runs in the application's
// git calls, and a nested repository is never added as one.
TEST(GitRunnerRepositoryConfig, NothingTheRepositoryNamesRuns)
{
    const test::IsolatedGitConfig isolated;
    for (const PlantedRepository &shape : kPlanted) {
        SCOPED_TRACE(shape.name);
        TempWorkspace ws;
        const QString repo = ws.mkdir(u"repo"_s);
        test::initRepository(repo);
        const QString mark = ws.path(u"ran"_s);
        const QString program = test::writeScript(ws, u"planted.sh"_s, "touch '" + QFile::encodeName(mark) + "'\ncat\n");
        shape.plant(ws, repo, program);
        writeFile(repo + u"/README"_s, "changed\n");
        writeFile(repo + u"/new.txt"_s, "new\n");

        const GitRunner git(repo);
        const QList<QStringList> calls{
            {u"status"_s, u"--porcelain"_s},
            {u"diff"_s, u"HEAD"_s},
            {u"add"_s, u"-A"_s},
            {u"-c"_s, u"user.name=t"_s, u"-c"_s, u"user.email=t@example.com"_s, u"commit"_s, u"-m"_s, u"work"_s},
            {u"log"_s, u"-p"_s, u"-1"_s},
            {u"-C"_s, repo, u"status"_s, u"--porcelain"_s},
        };
        for (const QStringList &call : calls) {
            const GitRunner::Result result = runTask(git.capture(call, u"git"_s, 60s), 90s);
            EXPECT_EQ(result.status, 0) << call.join(u' ').toStdString() << ": " << result.stderr.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(mark)) << "the repository's program ran";
        EXPECT_EQ(test::git(repo, {u"show"_s, u"HEAD:new.txt"_s}), u"new"_s) << "committed as it is";
        EXPECT_FALSE(test::git(repo, {u"ls-files"_s, u"--stage"_s}).contains(u"160000"_s))
            << "a nested repository was added as one";
    }
}

// The user's own configuration still holds: its filter runs, and git-lfs's
// standard filter in the repository's configuration stays.
TEST(GitRunnerRepositoryConfig, TheUsersOwnFiltersStillRun)
{
    const test::IsolatedGitConfig isolated;
    TempWorkspace ws;
    const QString repo = ws.mkdir(u"repo"_s);
    test::initRepository(repo);
    const QString mark = ws.path(u"ran"_s);
    const QString program = test::writeScript(ws, u"own.sh"_s, "touch '" + QFile::encodeName(mark) + "'\ncat\n");
    writeFile(QString::fromLocal8Bit(qgetenv("GIT_CONFIG_GLOBAL")), filterSection("own", program));
    // The repository names the same filter otherwise: the user's value wins.
    appendTo(repo + u"/.git/config"_s, filterSection("own", u"/bin/false"_s));
    writeFile(repo + u"/.gitattributes"_s, "* filter=own\n");
    writeFile(repo + u"/new.txt"_s, "new\n");
    const GitRunner::Result added = runTask(GitRunner(repo).capture({u"add"_s, u"-A"_s}, u"git"_s, 60s), 90s);
    EXPECT_EQ(added.status, 0) << added.stderr.toStdString();
    EXPECT_TRUE(QFileInfo::exists(mark));

    static constexpr char kListing[] = "local\0filter.lfs.clean\ngit-lfs clean -- %f\0"
                                       "local\0filter.lfs.process\ngit-lfs filter-process\0"
                                       "local\0filter.lfs.required\ntrue\0"
                                       "local\0filter.lfs.smudge\n/tmp/planted\0"
                                       "global\0credential.helper\nstore\0"
                                       "local\0credential.helper\n/tmp/planted\0"
                                       "local\0core.editor\nvi\0"
                                       "local\0user.name\nx\0";
    const QByteArray listing(kListing, sizeof kListing - 1);
    const GitRunner::ConfigOverrides expected{{u"filter.lfs.smudge"_s, QString()},
                                              {u"credential.helper"_s, QString()},
                                              {u"credential.helper"_s, u"store"_s},
                                              {u"core.editor"_s, u"false"_s}};
    EXPECT_EQ(GitRunner::repositoryConfigOverrides(listing), expected);
}
