#include "AppModel/Shell/SystemLog.h"
#include "ModelKit/EnvironmentKeys.h"
#include "pellox/PelloxApp.h"

#include <QApplication>

#include <sys/prctl.h>

int main(int argc, char **argv)
{
    // Back-end keys live in memory only: commands the agent runs inherit none,
    // and a process that is not dumpable keeps /proc/<pid>/environ and its
    // memory from other processes of the same user.
    pellox::EnvironmentKeys::takeFromEnvironment();
    ::prctl(PR_SET_DUMPABLE, 0);

    // From here on Qt's messages, the QApplication's own included, go to the
    // system log; nothing is printed.
    pellox::SystemLog::install();
    QApplication application(argc, argv);
    int exitCode = 0;
    const auto app = pellox::PelloxApp::start(exitCode);
    if (!app)
        return exitCode;
    return application.exec();
}
