#include "AppUI/Kit/Theme.h"
#include "AppUI/Shell/UrlSchemes.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

// WebEngine creates its shared GL context as the application starts, and
// Mesa's GLX keeps what it allocates there for the life of the process (a
// false positive). The tests' environment turns the leak check off for these
// binaries; the same defaults here also cover the listing of the tests, which
// ctest runs without that environment.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0:detect_leaks=0";
}

// The views' and the start-up's tests: real widgets on the test display
// (Xvfb under scripts/test-env.sh), the URL schemes registered before the
// application object exists, as main() does.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium refuses its sandbox to root, which CI runs as; only tests set this.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Settings and data folders of this process's own: ctest runs tests side
    // by side, and they would otherwise share one settings file and contend
    // for the application's single-instance lock.
    const QTemporaryDir config;
    const QTemporaryDir data;
    if (config.isValid() && data.isValid()) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    }
    pellox::registerUrlSchemes();
    QApplication app(argc, argv);
    pellox::Kit::installStyle();
    pellox::Kit::setAnimationsEnabled(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
