#include "pellox/PelloxApp.h"

#include "AppUI/Shell/FirstPaintProbe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

namespace pellox {

struct PelloxApp::Scenes {
    QMainWindow window;
};

PelloxApp::PelloxApp() : m_scenes(std::make_unique<Scenes>()) {}
PelloxApp::~PelloxApp() = default;

std::unique_ptr<PelloxApp> PelloxApp::start()
{
    QApplication::setApplicationName(QStringLiteral("pellox"));
    QApplication::setApplicationDisplayName(QStringLiteral("pellox"));
    QApplication::setOrganizationName(QStringLiteral("pellox"));

    std::unique_ptr<PelloxApp> app(new PelloxApp);
    QMainWindow &window = app->m_scenes->window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(QStringLiteral("pellox"));
    window.resize(1200, 820);
    auto *placeholder = new QLabel(QStringLiteral("pellox"), &window);
    placeholder->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(placeholder);
    FirstPaintProbe::installIfRequested(&window);
    window.show();
    return app;
}

} // namespace pellox
