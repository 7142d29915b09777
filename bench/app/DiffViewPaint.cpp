// A diff view of a 10,000-line change, from its creation to its first painted
// rows, against a plain QListView over a QStringListModel of the after text's
// lines (and the same list with uniform row heights), in one run. A probe timer ticking every millisecond on the GUI thread
// records the longest gap between its ticks: how long the thread was busy at a
// stretch. Prints one line per variant:
//   <variant> rows <n> first-rows-ms <t> longest-busy-ms <g>
// First the probe alone, while a worker thread computes the same diff: the
// floor that the machine's own scheduling puts under every longest gap.
// Changes: "scattered" (every tenth line edited: the middle is too long to
// match, so every old line is removed and every new one added) and "block"
// (3,000 lines edited inside the file: matched line by line).
// Build and run (on a display: inside the test environment):
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target pellox-bench-diff-view
//   scripts/test-env.sh build/release/bench/pellox-bench-diff-view
#include "AppUI/Files/DiffView.h"
#include "AppUI/Kit/Theme.h"
#include "ToolKit/DiffCache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStringListModel>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace {

using namespace Qt::StringLiterals;

struct Change {
    const char *name;
    QString before;
    QString after;
};

QList<Change> changes()
{
    QStringList before;
    for (int i = 1; i <= 10000; ++i)
        before.append(u"    value_%1 = compute(%1, \"line %1\")  # unchanged text of some length"_s.arg(i));
    QStringList scattered = before;
    for (int i = 0; i < scattered.size(); i += 10)
        scattered[i] += u" edited"_s;
    QStringList block = before;
    for (int i = 4000; i < 7000; i += 3)
        block[i] = u"    replaced_%1()"_s.arg(i);
    return {{"scattered", before.join(u'\n'), scattered.join(u'\n')},
            {"block", before.join(u'\n'), block.join(u'\n')}};
}

// Ticks every millisecond and keeps the longest gap between two ticks.
class BusyProbe : public QObject
{
public:
    BusyProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed());
            m_sinceTick.restart();
        });
    }
    void start()
    {
        m_longest = 0;
        m_sinceTick.start();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed());
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

// Reports the first paint of a viewport once the list holds rows: the moment
// the event loop comes back after that paint.
class FirstRowsPaint : public QObject
{
public:
    FirstRowsPaint(QListView *list, std::function<void()> done)
        : m_list(list)
        , m_done(std::move(done))
    {
        list->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_fired && m_list->model() && m_list->model()->rowCount() > 0) {
            m_fired = true;
            QTimer::singleShot(0, this, m_done);
        }
        return false;
    }

private:
    QListView *m_list;
    std::function<void()> m_done;
    bool m_fired = false;
};

struct Measure {
    double firstRowsMs = 0;
    double longestBusyMs = 0;
    int rows = 0;
};

// Builds the view with `make` in a shown window and waits for its first rows.
template<typename Make>
Measure measure(Make make)
{
    QWidget window;
    window.resize(720, 600);
    window.show();
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();

    BusyProbe probe;
    QEventLoop loop;
    QElapsedTimer clock;
    Measure result;
    probe.start();
    clock.start();
    QListView *list = make(&window);
    FirstRowsPaint watch(list, [&] {
        result.firstRowsMs = double(clock.nsecsElapsed()) / 1e6;
        result.longestBusyMs = probe.stop();
        result.rows = list->model()->rowCount();
        loop.quit();
    });
    loop.exec();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    pellox::Kit::installStyle();
    std::printf("reproduce: scripts/test-env.sh %s\n", qPrintable(QCoreApplication::applicationFilePath()));
    const QList<Change> all = changes();
    {
        BusyProbe probe;
        QEventLoop loop;
        probe.start();
        auto work = QtConcurrent::run([&] { return pellox::LineDiff::DiffCache::computeUncached(all[0].before, all[0].after).collapsed.size(); });
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
        std::printf("noise-floor probe-alone-300ms longest-busy-ms %.1f\n", probe.stop());
        work.waitForFinished();
    }
    for (const Change &change : all) {
        const Measure plain = measure([&](QWidget *window) {
            auto *list = new QListView(window);
            list->setModel(new QStringListModel(change.after.split(u'\n'), list));
            list->setGeometry(0, 0, 720, 320);
            list->show();
            return list;
        });
        // The same list told that every row is as high as the first: what a
        // plain list costs at best.
        const Measure uniform = measure([&](QWidget *window) {
            auto *list = new QListView(window);
            list->setUniformItemSizes(true);
            list->setModel(new QStringListModel(change.after.split(u'\n'), list));
            list->setGeometry(0, 0, 720, 320);
            list->show();
            return list;
        });
        const Measure diff = measure([&](QWidget *window) {
            auto *view = new pellox::DiffView(
                pellox::ChangePreview(u"src/module.py"_s, pellox::ChangePreview::Kind::modify, change.before, change.after),
                320, nullptr, window);
            view->setGeometry(0, 0, 720, view->heightForWidth(720));
            view->show();
            QObject::connect(view, &pellox::DiffView::diffShown, view,
                             [view] { view->resize(720, view->heightForWidth(720)); });
            return view->rowsView();
        });
        std::printf("%s plain-list rows %d first-rows-ms %.1f longest-busy-ms %.1f\n", change.name, plain.rows,
                    plain.firstRowsMs, plain.longestBusyMs);
        std::printf("%s plain-list-uniform rows %d first-rows-ms %.1f longest-busy-ms %.1f\n", change.name,
                    uniform.rows, uniform.firstRowsMs, uniform.longestBusyMs);
        std::printf("%s diff-view rows %d first-rows-ms %.1f longest-busy-ms %.1f ratio %.2f\n", change.name, diff.rows,
                    diff.firstRowsMs, diff.longestBusyMs, diff.firstRowsMs / std::max(0.001, plain.firstRowsMs));
        std::fflush(stdout);
    }
    return 0;
}
