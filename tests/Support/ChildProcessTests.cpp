#include "Support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>


using namespace pellox;
using pellox::test::runTask;
using pellox::test::TempWorkspace;
using namespace std::chrono_literals;

namespace {

// Alive and not a zombie waiting for a reaper (a container's init may never reap).
bool processAlive(const QByteArray &pidText)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pidText.trimmed())));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) != "Z";
}

QStringList tempFilesIn(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("pellox-*")}, QDir::Files);
}

} // namespace

TEST(ChildProcess, RunsAProgramAndCapsItsOutput)
{
    // A private temporary folder, so that parallel tests cannot leave files in view.
    TempWorkspace tmp;
    const test::ScopedEnv tmpdir("TMPDIR", tmp.root().toUtf8());
    ProcessOptions options;
    options.outputCap = 10;
    const auto outcome = runTask(ChildProcess::run(QStringLiteral("/bin/sh"),
                                                   {QStringLiteral("-c"), QStringLiteral("printf 'hello world, long line'; echo oops >&2; exit 3")},
                                                   options));
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_EQ(outcome.standardOutput, QByteArray("hello worl"));
    EXPECT_EQ(outcome.standardOutputSize, 22);
    EXPECT_EQ(outcome.standardError, QByteArray("oops\n"));
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(tempFilesIn(tmp.root()), QStringList()) << "output files must be deleted";
    EXPECT_EQ(QDir::tempPath(), tmp.root());
}

TEST(ChildProcess, ReadsTheNullDeviceOrTheGivenInput)
{
    TempWorkspace ws;
    ProcessOptions options;
    options.workingDirectory = ws.root();
    auto outcome = runTask(ChildProcess::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("pwd; cat")}, options));
    EXPECT_EQ(outcome.standardOutput, (ws.root() + QStringLiteral("\n")).toUtf8());
    options.standardInput = "fed in";
    outcome = runTask(ChildProcess::run(QStringLiteral("/bin/cat"), {}, options));
    EXPECT_EQ(outcome.standardOutput, QByteArray("fed in"));
}

TEST(ChildProcess, TimeOutStopsTheWholeProcessGroup)
{
    TempWorkspace ws;
    ProcessOptions options;
    options.timeout = 300ms;
    options.workingDirectory = ws.root();
    // The grandchild ignores nothing but would outlive a plain kill of its parent.
    QElapsedTimer clock;
    clock.start();
    const auto outcome = runTask(ChildProcess::run(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $! > grandchild.pid; wait")}, options));
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_LT(clock.elapsed(), 5000);
    pellox::test::spinFor(100ms);
    EXPECT_FALSE(processAlive(ws.read(QStringLiteral("grandchild.pid"))));
}

TEST(ChildProcess, SigkillFollowsWhenTermIsIgnored)
{
    ProcessOptions options;
    options.timeout = 200ms;
    QElapsedTimer clock;
    clock.start();
    const auto outcome = runTask(ChildProcess::run(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("trap '' TERM; while :; do sleep 0.05; done")}, options));
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_TRUE(outcome.crashed);
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST(ChildProcess, CancelStopsARunningChild)
{
    ProcessOptions options;
    QTimer::singleShot(100, [token = options.cancel] { token.cancel(); });
    QElapsedTimer clock;
    clock.start();
    const auto outcome = runTask(ChildProcess::run(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, options));
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST(ChildProcess, MissingProgramIsReportedNotThrown)
{
    const auto outcome = runTask(ChildProcess::run(QStringLiteral("/nonexistent/program"), {}));
    EXPECT_TRUE(outcome.failedToStart);
}
