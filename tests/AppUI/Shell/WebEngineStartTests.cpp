#include "AppUI/Shell/WebEngineStart.h"
#include "support/Printers.h"

#include <QBuffer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QPainter>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace pellox;

namespace {

// A sanitizer build starts Chromium slowly on a busy machine.
constexpr int webDeadline = 120'000;

// The programs running below this process, by their command names.
QStringList descendantCommands()
{
    QHash<qint64, qint64> parentOf;
    QHash<qint64, QString> commandOf;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (rest.size() < 2)
            continue;
        parentOf.insert(pid, rest.at(1).toLongLong());
        commandOf.insert(pid, QString::fromUtf8(text.mid(open + 1, close - open - 1)));
    }
    QStringList found;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        for (qint64 ancestor = it.value(); ancestor > 1; ancestor = parentOf.value(ancestor, 0)) {
            if (ancestor == ::getpid()) {
                found << commandOf.value(it.key());
                break;
            }
        }
    }
    return found;
}

// /proc shows the first 15 bytes of a command name.
bool webEngineProcessRuns()
{
    const QStringList commands = descendantCommands();
    return std::any_of(commands.cbegin(), commands.cend(),
                       [](const QString &command) { return command.startsWith(u"QtWebEngineProc"); });
}

QString screenshotPath(const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

class PaintedWindow : public QMainWindow
{
public:
    bool painted = false;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QMainWindow::paintEvent(event);
        painted = true;
    }
};

// The page the test serves on "pellox-page": it and a sandboxed srcdoc frame
// inside it load both scripts from "pellox-asset" and a name that is not
// allowed, request one script across origins, and put what they saw into the title.
const char testPage[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>loading</title>
<script src="pellox-asset://assets/marked.min.js"></script>
<script src="pellox-asset://assets/plotly.min.js"></script>
<script src="pellox-asset://assets/other.min.js" onerror="window.other='failed'" onload="window.other='loaded'"></script>
</head><body>
<p>pellox-page</p>
<script>
var report = {top: typeof marked + ' ' + typeof Plotly, topOther: window.other};
function done() {
  if ('frame' in report && 'fetched' in report)
    document.title = JSON.stringify(report);
}
window.addEventListener('message', function (event) {
  report.frame = event.data.frame;
  report.frameOther = event.data.frameOther;
  report.frameOrigin = event.origin;
  done();
});
var request = new XMLHttpRequest();
request.open('GET', 'pellox-asset://elsewhere/deeper/marked.min.js?v=1');
request.responseType = 'arraybuffer';
request.onload = function () {
  report.fetched = request.status + ' ' + request.getResponseHeader('content-type') + ' ' + request.response.byteLength;
  done();
};
request.onerror = function () { report.fetched = 'error'; done(); };
request.send();
</script>
<iframe sandbox="allow-scripts" srcdoc="
<script src='pellox-asset://assets/marked.min.js'></script>
<script src='pellox-asset://assets/plotly.min.js'></script>
<script src='pellox-asset://assets/other.min.js' onerror='window.other=&quot;failed&quot;' onload='window.other=&quot;loaded&quot;'></script>
<script>parent.postMessage({frame: typeof marked + ' ' + typeof Plotly, frameOther: window.other}, '*');</script>
"></iframe>
</body></html>
)";

class TestPageHandler : public QWebEngineUrlSchemeHandler
{
public:
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        auto *body = new QBuffer(job);
        body->setData(testPage);
        body->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html"), body);
    }
};

// Runs first in this file: no earlier test of the process may have started
// the web engine (ctest runs each test in a process of its own).
TEST(WebEngineStart, NoWebEngineProcessBeforeTheFirstWebView)
{
    if (WebEngineStart::isLoaded())
        GTEST_SKIP() << "an earlier test in this process started the web engine";
    PaintedWindow window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.painted; }, 30'000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(webEngineProcessRuns()) << descendantCommands().join(u", ").toStdString();
}

TEST(WebEngineStart, BothSchemesServeTheScriptsToAPageAndItsSandboxedFrame)
{
    WebEngine *engine = WebEngineStart::ensureReady();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(WebEngineStart::ensureReady(), engine);

    TestPageHandler pages;
    QWebEngineProfile profile;
    profile.installUrlSchemeHandler(QByteArrayLiteral("pellox-asset"), engine->assetSchemeHandler());
    profile.installUrlSchemeHandler(QByteArrayLiteral("pellox-page"), &pages);
    {
        QWebEngineView view;
        auto *page = new QWebEnginePage(&profile, &view);
        view.setPage(page);
        view.resize(800, 500);
        view.show();
        page->setUrl(QUrl(QStringLiteral("pellox-page://test/index.html")));

        const bool reported = QTest::qWaitFor([&] { return page->title().startsWith(u'{'); }, webDeadline);
        ASSERT_TRUE(reported) << "title: " << page->title().toStdString();
        view.grab().save(screenshotPath(QStringLiteral("webengine-scheme-page.png")));
        const QJsonObject report = QJsonDocument::fromJson(page->title().toUtf8()).object();
        EXPECT_EQ(report.value(u"top").toString(), u"object object");
        EXPECT_EQ(report.value(u"frame").toString(), u"object object");
        EXPECT_EQ(report.value(u"topOther").toString(), u"failed");
        EXPECT_EQ(report.value(u"frameOther").toString(), u"failed");
        // The frame is sandboxed: an opaque origin, which still gets the scripts.
        EXPECT_EQ(report.value(u"frameOrigin").toString(), u"null");
        QFile marked(QStringLiteral(":/pellox/assets/marked.min.js"));
        ASSERT_TRUE(marked.open(QIODevice::ReadOnly));
        EXPECT_EQ(report.value(u"fetched").toString(),
                  QStringLiteral("200 text/javascript %1").arg(marked.readAll().size()));
        EXPECT_TRUE(webEngineProcessRuns());
    }
}

} // namespace
