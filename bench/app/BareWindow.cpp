// The yardstick of the application's start: a bare Qt Widgets main window of
// the application's size, reporting its first paint as the application does.
// With --label it shows one line of text, which is what sets up the fonts.
#include "AppUI/Shell/FirstPaintProbe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    pellox::FirstPaintProbe::mark("main");
    QApplication application(argc, argv);
    pellox::FirstPaintProbe::mark("application");
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1200, 820);
    if (QCoreApplication::arguments().contains(QStringLiteral("--label")))
        window.setCentralWidget(new QLabel(QStringLiteral("pellox")));
    pellox::FirstPaintProbe::installIfRequested(&window);
    window.show();
    pellox::FirstPaintProbe::mark("started");
    return application.exec();
}
