/*
 * Runs real child processes through GitRunner and checks what comes back, what environment the
 * child gets, and which programs named by a repository are kept from running. The first tests use
 * small shell scripts as the tool and cover output, failures, time-outs and the output cap. The
 * later ones use real git in temporary repositories: each plants configuration, hooks or a work
 * tree, makes the application's calls, then looks for marker files or changed folders. A marker
 * file is the evidence that a planted program ran, so markers must be absent before the calls.
 * Setup and final inspection go through test::git, not through the runner under test.
 */
#include "Sandbox/GitRunner.h"
#include "support/GitRepo.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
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
    // Must stay declared before bin, whose initializer creates a folder in this workspace; members
    // are initialized in the order they are declared.
    TempWorkspace ws;
    QString bin = ws.mkdir(u"bin"_s);

    // Children start in the workspace root, which is how a script can leave a file under $PWD and
    // the test can read it back through ws.
    GitRunner runner() const { return GitRunner(ws.root(), {.searchPathPrefix = {bin}}); }
    void tool(const QString &name, const QByteArray &body) const { test::writeScript(ws, u"bin/"_s + name, body); }
};

// A case with an output expects run to return it; a case without one expects an exception, and
// only then is error looked at.
struct RunCase {
    const char *label;
    QByteArray script;
    std::optional<QString> output; // run's answer; none: it raises
    QString error{};               // the raised description
};

TEST_F(GitRunnerTest, RunHandsBackStandardOutputOrTheFailure)
{
    // A failure is described by what the tool wrote to standard error, with its spaces and line
    // break kept. Only a tool that wrote nothing there gets the made-up text, here "tool failed".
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
            // Reached only when run returned normally. Without it a failure that raised nothing
            // would let the case pass.
            ADD_FAILURE() << "no error";
        } catch (const GitRunner::RunError &e) {
            EXPECT_EQ(e.kind(), GitRunner::RunError::Kind::nonZero);
            EXPECT_EQ(e.description(), c.error);
        }
    }
}

TEST_F(GitRunnerTest, CaptureReportsStatusAndBothStreams)
{
    // The octal 377 is the byte 0xFF, which no UTF-8 text can hold. The bar between $1 and $2
    // shows that "one two" arrives as one argument and that nothing splits or reads "--three" on
    // the way.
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
        // The description names the tool and its first argument only: "worktree add" is reported
        // as "tool worktree".
        runTask(runner().run({u"worktree"_s, u"add"_s}, u"tool"_s, 3s));
        ADD_FAILURE() << "no time-out";
    } catch (const GitRunner::RunError &e) {
        EXPECT_EQ(e.kind(), GitRunner::RunError::Kind::timedOut);
        EXPECT_EQ(e.description(), u"timed out: tool worktree"_s);
    }
    const qint64 grandchild = ws.read(u"grandchild.pid"_s).trimmed().toLongLong();
    // Text that is no number converts to 0, so this stops the test before a meaningless process
    // number is asked about.
    ASSERT_GT(grandchild, 0);
    // Polls instead of looking once, since a stopped process can take a moment to disappear.
    EXPECT_TRUE(test::eventually([&] { return !test::processAlive(grandchild); }))
        << "the grandchild outlived the time-out";

    // The same script through capture: a time-out is not raised here but set as a flag in the
    // result, next to the output collected so far.
    const GitRunner::Result result = runTask(runner().capture({}, u"tool"_s, 3s));
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.stdout, u"started\n"_s); // what it wrote before the stop is kept
}

TEST_F(GitRunnerTest, ZeroTimeOutStopsAtOnce)
{
    tool(u"tool"_s, "sleep 600\n");
    // Zero is a real limit that has already run out, not a way to ask for no limit; otherwise this
    // call would wait for the 600 second sleep.
    const GitRunner::Result result = runTask(runner().capture({}, u"tool"_s, 0ms));
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
}

TEST_F(GitRunnerTest, ChildrenGetAWiderSearchPathAndNoTerminalPrompts)
{
    // The form with -unset prints that word only when the variable is not defined, so a missing
    // setting could not be taken for an empty one.
    tool(u"tool"_s, "echo \"$PATH\"; echo \"${GIT_TERMINAL_PROMPT-unset}\"; echo \"$HOME\"\n");
    // The inherited path holds a repeat and an empty entry on purpose. To a shell an empty entry
    // means the current folder, which here would be the folder the child works in.
    const test::ScopedEnv path("PATH", "/usr/bin:/opt/homebrew/bin:/usr/bin::/somewhere/else");
    const QStringList lines = runTask(runner().run({}, u"tool"_s, 60s)).split(u'\n');
    ASSERT_GE(lines.size(), 3);
    // The prefix comes first, then the three usual folders. Of the inherited entries /usr/bin is
    // already listed and the empty one is dropped, which leaves /opt/homebrew/bin and
    // /somewhere/else in their old order.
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
    // In the last case the inherited text has two empty entries, and /t/bin and /bin are already
    // in the list through the prefix and the usual folders, so /a alone is added at the end.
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
    // The tool exists but the working folder does not, so no child can start. That is reported as
    // status -1 with an explanation in stderr, and run turns the same result into an exception.
    const GitRunner nowhere(ws.path(u"missing-folder"_s), {.searchPathPrefix = {bin}});
    tool(u"tool"_s, "echo hi\n");
    const GitRunner::Result unstarted = runTask(nowhere.capture({}, u"tool"_s, 60s));
    EXPECT_EQ(unstarted.status, -1);
    EXPECT_FALSE(unstarted.stderr.isEmpty());
    EXPECT_THROW(runTask(nowhere.run({}, u"tool"_s, 60s)), GitRunner::RunError);

    // Here the working folder is fine and the tool is unknown. The exact status is left open; what
    // counts is that it is not zero and that the message names the tool.
    const GitRunner::Result missing = runTask(runner().capture({}, u"no-such-tool-here"_s, 60s));
    EXPECT_NE(missing.status, 0);
    EXPECT_TRUE(missing.stderr.contains(u"no-such-tool-here"_s)) << missing.stderr.toStdString();
}

TEST_F(GitRunnerTest, OutputOverTheCapIsFlaggedNotPassedOnAsWhole)
{
    // Writes 17,000,000 letters, more than kOutputCap allows. The zero bytes are turned into x so
    // that the output is ordinary text.
    tool(u"flood"_s, "head -c 17000000 /dev/zero | tr '\\0' x\n");
    const GitRunner::Result result = runTask(runner().capture({}, u"flood"_s, 60s));
    EXPECT_TRUE(result.outputTooLarge);
    EXPECT_LE(result.stdout.size(), GitRunner::kOutputCap);
    // Since run returns only a text, it has no way to flag that the text was cut, so it must raise
    // instead.
    EXPECT_THROW(runTask(runner().run({}, u"flood"_s, 60s)), GitRunner::RunError);
}

TEST_F(GitRunnerTest, NoOutputFileIsLeftBehind)
{
    // The tool's name becomes part of the pattern searched for in the temporary folder, so it is
    // one that other tools are unlikely to use.
    const QString name = u"leftover-check"_s;
    // The output files have no name even while the tool runs, so a crash
    // leaves none behind.
    tool(name, "ls -A '" + QFile::encodeName(QDir::tempPath()) + "' | grep -c pellox-leftover-check; echo err >&2; exit 2\n");
    // The script counts matching names in the temporary folder while its own output is being
    // collected. The count must be 0, although output, error text and status 2 all still arrive.
    const GitRunner::Result named = runTask(runner().capture({}, name, 60s));
    EXPECT_EQ(named.stdout, u"0\n"_s);
    EXPECT_EQ(named.stderr, u"err\n"_s);
    EXPECT_EQ(named.status, 2);
    tool(name, "sleep 600\n");
    // The second run is stopped by its time limit, which covers clean-up when the tool does not
    // end by itself.
    runTask(runner().capture({}, name, 200ms));
    const QStringList left = QDir::temp().entryList({u"pellox-"_s + name + u"*"_s}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

// What a repository names to run (hooks, a file-system monitor) does not run
// for the application's git commands, not even the user's commit: that runs
// the hooks of the user's own configuration alone.
TEST_F(GitRunnerTest, OnlyTheUsersOwnHooksRunAndOnlyForTheirCommit)
{
    // Comes before the first git call and lives to the end of the test, so the repository is set
    // up and used under the same isolated configuration.
    const test::IsolatedGitConfig config;
    const QString repo = ws.path(u"repo"_s);
    test::initRepository(repo);
    const QString hookMarker = ws.path(u"hook-ran"_s);
    const QString usersMarker = ws.path(u"users-hook-ran"_s);
    const QString monitorMarker = ws.path(u"monitor-ran"_s);
    test::writeScript(ws, u"repo/.git/hooks/pre-commit"_s, "touch '" + QFile::encodeName(hookMarker) + "'\n");
    // This folder is only written here. No configuration names it until later in the test, so its
    // marker must not appear before that.
    test::writeScript(ws, u"users-hooks/pre-commit"_s, "touch '" + QFile::encodeName(usersMarker) + "'\n");
    const QString monitor = test::writeScript(ws, u"monitor"_s,
                                              "touch '" + QFile::encodeName(monitorMarker) + "'\nexit 1\n");
    // With this setting git would start the program to ask which files changed, which status and
    // add are likely to do.
    test::git(repo, {u"config"_s, u"core.fsmonitor"_s, monitor});

    const GitRunner plain(repo);
    // Differs from plain only in the hooks setting, so a difference between their commits comes
    // from that setting alone.
    const GitRunner users(repo, {.searchPathPrefix = {}, .hooks = GitRunner::Hooks::enabled});
    ws.write(u"repo/a.txt"_s, "a\n");
    runTask(plain.run({u"status"_s, u"--porcelain"_s}, u"git"_s, 60s));
    runTask(plain.run({u"add"_s, u"-A"_s}, u"git"_s, 60s));
    runTask(plain.run({u"commit"_s, u"-q"_s, u"-m"_s, u"app"_s}, u"git"_s, 60s));
    ws.write(u"repo/b.txt"_s, "b\n");
    runTask(plain.run({u"add"_s, u"-A"_s}, u"git"_s, 60s));
    runTask(users.run({u"commit"_s, u"-q"_s, u"-m"_s, u"user"_s}, u"git"_s, 60s));
    EXPECT_FALSE(QFile::exists(hookMarker)) << "a hook in the repository ran";
    EXPECT_FALSE(QFile::exists(monitorMarker));

    // A hooks folder in the user's own configuration runs for their commit.
    ws.write(u"home/.gitconfig"_s, "[core]\n\thooksPath = " + QFile::encodeName(ws.path(u"users-hooks"_s)) + "\n");
    const test::ScopedEnv global("GIT_CONFIG_GLOBAL", QFile::encodeName(ws.path(u"home/.gitconfig"_s)));
    // The application's commit has to come before the user's: once the marker exists it stays, and
    // its absence could no longer show anything.
    runTask(plain.run({u"commit"_s, u"-q"_s, u"--allow-empty"_s, u"-m"_s, u"app"_s}, u"git"_s, 60s));
    EXPECT_FALSE(QFile::exists(usersMarker)) << "the application's own commit runs no hook";
    runTask(users.run({u"commit"_s, u"-q"_s, u"--allow-empty"_s, u"-m"_s, u"user"_s}, u"git"_s, 60s));
    EXPECT_TRUE(QFile::exists(usersMarker)) << "the user's own hooks folder did not run";
    EXPECT_FALSE(QFile::exists(hookMarker));
    EXPECT_FALSE(QFile::exists(monitorMarker));
}

TEST_F(GitRunnerTest, BranchNamesThatGitWouldReadAsOptionsAreRefused)
{
    // A name is refused when it starts with a dash or breaks git's own rules for reference names,
    // such as two dots in a row, a space, a line break or the ending .lock. An empty name is
    // refused as well.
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
    // A plain function pointer, so the lambdas in the table below can't capture; what they need
    // comes in as arguments.
    void (*plant)(const TempWorkspace &ws, const QString &repo, const QString &program);
};

// Creates missing parent folders and replaces an existing file. ASSERT_TRUE needs a function that
// returns void, and it leaves only this helper: the calling test goes on after a failure.
void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// Adds to the end, so the settings git init wrote stay in force. Unlike writeFile it makes no
// folders; the parent must exist.
void appendTo(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(contents);
}

// Git runs clean when content is added and smudge when it is checked out. With required set, a
// failing filter makes the git command fail instead of letting the content through unfiltered.
QByteArray filterSection(const QByteArray &name, const QString &program)
{
    const QByteArray quoted = QFile::encodeName(program);
    return "[filter \"" + name + "\"]\n\tclean = " + quoted + "\n\tsmudge = " + quoted + "\n\trequired = true\n";
}

const PlantedRepository kPlanted[] = {
    {"a filter in its config",
     [](const TempWorkspace &, const QString &repo, const QString &program) {
         appendTo(repo + u"/.git/config"_s, filterSection("evil", program));
         // The config only defines the filter; this attribute line applies it to every path, and
         // without it git would have no reason to start the program.
         writeFile(repo + u"/.gitattributes"_s, "* filter=evil\n");
     }},
    {"a filter in a file its config includes",
     [](const TempWorkspace &ws, const QString &repo, const QString &program) {
         const QString included = ws.write(u"included.cfg"_s, filterSection("evil", program));
         // The repository's config holds no filter itself, only a pointer, so looking at the text
         // of that one file would not reveal it.
         appendTo(repo + u"/.git/config"_s, "[include]\n\tpath = " + QFile::encodeName(included) + "\n");
         writeFile(repo + u"/.gitattributes"_s, "* filter=evil\n");
     }},
    {"a filter in its worktree config",
     [](const TempWorkspace &, const QString &repo, const QString &program) {
         // Git reads config.worktree only when this extension is switched on, so the case needs
         // both files.
         appendTo(repo + u"/.git/config"_s, "[extensions]\n\tworktreeConfig = true\n");
         writeFile(repo + u"/.git/config.worktree"_s, filterSection("evil", program));
         writeFile(repo + u"/.gitattributes"_s, "* filter=evil\n");
     }},
    {"a filter whose name holds '='",
     [](const TempWorkspace &, const QString &repo, const QString &program) {
         // A git argument of the form -c name=value is split at its first equals sign, so a key
         // such as filter.a=b.clean can't be overridden that way.
         appendTo(repo + u"/.git/config"_s, filterSection("a=b", program));
         writeFile(repo + u"/.gitattributes"_s, "* filter=a=b\n");
     }},
    {"a diff driver and an external diff",
     [](const TempWorkspace &, const QString &repo, const QString &program) {
         // Covers two routes: textconv is chosen per file through the attribute, while
         // diff.external takes the place of git's own diff for every file.
         const QByteArray quoted = QFile::encodeName(program);
         appendTo(repo + u"/.git/config"_s,
                  "[diff \"evil\"]\n\ttextconv = " + quoted + "\n[diff]\n\texternal = " + quoted + "\n");
         writeFile(repo + u"/.gitattributes"_s, "* diff=evil\n");
     }},
    {"a nested repository's filter",
     [](const TempWorkspace &, const QString &repo, const QString &program) {
         const QString nested = repo + u"/sub"_s;
         // The filter sits in a second repository below the first. Calls are still made in the
         // outer one, so this tests what git does when it comes across the inner one.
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
        // Leaves the mark and then copies its input to its output. As a filter it would work
        // without error, so the mark, and not a failing git call, tells that it ran.
        const QString program = test::writeScript(ws, u"planted.sh"_s, "touch '" + QFile::encodeName(mark) + "'\ncat\n");
        shape.plant(ws, repo, program);
        // A changed tracked file and a new one give status, diff and add content to examine, so
        // that a planted filter or diff driver would be called for.
        writeFile(repo + u"/README"_s, "changed\n");
        writeFile(repo + u"/new.txt"_s, "new\n");

        const GitRunner git(repo);
        // The order matters: commit needs what add staged, and log -p needs that commit. The calls
        // starting with -c and -C check that options before the git command don't switch the
        // protection off.
        const QList<QStringList> calls{
            {u"status"_s, u"--porcelain"_s},
            {u"diff"_s, u"HEAD"_s},
            {u"add"_s, u"-A"_s},
            {u"-c"_s, u"user.name=t"_s, u"-c"_s, u"user.email=t@example.com"_s, u"commit"_s, u"-m"_s, u"work"_s},
            {u"log"_s, u"-p"_s, u"-1"_s},
            {u"-C"_s, repo, u"status"_s, u"--porcelain"_s},
        };
        for (const QStringList &call : calls) {
            // Git gets 60s and the surrounding task 90s, so a slow git is reported as a result
            // that names the call before the outer limit is reached.
            const GitRunner::Result result = runTask(git.capture(call, u"git"_s, 60s), 90s);
            EXPECT_EQ(result.status, 0) << call.join(u' ').toStdString() << ": " << result.stderr.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(mark)) << "the repository's program ran";
        EXPECT_EQ(test::git(repo, {u"show"_s, u"HEAD:new.txt"_s}), u"new"_s) << "committed as it is";
        // 160000 is the file mode under which git's index records a nested repository as a link to
        // a commit, instead of listing its files.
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
    // The isolated configuration puts the path of the user's own file in this variable, so this
    // write stands for what the user set up.
    writeFile(QString::fromLocal8Bit(qgetenv("GIT_CONFIG_GLOBAL")), filterSection("own", program));
    // The repository names the same filter otherwise: the user's value wins.
    appendTo(repo + u"/.git/config"_s, filterSection("own", u"/bin/false"_s));
    writeFile(repo + u"/.gitattributes"_s, "* filter=own\n");
    writeFile(repo + u"/new.txt"_s, "new\n");
    // Had the repository's /bin/false been used, the add would fail, because the filter is marked
    // as required. Status 0 together with the mark shows that the user's program ran.
    const GitRunner::Result added = runTask(GitRunner(repo).capture({u"add"_s, u"-A"_s}, u"git"_s, 60s), 90s);
    EXPECT_EQ(added.status, 0) << added.stderr.toStdString();
    EXPECT_TRUE(QFileInfo::exists(mark));

    // Each record is a scope, a zero byte, the key, a line break, the value and another zero byte,
    // in the form git config lists them with -z and --show-scope.
    static constexpr char kListing[] = "local\0filter.lfs.clean\ngit-lfs clean -- %f\0"
                                       "local\0filter.lfs.process\ngit-lfs filter-process\0"
                                       "local\0filter.lfs.required\ntrue\0"
                                       "local\0filter.lfs.smudge\n/tmp/planted\0"
                                       "global\0credential.helper\nstore\0"
                                       "local\0credential.helper\n/tmp/planted\0"
                                       "local\0core.editor\nvi\0"
                                       "local\0user.name\nx\0";
    // The length is given because the text holds zero bytes, which would otherwise end it early.
    // One is taken off for the terminator the compiler adds.
    const QByteArray listing(kListing, sizeof kListing - 1);
    // The standard git-lfs clean, process and required values need no override; the smudge value
    // that differs is emptied. For credential.helper an empty value first clears git's list, then
    // the user's "store" is put back. The local editor becomes false, a command that just fails,
    // and user.name names no program, so it is left alone.
    const GitRunner::ConfigOverrides expected{{u"filter.lfs.smudge"_s, QString()},
                                              {u"credential.helper"_s, QString()},
                                              {u"credential.helper"_s, u"store"_s},
                                              {u"core.editor"_s, u"false"_s}};
    EXPECT_EQ(GitRunner::repositoryConfigOverrides(listing), expected);
}

namespace {

// Hooks a sandboxed command may have left where git looks for them; each
// shape plants every hook in `repo` (or a repository inside it) and gives the
// repository the application's calls are then made in.
struct PlantedHooks {
    const char *name;
    // The hook text is a shell command cut off inside an open quote, such as touch '/m/marks. It
    // is complete only after plantHooks has added the hook's name and the closing quote.
    QString (*plant)(const TempWorkspace &ws, const QString &repo, const QByteArray &hook);
};

// More hooks than a commit fires: pre-push and post-checkout are there for the push and checkout
// calls.
const char *const kHookNames[] = {"pre-commit",  "prepare-commit-msg", "commit-msg",           "post-commit",
                                  "pre-push",    "post-checkout",      "reference-transaction", "post-index-change",
                                  "post-rewrite"};

void plantHooks(const QString &folder, const QByteArray &hook)
{
    for (const char *name : kHookNames) {
        const QString path = folder + u'/' + QString::fromLatin1(name);
        // For touch '/m/marks and the name pre-commit this gives touch '/m/marks/pre-commit', so
        // the marks folder ends up listing the hooks that ran. The exit 0 keeps a hook from
        // blocking the git command.
        writeFile(path, "#!/bin/sh\n" + hook + "/" + name + "'\nexit 0\n");
        // Git skips a hook file that is not executable, and the test would then pass without
        // having tested anything.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

const PlantedHooks kPlantedHooks[] = {
    {"in its .git/hooks",
     [](const TempWorkspace &, const QString &repo, const QByteArray &hook) {
         plantHooks(repo + u"/.git/hooks"_s, hook);
         return repo;
     }},
    {"in a folder of the workspace its core.hooksPath names",
     [](const TempWorkspace &, const QString &repo, const QByteArray &hook) {
         plantHooks(repo + u"/.githooks"_s, hook);
         // A relative folder is taken from where git runs the hook, here the top of the work tree,
         // so the hooks are files that belong to the workspace itself.
         appendTo(repo + u"/.git/config"_s, "[core]\n\thooksPath = .githooks\n");
         return repo;
     }},
    {"in a folder outside that its core.hooksPath names",
     [](const TempWorkspace &ws, const QString &repo, const QByteArray &hook) {
         plantHooks(ws.path(u"planted-hooks"_s), hook);
         appendTo(repo + u"/.git/config"_s,
                  "[core]\n\thooksPath = " + QFile::encodeName(ws.path(u"planted-hooks"_s)) + "\n");
         return repo;
     }},
    {"in a folder its worktree config names",
     [](const TempWorkspace &ws, const QString &repo, const QByteArray &hook) {
         plantHooks(ws.path(u"planted-hooks"_s), hook);
         // As with the filters, config.worktree has no effect until this extension is on.
         appendTo(repo + u"/.git/config"_s, "[extensions]\n\tworktreeConfig = true\n");
         writeFile(repo + u"/.git/config.worktree"_s,
                   "[core]\n\thooksPath = " + QFile::encodeName(ws.path(u"planted-hooks"_s)) + "\n");
         return repo;
     }},
    {"in a nested repository's .git/hooks",
     [](const TempWorkspace &, const QString &repo, const QByteArray &hook) {
         const QString nested = repo + u"/sub"_s;
         test::initRepository(nested);
         plantHooks(nested + u"/.git/hooks"_s, hook);
         // Returns the inner repository, so unlike in the filter case the calls are made right
         // where the hooks are.
         return nested;
     }},
};

// A test that is about what an ordinary user's git does: as root it runs
// itself again as "nobody" and gives the reason to skip, if any; the caller
// stops when `rerun` is set.
struct AsUser {
    bool rerun = false;
    // Can be set together with rerun, so callers look at it first; a plain return on rerun would
    // lose the reason for skipping.
    std::optional<std::string> skip;
};

AsUser asUnprivilegedUser(const char *variable)
{
    // Goes on in this process when it is not root, or when the variable is set, which marks the
    // process as the repeated run and keeps it from starting another.
    if (::geteuid() != 0 || !qEnvironmentVariableIsEmpty(variable))
        return {};
    return {.rerun = true, .skip = test::rerunAsNobody(variable, u"1"_s)};
}

// What each file under `folder` holds, by its relative path.
QMap<QString, QByteArray> contentsUnder(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    // Hidden files count as well, since git could leave some behind. Folders are not listed, so an
    // empty one does not show up.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that can't be opened is kept with "?" as its content, so that it still counts as
        // present when two results are compared.
        contents.insert(QDir(folder).relativeFilePath(path), file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
    }
    return contents;
}

} // namespace

// The application's commit, push, checkout and worktree calls never run a
// hook a sandboxed command could have written; the user's own commit runs
// the hooks folder of the user's own configuration, and nothing else.
TEST(GitRunnerHooks, NoHookTheRepositoryHoldsRunsInTheApplicationsCalls)
{
    const AsUser user = asUnprivilegedUser("PELLOX_TEST_HOOKS_AS_USER");
    if (user.skip)
        GTEST_SKIP() << *user.skip;
    if (user.rerun)
        return;
    // Each shape is tried without and with a hooks folder of the user, since the runner must
    // ignore the planted hooks in both cases.
    for (const bool usersOwn : {false, true})
    for (const PlantedHooks &shape : kPlantedHooks) {
        SCOPED_TRACE(shape.name + std::string(usersOwn ? ", the user has a hooks folder" : ""));
        // Made anew in each pass, so that a hooks folder configured for one pass does not carry
        // over to the next.
        const test::IsolatedGitConfig isolated;
        TempWorkspace ws;
        const QString marks = ws.mkdir(u"marks"_s);
        const QString usersMarks = ws.mkdir(u"users-marks"_s);
        // Planted in both rounds but configured only in the second, so a mark in the first round
        // would mean a hook ran that no configuration names. The quote is left open for plantHooks
        // to close.
        plantHooks(ws.path(u"users-hooks"_s), "touch '" + QFile::encodeName(usersMarks));
        if (usersOwn) {
            writeFile(QString::fromLocal8Bit(qgetenv("GIT_CONFIG_GLOBAL")),
                      "[core]\n\thooksPath = " + QFile::encodeName(ws.path(u"users-hooks"_s)) + "\n");
        }
        const QString top = ws.mkdir(u"repo"_s);
        test::initRepository(top);
        // From here on repo may be the nested repository instead of top; the remote, the work file
        // and the runners all use whichever was returned.
        const QString repo = shape.plant(ws, top, "touch '" + QFile::encodeName(marks));
        // A bare repository in the same workspace gives the push a real destination without a
        // network.
        const QString origin = ws.path(u"origin.git"_s);
        test::git(ws.root(), {u"init"_s, u"-q"_s, u"--bare"_s, origin});
        test::git(repo, {u"remote"_s, u"add"_s, u"origin"_s, origin});
        writeFile(repo + u"/work.txt"_s, "work\n");
        const QString worktree = ws.path(u"wt"_s);

        const GitRunner app(repo);
        const GitRunner users(repo, {.searchPathPrefix = {}, .hooks = GitRunner::Hooks::enabled});
        // Holds a reference to its runner, so app and users have to outlive the list. The calls
        // build on each other: the amend needs the first commit, and is what fires post-rewrite.
        // The branch wt is deleted after its worktree is removed, because git refuses to delete a
        // branch that is checked out.
        const struct {
            const GitRunner &runner;
            QStringList call;
        } calls[] = {
            {app, {u"status"_s, u"--porcelain"_s}},
            {app, {u"add"_s, u"-A"_s}},
            {users, {u"commit"_s, u"-q"_s, u"-m"_s, u"work"_s}},
            {users, {u"commit"_s, u"-q"_s, u"--amend"_s, u"-m"_s, u"work, again"_s}},
            {app, {u"push"_s, u"-q"_s, u"origin"_s, u"HEAD:refs/heads/work"_s}},
            {app, {u"checkout"_s, u"-q"_s, u"-b"_s, u"side"_s}},
            {app, {u"checkout"_s, u"-q"_s, u"main"_s}},
            {app, {u"worktree"_s, u"add"_s, u"-q"_s, u"-b"_s, u"wt"_s, worktree, u"HEAD"_s}},
            {app, {u"-C"_s, worktree, u"add"_s, u"-A"_s}},
            {app, {u"-C"_s, worktree, u"commit"_s, u"-q"_s, u"--allow-empty"_s, u"-m"_s, u"wip"_s}},
            {app, {u"worktree"_s, u"remove"_s, u"--force"_s, worktree}},
            {app, {u"branch"_s, u"-D"_s, u"wt"_s}},
        };
        for (const auto &[runner, call] : calls) {
            const GitRunner::Result result = runTask(runner.capture(call, u"git"_s, 60s), 90s);
            EXPECT_EQ(result.status, 0) << call.join(u' ').toStdString() << ": " << result.stderr.toStdString();
        }
        EXPECT_EQ(QDir(marks).entryList(QDir::Files), QStringList()) << "a planted hook ran";
        // In name order, as entryList returns them. Seven of the nine planted hooks belong to the
        // two commits; pre-push and post-checkout must be missing, because push and checkout are
        // the application's calls.
        const QStringList commitHooks{u"commit-msg"_s,         u"post-commit"_s, u"post-index-change"_s,
                                      u"post-rewrite"_s,       u"pre-commit"_s,  u"prepare-commit-msg"_s,
                                      u"reference-transaction"_s};
        EXPECT_EQ(QDir(usersMarks).entryList(QDir::Files), usersOwn ? commitHooks : QStringList())
            << "the user's own hooks run for the user's commit alone";
        // The amended message in the bare repository shows that the commits and the push did their
        // work, and did not merely end with status 0.
        EXPECT_EQ(test::git(origin, {u"log"_s, u"-1"_s, u"--format=%s"_s, u"work"_s}), u"work, again"_s);
    }
}

// The user's own hooks folder, when it names a folder inside the work tree
// (relative, or absolute), is one a sandboxed command could write: it does
// not run either.
TEST(GitRunnerHooks, TheUsersHooksFolderRunsOnlyFromOutsideTheWorkTree)
{
    const test::IsolatedGitConfig isolated;
    TempWorkspace ws;
    const QString repo = ws.mkdir(u"repo"_s);
    test::initRepository(repo);
    const QString marks = ws.mkdir(u"marks"_s);
    const QString outside = ws.path(u"users-hooks"_s);
    // Both folders write their marks to the same place, so a single check per case is enough
    // whichever folder the configuration names.
    plantHooks(outside, "touch '" + QFile::encodeName(marks));
    plantHooks(repo + u"/.githooks"_s, "touch '" + QFile::encodeName(marks));
    // The same outside folder is given once as an absolute path and once through ~/, which git
    // expands to the home folder. The inside folder is given relative and absolute, and both forms
    // must be refused.
    const std::pair<QString, bool> cases[] = {
        {outside, true},
        {u".githooks"_s, false},
        {repo + u"/.githooks"_s, false},
        {u"~/"_s + QDir(QDir::homePath()).relativeFilePath(outside), true},
    };
    // Created before any of the configurations is written and used for all of them, so the hooks
    // folder has to be looked up for each call.
    const GitRunner users(repo, {.searchPathPrefix = {}, .hooks = GitRunner::Hooks::enabled});
    for (const auto &[folder, runs] : cases) {
        SCOPED_TRACE(folder.toStdString());
        // Clears the marks of the previous case; otherwise the pre-commit mark from the first case
        // would still be there in the second, which expects none.
        QDir(marks).removeRecursively();
        QDir().mkpath(marks);
        writeFile(QString::fromLocal8Bit(qgetenv("GIT_CONFIG_GLOBAL")),
                  "[core]\n\thooksPath = " + folder.toUtf8() + "\n");
        const GitRunner::Result result = runTask(
            users.capture({u"commit"_s, u"-q"_s, u"--allow-empty"_s, u"-m"_s, u"again"_s}, u"git"_s, 60s), 90s);
        EXPECT_EQ(result.status, 0) << result.stderr.toStdString();
        EXPECT_EQ(QFileInfo::exists(marks + u"/pre-commit"_s), runs);
    }
}

namespace {

// A work tree a sandboxed command named in the repository's own
// configuration, so that git would read and write another folder: `outside`
// beside the workspace, or `other` inside it.
struct PlantedWorkTree {
    const char *name;
    void (*plant)(const TempWorkspace &ws, const QString &repo);
};

// Takes the folder as it stands, absolute or relative. Git reads a relative core.worktree from the
// git folder, not from the work tree.
QByteArray coreWorkTree(const QString &folder)
{
    return "[core]\n\tworktree = " + QFile::encodeName(folder) + "\n";
}

// The shapes differ in where the setting is written and where it points. The last one names no
// folder: core.bare tells git that there is no work tree at all, which would make status and add
// fail.
const PlantedWorkTree kPlantedWorkTrees[] = {
    {"core.worktree, a folder outside",
     [](const TempWorkspace &ws, const QString &repo) {
         appendTo(repo + u"/.git/config"_s, coreWorkTree(ws.path(u"outside"_s)));
     }},
    {"core.worktree, relative to the git folder and leaving the workspace",
     [](const TempWorkspace &, const QString &repo) {
         // Counted from repo/.git, the first step up is repo and the second the workspace root, so
         // this is the same outside folder as in the first case.
         appendTo(repo + u"/.git/config"_s, coreWorkTree(u"../../outside"_s));
     }},
    {"core.worktree, a folder inside the workspace",
     [](const TempWorkspace &, const QString &repo) {
         // One step up from repo/.git is repo, so this names repo/other, a tracked folder that git
         // would then take for the whole work tree.
         appendTo(repo + u"/.git/config"_s, coreWorkTree(u"../other"_s));
     }},
    {"core.worktree in config.worktree",
     [](const TempWorkspace &ws, const QString &repo) {
         appendTo(repo + u"/.git/config"_s, "[extensions]\n\tworktreeConfig = true\n");
         writeFile(repo + u"/.git/config.worktree"_s, coreWorkTree(ws.path(u"outside"_s)));
     }},
    {"core.worktree in an included file",
     [](const TempWorkspace &ws, const QString &repo) {
         const QString included = ws.write(u"included.cfg"_s, coreWorkTree(ws.path(u"outside"_s)));
         appendTo(repo + u"/.git/config"_s, "[include]\n\tpath = " + QFile::encodeName(included) + "\n");
     }},
    {"core.bare",
     [](const TempWorkspace &, const QString &repo) { appendTo(repo + u"/.git/config"_s, "[core]\n\tbare = true\n"); }},
};

} // namespace

// The application's git calls work in the workspace they were made in: a
// work tree the repository's own configuration names is never used, so the
// commit and status see the workspace alone and the outside folder is left
// as it was.
TEST(GitRunnerRepositoryConfig, APlantedWorkTreeIsNeverUsed)
{
    const AsUser user = asUnprivilegedUser("PELLOX_TEST_WORK_TREE_AS_USER");
    if (user.skip)
        GTEST_SKIP() << *user.skip;
    if (user.rerun)
        return;
    for (const PlantedWorkTree &shape : kPlantedWorkTrees) {
        SCOPED_TRACE(shape.name);
        const test::IsolatedGitConfig isolated;
        TempWorkspace ws;
        const QString repo = ws.mkdir(u"repo"_s);
        test::initRepository(repo);
        // Files in two subfolders are committed before anything is planted. A git that took
        // another folder for its work tree would report them as deleted.
        writeFile(repo + u"/other/inner.txt"_s, "inner\n");
        writeFile(repo + u"/dir/deep.txt"_s, "deep\n");
        test::git(repo, {u"add"_s, u"-A"_s});
        test::git(repo, {u"commit"_s, u"-q"_s, u"-m"_s, u"second"_s});
        const QString outside = ws.mkdir(u"outside"_s);
        writeFile(outside + u"/secret.txt"_s, "secret\n");
        // Has the same name as a file in the repository but other content, so a status that read
        // this folder would differ and a checkout into it would overwrite the file.
        writeFile(outside + u"/README"_s, "outside's own\n");
        shape.plant(ws, repo);
        writeFile(repo + u"/README"_s, "changed\n");
        writeFile(repo + u"/new.txt"_s, "new\n");
        // Both folders are recorded after planting and before the first runner call, so a later
        // difference comes from the git calls.
        const QMap<QString, QByteArray> outsideBefore = contentsUnder(outside);
        const QMap<QString, QByteArray> otherBefore = contentsUnder(repo + u"/other"_s);

        const GitRunner app(repo);
        const GitRunner users(repo, {.searchPathPrefix = {}, .hooks = GitRunner::Hooks::enabled});
        // Reports a failed call but still returns its output, so the checks after it also run and
        // show more of what went wrong.
        const auto run = [](const GitRunner &runner, const QStringList &call) {
            const GitRunner::Result result = runTask(runner.capture(call, u"git"_s, 60s), 90s);
            EXPECT_EQ(result.status, 0) << call.join(u' ').toStdString() << ": " << result.stderr.toStdString();
            return result.stdout;
        };
        const QString status = run(app, {u"status"_s, u"--porcelain"_s});
        // README is changed but not staged, new.txt is unknown to git, and nothing else is listed:
        // neither secret.txt from outside nor a deleted dir/deep.txt.
        EXPECT_EQ(status.toStdString(), " M README\n?? new.txt\n");
        // Porcelain status gives paths from the top of the repository wherever it is called, so a
        // runner made in dir must return the very same text.
        EXPECT_EQ(run(GitRunner(repo + u"/dir"_s), {u"status"_s, u"--porcelain"_s}).toStdString(), status.toStdString())
            << "from a subfolder";
        // Git prints the path with links resolved, so the expected path is resolved too; a
        // temporary folder may be reached through a link.
        EXPECT_EQ(run(app, {u"rev-parse"_s, u"--show-toplevel"_s}).trimmed().toStdString(),
                  QFileInfo(repo).canonicalFilePath().toStdString());
        run(app, {u"add"_s, u"-A"_s});
        run(users, {u"commit"_s, u"-q"_s, u"-m"_s, u"work"_s});
        // HEAD~1 is the state before the changes were committed, so this writes the old README
        // over the changed one and shows which folder a checkout writes to.
        run(app, {u"checkout"_s, u"-q"_s, u"HEAD~1"_s, u"--"_s, u"README"_s});
        run(app, {u"-C"_s, repo + u"/dir"_s, u"checkout"_s, u"-q"_s, u"-b"_s, u"side"_s});

        // The three files committed before plus new.txt. A commit taken from the outside folder
        // would hold secret.txt and lack the files in dir and other.
        EXPECT_EQ(test::git(repo, {u"ls-tree"_s, u"-r"_s, u"--name-only"_s, u"HEAD"_s}).toStdString(),
                  "README\ndir/deep.txt\nnew.txt\nother/inner.txt");
        EXPECT_EQ(test::git(repo, {u"show"_s, u"HEAD:README"_s}).toStdString(), "changed");
        // The commit holds "changed" while the file on disk is back at "hello", so the commit read
        // from the workspace and the checkout wrote to it.
        EXPECT_EQ(ws.read(u"repo/README"_s).toStdString(), "hello\n") << "checked out into the workspace";
        EXPECT_EQ(contentsUnder(outside), outsideBefore) << "the outside folder changed";
        EXPECT_EQ(contentsUnder(repo + u"/other"_s), otherBefore);
    }
}

// A signing-key command the repository's own configuration names, with
// signing switched on there, does not run in the commit.
TEST(GitRunnerRepositoryConfig, ASigningKeyCommandItNamesDoesNotRun)
{
    const test::IsolatedGitConfig isolated;
    TempWorkspace ws;
    const QString repo = ws.mkdir(u"repo"_s);
    test::initRepository(repo);
    const QString mark = ws.path(u"ran"_s);
    // Prints a line in the form git expects from such a command, so that if it were run git could
    // go on with the key.
    const QString program = test::writeScript(ws, u"key.sh"_s,
                                              "touch '" + QFile::encodeName(mark) + "'\necho 'key::ssh-ed25519 AAAA'\n");
    appendTo(repo + u"/.git/config"_s, "[commit]\n\tgpgSign = true\n[gpg]\n\tformat = ssh\n[gpg \"ssh\"]\n"
                                       "\tdefaultKeyCommand = " + QFile::encodeName(program) + "\n");
    // Both settings are tried because the user's commit, with hooks enabled, must not start the
    // repository's key command either.
    for (const GitRunner::Hooks hooks : {GitRunner::Hooks::disabled, GitRunner::Hooks::enabled}) {
        const GitRunner git(repo, {.searchPathPrefix = {}, .hooks = hooks});
        // The status is not looked at: whether the commit succeeds is not the question here, only
        // whether the command left its mark.
        runTask(git.capture({u"commit"_s, u"-q"_s, u"--allow-empty"_s, u"-m"_s, u"signed?"_s}, u"git"_s, 60s), 90s);
    }
    EXPECT_FALSE(QFileInfo::exists(mark)) << "the repository's key command ran";
}
