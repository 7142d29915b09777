#include "Support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/OwnProcess.h"
#include "support/Processes.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <thread>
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

// A command that kills or stops its own reaper (the session sandbox off, so
// no pid namespace ends it) still has everything it started end with the
// run: the application, as the subreaper of last resort, ends the orphans.
TEST(ChildProcess, ACommandThatKillsOrStopsItsReaperStillEndsWithTheRun)
{
    // Jobs in and out of the group, one that ignores SIGTERM, all reported ready.
    const QString jobs = uR"(sleep 100 & echo $! > job.pid
setsid sh -c 'echo $$ > session.pid; exec sleep 100' &
sh -c 'trap "" TERM; echo $$ > stubborn.pid; while :; do sleep 0.05; done' &
while [ ! -s session.pid ] || [ ! -s stubborn.pid ]; do sleep 0.01; done
echo $$ > shell.pid
)"_s;
    const struct {
        const char *name;
        const char *attack; // what the command does to its reaper, then how it goes on
    } cases[] = {
        {"killed, then the command exits", "kill -9 $PPID; exit 0"},
        {"killed, then the command goes on", "kill -9 $PPID; sleep 100"},
        {"stopped, then the command exits", "kill -STOP $PPID; exit 0"},
        {"stopped, then the command goes on", "kill -STOP $PPID; sleep 100"},
        {"killed from a job that left the session", "setsid sh -c 'kill -9 $(cat reaper.pid)' & wait"},
    };
    // Children of this process that no run started: they must be left alone.
    QProcess bystander;
    bystander.start(u"/bin/sh"_s, {u"-c"_s, u"sleep 2; exit 7"_s});
    ASSERT_TRUE(bystander.waitForStarted());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkspace ws;
        ProcessOptions options;
        options.workingDirectory = ws.root();
        options.timeout = 60s;
        const QString script = jobs + u"echo $PPID > reaper.pid\n"_s + QString::fromUtf8(c.attack);
        const auto outcome = runShell(script, options);
        EXPECT_FALSE(outcome.timedOut) << "the run waited for its time-out";
        const QStringList pidFiles{u"job.pid"_s, u"session.pid"_s, u"stubborn.pid"_s, u"shell.pid"_s, u"reaper.pid"_s};
        expectAllGone(ws, pidFiles);
        // Ended and reaped: no zombie of the run is left with this process.
        for (const QString &name : pidFiles) {
            const QString proc = u"/proc/"_s + QString::fromUtf8(ws.read(name).trimmed());
            EXPECT_TRUE(eventually([&] { return !QFileInfo::exists(proc); })) << name.toStdString() << " was not reaped";
        }
    }
    // On a slow machine the cases outlast the bystander, and waitForFinished()
    // answers false for a process that has already finished.
    ASSERT_TRUE(bystander.state() == QProcess::NotRunning || bystander.waitForFinished(10'000));
    EXPECT_EQ(bystander.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(bystander.exitCode(), 7) << "a child that no run started was reaped";
}

// A brief tracing stop of the reaper (a sanitizer build's leak check stops
// the whole process at its exit; a debugger attaching does too) is not a
// command holding its reaper: the run goes on and reports the command's status.
TEST(ChildProcess, ABriefTracingStopOfTheReaperIsWaitedOut)
{
    // The reaper is not dumpable: only a tracer privileged over it may stop it.
    if (!test::privilegedOrRerunInUserNamespace())
        return;
    TempWorkspace ws;
    ProcessOptions options;
    options.workingDirectory = ws.root();
    options.timeout = 60s;
    // The tracer is a thread of its own: every ptrace request must come from it.
    std::thread tracer([&ws] {
        const QDeadlineTimer deadline(20s);
        QFile pidFile(ws.path(u"reaper.pid"_s));
        QByteArray pid;
        while (pid.isEmpty() && !deadline.hasExpired()) {
            std::this_thread::sleep_for(10ms);
            if (pidFile.open(QIODevice::ReadOnly)) {
                pid = pidFile.readAll().trimmed();
                pidFile.close();
            }
        }
        const pid_t reaper = pid_t(pid.toInt());
        if (reaper <= 0)
            return;
        if (::ptrace(PTRACE_SEIZE, reaper, nullptr, nullptr) != 0)
            return;
        ::ptrace(PTRACE_INTERRUPT, reaper, nullptr, nullptr);
        int status = 0;
        ::waitpid(reaper, &status, __WALL);
        std::this_thread::sleep_for(1500ms); // several of the watchdog's looks
        ::ptrace(PTRACE_DETACH, reaper, nullptr, nullptr);
        ws.write(u"released"_s, "1");
    });
    const auto outcome = runShell(u"echo $PPID > reaper.pid; while [ ! -e released ]; do sleep 0.05; done; echo done"_s,
                                  options);
    tracer.join();
    EXPECT_FALSE(outcome.crashed);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.standardOutput, "done\n");
}

// A command that first lowers the application's own file-lock limit to its
// run's mark, so that a limit read afresh would no longer tell the run's
// processes apart, then kills its reaper: the run still ends. The lowering
// cannot be undone without privilege, so the probe is a child process of
// its own (as "nobody" where this runs as root).
TEST(ChildProcess, ACommandThatLowersTheApplicationsMarkStillEndsWithTheRun)
{
    const char *const variable = "PELLOX_TEST_LOWERED_MARK_PROBE";
    if (qEnvironmentVariableIsEmpty(variable)) {
        if (::geteuid() == 0) {
            if (const auto skip = test::rerunAsNobody(variable, u"1"_s))
                GTEST_SKIP() << *skip;
            return;
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(variable), u"1"_s);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--gtest_filter=%1.%2"_s.arg(QString::fromLatin1(info->test_suite_name()),
                                                   QString::fromLatin1(info->name()))});
        ASSERT_TRUE(child.waitForFinished(120'000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }
    TempWorkspace ws;
    ProcessOptions options;
    options.workingDirectory = ws.root();
    options.timeout = 60s;
    const auto outcome = runShell(uR"(sleep 100 & echo $! > job.pid
echo $$ > shell.pid
app=$(awk '/^PPid/{print $2}' /proc/$PPID/status)
mark=$(prlimit --pid $$ --locks --raw --noheadings -o HARD)
prlimit --pid $app --locks=$mark:$mark && kill -9 $PPID
sleep 100
)"_s,
                                  options);
    EXPECT_FALSE(outcome.timedOut) << "the run waited for its time-out";
    expectAllGone(ws, {u"job.pid"_s, u"shell.pid"_s});
}

// A detached program (double fork, so reparented to the application) is not
// part of any run and outlives the sweep for orphans.
TEST(ChildProcess, ADetachedProgramIsNotARunsOrphan)
{
    TempWorkspace ws;
    ASSERT_EQ(runShell(u"true"_s, {}).exitCode, 0); // the first run makes this process the subreaper
    qint64 detached = 0;
    ASSERT_TRUE(QProcess::startDetached(u"/bin/sleep"_s, {u"100"_s}, ws.root(), &detached));
    // A run whose reaper dies leaves orphans, and so makes the application sweep.
    ProcessOptions options;
    options.workingDirectory = ws.root();
    runShell(u"sleep 100 & echo $! > job.pid; kill -9 $PPID"_s, options);
    expectAllGone(ws, {u"job.pid"_s});
    EXPECT_TRUE(pellox::test::processAlive(detached));
    ::kill(pid_t(detached), SIGKILL);
    ::waitpid(pid_t(detached), nullptr, 0); // reparented here, so reaped here
}

// The output files have no name in the temporary folder at any time, so a
// crash of the application leaves no output behind.
TEST(ChildProcess, OutputFilesHaveNoName)
{
    TempWorkspace tmp;
    const test::ScopedEnv tmpdir("TMPDIR", tmp.root().toUtf8());
    for (const QString &tag : {QString(), u"git"_s}) {
        SCOPED_TRACE(tag.toStdString());
        ProcessOptions options;
        options.outputFileTag = tag;
        const auto outcome = runShell(u"ls -A \"$TMPDIR\"; echo on-error >&2"_s, options);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.standardOutput, QByteArray()) << "named while the command ran";
        EXPECT_EQ(outcome.standardError, QByteArray("on-error\n"));
        EXPECT_EQ(tempFilesIn(tmp.root()), QStringList());
    }
}

TEST(ChildProcess, OutputPastTheLimitEndsTheRun)
{
    constexpr qint64 limit = 1024 * 1024;
    struct Case {
        const char *script;
        std::optional<bool> exceeded; // none: either, as the machine's timing has it
        QByteArray output;            // checked when not exceeded
    };
    const Case cases[] = {
        {"yes", true, {}},
        {"yes >&2", true, {}},
        {"sh -c 'setsid yes' & wait", true, {}},
        {"(setsid yes > /dev/stderr &); exit 0", std::nullopt, {}}, // a detached writer, left behind
        {"setsid sh -c 'yes & yes >&2 & wait' & sleep 100", true, {}},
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
        if (c.exceeded)
            EXPECT_EQ(outcome.outputLimitExceeded, *c.exceeded);
        EXPECT_FALSE(outcome.timedOut);
        const qint64 largest = std::max(outcome.standardOutputSize, outcome.standardErrorSize);
        // Output passes through the reaper, which keeps one byte past the limit at most.
        EXPECT_LE(largest, limit + 1) << "the bound was overshot";
        if (outcome.outputLimitExceeded) {
            EXPECT_GT(largest, limit);
        } else if (c.exceeded) {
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
