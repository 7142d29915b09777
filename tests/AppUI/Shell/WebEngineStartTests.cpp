#include "AppUI/Shell/WebEngineStart.h"
#include "support/BuiltHelpers.h"
#include "support/Deadlines.h"
#include "support/Printers.h"
#include "support/app/QuietWait.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QOpenGLContext>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

class QWebEngineUrlSchemeHandler;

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

// Runs first in this file: no earlier test of the process may have started
// the web engine (ctest runs each test in a process of its own).
TEST(WebEngineStart, NoWebEngineProcessBeforeTheFirstWebView)
{
    if (WebEngineStart::isLoaded())
        GTEST_SKIP() << "an earlier test in this process started the web engine";
    PaintedWindow window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(test::eventually([&] { return window.painted; }, std::chrono::seconds(30)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(webEngineProcessRuns()) << descendantCommands().join(u", ").toStdString();
}

TEST(WebEngineStart, BothSchemesServeTheScriptsToAPageAndItsSandboxedFrame)
{
    WebEngine *engine = WebEngineStart::ensureReady();
    // Its GL context too: nothing made one while the application started.
    EXPECT_NE(QOpenGLContext::globalShareContext(), nullptr);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(WebEngineStart::ensureReady(), engine);

    // The page, its profile and view come from the tests' own web module,
    // loaded after the engine as the application loads its web views: this
    // program links no WebEngine.
    void *module = ::dlopen(pellox::test::testWebEngineModule().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    using ShowPage = bool (*)(QWebEngineUrlSchemeHandler *, int, const QString *, QString *);
    const auto showPage = reinterpret_cast<ShowPage>(::dlsym(module, "pellox_test_show_scheme_page"));
    ASSERT_NE(showPage, nullptr);

    const QString screenshot = screenshotPath(QStringLiteral("webengine-scheme-page.png"));
    QString title;
    ASSERT_TRUE(showPage(engine->assetSchemeHandler(), webDeadline, &screenshot, &title)) << "title: " << title.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(title.toUtf8()).object();
    EXPECT_EQ(report.value(u"top").toString(), u"object object");
    EXPECT_EQ(report.value(u"frame").toString(), u"object object");
    EXPECT_EQ(report.value(u"topOther").toString(), u"failed");
    EXPECT_EQ(report.value(u"frameOther").toString(), u"failed");
    // The frame is sandboxed: an opaque origin, which still gets the scripts.
    EXPECT_EQ(report.value(u"frameOrigin").toString(), u"null");
    QFile marked(QStringLiteral(":/pellox/assets/marked.min.js"));
    ASSERT_TRUE(marked.open(QIODevice::ReadOnly));
    EXPECT_EQ(report.value(u"fetched").toString(), QStringLiteral("200 text/javascript %1").arg(marked.readAll().size()));
    EXPECT_TRUE(webEngineProcessRuns());
}

// The helpers Chromium keeps for the process's web engine (zygotes, renderers,
// the GPU process) are none of the application's work: a wait for quiet
// leaves them out, and knows them by the program they run.
TEST(WebEngineStart, AWaitForQuietLeavesTheWebEnginesHelpersOut)
{
    const QSet<qint64> startedWith = test::descendantsOf(QCoreApplication::applicationPid());
    WebEngine *engine = WebEngineStart::ensureReady();
    ASSERT_NE(engine, nullptr);
    QMainWindow window;
    window.resize(400, 300);
    window.setCentralWidget(engine->createView(QUrl(QStringLiteral("about:blank")), &window));
    window.show();
    ASSERT_TRUE(test::eventually(webEngineProcessRuns, std::chrono::milliseconds(webDeadline)))
        << descendantCommands().join(u", ").toStdString();

    const QSet<qint64> helpers = test::descendantsOf(QCoreApplication::applicationPid()) - startedWith;
    for (const qint64 pid : helpers)
        EXPECT_TRUE(test::isWebEngineHelper(pid)) << test::commandLine(pid).toStdString();
    EXPECT_EQ(test::busyChildren(startedWith), QList<qint64>());
    EXPECT_EQ(test::waitUntilQuiet(startedWith), QStringList());
    EXPECT_TRUE(webEngineProcessRuns());
}

} // namespace
