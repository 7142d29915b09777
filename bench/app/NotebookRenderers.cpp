// What the notebook's charts cost in renderer processes: ten chart cells made
// by the real kernel's display code, scrolled through in the notebook view,
// against the same profile's renderer showing one empty page, in one run.
// Every rich-output page is of one origin, so one renderer process should
// serve them all. Prints the renderer processes of this program and the PSS
// of each (procfs smaps_rollup), after the empty page and after the scroll:
//   renderers-empty <count> pss-mb <MB>
//   renderers-notebook <count> pss-mb <MB> (largest <MB>)
//   chart-page-load-ms median <ms> total <ms> (of 10)
//
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target pellox-bench-notebook-renderers
//   ./scripts/test-env.sh build/release/bench/pellox-bench-notebook-renderers
#include "AppModel/Session/AgentViewModel.h"
#include "AppUI/Notebook/NotebookView.h"
#include "AppUI/Notebook/RichOutputsWebView.h"
#include "AppUI/Shell/WebEngineStart.h"
#include "AppUI/Transcript/LiveWidgetPool.h"
#include "KernelKit/PythonKernel.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// Runs the event loop for `ms` milliseconds.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The parent of a process, from /proc/<pid>/stat.
qint64 parentOf(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : -1;
}

bool descendsFrom(qint64 pid, qint64 ancestor)
{
    for (int depth = 0; depth < 16 && pid > 1; ++depth) {
        pid = parentOf(pid);
        if (pid == ancestor)
            return true;
    }
    return false;
}

// The renderer processes started for this program, with their PSS in kB.
QList<std::pair<qint64, qint64>> renderers()
{
    QList<std::pair<qint64, qint64>> found;
    const qint64 self = ::getpid();
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || !descendsFrom(pid, self))
            continue;
        QFile cmdline(u"/proc/%1/cmdline"_s.arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains("--type=renderer"))
            continue;
        QFile rollup(u"/proc/%1/smaps_rollup"_s.arg(pid));
        qint64 pss = 0;
        if (rollup.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : rollup.readAll().split('\n')) {
                if (line.startsWith("Pss:"))
                    pss = line.mid(4).trimmed().split(' ').value(0).toLongLong();
            }
        }
        found.append({pid, pss});
    }
    return found;
}

void report(const char *label, const QList<std::pair<qint64, qint64>> &found)
{
    qint64 total = 0, largest = 0;
    for (const auto &[pid, pss] : found) {
        total += pss;
        largest = std::max(largest, pss);
    }
    std::printf("%s %lld pss-mb %.1f (largest %.1f)\n", label, static_cast<long long>(found.size()), total / 1024.0,
                largest / 1024.0);
    std::fflush(stdout);
}

// Ten charts of the kernel's display code, each its own data.
QList<Output> chartOutputs(int index)
{
    static QTemporaryDir folder;
    static PythonKernel kernel(folder.path());
    const QString code = u"import plotly.express as px\n"
                         "px.bar(x=['a', 'b', 'c', 'd'], y=[%1, %2, 3, 1], title='Chart %1')"_s.arg(index + 1).arg(10 - index);
    const ExecResult result = test::runTask(kernel.execute(code), std::chrono::seconds(120));
    QList<Output> outputs;
    for (const pellox::Display &display : result.displays)
        outputs << Output(MimeBundle{JSONValue::Object{{display.mime, JSONValue::string(display.data)}}});
    return outputs;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!WebEngineStart::ensureReady()) {
        std::printf("no web engine\n");
        return 1;
    }
    QMainWindow window;
    window.resize(1100, 900);
    auto *central = new QWidget(&window);
    auto *column = new QVBoxLayout(central);
    window.setCentralWidget(central);
    window.show();

    // The baseline: one empty page.
    auto *empty = new RichOutputsWebView(central);
    column->addWidget(empty);
    wait(4000);
    report("renderers-empty", renderers());

    const QTemporaryDir home;
    AgentViewModel model(QUrl::fromLocalFile(home.path()), std::nullopt, std::nullopt, nullptr);
    Notebook notebook;
    for (int i = 0; i < 10; ++i) {
        Cell cell;
        cell.id = QUuid::createUuid();
        cell.kind = CellKind::code();
        cell.source = u"chart(%1)"_s.arg(i);
        cell.outputs = chartOutputs(i);
        notebook.cells << cell;
    }
    model.setNotebook(notebook);
    auto *view = new NotebookView(model, central);
    column->addWidget(view, 1);
    wait(2000);
    QScrollBar *bar = view->listView()->verticalScrollBar();
    for (int value = 0; value <= bar->maximum() + 300; value += 300) {
        bar->setValue(value);
        wait(700); // each chart the view comes to draws
    }
    wait(2000);
    report("renderers-notebook", renderers());
    std::printf("web-views-made %d lent %lld\n", view->pool().created(), static_cast<long long>(view->pool().lent()));
    // Once the renderer has had time to collect what the views let go of.
    wait(10000);
    report("renderers-notebook-settled", renderers());

    // How long the renderer takes over each chart page: from the page set to
    // its load finished (the chart library's script run, the chart drawn).
    auto *single = new RichOutputsWebView(central);
    column->addWidget(single);
    single->show();
    wait(1000);
    QList<qint64> loads;
    QElapsedTimer clock;
    for (const Cell &cell : std::as_const(notebook.cells)) {
        QEventLoop loaded;
        if (single->webView())
            QObject::connect(single->webView(), SIGNAL(loadFinished(bool)), &loaded, SLOT(quit()));
        QTimer::singleShot(30000, &loaded, &QEventLoop::quit);
        clock.start();
        single->setOutputs(cell.outputs);
        loaded.exec();
        loads << clock.elapsed();
    }
    std::sort(loads.begin(), loads.end());
    qint64 total = 0;
    for (qint64 ms : std::as_const(loads))
        total += ms;
    std::printf("chart-page-load-ms median %lld total %lld (of %lld)\n", static_cast<long long>(loads.at(loads.size() / 2)),
                static_cast<long long>(total), static_cast<long long>(loads.size()));
    return 0;
}
