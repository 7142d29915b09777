/*
 * Runs SearchTool and GlobTool against real ripgrep processes in temporary workspaces, and also
 * tests two steps on their own: building the argument list and turning a finished process into a
 * result. The model-facing text is compared closely, including the "(no matches)" text and the
 * notes for partial failures. Other tests check that links cannot lead a search out of the
 * workspace, even when one changes between the check and the search. Some need a sandbox, a
 * private home folder or a change of user, and skip themselves when that is not available.
 */
#include "ToolKit/GlobTool.h"
#include "ToolKit/SearchTool.h"

#include "ToolKit/ToolContainmentError.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include "ToolKit/BashTool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <thread>

#include <unistd.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

ToolResult search(const ToolContext &context, const QString &arguments)
{
    SearchTool tool;
    return runTask(tool.execute(arguments, context), std::chrono::seconds(60));
}

ToolResult glob(const ToolContext &context, const QString &arguments)
{
    GlobTool tool;
    return runTask(tool.execute(arguments, context), std::chrono::seconds(60));
}

// Points `link` at `first` and `second` in turn, as fast as it can, each
// time by renaming a fresh link over it, until it is destroyed.
class LinkSwapper {
public:
    // The strings are copied into the lambda, so the thread does not depend on the constructor's
    // parameters, which are gone once it returns.
    LinkSwapper(QString link, QString first, QString second)
        : m_thread([this, link = link.toStdString(), targets = std::array{first.toStdString(), second.toStdString()}] {
            const std::string staging = link + ".swap";
            // Even turns point at the first target and odd turns at the second, so the first swap
            // leads to `first`.
            for (std::size_t turn = 0; !m_stop.load(); ++turn) {
                ::unlink(staging.c_str());
                // Renaming over the old link replaces it in one step, so a reader finds one target
                // or the other and never a missing link.
                if (::symlink(targets[turn % 2].c_str(), staging.c_str()) == 0)
                    std::rename(staging.c_str(), link.c_str());
            }
        })
    {
    }
    ~LinkSwapper()
    {
        // The flag must be set before joining, or the loop would never end. Without the join,
        // destroying a running std::thread would terminate the program.
        m_stop = true;
        m_thread.join();
    }

private:
    // Declared before the thread because members are initialised in this order, and the thread
    // reads the flag as soon as it starts.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

TEST(SearchTool, RipgrepBehaviourAsTheModelSeesIt)
{
    TempWorkspace ws;
    ws.write(u"src/a.txt"_s, "alpha\nBeta\n-flag here\na.b and axb\n");
    ws.write(u"src/b.txt"_s, "first\nsecond\n");
    ws.write(u"node_modules/pkg/a.txt"_s, "alpha\n");
    ws.write(u"ignored/x.txt"_s, "alpha\n");
    ws.write(u".gitignore"_s, "ignored/\n");
    // By default ripgrep applies .gitignore only inside a git repository, so without this step
    // ignored/x.txt would turn up in the results.
    ASSERT_EQ(QProcess::execute(u"git"_s, {u"-C"_s, ws.root(), u"init"_s, u"-q"_s}), 0);
    const ToolContext context(ws.root());

    struct Case {
        QString arguments;
        QString expected;
    };
    // In the last case a heavy folder is searched because the path names it; skipping applies only
    // to folders met on the way. In count mode, too, finding nothing is an ordinary result and not
    // an error.
    const QList<Case> cases{
        // No "./", heavy folders and ignored files left out.
        {uR"({"query":"alpha"})"_s, u"src/a.txt:1:alpha\n"_s},
        // Smart case: lower case matches any case, upper case exactly.
        {uR"({"query":"beta"})"_s, u"src/a.txt:2:Beta\n"_s},
        {uR"({"query":"BETA"})"_s, u"(no matches)"_s},
        {uR"({"query":"-flag"})"_s, u"src/a.txt:3:-flag here\n"_s},
        {uR"({"query":"a.b","fixed":true})"_s, u"src/a.txt:4:a.b and axb\n"_s},
        {uR"({"query":"first.second","multiline":true})"_s, u"src/b.txt:1:first\nsrc/b.txt:2:second\n"_s},
        {uR"({"query":"alpha","mode":"files"})"_s, u"src/a.txt\n"_s},
        {uR"({"query":"nothing-like-this","mode":"count"})"_s, u"(no matches)"_s},
        {uR"({"query":"alpha","path":"node_modules"})"_s, u"node_modules/pkg/a.txt:1:alpha\n"_s},
    };
    for (const Case &c : cases) {
        const ToolResult result = search(context, c.arguments);
        EXPECT_EQ(result.modelFacingText, c.expected) << c.arguments.toStdString();
        EXPECT_FALSE(result.isError) << c.arguments.toStdString();
    }
    // An unknown file type makes ripgrep itself fail, and its message must reach the model, unlike
    // the empty search above.
    const ToolResult badType = search(context, uR"({"query":"x","type":"nosuchtype"})"_s);
    EXPECT_TRUE(badType.isError);
    EXPECT_TRUE(badType.modelFacingText.contains(u"nosuchtype"_s));
    EXPECT_THROW(search(context, u"{}"_s), ToolError);
}

TEST(SearchTool, ArgumentsFollowTheMode)
{
    // Decodes the JSON as the tool's own argument type and returns the command line without
    // starting a process.
    const auto arguments = [](const QString &json) {
        return SearchTool::ripgrepArguments(decodeArgs<SearchTool::Args>(json));
    };
    // The 25 context lines asked for are limited to 10.
    EXPECT_TRUE(arguments(uR"({"query":"q","context":25})"_s).join(u' ').contains(u"--context 10"_s));
    EXPECT_FALSE(arguments(uR"({"query":"q","context":0})"_s).contains(u"--context"_s));
    // Listing files leaves no place for line numbers or context, so both options are dropped even
    // if context was requested.
    const QStringList files = arguments(uR"({"query":"q","mode":"files","context":3})"_s);
    EXPECT_TRUE(files.contains(u"--files-with-matches"_s));
    EXPECT_FALSE(files.contains(u"--line-number"_s));
    EXPECT_FALSE(files.contains(u"--context"_s));
    // Mode names are case-sensitive; "Files" is not recognised and falls back to showing matching
    // lines.
    EXPECT_TRUE(arguments(uR"({"query":"q","mode":"Files"})"_s).contains(u"--line-number"_s));
    EXPECT_EQ(arguments(uR"({"query":"q"})"_s).mid(0, 2), (QStringList{u"rg"_s, u"--no-config"_s}));
    // Takes the last three arguments. The "--" ends the options, so the query "-q" is searched for
    // and not read as a switch.
    EXPECT_EQ(arguments(uR"({"query":"-q","path":"."})"_s).mid(arguments(uR"({"query":"-q","path":"."})"_s).size() - 3),
              (QStringList{u"--"_s, u"-q"_s, u"."_s}));
}

// A configuration file named by RIPGREP_CONFIG_PATH is not read.
TEST(SearchTool, UserConfigurationIsIgnored)
{
    TempWorkspace ws;
    ws.write(u"a.txt"_s, "needle\n");
    ws.write(u"rgconfig"_s, "--files-without-match\n");
    // If this file were read, its option would make ripgrep list files lacking the word instead of
    // printing the match. The variable belongs to the whole test process, so it is removed right
    // after the search.
    qputenv("RIPGREP_CONFIG_PATH", ws.path(u"rgconfig"_s).toUtf8());
    const ToolResult result = search(ToolContext(ws.root()), uR"({"query":"needle"})"_s);
    qunsetenv("RIPGREP_CONFIG_PATH");
    EXPECT_EQ(result.modelFacingText, u"a.txt:1:needle\n"_s);
}

TEST(SearchTool, PathOutsideTheWorkspaceIsRefused)
{
    TempWorkspace ws;
    ws.write(u"outside/secret.txt"_s, "needle\n");
    const QString root = ws.mkdir(u"proj"_s);
    ASSERT_TRUE(QFile::link(ws.path(u"outside"_s), ws.path(u"proj/out"_s)));
    EXPECT_THROW(search(ToolContext(root), uR"({"query":"needle","path":"out"})"_s), ToolContainmentError);
}

// The containment check approves the path while a link on it points inside;
// a process the agent started earlier swaps the link to a secret outside the
// workspace before ripgrep opens it. ripgrep runs in the read-only commands'
// sandbox, so what it then finds there is hidden (the home folder's private
// folders, the host's temporary folder).
TEST(SearchTool, ALinkSwappedAfterTheCheckLeadsNowhereOutside)
{
    if (!BashTool::readOnlySandboxAvailable())
        GTEST_SKIP() << "the read-only sandbox cannot start here";
    // The test writes a key file under the home folder, which must therefore not be a real user's.
    if (qEnvironmentVariableIsEmpty("PELLOX_TEST_ENV"))
        GTEST_SKIP() << "run inside scripts/test-env.sh for a private home folder";
    TempWorkspace ws;
    TempWorkspace outside;
    const QString privateFolder = QDir::homePath() + u"/.ssh"_s;
    ASSERT_TRUE(QDir().mkpath(privateFolder));
    QFile key(privateFolder + u"/id_test"_s);
    ASSERT_TRUE(key.open(QIODevice::WriteOnly) && key.write("needle-outside-key\n") > 0);
    key.close();
    // Both names are needed. The first matches docs/notes.txt, so via/notes.txt resolves whichever
    // way the link points; the second carries "outside" in its name, which is all a glob would
    // reveal.
    outside.write(u"notes.txt"_s, "needle-outside-tmp\n");
    outside.write(u"outside-notes.txt"_s, "needle-outside-tmp\n");
    ws.write(u"inside.txt"_s, "needle-inside\n");
    ws.write(u"docs/notes.txt"_s, "needle-inside\n");

    // Each case puts the link in a different place: the searched path itself, a folder above it,
    // or the working folder of the tool.
    const struct {
        const char *shape;
        QString link;   // in the workspace
        QString inside; // what it points at when checked
        QString outside;
        QString path;   // searched; empty: glob run in the link
    } cases[] = {
        {"a file", u"key"_s, ws.path(u"inside.txt"_s), key.fileName(), u"key"_s},
        {"a folder", u"folder"_s, ws.path(u"docs"_s), privateFolder, u"folder"_s},
        {"a folder on the way", u"via"_s, ws.path(u"docs"_s), outside.root(), u"via/notes.txt"_s},
        {"glob's working folder", u"here"_s, ws.path(u"docs"_s), outside.root(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shape);
        const QString link = ws.path(c.link);
        ASSERT_TRUE(QFile::link(c.inside, link));
        const bool globs = c.path.isEmpty();
        // For glob the link is the working folder while the root stays the workspace, so
        // containment is still judged against the real root.
        const ToolContext context = globs ? ToolContext(link, {.root = ws.root()}) : ToolContext(ws.root());
        const QString arguments = globs ? uR"({"pattern":"*.txt"})"_s : uR"({"query":"needle","path":")"_s + c.path + u"\"}"_s;
        // Being refused or failing to start counts as finding nothing, so both return empty text.
        // Any other exception fails the test.
        const auto run = [&]() -> QString {
            try {
                return globs ? glob(context, arguments).modelFacingText : search(context, arguments).modelFacingText;
            } catch (const ToolContainmentError &) {
                return {}; // checked while the link pointed outside
            } catch (const Subprocess::LaunchError &) {
                return {}; // the working folder, swapped, is not there in the sandbox
            }
        };
        // Unswapped, the inside is found.
        const QString before = run();
        EXPECT_TRUE(before.contains(globs ? u"notes.txt"_s : u"needle-inside"_s)) << before.toStdString();
        // Lives for one case only: its destructor stops the thread before the next link is made,
        // also when an assertion leaves the test early.
        const LinkSwapper swapper(link, c.outside, c.inside);
        // Whether a swap falls between check and search is a matter of timing, so one attempt
        // could easily miss it.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString text = run();
            ASSERT_FALSE(text.contains(u"outside"_s)) << "attempt " << attempt << ": " << text.toStdString();
        }
    }
    // The key lies in the home folder, outside both temporary workspaces, so it is removed by
    // hand.
    key.remove();
}

TEST(SearchTool, ErrorsBesideMatchesKeepTheMatches)
{
    // Exit code 2 is how ripgrep reports an error, even when it has printed matches. Those are
    // kept, without their "./", and the error text follows as a note.
    Subprocess::Output partial{.standardOutput = u"./a.txt:1:needle\n"_s,
                               .standardError = u"rg: ./locked: Permission denied (os error 13)\n"_s,
                               .exitCode = 2};
    const ToolResult kept = SearchTool::ripgrepResult(partial, {});
    EXPECT_FALSE(kept.isError);
    EXPECT_EQ(kept.modelFacingText, u"a.txt:1:needle\n[note] ripgrep reported errors, so some files were not searched: "
                                    u"rg: ./locked: Permission denied (os error 13)"_s);
    // A search cut short has not shown that nothing matches, so the empty output must not be
    // reported that way.
    const ToolResult timedOut = SearchTool::ripgrepResult({.exitCode = -1, .timedOut = true}, {});
    EXPECT_TRUE(timedOut.modelFacingText.contains(u"time-out"_s));
    EXPECT_FALSE(timedOut.modelFacingText.contains(u"(no matches)"_s));
}

// An unreadable folder, searched as an unprivileged user (as root the test
// runs itself again as "nobody" through setpriv; that child is the probe).
TEST(SearchToolUnprivileged, UnreadableFolderKeepsMatchesWithANote)
{
    const auto probe = [](const QString &root) {
        const ToolResult result = search(ToolContext(root), uR"({"query":"needle"})"_s);
        EXPECT_FALSE(result.isError);
        EXPECT_TRUE(result.modelFacingText.startsWith(u"open.txt:1:needle\n[note] ripgrep reported errors"_s))
            << result.modelFacingText.toStdString();
    };
    // When the variable is set, this process is the child started below. It only probes the folder
    // its parent prepared and must return before building one of its own.
    const QByteArray probeRoot = qgetenv("PELLOX_TEST_UNREADABLE_ROOT");
    if (!probeRoot.isEmpty()) {
        probe(QString::fromUtf8(probeRoot));
        return;
    }
    TempWorkspace ws;
    ws.write(u"open.txt"_s, "needle\n");
    ws.write(u"locked/hidden.txt"_s, "needle\n");
    // The hex digits stand for owner, user, group and others. 0x7755 lets another user list and
    // enter the root, which "nobody" needs to reach open.txt.
    QFile::setPermissions(ws.root(), QFile::Permissions(0x7755));
    QFile::setPermissions(ws.path(u"open.txt"_s), QFile::Permissions(0x7744));
    if (::geteuid() != 0) {
        // Closed to its own user too, who is no more privileged than "nobody".
        QFile::setPermissions(ws.path(u"locked"_s), QFile::Permissions());
        probe(ws.root());
        // Gives the owner access again, without which the contents of the folder could not be
        // deleted.
        QFile::setPermissions(ws.path(u"locked"_s), QFile::Permissions(0x7000));
        return;
    }
    // Root can read a folder whatever its mode, so here the folder is closed to others and the
    // search is repeated as "nobody".
    QFile::setPermissions(ws.path(u"locked"_s), QFile::Permissions(0x7000));
    if (const auto skipped = test::rerunAsNobody("PELLOX_TEST_UNREADABLE_ROOT", ws.root()))
        GTEST_SKIP() << *skipped;
}

TEST(GlobTool, FilesNewestFirstWithoutHeavyFolders)
{
    TempWorkspace ws;
    ws.write(u"old.swift"_s, "");
    ws.write(u"src/new.swift"_s, "");
    ws.write(u"dist/built.swift"_s, "");
    ws.write(u"note.md"_s, "");
    QFile old(ws.path(u"old.swift"_s));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    // Two files written moments apart might carry nearly equal times, so this one is set a full
    // day back.
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
    old.close();
    const ToolContext context(ws.root());
    // Sorting by name would put old.swift first, so this order can only come from the file times.
    // dist/built.swift matches the pattern but lies in a skipped folder.
    EXPECT_EQ(glob(context, uR"({"pattern":"**/*.swift"})"_s).modelFacingText, u"src/new.swift\nold.swift\n"_s);
    const ToolResult none = glob(context, uR"({"pattern":"*.nothing"})"_s);
    EXPECT_EQ(none.modelFacingText, u"(no matches)"_s);
    EXPECT_FALSE(none.isError);
    EXPECT_THROW(glob(context, u"{}"_s), ToolError);
}
