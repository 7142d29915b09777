#include <QGuiApplication>
#include <gtest/gtest.h>

// The application model's tests: a GUI application (palettes, images, the
// session bus) with no display, as the model never needs one.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
