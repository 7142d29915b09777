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

    QApplication application(argc, argv);
    const auto app = pellox::PelloxApp::start();
    return application.exec();
}
