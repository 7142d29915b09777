// How fast the element finder walks a real application's accessibility tree,
// and what one focus probe costs, both against gtk3-widget-factory on the
// test display. The walk's budget is 3,500 elements in 4 s: the
// "visited_per_second" counter must stay above 875 for it to fit.
//
// Reproduce (the display, window manager and accessibility bus come from the
// test environment):
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 --target ElementFinderBench
//   scripts/test-env.sh build/release/bench/ElementFinderBench

#include "ComputerKit/ElementFinder.h"
#include "ComputerKit/FocusProbe.h"
#include "Support/ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

qint32 g_factoryPid = 0;

void walkWidgetFactory(benchmark::State &state)
{
    qint64 visited = 0;
    qint64 kept = 0;
    for (auto _ : state) {
        ElementFinder::WalkStats stats;
        const auto outcome = ElementFinder::elements(g_factoryPid, &stats);
        const auto *elements = std::get_if<QList<ScreenElement>>(&outcome);
        if (!elements) {
            state.SkipWithError("gtk3-widget-factory could not be read");
            return;
        }
        visited += stats.visited;
        kept += elements->size();
    }
    state.counters["visited_per_second"] = benchmark::Counter(double(visited), benchmark::Counter::kIsRate);
    state.counters["elements_per_second"] = benchmark::Counter(double(kept), benchmark::Counter::kIsRate);
    state.counters["visited_per_walk"] = double(visited) / double(state.iterations());
}
// Waiting on the applications is the cost, so rates are over wall time.
BENCHMARK(walkWidgetFactory)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void focusProbe(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(FocusProbe::focusedElement(1.0f));
}
BENCHMARK(focusProbe)->Unit(benchmark::kMillisecond)->UseRealTime();

void focusedValue(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(FocusProbe::focusedValue(1.0f));
}
BENCHMARK(focusedValue)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 "
                "--target ElementFinderBench && scripts/test-env.sh build/release/bench/ElementFinderBench\n");

    QProcess factory;
    ChildProcess::useOwnProcessGroup(factory);
    factory.setStandardOutputFile(QProcess::nullDevice());
    factory.setStandardErrorFile(QProcess::nullDevice());
    factory.start(u"gtk3-widget-factory"_s, {});
    if (!factory.waitForStarted(10'000)) {
        std::fprintf(stderr, "gtk3-widget-factory does not start (scripts/install-deps.sh, scripts/test-env.sh)\n");
        return 1;
    }
    g_factoryPid = qint32(factory.processId());
    // Ready once its window shows its controls.
    QDeadlineTimer deadline(std::chrono::seconds(30));
    while (!deadline.hasExpired()) {
        const auto outcome = ElementFinder::elements(g_factoryPid, nullptr);
        if (const auto *elements = std::get_if<QList<ScreenElement>>(&outcome); elements && elements->size() > 40)
            break;
        QThread::msleep(100);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::kill(-pid_t(factory.processId()), SIGKILL);
    factory.waitForFinished(10'000);
    return 0;
}
