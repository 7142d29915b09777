/*
 * Starts real programs through Subprocess::run and checks what comes back: the two output streams,
 * the exit code, and the flags for time-out and cancellation. A run that is stopped still returns
 * the output collected so far, with exit code -1, whereas a program that cannot be started raises
 * LaunchError. Tests that change environment variables put them back, since these are shared by
 * the whole test process.
 */
#include "ToolKit/Subprocess.h"

#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

Subprocess::Output runShell(const QString &script, Subprocess::Options options = {})
{
    return runTask(Subprocess::run(u"/bin/sh"_s, {u"-c"_s, script}, QDir::tempPath(), std::move(options)),
                   std::chrono::seconds(60));
}

bool processAlive(qint64 pid)
{
    // Signal 0 delivers nothing and only reports whether the process could be signalled.
    return ::kill(pid_t(pid), 0) == 0;
}

} // namespace

TEST(Subprocess, StatusStreamsAndInput)
{
    const auto quiet = runShell(u"true"_s);
    EXPECT_EQ(quiet.standardOutput, QString());
    EXPECT_EQ(quiet.standardError, QString());
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_FALSE(quiet.timedOut);

    const auto failing = runShell(u"echo out; echo err >&2; exit 3"_s);
    EXPECT_EQ(failing.standardOutput, u"out\n"_s);
    EXPECT_EQ(failing.standardError, u"err\n"_s);
    EXPECT_EQ(failing.exitCode, 3);

    // Standard input is the null device: a reader sees end-of-file at once.
    const auto reader = runShell(u"cat; echo done"_s);
    EXPECT_EQ(reader.standardOutput, u"done\n"_s);
}

TEST(Subprocess, OutputIsCappedAndDecodedLeniently)
{
    // The script writes six million characters, more than the cap. The exit code stays 0, so
    // reaching the cap neither stops the command nor counts as a failure.
    const auto big = runShell(u"head -c 6000000 /dev/zero | tr '\\0' a"_s);
    EXPECT_EQ(big.standardOutput.size(), Subprocess::kOutputCap);
    EXPECT_EQ(big.exitCode, 0);

    // Octal 377 is the byte 0xFF, which never occurs in UTF-8; it becomes one replacement
    // character and its neighbours are kept.
    const auto binary = runShell(u"printf 'a\\377b'"_s);
    EXPECT_EQ(binary.standardOutput, u"a\uFFFDb"_s);
}

TEST(Subprocess, EnvironmentGivenIsTheWholeEnvironment)
{
    qputenv("PELLOX_SUBPROCESS_PROBE", "inherited");
    EXPECT_EQ(runShell(u"printf %s \"$PELLOX_SUBPROCESS_PROBE\""_s).standardOutput, u"inherited"_s);
    // An empty environment is passed on as empty and not taken to mean "inherit"; env would print
    // any variable that got through.
    const auto bare = runTask(Subprocess::run(u"/usr/bin/env"_s, {}, QDir::tempPath(),
                                              {.environment = QProcessEnvironment()}));
    EXPECT_EQ(bare.standardOutput, QString());
    // The variable is still set in this process, so this also shows that an extra value wins over
    // the inherited one.
    const auto extra = runShell(u"printf %s \"$PELLOX_SUBPROCESS_PROBE\""_s,
                                {.extraEnv = {{u"PELLOX_SUBPROCESS_PROBE"_s, u"extra"_s}}});
    EXPECT_EQ(extra.standardOutput, u"extra"_s);
    qunsetenv("PELLOX_SUBPROCESS_PROBE");
}

// A time-out ends the command, one that ignores SIGTERM and what it left
// running in the background; the note names whole seconds.
TEST(Subprocess, TimeOutEndsEverythingAndSaysSo)
{
    TempWorkspace ws;
    const QString pidFile = ws.path(u"grandchild.pid"_s);
    // An ignored signal stays ignored in child processes, so both sleeps withstand SIGTERM as well
    // and only a stronger signal ends them. The limit of 1.9 seconds is rounded down to "1s" in
    // the note.
    const auto out = runShell(u"trap '' TERM; sleep 100 & echo $! > '%1'; echo started; sleep 100"_s.arg(pidFile),
                              {.timeoutSeconds = 1.9});
    EXPECT_TRUE(out.timedOut);
    EXPECT_EQ(out.exitCode, -1);
    EXPECT_EQ(out.standardOutput, u"started\n"_s);
    EXPECT_TRUE(out.standardError.endsWith(u"\n[pellox: command exceeded 1s timeout — terminated]"_s))
        << out.standardError.toStdString();
    const qint64 grandchild = ws.read(u"grandchild.pid"_s).trimmed().toLongLong();
    // A failed read would give 0, and kill with process number 0 addresses the caller's own group,
    // so the check below would never see it end.
    ASSERT_GT(grandchild, 0);
    // The background process may take a moment to disappear, so its end is waited for.
    EXPECT_TRUE(eventually([&] { return !processAlive(grandchild); }, std::chrono::seconds(10)));
}

TEST(Subprocess, CancelStopsTheRun)
{
    TempWorkspace ws;
    const QString started = ws.path(u"started"_s);
    CancelToken cancel;
    // Stop once the program has printed, however long it took to get there.
    QTimer poll;
    // The script creates the file only after its echo, so once the file exists "before" has
    // already been written and must appear in the output.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFile::exists(started))
            cancel.cancel();
    });
    poll.start(20);
    const auto out = runShell(u"echo before; : > '%1'; sleep 100"_s.arg(started), {.cancel = cancel});
    EXPECT_TRUE(out.cancelled);
    EXPECT_FALSE(out.timedOut);
    EXPECT_EQ(out.exitCode, -1);
    EXPECT_EQ(out.standardOutput, u"before\n"_s);
}

TEST(Subprocess, MissingProgramFailsAndLeavesNoFiles)
{
    // A temporary folder of its own, so that other runs' files do not count.
    TempWorkspace ws;
    const QByteArray previous = qgetenv("TMPDIR");
    // Set before the run, so that any temporary files it makes land in this folder, where the last
    // check looks for them.
    qputenv("TMPDIR", ws.root().toUtf8());
    EXPECT_THROW(runTask(Subprocess::run(u"/nonexistent/program"_s, {}, ws.root())), Subprocess::LaunchError);
    // A null value means the variable was not set at all, which differs from being set to an empty
    // string.
    if (previous.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous);
    EXPECT_EQ(QDir(ws.root()).entryList({u"pellox-*"_s}, QDir::Files), QStringList());
}
