#include "AppTestSupport.h"

#include "SessionStore/FileStore.h"
#include "support/Deadlines.h"
#include "support/Processes.h"
#include "support/TempWorkspace.h"
#include "support/app/SeededSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Whether a visible window of that process is on the display (the main
// window, shown once the stored sessions have been read).
bool showsWindow(qint64 pid)
{
    QProcess tool;
    tool.start(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid)});
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0
        && !tool.readAllStandardOutput().trimmed().isEmpty();
}

// While it lives, the test process adopts the orphans of what it starts, so
// a child the application left running is still found below the test.
class AdoptingOrphans {
public:
    AdoptingOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptingOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST_F(QuitSignals, TermIntAndHupQuitCleanlyLeavingNothingBehind)
{
    const AdoptingOrphans adopting;
    // The test environment's own children stay.
    const QSet<qint64> startedWith = test::descendantsOf(::getpid());
    const FileStore files;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        test::TempWorkspace temporary;
        test::TempWorkspace project;
        const PersistedSession seeded = test::seededSession(u"Kept across a signal %1"_s.arg(signalNumber),
                                                            project.root(), QDateTime::currentDateTimeUtc(), false);
        files.save(seeded);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TMPDIR"_s, temporary.root());
        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(pelloxBinary(), {});
        ASSERT_TRUE(app.waitForStarted());
        const qint64 pid = app.processId();
        // The handlers are in place before the lock is taken.
        const QString lock = m_data.path(u"pellox/instance.lock"_s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(lock).size() > 0; }, 60000));
        // Past the start: the sessions are read and the window is up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return showsWindow(pid); }, 60000));

        const QSet<qint64> children = test::descendantsOf(pid);
        ::kill(pid_t(pid), signalNumber);
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, 60000));
        // As the Quit command ends it: a normal exit that releases its lock.
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        EXPECT_FALSE(QFile::exists(lock)) << "a quit releases the instance lock";
        EXPECT_EQ(leftIn(temporary.root()), QStringList());

        // The session is still on disk, whole.
        const std::optional<PersistedSession> stored = files.load(seeded.id);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->title, seeded.title);
        EXPECT_EQ(stored->workingDirectory, seeded.workingDirectory);
        EXPECT_TRUE(QFile::exists(files.summaryPath(seeded.id)));

        // Nothing it started outlives it, reparented or not.
        for (const qint64 child : children)
            EXPECT_FALSE(test::processAlive(child)) << test::commandLine(child).toStdString();
        const QSet<qint64> left = test::descendantsOf(::getpid()) - startedWith;
        for (const qint64 orphan : left)
            ADD_FAILURE() << "still running: " << test::commandLine(orphan).toStdString();
    }
}

// A FIFO in place of both starter seed records: the launch's seeding neither
// waits on them nor holds up the quit, and both are left as they are.
TEST_F(QuitSignals, AFifoInPlaceOfTheSeedRecordsHoldsUpNeitherStartNorQuit)
{
    const QString folder = m_data.mkdir(u"pellox"_s);
    const QStringList records{folder + u"/agent-seed-state.json"_s, folder + u"/skill-seed-state.json"_s};
    for (const QString &record : records)
        ASSERT_EQ(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(pelloxBinary(), {});
    ASSERT_TRUE(app.waitForStarted());
    const qint64 pid = app.processId();
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsWindow(pid); }, 60000));
    ::kill(pid_t(pid), SIGTERM);
    const bool quit = QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, 60000);
    EXPECT_TRUE(quit) << "the quit waited on a seed record";
    if (!quit) {
        app.kill();
        app.waitForFinished(10000);
    } else {
        EXPECT_EQ(app.exitCode(), 0);
    }
    for (const QString &record : records) {
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(record).constData(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode)) << record.toStdString() << " was replaced";
    }
    // The seeding of neither kind ran: no starter was installed without its baseline.
    EXPECT_FALSE(QFileInfo::exists(folder + u"/agents/explore.md"_s));
}

// A FIFO in place of pellox.conf: the main window shows within the start's
// usual time (the file's name is found without opening it, and it is never
// opened), Quit ends the application, and the FIFO stays a FIFO.
TEST_F(QuitSignals, AFifoInPlaceOfTheSettingsFileHoldsUpNeitherStartNorQuit)
{
    test::TempWorkspace config;
    const QString settings = config.mkdir(u"pellox"_s) + u"/pellox.conf"_s;
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, config.root());
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(pelloxBinary(), {});
    ASSERT_TRUE(app.waitForStarted());
    const qint64 pid = app.processId();
    EXPECT_TRUE(test::eventually([&] { return showsWindow(pid); }, std::chrono::seconds(60)))
        << "no main window: the start waited on the settings file";
    ::kill(pid_t(pid), SIGTERM);
    const bool quit = test::eventually([&] { return app.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
    EXPECT_TRUE(quit) << "the quit waited on the settings file";
    if (!quit) {
        // A writer lets a held open(2) of the FIFO return, so the child can end.
        const int writer = ::open(QFile::encodeName(settings).constData(), O_RDWR | O_NONBLOCK);
        app.kill();
        app.waitForFinished(10000);
        if (writer >= 0)
            ::close(writer);
    } else {
        EXPECT_EQ(app.exitCode(), 0);
    }
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(settings).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the settings file was replaced";
}

} // namespace
} // namespace pellox
