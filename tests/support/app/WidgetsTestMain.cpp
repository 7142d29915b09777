#include "AppUI/Kit/Theme.h"
#include "AppUI/Shell/WebEngineStart.h"
#include "support/BuiltHelpers.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

// The views' and the start-up's tests: real widgets on the test display
// (Xvfb under scripts/test-env.sh). The web engine starts only when a test asks
// for a web view (WebEngineStart::ensureReady), as in the application.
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
    QApplication app(argc, argv);
    pellox::test::useBuiltReaper();
    pellox::WebEngineStart::setModulePath(
        pellox::test::builtHelper("PELLOX_TEST_APP_WEBENGINE_MODULE", QStringLiteral("pellox-webengine.so")));
    pellox::Kit::installStyle();
    pellox::Kit::setAnimationsEnabled(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
