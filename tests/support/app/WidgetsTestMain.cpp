#include "AppUI/Kit/Theme.h"
#include "AppUI/Shell/UrlSchemes.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <unistd.h>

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
    pellox::registerUrlSchemes();
    QApplication app(argc, argv);
    pellox::Kit::setAnimationsEnabled(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
