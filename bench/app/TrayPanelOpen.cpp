// Opening the tray panel with 10 open sessions (two running, one waiting), 6
// recent ones and 8 boards, from the panel made to its first paint, against a
// bare popup QWidget holding 24 QLabels, made and shown the same way, in one
// run. Prints one line per variant:
//   <variant> opens <n> median-ms <m> p95-ms <p> max-ms <x>
// and the first of those opens in the process on a line of its own
// ("<variant> first-open-ms <t>"). Then the panel as the application opens
// it: made, hidden, once the window has painted, so that a click only shows
// it ("tray-panel-prepared" first-show-ms and shows).
// Goal: the panel's median within 2x the bare popup's; the first open at most 16 ms.
// Build and run (on a display: inside the test environment):
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target pellox-bench-tray-panel
//   scripts/test-env.sh build/release/bench/pellox-bench-tray-panel
#include "PaintTiming.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Sidebar/CreditMonitor.h"
#include "AppModel/Sidebar/TrayBridge.h"
#include "AppModel/Sidebar/TrayUsageModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Sidebar/TrayPanel.h"
#include "BoardKit/BoardStore.h"
#include "SessionStore/AsyncFileStore.h"
#include "SessionStore/FileStore.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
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

constexpr int kOpens = 40;

// Milliseconds from making each popup to its first paint.
std::vector<double> opens(const std::function<QWidget *()> &make)
{
    std::vector<double> samples;
    for (int i = 0; i < kOpens; ++i) {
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
    const std::vector<double> panelOpens = opens(makePanel);
    reportFirst("tray-panel", "first-open-ms", panelOpens);
    bench::report("tray-panel", "opens", panelOpens);
    const std::vector<double> bareOpens = opens([] {
        auto *popup = new QWidget;
        popup->setFixedWidth(340);
        auto *column = new QVBoxLayout(popup);
        for (int i = 0; i < 24; ++i)
            column->addWidget(new QLabel(u"Row %1 — a line of the panel"_s.arg(i), popup));
        Kit::applyScheme(popup, ColorScheme::light);
        return popup;
    });
    reportFirst("bare-popup-24-labels", "first-open-ms", bareOpens);
    bench::report("bare-popup-24-labels", "opens", bareOpens);
    {
        std::unique_ptr<QWidget> prepared(makePanel());
        prepared->setWindowFlags(Qt::Popup);
        prepared->adjustSize();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const std::vector<double> preparedShows = shows(prepared.get(), kOpens);
        reportFirst("tray-panel-prepared", "first-show-ms", preparedShows);
        bench::report("tray-panel-prepared", "shows", preparedShows);
    }
    workspace.live().at(0)->setIsRunning(false);
    workspace.live().at(1)->setIsRunning(false);
    return 0;
}
