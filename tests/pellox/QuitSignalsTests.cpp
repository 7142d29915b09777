#include "AppTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace pellox {
namespace {

using namespace Qt::StringLiterals;

using QuitSignals = test::AppTest;

QString pelloxBinary()
{
    // The build puts the application one folder above the test binaries.
    return QCoreApplication::applicationDirPath() + u"/../pellox"_s;
}

// What the application left in its temporary folder.
QStringList leftIn(const QString &folder)
{
    return QDir(folder).entryList({u"pellox-*"_s}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

TEST_F(QuitSignals, TermIntAndHupQuitCleanlyLeavingNothingBehind)
{
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        test::TempWorkspace temporary;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TMPDIR"_s, temporary.root());
        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(pelloxBinary(), {});
        ASSERT_TRUE(app.waitForStarted());
        // The handlers are in place before the lock is taken.
        const QString lock = m_data.path(u"pellox/instance.lock"_s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(lock).size() > 0; }, 60000));

        ::kill(pid_t(app.processId()), signalNumber);
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, 60000));
        // As the Quit command ends it: a normal exit that releases its lock.
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        EXPECT_FALSE(QFile::exists(lock)) << "a quit releases the instance lock";
        EXPECT_EQ(leftIn(temporary.root()), QStringList());
    }
}

} // namespace
} // namespace pellox
