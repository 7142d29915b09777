#include "support/OwnProcess.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace pellox {
namespace {

using namespace Qt::StringLiterals;

const char *const kInnerVariable = "PELLOX_TEST_NOBODY_NOWHERE";

// The probe's side of the test below: a rerun as "nobody" that needs a
// scratch folder where none can be had.
TEST(NobodyRerun, InChildWithNowhereToGo)
{
    if (qEnvironmentVariableIsEmpty(kInnerVariable))
        GTEST_SKIP() << "run by NobodyRerun.WithNowhereForItsFilesTheTestFailsWithOneLine";
    if (const auto skip = test::rerunAsNobody("PELLOX_TEST_NOBODY_SCRATCH", test::NobodyScratch{}))
        GTEST_SKIP() << *skip;
}

// A test binary in a folder only root may enter, on a machine whose caches
// cannot be written (mounted read-only in a mount namespace of the child's
// own): the rerun has nowhere to put the probe's files, and the test fails
// with one line that names each folder looked at and why it will not do,
// never with what the probe would have met.
TEST(NobodyRerun, WithNowhereForItsFilesTheTestFailsWithOneLine)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: only root's tests run again as \"nobody\"";
    const QString unshare = QStandardPaths::findExecutable(u"unshare"_s);
    ASSERT_FALSE(unshare.isEmpty()) << "needs unshare to make the caches read-only for the child alone";
    test::TempWorkspace closed; // 0700, root's
    const QString binary = closed.path(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    ASSERT_TRUE(::link(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(),
                       QFile::encodeName(binary).constData()) == 0
                || QFile::copy(QCoreApplication::applicationFilePath(), binary));
    QFile::setPermissions(binary, QFile::permissions(QCoreApplication::applicationFilePath()));
    QStringList caches{u"/var/cache"_s};
    if (const passwd *user = ::getpwuid(::geteuid()); user && user->pw_dir)
        caches << QFile::decodeName(user->pw_dir) + u"/.cache"_s;
    QString script = u"set -e\n"_s;
    for (const QString &cache : std::as_const(caches)) {
        if (QFileInfo(cache).isDir())
            script += u"mount --bind '%1' '%1' && mount -o remount,bind,ro '%1'\n"_s.arg(cache);
    }
    script += u"exec \"$@\"\n"_s;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInnerVariable), u"1"_s);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(unshare, {u"--mount"_s, u"--propagation"_s, u"private"_s, u"/bin/sh"_s, u"-c"_s, script, u"sh"_s,
                          binary, u"--gtest_filter=NobodyRerun.InChildWithNowhereToGo"_s});
    ASSERT_TRUE(child.waitForFinished(test::scaledMs(120'000)));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_NE(child.exitCode(), 0) << output.toStdString();

    // One failure ("Failed" and its message), told in one line: the line after
    // it ends the test.
    const QStringList lines = output.split(u'\n');
    QStringList said;
    for (qsizetype i = 0; i + 3 < lines.size(); ++i) {
        if (lines[i].endsWith(u": Failure"_s) && lines[i + 1] == u"Failed"_s) {
            said << lines[i + 2];
            EXPECT_TRUE(lines[i + 3].startsWith(u"[  FAILED  ]"_s)) << output.toStdString();
        }
    }
    ASSERT_EQ(said.size(), 1) << output.toStdString();
    const QString closedFolder = QFileInfo(closed.root()).canonicalFilePath();
    for (const QString &named : {closedFolder + u" is 0700, root's"_s, closedFolder + u" is in a temporary folder"_s,
                                 u"/var/cache cannot be written"_s})
        EXPECT_TRUE(said[0].contains(named)) << named.toStdString() << " in: " << said[0].toStdString();
    EXPECT_TRUE(output.contains(u"[  FAILED  ] NobodyRerun.InChildWithNowhereToGo"_s)) << output.toStdString();
    for (const QString &noise : {u"bwrap"_s, u"execve"_s, u"Permission denied"_s})
        EXPECT_FALSE(output.contains(noise)) << output.toStdString();
}

} // namespace
} // namespace pellox
