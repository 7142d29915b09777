#include "AppUI/Kit/Theme.h"
#include "AppUI/Shell/UrlSchemes.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <unistd.h>

// WebEngine's start-up trips ASan's type-mismatch and leak checks (its GL
// context); the tests' environment turns both off, and this does the same for
// ctest's test discovery, which runs the binary without that environment.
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
    pellox::registerUrlSchemes();
    QApplication app(argc, argv);
    pellox::Kit::setAnimationsEnabled(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
