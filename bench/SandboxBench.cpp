// What starting a command under the command sandbox adds, next to starting it bare.
//
// Whole runs of /bin/true, like with like, in one run of this program:
// - ChildProcess::run (through the reaper, as every command) against
//   SandboxRunner::run (through the reaper, under bubblewrap with the profile
//   of a fresh workspace), network on and off: the cost as the application sees it;
// - posix_spawn of bubblewrap with the same arguments against posix_spawn of
//   /bin/true, waited for with waitpid: bubblewrap's own cost, without Qt.
//
// Reproduce:
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 --target SandboxBench
//   build/release/bench/SandboxBench

#include "Sandbox/SandboxRunner.h"
#include "Sandbox/Seatbelt.h"
#include "Support/ChildProcess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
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

QCoro::Task<> runOnce(std::optional<ProcessOutcome> *outcome, QEventLoop *loop, std::optional<SandboxProfile> profile)
{
    if (profile)
        *outcome = co_await SandboxRunner::run(u"/bin/true"_s, {}, *profile);
    else
        *outcome = co_await ChildProcess::run(u"/bin/true"_s, {});
    loop->quit();
}

void whole(benchmark::State &state, std::optional<SandboxProfile> profile)
{
    for (auto _ : state) {
        std::optional<ProcessOutcome> outcome;
        QEventLoop loop;
        auto task = runOnce(&outcome, &loop, profile);
        if (!outcome)
            loop.exec();
        if (!outcome || outcome->exitCode != 0) {
            state.SkipWithError(outcome ? outcome->standardError.constData() : "the run failed");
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
    QTemporaryDir workspace;
    const SandboxProfile online = Seatbelt::profile(workspace.path(), {.allowNetwork = true});
    const SandboxProfile offline = Seatbelt::profile(workspace.path(), {.allowNetwork = false});
    std::vector<std::string> bwrap{Seatbelt::executable().toStdString()};
    for (const QString &argument : Seatbelt::wrap(u"/bin/true"_s, {}, online).arguments)
        bwrap.push_back(argument.toStdString());
    std::printf("reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && "
                "cmake --build --preset release -j 3 --target SandboxBench && build/release/bench/SandboxBench\n");

    const auto add = [](const char *name, auto &&function) {
        benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    add("ChildProcess::run /bin/true (bare)", [](benchmark::State &state) { whole(state, std::nullopt); });
    add("SandboxRunner::run /bin/true (network on)", [online](benchmark::State &state) { whole(state, online); });
    add("SandboxRunner::run /bin/true (network off)", [offline](benchmark::State &state) { whole(state, offline); });
    add("posix_spawn /bin/true", [](benchmark::State &state) { spawnAndWait(state, {"/bin/true"}); });
    add("posix_spawn bwrap ... /bin/true", [bwrap](benchmark::State &state) { spawnAndWait(state, bwrap); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
