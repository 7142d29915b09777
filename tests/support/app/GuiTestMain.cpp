#include "support/BuiltHelpers.h"

#include <QGuiApplication>
#include <QThreadPool>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The application model's tests: a GUI application (palettes, images, the
// session bus) with no display, as the model never needs one.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and data folders of this process's own: ctest runs tests side
    // by side, and they would otherwise share one settings file, one skills
    // folder and its seed record, and one logs folder.
    const QTemporaryDir config;
    const QTemporaryDir data;
    if (config.isValid() && data.isValid()) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    }
    QGuiApplication app(argc, argv);
    pellox::test::useBuiltReaper();
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    // The worker threads end here, not while the leak checker stops the
    // process at its exit (its tracer can crash on a thread that is ending).
    QThreadPool::globalInstance()->waitForDone();
    return failed;
}
