/*
 * Checks how pellox answers its command line from two sides: requestOf is called directly with
 * lists of arguments, and the built program is started as a child process whose exit code and
 * output channels are compared with the expected ones. The child starts go through runPellox,
 * which returns a PelloxRun, and take their environment from withoutDisplay, so that no window
 * system can help the program along. The program must therefore be built and in its place before
 * these tests run.
 */
#include "AppModel/Settings/AppUpdater.h"
#include "pellox/CommandLine.h"
#include "AppTestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace pellox {
using namespace Qt::StringLiterals;
namespace {

QString pelloxBinary()
{
    // The build puts the application one folder above the test binaries.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../pellox");
}

// The environment of a terminal without any display.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: set to offscreen, for example, it would let the application start
    // with no display at all.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// The defaults describe a failed run, exit code -1 and CrashExit, so a child that did not start or
// did not end in time cannot pass for one that ended normally with 0.
struct PelloxRun {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

PelloxRun runPellox(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(pelloxBinary(), arguments);
    PelloxRun run;
    // A failed start and a run longer than 120000 ms, two minutes, take the same way out.
    if (!process.waitForStarted() || !process.waitForFinished(120000)) {
        process.kill();
        // The second wait lets the killed child end before the QProcess goes out of scope; the
        // caller then gets the untouched defaults.
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(CommandLine, HelpAndVersionAreFoundAmongTheArgumentsAndEverythingElseRuns)
{
    using CommandLine::Request;
    const struct {
        QStringList arguments;
        Request request;
    } cases[] = {
        {{u"pellox"_s}, Request::run},
        {{u"pellox"_s, u"--help"_s}, Request::help},
        {{u"pellox"_s, u"-h"_s}, Request::help},
        {{u"pellox"_s, u"--version"_s}, Request::version},
        {{u"pellox"_s, u"-v"_s}, Request::version},
        {{u"pellox"_s, u"--check-install"_s}, Request::checkInstall},
        // Qt's own options stay the application's; the first request counts.
        {{u"pellox"_s, u"-platform"_s, u"offscreen"_s, u"--version"_s, u"--help"_s}, Request::version},
        {{u"pellox"_s, u"-platform"_s, u"offscreen"_s}, Request::run},
        // The program's own name is no option, and "--" ends the options.
        {{u"--help"_s}, Request::run},
        {{u"pellox"_s, u"--"_s, u"--help"_s}, Request::run},
        {{u"pellox"_s, u"--helpful"_s}, Request::run},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CommandLine::requestOf(c.arguments), c.request) << c.arguments.join(u' ').toStdString();
}

TEST(CommandLine, VersionAndHelpAnswerOnStandardOutputWithoutADisplay)
{
    // Without a display the application itself cannot start: an answer proves
    // that nothing of it ran.
    const PelloxRun version = runPellox({u"--version"_s}, withoutDisplay());
    EXPECT_EQ(version.status, QProcess::NormalExit);
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    // The whole output is compared, so an extra line or a missing final newline fails here.
    EXPECT_EQ(version.out, CommandLine::versionText() + u"\n"_s);
    EXPECT_TRUE(version.out.startsWith(u"pellox "_s + AppUpdater::projectVersion())) << version.out.toStdString();
    EXPECT_TRUE(version.err.isEmpty()) << version.err.toStdString();

    const PelloxRun help = runPellox({u"--help"_s}, withoutDisplay());
    EXPECT_EQ(help.status, QProcess::NormalExit);
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(u"Usage: pellox"_s)) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(u"--version"_s));
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
}

TEST(CommandLine, TheInstallCheckFindsTheHelpersBesideTheProgramAndRunsACommandThroughTheReaper)
{
    // Headless, and without the test programs' own hints: the application
    // finds its helpers from its own folder (the build folder here).
    QProcessEnvironment environment = withoutDisplay();
    environment.remove(u"PELLOX_TEST_REAPER"_s);
    environment.remove(u"PELLOX_TEST_APP_WEBENGINE_MODULE"_s);
    const PelloxRun run = runPellox({u"--check-install"_s}, environment);
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    // canonicalPath drops the file name and resolves the ".." in pelloxBinary:
    // /build/tests/../pellox gives /build. The expected lines need this plain form of the folder.
    const QString folder = QFileInfo(pelloxBinary()).canonicalPath();
    EXPECT_EQ(run.out, u"reaper: "_s + folder + u"/pellox-reaper\n"_s + u"web engine module: "_s + folder +
                           u"/pellox-webengine.so\n"_s + u"command through the reaper: ran\n"_s);
}

TEST(CommandLine, AStartWithoutADisplayTellsStandardErrorWhy)
{
    test::TempWorkspace data;
    QProcessEnvironment environment = withoutDisplay();
    // The start gets a data folder of its own, so it neither reads nor changes that of the user
    // running the tests.
    environment.insert(u"XDG_DATA_HOME"_s, data.root());
    const PelloxRun run = runPellox({}, environment);
    // A crash and an exit code other than 0 both count, as Qt aborts the process when it can load
    // no platform plugin. A child that did not start at all also gets past this line, but its
    // empty err then fails the last check.
    EXPECT_FALSE(run.status == QProcess::NormalExit && run.exitCode == 0);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(u"display"_s, Qt::CaseInsensitive)) << run.err.toStdString();
}

} // namespace
} // namespace pellox
