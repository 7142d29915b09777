#include "support/BuiltHelpers.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <memory>

// The desktop tests own the clipboard the way the application does, so they
// run inside a GUI application whenever there is a display to connect to.
int main(int argc, char **argv)
{
    std::unique_ptr<QCoreApplication> app;
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    pellox::test::useBuiltReaper();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
