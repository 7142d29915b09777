#include "support/BuiltHelpers.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test binary runs inside a Qt event loop owner, so coroutines, timers,
// processes and network replies behave as they do in the application.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    pellox::test::useBuiltReaper();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
