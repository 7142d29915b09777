#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QWebEngineUrlScheme>

int main(int argc, char **argv)
{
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
