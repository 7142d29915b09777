/*
 * Runs real /bin/sh scripts through ProcessIO and checks its output lines, exit status, stderr
 * tail, environment, launch errors and the ending of process groups. The usual order is to build
 * options with shell, launch, read lines until none are left and then wait for the status, which
 * runToEnd does in one call. The last two tests have the script print process ids and then watch
 * those processes disappear.
 */
#include "ExternalAgentKit/ProcessIO.h"
#include "support/Deadlines.h"
#include "support/Processes.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::waitUntilGone;

ProcessIOOptions shell(const QString &script, AgentStderr stderrMode = AgentStderr::tail)
{
    return {.binary = u"/bin/sh"_s,
            .arguments = {u"-c"_s, script},
            .environment = {{u"PATH"_s, u"/usr/bin:/bin"_s}},
            .stderrMode = stderrMode};
}

// An empty line is still a value, so the loop goes on past it; the empty optional marks the end of
// output. The pointed-to ProcessIO must outlive the task.
QCoro::Task<QList<QByteArray>> readAll(ProcessIO *io)
{
    QList<QByteArray> lines;
    while (auto line = co_await io->readLine())
        lines.append(*line);
    co_return lines;
}

struct Finished {
    QList<QByteArray> lines;
    int status = -1;
};

Finished runToEnd(ProcessIO &io)
{
    io.launch();
    Finished done;
    done.lines = test::runTask(readAll(&io));
    done.status = test::runTask(io.waitForExit());
    return done;
}

TEST(ProcessIO, StandardOutputArrivesLineByLineAndTheExitStatusAfter)
{
    ProcessIO io(shell(u"printf 'one\\n\\n{\"type\":\"x\"}\\nlast without break'; exit 3"_s));
    const Finished done = runToEnd(io);
    // The blank line is kept, and text after the last newline still arrives as a line.
    EXPECT_EQ(done.lines, (QList<QByteArray>{"one", "", R"({"type":"x"})", "last without break"}));
    EXPECT_EQ(done.status, 3);
    // Asked again after the end: the stored status at once.
    EXPECT_EQ(test::runTask(io.waitForExit()), 3);
    EXPECT_EQ(io.exitCode(), 3);
    EXPECT_FALSE(io.isRunning());
}

TEST(ProcessIO, WaitingBeforeTheEndReturnsTheStatusWhenItComes)
{
    ProcessIO io(shell(u"sleep 0.2; exit 5"_s));
    io.launch();
    EXPECT_EQ(test::runTask(io.waitForExit()), 5);
}

TEST(ProcessIO, StderrTailKeepsTheLastBytesTrimmed)
{
    // Writes 10000 bytes, 9000 a's and then 1000 b's. The tail holds the last 4096, so 4096 - 1000
    // = 3096 a's remain before the b's.
    const QString tenThousand = u"head -c 9000 /dev/zero | tr '\\0' a >&2; head -c 1000 /dev/zero | tr '\\0' b >&2"_s;
    // The tail is cut in bytes, before decoding. In the last case a two-byte character plus 4095
    // c's makes 4097 bytes, so the first byte falls away and the lone second byte decodes to
    // U+FFFD. In merged mode the tail stays empty.
    const struct {
        const char *name;
        QString script;
        AgentStderr mode;
        QString tail;
    } cases[] = {
        {"ten thousand bytes", tenThousand, AgentStderr::tail, QString(3096, u'a') + QString(1000, u'b')},
        {"nothing written", u"echo out"_s, AgentStderr::tail, {}},
        {"merged", u"echo problem >&2"_s, AgentStderr::merged, {}},
        {"trailing blanks", u"printf '  \\n failed: no network \\n\\n  \\t' >&2"_s, AgentStderr::tail,
         u"failed: no network"_s},
        {"invalid UTF-8", u"printf 'bad \\377 byte' >&2"_s, AgentStderr::tail, u"bad \uFFFD byte"_s},
        {"cut inside a character", u"printf '\\303\\251' >&2; head -c 4095 /dev/zero | tr '\\0' c >&2"_s, AgentStderr::tail,
         u"\uFFFD"_s + QString(4095, u'c')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProcessIO io(shell(c.script, c.mode));
        runToEnd(io);
        EXPECT_EQ(io.stderrTail().text(), c.tail);
    }
}

TEST(ProcessIO, MergedStderrArrivesOnStandardOutput)
{
    ProcessIO io(shell(u"echo to-out; echo to-err >&2"_s, AgentStderr::merged));
    EXPECT_EQ(runToEnd(io).lines, (QList<QByteArray>{"to-out", "to-err"}));
}

TEST(ProcessIO, EnvironmentIsExactlyTheGivenMapAndStandardInputIsEmpty)
{
    // The ${NAME-unset} form prints unset for an absent variable but not for an empty one, so the
    // output tells the two apart. If standard input were left open with no data, cat would block
    // and end would not be printed.
    ProcessIOOptions options = shell(u"echo \"${AGENT_TOKEN_HINT-unset}|${HOME-unset}|$PATH\"; cat; echo end"_s);
    options.environment.insert(u"AGENT_TOKEN_HINT"_s, u"given"_s);
    ProcessIO io(options);
    EXPECT_EQ(runToEnd(io).lines, (QList<QByteArray>{"given|unset|/usr/bin:/bin", "end"}));
}

TEST(ProcessIO, WorkingDirectoryIsTheGivenOneElseTheApplicationsOwn)
{
    test::TempWorkspace ws;
    ProcessIOOptions inFolder = shell(u"pwd -P"_s);
    inFolder.workingDirectory = ws.root();
    ProcessIO given(inFolder);
    // pwd -P resolves symbolic links, so the expected path is made canonical too.
    EXPECT_EQ(runToEnd(given).lines, (QList<QByteArray>{QDir(ws.root()).canonicalPath().toUtf8()}));

    ProcessIO absent(shell(u"pwd -P"_s));
    EXPECT_EQ(runToEnd(absent).lines, (QList<QByteArray>{QDir::current().canonicalPath().toUtf8()}));
}

TEST(ProcessIO, LaunchFailuresCarryThePlatformsReason)
{
    test::TempWorkspace ws;
    const QString notExecutable = ws.write(u"agent"_s, "#!/bin/sh\necho hi\n");
    QFile::setPermissions(notExecutable, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ProcessIOOptions badFolder = shell(u"true"_s);
    badFolder.workingDirectory = ws.path(u"no-such-folder"_s);
    const struct {
        const char *name;
        ProcessIOOptions options;
    } cases[] = {
        {"missing program", {.binary = ws.path(u"missing"_s)}},
        {"not executable", {.binary = notExecutable}},
        {"missing working directory", badFolder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProcessIO io(c.options);
        try {
            io.launch();
            ADD_FAILURE() << "launched";
        } catch (const ProcessLaunchError &e) {
            EXPECT_FALSE(e.description().isEmpty());
        }
        // A failed launch leaves no status behind, so it cannot be mistaken for a program that ran
        // and exited.
        EXPECT_EQ(io.exitCode(), std::nullopt);
        EXPECT_FALSE(io.isRunning());
    }
}

// The agent starts a helper that ignores SIGTERM; ending the agent must end
// the helper too, once the grace period is over.
const QString stubbornAgent = u"(trap '' TERM; exec sleep 1000) & echo $$; echo $!; wait"_s;

TEST(ProcessIO, TerminateEndsTheAgentAndEverythingItStarted)
{
    ProcessIO io(shell(stubbornAgent));
    io.launch();
    // The script prints the shell's own id first and the background helper's id second.
    const auto agent = test::runTask(io.readLine());
    const auto helper = test::runTask(io.readLine());
    ASSERT_TRUE(agent && helper);
    io.terminate();
    // A process ended by a signal reports the signal number itself, not the shell's 128 plus that
    // number.
    EXPECT_EQ(test::runTask(io.waitForExit()), SIGTERM);
    EXPECT_TRUE(waitUntilGone({agent->toLongLong(), helper->toLongLong()}));
}

TEST(ProcessIO, DroppingARunningProcessEndsItsWholeGroup)
{
    qint64 agent = 0;
    qint64 helper = 0;
    {
        // The agent itself ignores SIGTERM as well: only the SIGKILL ends it.
        ProcessIO io(shell(u"trap '' TERM; "_s + stubbornAgent));
        io.launch();
        agent = test::runTask(io.readLine()).value_or("0").toLongLong();
        helper = test::runTask(io.readLine()).value_or("0").toLongLong();
    }
    // value_or("0") turns an unread line into 0, which stops the test here rather than waiting on
    // a process id that was not received.
    ASSERT_GT(agent, 0);
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(waitUntilGone({agent, helper}));
    // The dropped process object goes once it has reaped the agent: wait for
    // that, then let its deletion run, so nothing of it outlives the test.
    EXPECT_TRUE(test::eventually([&] { return !QFileInfo::exists(u"/proc/"_s + QString::number(agent)); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace pellox
