// Opening the tray panel with 10 open sessions (two running, one waiting), 6
// recent ones and 8 boards, from the panel made to its first paint, against a
// bare popup QWidget holding 24 QLabels, made and shown the same way, in one
// run. Prints one line per variant:
//   <variant> opens <n> median-ms <m> p95-ms <p> max-ms <x>
// and the first of those opens in the process on a line of its own
// ("<variant> first-open-ms <t>"). Before them, each variant's first open in
// a fresh process of its own, as that process's first window
// ("fresh-first-open-as-first-window-ms") and after a plain window has
// painted ("fresh-first-open-after-a-window-ms": the application's main window
// always paints before its tray icon exists, so a panel the application makes
// at a click is made in a process that has painted). Then the panel as the
// application opens it: made, hidden, once the window has painted, so that a
// click only shows it ("tray-panel-prepared" first-show-ms and shows).
// Goal: the panel's median within 2x the bare popup's; the first open at most 16 ms.
// Build and run (on a display: inside the test environment):
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target pellox-bench-tray-panel
//   scripts/test-env.sh build/release/bench/pellox-bench-tray-panel [--runs 40]
#include "PaintTiming.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Sidebar/CreditMonitor.h"
#include "AppModel/Sidebar/TrayBridge.h"
#include "AppModel/Sidebar/TrayUsageModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Sidebar/TrayPanel.h"
#include "BoardKit/BoardStore.h"
#include "SessionStore/AsyncFileStore.h"
#include "SessionStore/FileStore.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// Milliseconds from making each popup to its first paint, `times` times.
std::vector<double> opens(const std::function<QWidget *()> &make, int times)
{
    std::vector<double> samples;
    for (int i = 0; i < times; ++i) {
        bench::PaintProbe probe;
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QWidget> popup(make());
        popup->installEventFilter(&probe);
        popup->setWindowFlags(Qt::Popup);
        popup->adjustSize();
        popup->move(40, 40);
        popup->show();
        while (!probe.painted && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        samples.push_back(timer.nsecsElapsed() / 1e6);
        popup->hide();
        popup->removeEventFilter(&probe);
        popup.reset();
        for (int settle = 0; settle < 5; ++settle)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return samples;
}

// Milliseconds from showing the one popup to its paint, `times` times.
std::vector<double> shows(QWidget *popup, int times)
{
    std::vector<double> samples;
    bench::PaintProbe probe;
    popup->installEventFilter(&probe);
    for (int i = 0; i < times; ++i) {
        probe.painted = false;
        QElapsedTimer timer;
        timer.start();
        popup->adjustSize();
        popup->move(40, 40);
        popup->show();
        while (!probe.painted && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        samples.push_back(timer.nsecsElapsed() / 1e6);
        popup->hide();
        for (int settle = 0; settle < 5; ++settle)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    popup->removeEventFilter(&probe);
    return samples;
}

void reportFirst(const char *variant, const char *what, const std::vector<double> &samples)
{
    std::printf("%s %s %.3f\n", variant, what, samples.front());
}

// A plain window with text in the application's text styles, shown and
// settled: what the application's main window has done before its tray icon
// exists, so before any click can open the panel.
std::unique_ptr<QWidget> firstWindow()
{
    auto window = std::make_unique<QWidget>();
    auto *column = new QVBoxLayout(window.get());
    for (const Kit::TextStyle style : {Kit::TextStyle::headline, Kit::TextStyle::body, Kit::TextStyle::callout,
                                       Kit::TextStyle::caption, Kit::TextStyle::caption2}) {
        auto *line = new QLabel(u"A line of the main window"_s, window.get());
        line->setFont(Kit::font(style));
        column->addWidget(line);
    }
    column->addWidget(new QPushButton(u"A button"_s, window.get()));
    Kit::applyScheme(window.get(), ColorScheme::light);
    window->resize(480, 320);
    // The application's launch work (sessions read, checks run) is done by
    // the time anyone clicks the icon.
    bench::showAndSettle(*window, 300);
    return window;
}

bool until(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", QDir(scratch.path()).filePath(u"config"_s).toUtf8());
    qputenv("XDG_DATA_HOME", QDir(scratch.path()).filePath(u"data"_s).toUtf8());
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"runs"_s, u"Opens and shows timed per variant."_s, u"n"_s, u"40"_s});
    parser.addOption({u"first-open"_s, u"Only the first open of \"panel\" or \"popup\" in this process."_s, u"what"_s});
    parser.addOption({u"after-window"_s, u"With --first-open: a window has painted first, as the main window has in the application."_s});
    parser.addHelpOption();
    parser.process(app);
    const int runs = std::max(1, parser.value(u"runs"_s).toInt());
    Kit::installStyle();
    Kit::setAnimationsEnabled(false);
    const QString home = QDir(scratch.path()).filePath(u"home"_s);
    QDir().mkpath(home);
    SessionDefaults::setHome(QUrl::fromLocalFile(home));

    const QString sessions = QDir(scratch.path()).filePath(u"sessions"_s);
    const FileStore files({.directory = sessions});
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 6; ++i) {
        PersistedSession stored;
        stored.id = QUuid::createUuid();
        stored.title = u"Stored session %1"_s.arg(i);
        stored.createdAt = now.addSecs(-7200 - i * 3600);
        stored.updatedAt = now.addSecs(-3600 - i * 3600);
        stored.model = u"auto"_s;
        files.save(stored);
    }
    auto boardStore = std::make_shared<BoardStore>(BoardStore::Options{.directory = QDir(scratch.path()).filePath(u"b"_s)});
    for (int i = 0; i < 8; ++i) {
        PersistedBoard board;
        board.id = QUuid::createUuid();
        board.title = u"Board %1"_s.arg(i);
        board.createdAt = now;
        board.updatedAt = now.addSecs(-i);
        boardStore->save(board);
    }

    WorkspaceViewModel::Services services;
    services.store = std::make_shared<AsyncFileStore>(FileStore({.directory = sessions}));
    services.applicationActive = [] { return true; };
    WorkspaceViewModel workspace(services);
    for (int i = 1; i < 10; ++i) {
        const QString folder = QDir(home).filePath(u"project-%1"_s.arg(i));
        QDir().mkpath(folder);
        workspace.newSession(QUrl::fromLocalFile(folder));
    }
    BoardsViewModel boards(boardStore);
    test::runTask(boards.load());
    boards.setWorkspace(&workspace);
    if (!until([&] { return workspace.recentNotLive().size() >= 6 && workspace.live().size() == 10; }))
        return 1;
    workspace.live().at(0)->setIsRunning(true);
    workspace.live().at(1)->setIsRunning(true);
    for (int i = 0; i < 4; ++i)
        workspace.live().at(i)->setStatus(u"12.4k tok · 3 steps · $0.02"_s);
    CreditMonitor credits;
    TrayUsageModel usage(TrayUsageModel::Options{.now = {}, .routerHost = {}, .monitor = &credits});
    TrayBridge bridge;

    const auto makePanel = [&] {
        auto *panel = new TrayPanel(TrayPanel::Services{&workspace, &boards, &usage, &bridge, {}, {}});
        Kit::applyScheme(panel, ColorScheme::light);
        return panel;
    };
    const auto makeBarePopup = [] {
        auto *popup = new QWidget;
        popup->setFixedWidth(340);
        auto *column = new QVBoxLayout(popup);
        for (int i = 0; i < 24; ++i)
            column->addWidget(new QLabel(u"Row %1 — a line of the panel"_s.arg(i), popup));
        Kit::applyScheme(popup, ColorScheme::light);
        return popup;
    };
    if (parser.isSet(u"first-open"_s)) {
        const bool panel = parser.value(u"first-open"_s) == u"panel";
        const bool afterWindow = parser.isSet(u"after-window"_s);
        std::unique_ptr<QWidget> first;
        if (afterWindow)
            first = firstWindow();
        const std::vector<double> once = opens(panel ? std::function<QWidget *()>(makePanel) : makeBarePopup, 1);
        std::printf("%s %s %.3f\n", panel ? "tray-panel" : "bare-popup-24-labels",
                    afterWindow ? "fresh-first-open-after-a-window-ms" : "fresh-first-open-as-first-window-ms",
                    once.front());
        return 0;
    }
    // Each first open in a process of its own, so neither warms the other.
    for (const bool afterWindow : {false, true}) {
        for (const char *what : {"panel", "popup"}) {
            QStringList arguments{u"--first-open"_s, QString::fromLatin1(what)};
            if (afterWindow)
                arguments << u"--after-window"_s;
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), arguments);
            if (!child.waitForFinished(60000))
                return 1;
            std::fputs(child.readAllStandardOutput().constData(), stdout);
        }
    }
    std::fflush(stdout);

    const std::vector<double> panelOpens = opens(makePanel, runs);
    reportFirst("tray-panel", "first-open-ms", panelOpens);
    bench::report("tray-panel", "opens", panelOpens);
    const std::vector<double> bareOpens = opens(makeBarePopup, runs);
    reportFirst("bare-popup-24-labels", "first-open-ms", bareOpens);
    bench::report("bare-popup-24-labels", "opens", bareOpens);
    {
        std::unique_ptr<QWidget> prepared(makePanel());
        prepared->setWindowFlags(Qt::Popup);
        prepared->adjustSize();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const std::vector<double> preparedShows = shows(prepared.get(), runs);
        reportFirst("tray-panel-prepared", "first-show-ms", preparedShows);
        bench::report("tray-panel-prepared", "shows", preparedShows);
    }
    workspace.live().at(0)->setIsRunning(false);
    workspace.live().at(1)->setIsRunning(false);
    return 0;
}
