// One running session's activity and last line changing 50 times a second
// in a sidebar of 30 open sessions: the GUI thread's time per change, from
// the session's fields set to the list's viewport repainted (the row
// announced alone and painted by the live session row), against a tree view
// of 30 plain text rows of the same height under a QStyledItemDelegate whose
// one row's text changes, in a window of the same size, in one run. Prints
// one line per variant:
//   <variant> changes <n> median-ms <m> p95-ms <p> max-ms <x>
// Goal: the sidebar's median within 2x the plain rows', and no change over 16 ms.
// Build and run (on a display: inside the test environment):
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target pellox-bench-sidebar-row
//   scripts/test-env.sh build/release/bench/pellox-bench-sidebar-row
#include "PaintTiming.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/TranscriptModel.h"
#include "AppModel/Sidebar/CreditMonitor.h"
#include "AppModel/Sidebar/TrayBridge.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Shell/RootView.h"
#include "AppUI/Shell/SessionListView.h"
#include "BoardKit/BoardStore.h"
#include "SessionStore/AsyncFileStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

constexpr int kSessions = 30;
constexpr int kChanges = 250;
constexpr qint64 kCadenceNs = 20'000'000; // 50 a second
const QSize kWindow(1200, 820);

// Milliseconds from each change to the viewport's repaint; the changes come
// at the cadence, the event loop running between them.
std::vector<double> changes(QWidget *viewport, const std::function<void(int)> &change)
{
    bench::PaintProbe probe;
    viewport->installEventFilter(&probe);
    std::vector<double> samples;
    for (int i = 0; i < kChanges; ++i) {
        QElapsedTimer timer;
        timer.start();
        probe.painted = false;
        change(i);
        while (!probe.painted && timer.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        samples.push_back(timer.nsecsElapsed() / 1e6);
        while (timer.nsecsElapsed() < kCadenceNs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    viewport->removeEventFilter(&probe);
    return samples;
}

class FixedHeight : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 44};
    }
};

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

    WorkspaceViewModel::Services services;
    services.store = std::make_shared<AsyncFileStore>(FileStore({.directory = QDir(scratch.path()).filePath(u"s"_s)}));
    services.applicationActive = [] { return true; };
    WorkspaceViewModel workspace(services);
    for (int i = 1; i < kSessions; ++i) {
        const QString folder = QDir(home).filePath(u"project-%1"_s.arg(i));
        QDir().mkpath(folder);
        workspace.newSession(QUrl::fromLocalFile(folder));
    }
    BoardsViewModel boards(std::make_shared<BoardStore>(BoardStore::Options{.directory = QDir(scratch.path()).filePath(u"b"_s)}));
    CreditMonitor credits;
    TrayBridge tray;
    SettingsStore settings(QDir(scratch.path()).filePath(u"pellox.conf"_s));

    QMainWindow window;
    auto *root = new RootView(RootViewModel::Services{.workspace = &workspace,
                                                      .boards = &boards,
                                                      .creditMonitor = &credits,
                                                      .tray = &tray,
                                                      .settings = &settings,
                                                      .now = {},
                                                      .locale = QLocale()},
                              &window);
    window.setCentralWidget(root);
    window.resize(kWindow);
    Kit::applyScheme(&window, ColorScheme::light);
    if (!bench::showAndSettle(window, 1500) || workspace.live().size() != kSessions) {
        std::fprintf(stderr, "the window did not show its %d sessions (%lld open)\n", kSessions,
                     static_cast<long long>(workspace.live().size()));
        return 1;
    }

    // A session shown in the list and not the selected one (its pane would redraw too).
    auto *list = window.findChild<SessionListView *>(u"sessionList"_s);
    AgentViewModel *session = nullptr;
    for (AgentViewModel *candidate : workspace.live()) {
        const QModelIndex row = root->model().sessionList().indexOfRow(candidate->id());
        if (candidate != workspace.selectedSession() && row.isValid()
            && list->viewport()->rect().contains(list->visualRect(row)))
            session = candidate;
    }
    if (!session) {
        std::fprintf(stderr, "no open session's row is in view\n");
        return 1;
    }
    session->setIsRunning(true);
    const Activity kinds[] = {Activity::reading, Activity::writingCode, Activity::runningCode, Activity::testing};
    bench::report("sidebar-live-row", "changes", changes(list->viewport(), [&](int i) {
               session->setCurrentToolActivity(kinds[i % 4]);
               TranscriptItem line;
               line.kind = TranscriptItem::Kind::assistant;
               line.body = u"Step %1: reading the invoices of the third shop"_s.arg(i);
               session->transcript()->append(line);
           }));
    session->setIsRunning(false);
    window.hide();

    QMainWindow plainWindow;
    auto *plain = new QTreeView(&plainWindow);
    plain->setHeaderHidden(true);
    plain->setRootIsDecorated(false);
    plain->setItemDelegate(new FixedHeight(plain));
    QStandardItemModel rows;
    for (int i = 0; i < kSessions; ++i)
        rows.appendRow(new QStandardItem(u"Session %1 — reading"_s.arg(i)));
    plain->setModel(&rows);
    plainWindow.setCentralWidget(plain);
    plainWindow.resize(kWindow);
    if (!bench::showAndSettle(plainWindow, 300))
        return 1;
    bench::report("plain-text-rows", "changes", changes(plain->viewport(), [&](int i) {
               rows.item(1)->setText(u"Session 1 — step %1: reading the invoices of the third shop"_s.arg(i));
           }));
    return 0;
}
