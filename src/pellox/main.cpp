#include "AppModel/Shell/SystemLog.h"
#include "AppUI/Shell/FirstPaintProbe.h"
#include "ModelKit/EnvironmentKeys.h"
#include "pellox/CommandLine.h"
#include "pellox/StartupWarmUp.h"
#include "pellox/PelloxApp.h"
#include "pellox/QuitSignals.h"

#include <QApplication>

#include <cstdlib>
#include <malloc.h>
#include <sys/prctl.h>

int main(int argc, char **argv)
{
    pellox::FirstPaintProbe::mark("main");
    // Answered before any window system or bus is touched.
    if (const std::optional<int> answered = pellox::CommandLine::answer(argc, argv))
        return *answered;

    // Two heaps for all threads, set before the first one starts: the start's
    // threads (warm-up, bus, window system, pool) would each get an arena of
    // their own, whose pages stay resident after their little work is freed.
    // The second keeps the warm-up thread off the main thread's lock; each
    // thread's own cache of small blocks keeps the shared lock rare.
    if (!std::getenv("MALLOC_ARENA_MAX"))
        ::mallopt(M_ARENA_MAX, 2);

    // Back-end keys live in memory only: commands the agent runs inherit none,
    // and a process that is not dumpable keeps /proc/<pid>/environ and its
    // memory from other processes of the same user.
    pellox::EnvironmentKeys::takeFromEnvironment();
    ::prctl(PR_SET_DUMPABLE, 0);
    // Beside the window system's set-up, not after it (and after the keys
    // have left the environment, which fontconfig reads).
    pellox::StartupWarmUp warmUp;

    // From here on Qt's messages, the QApplication's own included, go to the
    // system log; nothing is printed unless the start fails.
    pellox::SystemLog::install();
    pellox::SystemLog::keepStartupMessages(true);
    pellox::PelloxApp::beginClaim();
    QApplication application(argc, argv);
    pellox::FirstPaintProbe::mark("application");
    warmUp.applicationReady();
    pellox::QuitSignals::install();
    int exitCode = 0;
    const auto app = pellox::PelloxApp::start(exitCode);
    pellox::FirstPaintProbe::mark("started");
    if (!app) {
        warmUp.finish();
        if (exitCode != 0)
            pellox::SystemLog::printStartupMessages();
        return exitCode;
    }
    pellox::SystemLog::keepStartupMessages(false);
    // The warm-up may still be drawing ahead while the first frame is made;
    // it ends long before the application object goes.
    const int code = application.exec();
    warmUp.finish();
    return code;
}
