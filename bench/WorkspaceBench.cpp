// The workspace model's first reload over a large store, measured in one run:
// WorkspaceViewModel's start-up refresh over --sessions stored sessions (the
// session-store benchmark's small sessions; every tenth archived, every fifth
// with a notebook holding one image) against the two AsyncFileStore::list
// calls of the same store alone.
//
// Figures per run, each on a fresh store object over the same folder (the
// files are in the page cache after the warm-up):
// - lists: the two listings alone, awaited one after the other;
// - published: from the workspace's construction (which starts the refresh)
//   until `saved` and `archived` are both set;
// - with scan: until the first artifact scan has published the index;
// - stall: the longest gap between ticks of a 1 ms probe timer on the event
//   loop over that whole time (the constructor included);
// - scan CPU: the GUI thread's CPU time from the lists published until the
//   scan has published the index (the probe's ticks included).
// With --messages, the stored sessions hold that many messages of a working
// session each instead.
// Goals: published at most 1.2 x lists; no stall above 16 ms.
//
// Every figure: one warm-up, then --runs timed runs; median (min-max).
// Reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON &&
//   cmake --build --preset release --target WorkspaceBench && build/release/bench/WorkspaceBench

#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "SessionStore/AsyncFileStore.h"
#include "SessionStore/FileStore.h"
#include "Figures.h"
#include "GeneratedSession.h"
#include "support/RunTask.h"
#include "support/app/DrivenClock.h"

#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pellox;
using Clock = std::chrono::steady_clock;

using ::bench::Figures;

namespace {

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double msBetween(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

Notebook oneImage(int index)
{
    MimeBundle bundle;
    bundle.setRepresentation(u"image/png"_s, JSONValue::string(u"iVBORw0KGgo"_s));
    return Notebook{.id = QUuid::createUuidV5(QUuid(), u"notebook"_s + QString::number(index)),
                    .metadata = {},
                    .cells = {Cell{QUuid::createUuidV5(QUuid(), u"cell"_s + QString::number(index)), CellKind::code(),
                                   u"plot()"_s, std::nullopt, {Output(bundle)}, {}, pellox::bench::at(index)}}};
}

struct Run {
    double lists = 0;
    double published = 0;
    double withScan = 0;
    double stall = 0;
    double stallAt = 0;
    double scanCpu = 0;
    double construction = 0;
    qsizetype saved = 0;
    qsizetype archived = 0;
    qsizetype artifacts = 0;
};

Run measure(const QString &folder, test::DrivenClock &clock)
{
    Run run;
    {
        const auto store = std::make_shared<AsyncFileStore>(FileStore({.directory = folder}));
        const Clock::time_point start = Clock::now();
        test::runTask(store->list(FileStore::Shelf::notArchived), std::chrono::minutes(5));
        test::runTask(store->list(FileStore::Shelf::archived), std::chrono::minutes(5));
        run.lists = msBetween(start, Clock::now());
    }

    WorkspaceViewModel::Services services;
    services.store = std::make_shared<AsyncFileStore>(FileStore({.directory = folder}));
    services.clock = &clock; // never moved: the pull-request scan stays pending
    services.applicationActive = [] { return true; };

    Clock::time_point lastTick = Clock::now();
    double longestGap = 0;
    Clock::time_point longestEnd{};
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        if (msBetween(lastTick, now) > longestGap) {
            longestGap = msBetween(lastTick, now);
            longestEnd = now;
        }
        lastTick = now;
    });

    std::optional<Clock::time_point> published;
    std::optional<Clock::time_point> scanned;
    double cpuAtPublished = 0;
    double cpuAtScanned = 0;
    QEventLoop loop;
    probe.start();
    const Clock::time_point start = Clock::now();
    lastTick = start;
    auto workspace = std::make_unique<WorkspaceViewModel>(services);
    run.construction = msBetween(start, Clock::now());
    bool savedSet = false;
    bool archivedSet = false;
    const auto listsSet = [&] {
        if (savedSet && archivedSet && !published) {
            published = Clock::now();
            cpuAtPublished = threadCpuMs();
        }
    };
    QObject::connect(workspace.get(), &WorkspaceViewModel::savedChanged, [&] {
        savedSet = true;
        listsSet();
    });
    QObject::connect(workspace.get(), &WorkspaceViewModel::archivedChanged, [&] {
        archivedSet = true;
        listsSet();
    });
    QObject::connect(workspace.get(), &WorkspaceViewModel::artifactsChanged, [&] {
        scanned = Clock::now();
        cpuAtScanned = threadCpuMs();
        loop.quit();
    });
    QTimer::singleShot(std::chrono::minutes(5), &loop, &QEventLoop::quit);
    loop.exec();
    probe.stop();
    if (!published || !scanned) {
        std::fprintf(stderr, "the refresh did not finish\n");
        std::exit(1);
    }
    run.published = msBetween(start, *published);
    run.withScan = msBetween(start, *scanned);
    run.stall = longestGap;
    run.stallAt = msBetween(start, longestEnd);
    run.scanCpu = cpuAtScanned - cpuAtPublished;
    if (qEnvironmentVariableIsSet("PELLOX_BENCH_VERBOSE"))
        std::printf("run: construction %.1f ms, published %.1f, scanned %.1f, longest gap %.1f ms ending at %.1f ms\n",
                    run.construction, run.published, run.withScan, run.stall, run.stallAt);
    run.saved = workspace->saved().size();
    run.archived = workspace->archived().size();
    run.artifacts = workspace->artifacts().size();
    workspace.reset();
    clock.releaseAll();
    // The developer-tool check of this workspace ends before the next run.
    QDeadlineTimer settle(std::chrono::seconds(10));
    while (QThreadPool::globalInstance()->activeThreadCount() > 0 && !settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    // The workspace reads the settings; this run keeps its own.
    qputenv("XDG_CONFIG_HOME", scratch.filePath(u"config"_s).toUtf8());
    qputenv("XDG_DATA_HOME", scratch.filePath(u"data"_s).toUtf8());
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"runs"_s, u"Timed runs."_s, u"n"_s, u"5"_s});
    parser.addOption({u"sessions"_s, u"Stored sessions."_s, u"n"_s, u"5000"_s});
    parser.addOption({u"messages"_s, u"Messages of each stored session (0: the small ones)."_s, u"n"_s, u"0"_s});
    parser.addHelpOption();
    parser.process(app);
    const int runs = std::max(1, parser.value(u"runs"_s).toInt());
    const int sessions = std::max(1, parser.value(u"sessions"_s).toInt());
    const int messages = std::max(0, parser.value(u"messages"_s).toInt());

    const QString folder = scratch.filePath(u"sessions"_s);
    const FileStore files({.directory = folder});
    for (int i = 0; i < sessions; ++i) {
        PersistedSession session =
            messages > 0 ? pellox::bench::workedSession(i, messages) : pellox::bench::smallSession(i);
        if (i % 10 == 0)
            session.archived = true;
        if (i % 5 == 0)
            session.notebook = oneImage(i);
        files.save(session);
    }

    test::DrivenClock clock;
    Figures lists, published, withScan, stall, scanCpu;
    Run last;
    for (int run = -1; run < runs; ++run) {
        last = measure(folder, clock);
        if (run < 0)
            continue; // warm-up
        lists.ms.push_back(last.lists);
        published.ms.push_back(last.published);
        withScan.ms.push_back(last.withScan);
        stall.ms.push_back(last.stall);
        scanCpu.ms.push_back(last.scanCpu);
    }

    const double ratio = published.median() / lists.median();
    std::printf("%d stored sessions: %lld saved, %lld archived, %lld artifacts; %d runs\n", sessions,
                qlonglong(last.saved), qlonglong(last.archived), qlonglong(last.artifacts), runs);
    std::printf("AsyncFileStore::list x2 alone:        %s\n", qPrintable(lists.text(1)));
    std::printf("refresh, lists published:             %s\n", qPrintable(published.text(1)));
    std::printf("refresh with its first artifact scan: %s\n", qPrintable(withScan.text(1)));
    std::printf("longest GUI-thread stall (1 ms probe): %s\n", qPrintable(stall.text(1)));
    std::printf("GUI-thread CPU, lists to scanned:     %s\n", qPrintable(scanCpu.text(1)));
    std::printf("published / lists: %.2f (goal: at most 1.2) %s\n", ratio, ratio <= 1.2 ? "met" : "NOT MET");
    const double worst = *std::max_element(stall.ms.begin(), stall.ms.end());
    std::printf("longest stall of all runs: %.1f ms (goal: at most 16) %s\n", worst, worst <= 16 ? "met" : "NOT MET");
    return 0;
}
