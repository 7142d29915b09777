#include "Support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/Processes.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace pellox;
using namespace Qt::StringLiterals;
using pellox::test::eventually;
using pellox::test::runTask;
using pellox::test::TempWorkspace;
using namespace std::chrono_literals;

namespace {

// The process whose id a test's script wrote down.
bool processAlive(const QByteArray &pidText)
{
    return pellox::test::processAlive(pidText.trimmed().toLongLong());
}

// Every process whose id the command wrote to `<name>.pid` is gone (checked by polling).
void expectAllGone(const TempWorkspace &ws, const QStringList &pidFiles)
{
    for (const QString &name : pidFiles) {
        const QByteArray pid = ws.read(name).trimmed();
        ASSERT_FALSE(pid.isEmpty()) << name.toStdString() << " was not written";
        EXPECT_TRUE(eventually([&] { return !processAlive(pid); }))
            << name.toStdString() << ": process " << pid.toStdString() << " outlived the run";
    }
}

QStringList tempFilesIn(const QString &dir)
{
    return QDir(dir).entryList({u"pellox-*"_s}, QDir::Files);
}

ProcessOutcome runShell(const QString &script, const ProcessOptions &options)
{
    return runTask(ChildProcess::run(u"/bin/sh"_s, {u"-c"_s, script}, options), 60s);
}

} // namespace

TEST(ChildProcess, RunsAProgramAndCapsItsOutput)
{
    // A private temporary folder, so that parallel tests cannot leave files in view.
    TempWorkspace tmp;
    const test::ScopedEnv tmpdir("TMPDIR", tmp.root().toUtf8());
    ProcessOptions options;
    options.outputCap = 10;
    const auto outcome = runShell(u"printf 'hello world, long line'; echo oops >&2; exit 3"_s, options);
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_EQ(outcome.standardOutput, QByteArray("hello worl"));
    EXPECT_EQ(outcome.standardOutputSize, 22);
    EXPECT_EQ(outcome.standardError, QByteArray("oops\n"));
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_FALSE(outcome.outputLimitExceeded);
    EXPECT_EQ(tempFilesIn(tmp.root()), QStringList()) << "output files must be deleted";
    EXPECT_EQ(QDir::tempPath(), tmp.root());
}

TEST(ChildProcess, ReadsTheNullDeviceOrTheGivenInput)
{
    TempWorkspace ws;
    ProcessOptions options;
    options.workingDirectory = ws.root();
    auto outcome = runShell(u"pwd; cat"_s, options);
    EXPECT_EQ(outcome.standardOutput, (ws.root() + u"\n"_s).toUtf8());
    options.standardInput = "fed in";
    outcome = runTask(ChildProcess::run(u"cat"_s, {}, options)); // found on PATH
    EXPECT_EQ(outcome.standardOutput, QByteArray("fed in"));
    // Input the command never reads does not hold the run up.
    options.standardInput = QByteArray(1024 * 1024, 'x');
    outcome = runShell(u"exit 4"_s, options);
    EXPECT_EQ(outcome.exitCode, 4);
}

TEST(ChildProcess, PassesOnHowTheCommandEnded)
{
    struct Case {
        const char *script;
        int exitCode;
        bool crashed;
    };
    const Case cases[] = {
        {"exit 0", 0, false},
        {"exit 3", 3, false},
        {"exit 255", 255, false},
        {"false", 1, false},
        {"kill -TERM $$", SIGTERM, true},
        {"kill -SEGV $$", SIGSEGV, true},
        {"kill -KILL $$", SIGKILL, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        const auto outcome = runShell(QString::fromUtf8(c.script), {});
        EXPECT_EQ(outcome.crashed, c.crashed);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_FALSE(outcome.failedToStart);
        EXPECT_EQ(outcome.standardError, QByteArray()) << "the reaper adds nothing of its own";
    }
}

TEST(ChildProcess, NothingARunStartedOutlivesIt)
{
    enum class End { Exit, TimeOut, Cancel };
    struct Case {
        const char *name;
        End end;
        const char *script; // writes the ids of what should die to *.pid, then `ready`
        QStringList pidFiles;
    };
    // A session of its own, reported by the process itself (setsid forks when it must).
    const char *waitForSession = "while [ ! -s session.pid ]; do sleep 0.01; done; ";
    const Case cases[] = {
        {"a background job after a normal exit", End::Exit,
         "sleep 100 & echo $! > job.pid; exit 0", {u"job.pid"_s}},
        {"a job in a new session after a normal exit", End::Exit,
         "setsid sh -c 'echo $$ > session.pid; exec sleep 100' & %1 exit 0", {u"session.pid"_s}},
        {"a double fork after a normal exit", End::Exit,
         "sh -c 'sleep 100 & echo $! > orphan.pid'; exit 0", {u"orphan.pid"_s}},
        {"a session leader that ignores SIGTERM", End::Exit,
         "setsid sh -c 'trap \"\" TERM; echo $$ > session.pid; while :; do sleep 0.05; done' & %1 exit 0",
         {u"session.pid"_s}},
        {"a grandchild that ignores SIGTERM, after a time-out", End::TimeOut,
         "sh -c 'trap \"\" TERM; echo $$ > stubborn.pid; while :; do sleep 0.05; done' & "
         "while [ ! -s stubborn.pid ]; do sleep 0.01; done; touch ready; wait",
         {u"stubborn.pid"_s}},
        {"a shell that ignores SIGTERM, after a time-out", End::TimeOut,
         "trap '' TERM; echo $$ > shell.pid; touch ready; while :; do sleep 0.05; done", {u"shell.pid"_s}},
        {"jobs in and out of the group, after a time-out", End::TimeOut,
         "sleep 100 & echo $! > job.pid; setsid sh -c 'echo $$ > session.pid; exec sleep 100' & %1 touch ready; wait",
         {u"job.pid"_s, u"session.pid"_s}},
        {"a command that left its group and ignores SIGTERM, after a time-out", End::TimeOut,
         "exec /usr/bin/python3 -c \"import os, signal, time; signal.signal(signal.SIGTERM, signal.SIG_IGN); "
         "os.setpgid(0, os.getppid()); open('leader.pid', 'w').write(str(os.getpid())); open('ready', 'w'); "
         "time.sleep(100)\"",
         {u"leader.pid"_s}},
        {"jobs in and out of the group, stopped", End::Cancel,
         "sleep 100 & echo $! > job.pid; setsid sh -c 'echo $$ > session.pid; exec sleep 100' & %1 touch ready; wait",
         {u"job.pid"_s, u"session.pid"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkspace ws;
        ProcessOptions options;
        options.workingDirectory = ws.root();
        options.timeout = c.end == End::TimeOut ? 2500ms : 60s;
        QTimer cancelWhenReady;
        if (c.end == End::Cancel) {
            QObject::connect(&cancelWhenReady, &QTimer::timeout, [&] {
                if (QFileInfo::exists(ws.path(u"ready"_s)))
                    options.cancel.cancel();
            });
            cancelWhenReady.start(20);
        }
        const QString script = QString::fromUtf8(c.script).replace(u"%1"_s, QString::fromUtf8(waitForSession));
        const auto outcome = runShell(script, options);
        switch (c.end) {
        case End::Exit:
            EXPECT_EQ(outcome.exitCode, 0);
            EXPECT_FALSE(outcome.crashed);
            break;
        case End::TimeOut:
            EXPECT_TRUE(outcome.timedOut);
            EXPECT_TRUE(QFileInfo::exists(ws.path(u"ready"_s))) << "the time-out came before the command was ready";
            break;
        case End::Cancel:
            EXPECT_TRUE(outcome.cancelled);
            EXPECT_FALSE(outcome.timedOut);
            break;
        }
        expectAllGone(ws, c.pidFiles);
    }
}

TEST(ChildProcess, OutputPastTheLimitEndsTheRun)
{
    constexpr qint64 limit = 1024 * 1024;
    struct Case {
        const char *script;
        bool exceeded;
        QByteArray output; // checked when not exceeded
    };
    const Case cases[] = {
        {"yes", true, {}},
        {"yes >&2", true, {}},
        {"sh -c 'setsid yes' & wait", true, {}},
        {"head -c 1048576 /dev/zero | tr '\\0' x; head -c 1048576 /dev/zero >&2", false, QByteArray(limit, 'x')}, // at the limit, not past it
        {"head -c 3000000 /dev/zero > own-file; wc -c < own-file", false, "3000000\n"}, // the command's own files are not limited
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        TempWorkspace ws;
        ProcessOptions options;
        options.workingDirectory = ws.root();
        options.outputLimit = limit;
        options.timeout = 60s;
        const auto outcome = runShell(QString::fromUtf8(c.script), options);
        EXPECT_EQ(outcome.outputLimitExceeded, c.exceeded);
        EXPECT_FALSE(outcome.timedOut);
        const qint64 largest = std::max(outcome.standardOutputSize, outcome.standardErrorSize);
        if (c.exceeded) {
            EXPECT_GT(largest, limit);
            // The reaper looks every 10 ms; what a writer adds meanwhile (and
            // while a busy machine keeps it waiting) is the slack allowed here.
            EXPECT_LT(largest, limit + 128 * 1024 * 1024) << "the run went on long past the limit";
        } else {
            EXPECT_EQ(outcome.exitCode, 0);
            EXPECT_EQ(outcome.standardOutput, c.output);
        }
    }
}

TEST(ChildProcess, ACrashOfTheApplicationEndsTheRun)
{
    // The reaper's parent here is a shell standing in for the application;
    // killing it outright is what a crash looks like to the reaper.
    const QString reaper = ChildProcess::reaperPath();
    ASSERT_FALSE(reaper.isEmpty());
    TempWorkspace ws;
    ws.write(u"command.sh"_s,
             "sleep 100 & echo $! > job.pid\n"
             "setsid sh -c 'trap \"\" TERM; echo $$ > session.pid; exec sleep 100' &\n"
             "while [ ! -s session.pid ]; do sleep 0.01; done\n"
             "touch ready\n"
             "wait\n");
    QProcess application;
    application.setWorkingDirectory(ws.root());
    application.start(u"/bin/sh"_s, {u"-c"_s, uR"("$0" --parent $$ -- /bin/sh command.sh & echo $! > reaper.pid; wait)"_s, reaper});
    ASSERT_TRUE(eventually([&] { return QFileInfo::exists(ws.path(u"ready"_s)); }));
    EXPECT_TRUE(processAlive(ws.read(u"job.pid"_s)));
    ::kill(pid_t(application.processId()), SIGKILL);
    application.waitForFinished(10'000);
    expectAllGone(ws, {u"job.pid"_s, u"session.pid"_s, u"reaper.pid"_s});
}

TEST(ChildProcess, AProgramThatCannotRunIsReportedNotThrown)
{
    TempWorkspace ws;
    const QString notExecutable = ws.write(u"script.sh"_s, "#!/bin/sh\necho hi\n");
    const QString programs[] = {u"/nonexistent/program"_s, notExecutable, u"pellox-no-such-program"_s, ws.root()};
    for (const QString &program : programs) {
        SCOPED_TRACE(program.toStdString());
        const auto outcome = runTask(ChildProcess::run(program, {}));
        EXPECT_TRUE(outcome.failedToStart);
        EXPECT_TRUE(outcome.standardError.contains(program.toUtf8())) << outcome.standardError.toStdString();
    }
}

// Descriptors the application holds open without close-on-exec (as libraries
// and other threads leave them) stay with the application; only those the run
// names are passed on.
TEST(ChildProcess, OnlyTheNamedDescriptorsReachTheProgram)
{
    TempWorkspace ws;
    const QString leakedPath = ws.write(u"leaked.txt"_s, "secret");
    const QString passedPath = ws.write(u"passed.txt"_s, "status");
    const int leaked = ::open(QFile::encodeName(leakedPath).constData(), O_RDONLY);
    const int passed = ::open(QFile::encodeName(passedPath).constData(), O_RDONLY);
    ASSERT_GE(leaked, 0);
    ASSERT_GE(passed, 0);
    ProcessOptions options;
    options.inheritedDescriptors = {passed};
    const auto outcome = runTask(ChildProcess::run(u"/bin/ls"_s, {u"-l"_s, u"/proc/self/fd/"_s}, options), 60s);
    ::close(leaked);
    ::close(passed);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError.toStdString();
    EXPECT_FALSE(outcome.standardOutput.contains(QFile::encodeName(leakedPath))) << outcome.standardOutput.toStdString();
    EXPECT_TRUE(outcome.standardOutput.contains(QFile::encodeName(passedPath))) << outcome.standardOutput.toStdString();
}

// Standard error is read in pieces: whole lines come out, a partial one waits
// for its end, and one that never ends is cut off rather than kept growing.
TEST(ChildProcess, StderrLinesComeOutWholeAndBounded)
{
    const QByteArray endless(ChildProcess::kStderrLineCap * 4 + 1, 'x');
    const struct {
        QByteArray read;
        bool atEnd;
        QStringList lines;
        QByteArray left;
    } cases[] = {
        {"one\ntwo\r\npart", false, {u"one"_s, u"two"_s}, "part"},
        {"part", true, {u"part"_s}, ""},
        {"", true, {}, ""},
        {endless, false, {QString(ChildProcess::kStderrLineCap, u'x')}, ""},
        {endless.left(ChildProcess::kStderrLineCap * 4), false, {}, endless.left(ChildProcess::kStderrLineCap * 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.read.left(40).toStdString());
        QByteArray buffer = c.read;
        EXPECT_EQ(ChildProcess::takeStderrLines(buffer, c.atEnd), c.lines);
        EXPECT_EQ(buffer, c.left);
    }
}
