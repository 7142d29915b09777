#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QWebEngineUrlScheme>

#include "ModelKit/EnvironmentKeys.h"

#include <sys/prctl.h>

int main(int argc, char **argv)
{
    // Back-end keys live in memory only: commands the agent runs inherit none,
    // and a process that is not dumpable keeps /proc/<pid>/environ and its
    // memory from other processes of the same user.
    pellox::EnvironmentKeys::takeFromEnvironment();
    ::prctl(PR_SET_DUMPABLE, 0);

    // Web views load the bundled scripts through this scheme; it must be known
    // before the application object exists.
    QWebEngineUrlScheme assetScheme("pellox-asset");
    assetScheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    assetScheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme
                         | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(assetScheme);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pellox"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pellox"));
    QApplication::setOrganizationName(QStringLiteral("pellox"));

    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(QStringLiteral("Pellox"));
    window.resize(1200, 820);
    auto *placeholder = new QLabel(QStringLiteral("Pellox"), &window);
    placeholder->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(placeholder);
    window.show();

    return app.exec();
}
