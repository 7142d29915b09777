// What running a command under pellox-reaper costs, next to running it bare.
//
// Whole runs of /bin/true, like with like:
// - ChildProcess::run (through the reaper, output to temporary files, awaited
//   on the event loop) against a bare QProcess set up the same way (own group,
//   output to temporary files, the null device as input, awaited on the event
//   loop): the cost of the reaper as the application sees it;
// - posix_spawn of pellox-reaper -- /bin/true against posix_spawn of /bin/true,
//   both waited for with waitpid: the reaper's own cost, without Qt.
//
// Reproduce:
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 --target ChildProcessBench
//   build/release/bench/ChildProcessBench

#include "Support/ChildProcess.h"
#include "Support/Paths.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QCoroTask>
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> runOnce(std::optional<ProcessOutcome> *outcome, QEventLoop *loop)
{
    *outcome = co_await ChildProcess::run(u"/bin/true"_s, {});
    loop->quit();
}

void underReaper(benchmark::State &state)
{
    for (auto _ : state) {
        std::optional<ProcessOutcome> outcome;
        QEventLoop loop;
        auto task = runOnce(&outcome, &loop);
        if (!outcome)
            loop.exec();
        if (!outcome || outcome->exitCode != 0) {
            state.SkipWithError("the run failed");
            return;
        }
    }
}

void bareQProcess(benchmark::State &state)
{
    for (auto _ : state) {
        const QString out = Paths::createTempFile(u"proc"_s);
        const QString err = Paths::createTempFile(u"proc"_s);
        QProcess process;
        ChildProcess::useOwnProcessGroup(process);
        process.setStandardOutputFile(out);
        process.setStandardErrorFile(err);
        process.setStandardInputFile(QProcess::nullDevice());
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        process.start(u"/bin/true"_s, {});
        loop.exec();
        QFile::remove(out);
        QFile::remove(err);
        if (process.exitCode() != 0) {
            state.SkipWithError("the run failed");
            return;
        }
    }
}

void spawnAndWait(benchmark::State &state, std::vector<std::string> command)
{
    std::vector<char *> argv;
    for (std::string &word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0
            || waitpid(pid, &status, 0) != pid || status != 0) {
            state.SkipWithError("the run failed");
            return;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::string reaper = ChildProcess::reaperPath().toStdString();
    if (reaper.empty()) {
        std::fprintf(stderr, "pellox-reaper not found\n");
        return 1;
    }
    std::printf("reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && "
                "cmake --build --preset release -j 3 --target ChildProcessBench && build/release/bench/ChildProcessBench\n");

    benchmark::RegisterBenchmark("ChildProcess::run /bin/true (reaper)", underReaper)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("QProcess /bin/true (bare)", bareQProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("posix_spawn pellox-reaper -- /bin/true",
                                 [reaper](benchmark::State &state) { spawnAndWait(state, {reaper, "--", "/bin/true"}); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("posix_spawn /bin/true",
                                 [](benchmark::State &state) { spawnAndWait(state, {"/bin/true"}); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
