#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/Deadlines.h"

namespace pellox::test {

// Whether a test other than the current one has run in this process already
// (what such a test loaded or started may still be there).
inline bool otherTestsRanInThisProcess()
{
    const ::testing::UnitTest *unit = ::testing::UnitTest::GetInstance();
    const ::testing::TestInfo *current = unit->current_test_info();
    for (int s = 0; s < unit->total_test_suite_count(); ++s) {
        const ::testing::TestSuite *suite = unit->GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t) {
            const ::testing::TestInfo *info = suite->GetTestInfo(t);
            if (info != current && info->result()->start_timestamp() != 0)
                return true;
        }
    }
    return false;
}

// Runs the current test alone in a child process and checks that it passed
// there: `command` is the program to start (this binary by default, or a
// launcher and its arguments ending in the binary), `environment` the child's.
inline void expectPassesInAChild(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                                 QStringList command = {QCoreApplication::applicationFilePath()},
                                 const QString &workingDirectory = {})
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    command << QStringLiteral("--gtest_filter=%1.%2")
                   .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDirectory.isEmpty())
        child.setWorkingDirectory(workingDirectory);
    child.start(command.takeFirst(), command);
    EXPECT_TRUE(child.waitForFinished(scaledMs(120'000)));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// For a test of what this process has loaded: true when no other test has
// run in it (ctest gives each test a process of its own), and the caller goes
// on. Otherwise runs the current test again in a fresh process, checks that
// it passed there and gives false: the caller returns.
inline bool freshProcessOrRerun()
{
    if (!otherTestsRanInThisProcess())
        return true;
    expectPassesInAChild();
    return false;
}

// For a test that needs privilege over its own processes and mounts alone
// (a small disk mounted for it, a trace of a process that is not dumpable):
// true when this process is root, and the caller goes on. Otherwise runs the
// current test again as root of a user namespace of its own, with mounts of
// its own (unshare), checks that it passed there and gives false: the caller
// returns.
inline bool privilegedOrRerunInUserNamespace()
{
    if (::geteuid() == 0)
        return true;
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) {
        ADD_FAILURE() << "needs root, or unshare to run as root of a user namespace";
        return false;
    }
    expectPassesInAChild(QProcessEnvironment::systemEnvironment(),
                         {unshare, QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                          QCoreApplication::applicationFilePath()});
    return false;
}

} // namespace pellox::test
