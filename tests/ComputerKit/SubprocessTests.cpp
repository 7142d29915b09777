/*
 * Runs real commands and checks what comes back: trimmed output, the exit status or ending signal,
 * the time-out flag, and failures to start, which are ordinary results too. Commands go through
 * the shell helper or straight to run(), and runTask waits for the result. Several tests list the
 * capture files in the temporary folder before and after, so a file left behind fails them.
 */
#include "ComputerKit/Subprocess.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace pellox;
namespace Subprocess = pellox::ComputerKit::Subprocess;

namespace {

// Callers compare two snapshots instead of expecting an empty set, because files from elsewhere
// may already be in the folder.
QSet<QString> captureFiles()
{
    const QStringList names = QDir::temp().entryList({u"pellox-computer-*"_s}, QDir::Files);
    return QSet<QString>(names.cbegin(), names.cend());
}

// The 30 seconds bound the wait for the task, well above the time-outs passed here, so it is the
// command's own time-out that ends a slow script.
Subprocess::Result shell(const QString &script, double timeout = 10)
{
    return test::runTask(Subprocess::run(u"/bin/sh"_s, {u"-c"_s, script}, timeout), std::chrono::seconds(30));
}

} // namespace

TEST(Subprocess, OutputIsTrimmedAndStatusKept)
{
    const QSet<QString> before = captureFiles();
    struct Case {
        QString script;
        QString out;
        QString err;
        int code;
    };
    // Output of blanks alone trims to nothing. The byte \377 is not valid UTF-8, and then the
    // whole output is given up, "bad" included, while the exit status 3 is kept.
    const Case cases[] = {
        {u"printf '\\n\\n  \\n'"_s, QString(), QString(), 0},
        {u"printf '  hello\\n'; printf 'careful\\n' >&2"_s, u"hello"_s, u"careful"_s, 0},
        {u"printf 'bad \\377 bytes'; exit 3"_s, QString(), QString(), 3},
        {u"echo ünïcode"_s, u"ünïcode"_s, QString(), 0},
    };
    for (const Case &c : cases) {
        const auto result = shell(c.script);
        EXPECT_EQ(result.stdout, c.out) << c.script.toStdString();
        EXPECT_EQ(result.stderr, c.err) << c.script.toStdString();
        EXPECT_EQ(result.code, c.code) << c.script.toStdString();
        EXPECT_FALSE(result.timedOut);
    }
    EXPECT_EQ(captureFiles(), before);
}

TEST(Subprocess, CaptureFilesArePrivateAndDistinct)
{
    // Output reaches each run's capture files through the reaper's pipes, and
    // the files have no name in the temporary folder at any time.
    const QString script = u"ls -A '%1' | grep -c '^pellox-computer-'; readlink /proc/$$/fd/1"_s.arg(QDir::tempPath());
    auto first = Subprocess::run(u"/bin/sh"_s, {u"-c"_s, script}, 10);
    auto second = Subprocess::run(u"/bin/sh"_s, {u"-c"_s, script}, 10);
    const auto a = test::runTask(std::move(first));
    const auto b = test::runTask(std::move(second));
    const QStringList linesA = a.stdout.split(u'\n');
    const QStringList linesB = b.stdout.split(u'\n');
    // One line from grep and one from readlink. With no match grep prints 0 and exits with 1, but
    // the semicolon lets readlink run regardless. $$ is the shell's own process, so the link shows
    // where the command's standard output goes.
    ASSERT_EQ(linesA.size(), 2) << a.stdout.toStdString();
    ASSERT_EQ(linesB.size(), 2) << b.stdout.toStdString();
    EXPECT_EQ(linesA[0], u"0"_s);
    EXPECT_EQ(linesB[0], u"0"_s);
    EXPECT_TRUE(linesA[1].startsWith(u"pipe:"_s)) << linesA[1].toStdString();
    // The link text holds the pipe's inode number, so different texts mean the two runs share no
    // pipe.
    EXPECT_NE(linesA[1], linesB[1]);
}

TEST(Subprocess, TimeOutAsksThenKills)
{
    const QSet<QString> before = captureFiles();
    // The time-outs leave a loaded machine ample time to start the shell.
    // Ends at the termination request.
    const auto polite = shell(u"echo started; exec sleep 30"_s, 2);
    EXPECT_TRUE(polite.timedOut);
    // For a process ended by a signal the code is the signal number. Since exec puts sleep in the
    // shell's place, the request reaches sleep directly, and what was printed before it is kept.
    EXPECT_EQ(polite.code, SIGTERM);
    EXPECT_EQ(polite.stdout, u"started"_s);

    // Ignores it, and is killed after the grace period rather than holding the caller.
    const auto stubborn = shell(u"trap '' TERM; echo stubborn; while :; do sleep 0.05; done"_s, 2);
    EXPECT_TRUE(stubborn.timedOut);
    // The shell ignores SIGTERM and would loop forever; SIGKILL can't be trapped.
    EXPECT_EQ(stubborn.code, SIGKILL);
    EXPECT_EQ(stubborn.stdout, u"stubborn"_s);

    // Finishing first is no time-out.
    EXPECT_FALSE(shell(u"exit 0"_s, 5).timedOut);
    EXPECT_EQ(captureFiles(), before);
}

TEST(Subprocess, FailuresComeBackAsResults)
{
    const QSet<QString> before = captureFiles();
    const auto missing = test::runTask(Subprocess::run(u"/nonexistent/tool"_s, {}, 5));
    // An exit status lies between 0 and 255, so -1 can't be mistaken for one.
    EXPECT_EQ(missing.code, -1);
    EXPECT_TRUE(missing.stderr.startsWith(u"spawn failed: "_s)) << missing.stderr.toStdString();
    EXPECT_TRUE(missing.stdout.isEmpty());
    EXPECT_FALSE(missing.timedOut);

    QTemporaryDir dir;
    const QString plain = dir.filePath(u"not-executable"_s);
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("echo hi\n");
    file.close();
    // The file was created without execute permission, which stops even root from running it.
    const auto refused = test::runTask(Subprocess::run(plain, {}, 5));
    EXPECT_EQ(refused.code, -1);
    EXPECT_TRUE(refused.stderr.startsWith(u"spawn failed: "_s)) << refused.stderr.toStdString();
    EXPECT_EQ(captureFiles(), before);
}

TEST(Subprocess, UnwritableTemporaryFolderGivesCaptureError)
{
    QTemporaryDir dir;
    // Even root cannot create files in /proc; a missing folder would make Qt fall back to /tmp.
    const QString gone = u"/proc/1"_s;
    // TMPDIR is changed only inside the lambda. The task has to finish there, while the variable
    // still points to /proc/1, and the old value is back before the checks.
    const auto result = [&] {
        test::ScopedEnv tmp("TMPDIR", gone.toUtf8());
        return test::runTask(Subprocess::run(u"/bin/true"_s, {}, 5));
    }();
    EXPECT_EQ(result.stderr, u"could not open capture files"_s);
    EXPECT_EQ(result.code, -1);
    EXPECT_TRUE(result.stdout.isEmpty());
}
