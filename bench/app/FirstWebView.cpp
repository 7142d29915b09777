// The time from asking for the first web view to its first loaded page, in a
// program that starts as the application does (WebEngine not linked): after
// the window has painted, it asks WebEngineStart for the engine and shows a
// page that loads a script from "pellox-asset". Prints
// "first-web-view-ms <milliseconds> <ok|failed>".
#include "AppUI/Shell/WebEngineStart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

const char page[] = "data:text/html,<!doctype html><title>first</title>"
                    "<script src=\"pellox-asset://assets/marked.min.js\"></script>"
                    "<p id=out></p><script>out.innerHTML = marked.parse('**pellox**')</script>";

class LoadReport : public QObject
{
    Q_OBJECT

public:
    QElapsedTimer sinceAsked;

public Q_SLOTS:
    void loaded(bool ok)
    {
        std::printf("first-web-view-ms %lld %s\n", static_cast<long long>(sinceAsked.elapsed()), ok ? "ok" : "failed");
        std::fflush(stdout);
        QCoreApplication::quit();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(1200, 820);
    window.show();
    LoadReport report;
    // Well after the first paint, as a user's first chart or preview would be.
    QTimer::singleShot(1000, &window, [&] {
        report.sinceAsked.start();
        pellox::WebEngine *engine = pellox::WebEngineStart::ensureReady();
        if (!engine) {
            std::printf("first-web-view-ms 0 failed\n");
            QCoreApplication::exit(1);
            return;
        }
        QWidget *view = engine->createView(QUrl(QString::fromLatin1(page)), &window);
        QObject::connect(view, SIGNAL(loadFinished(bool)), &report, SLOT(loaded(bool)));
        window.setCentralWidget(view);
    });
    return application.exec();
}

#include "FirstWebView.moc"
