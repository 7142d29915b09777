// Line diff speed and memory, next to GNU diff --minimal on the same inputs.
//
// Two inputs (LineDiffInputs.h): 10,000 lines with 20 scattered edits (so the
// unmatched middle spans nearly the whole file), and 4,000 against 4,000 lines
// with nothing in common (the worst case of the matching). For each: our diff
// with no line limit (the work diff --minimal does), the CachedDiff bundle
// (limit 4000, so the 10,000-line middle is not matched), and `diff --minimal`
// run as a child process on the inputs written to temporary files. A child
// process is timed with its start, so the start of one that does nothing
// (`true`) is timed too, in the same run, and the summary at the end sets our
// in-process time against diff's time less that start. Whole process against
// whole process is bench/linediff-processes.sh (hyperfine, linediff-cli).
//
// Peak memory is measured once per case, untimed: ours as the high-water mark
// (VmHWM) of a child process that diffs the inputs, against one that only
// builds them; GNU diff's with /usr/bin/time when present (a child's maxrss
// also counts the memory of the process that spawned it).

#include "LineDiffInputs.h"
#include "ToolKit/LineDiff.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

using namespace pellox;

namespace {

constexpr qsizetype kNoLimit = 1'000'000'000;
constexpr const char *kGnuDiff = "/usr/bin/diff";
constexpr const char *kTrue = "/usr/bin/true";
constexpr const char *kTime = "/usr/bin/time";

using bench::DiffInputs;
using bench::diffCaseNames;
using bench::diffInputs;

qint64 editCount(const QList<LineDiff::Line> &lines)
{
    return std::count_if(lines.begin(), lines.end(), [](const LineDiff::Line &l) { return l.op != LineDiff::Op::same; });
}

struct ChildRun {
    int exitCode = -1;
};

// Runs a program with stdout sent to `outputPath` and waits for it.
ChildRun spawnAndWait(const std::vector<std::string> &arguments, const std::string &outputPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ChildRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// The process's high-water mark of resident memory, in KiB.
long highWaterKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Child mode for the memory figures: build the inputs, maybe diff them, and
// print the high-water mark.
int peakRssChild(const std::string &name, const std::string &mode)
{
    const DiffInputs inputs = diffInputs(name);
    qint64 edits = 0;
    if (mode == "compute")
        edits = editCount(LineDiff::compute(inputs.before, inputs.after, kNoLimit));
    std::printf("%ld %lld\n", highWaterKiB(), static_cast<long long>(edits));
    return 0;
}

// The first number on the last line of a file (time(1) puts its note about
// diff's exit status first).
long readNumber(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().split('\n').last().trimmed().split(' ').first().toLong();
}


// Writes NAME.before and NAME.after of every case into `folder`.
bool writeDiffInputs(const std::string &folder)
{
    bool written = true;
    for (const std::string &name : diffCaseNames()) {
        const DiffInputs inputs = diffInputs(name);
        for (const auto &[suffix, text] : {std::pair{".before", &inputs.before}, std::pair{".after", &inputs.after}}) {
            QFile file(QString::fromStdString(folder + '/' + name + suffix));
            if (!file.open(QIODevice::WriteOnly) || file.write(text->toUtf8()) < 0) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
                written = false;
            }
        }
    }
    return written;
}

class Workspace {
public:
    Workspace()
    {
        writeDiffInputs(m_dir.path().toStdString());
    }

    std::string path(const std::string &name) const { return (m_dir.path() + u'/').toStdString() + name; }

private:
    QTemporaryDir m_dir;
};

Workspace &workspace()
{
    static Workspace instance;
    return instance;
}

double mebibytes(long kib)
{
    return double(kib) / 1024.0;
}

void computeUnlimited(benchmark::State &state, const std::string &name, const std::string &self)
{
    const DiffInputs inputs = diffInputs(name);
    qint64 edits = 0;
    for (auto _ : state) {
        const QList<LineDiff::Line> lines = LineDiff::compute(inputs.before, inputs.after, kNoLimit);
        edits = editCount(lines);
        benchmark::DoNotOptimize(lines.constData());
    }
    const std::string report = workspace().path(name + ".rss");
    spawnAndWait({self, "--peak-rss", name, "inputs"}, report);
    const long baseline = readNumber(report);
    spawnAndWait({self, "--peak-rss", name, "compute"}, report);
    const long measured = readNumber(report);
    state.counters["edits"] = double(edits);
    state.counters["peakRssMiB"] = mebibytes(measured);
    state.counters["inputsOnlyRssMiB"] = mebibytes(baseline);
}

void cachedDiff(benchmark::State &state, const std::string &name)
{
    const DiffInputs inputs = diffInputs(name);
    qint64 edits = 0;
    for (auto _ : state) {
        const LineDiff::CachedDiff diff(inputs.before, inputs.after);
        edits = diff.adds + diff.removes;
        benchmark::DoNotOptimize(diff.lines.constData());
    }
    state.counters["edits"] = double(edits);
}

void gnuDiffMinimal(benchmark::State &state, const std::string &name)
{
    const std::vector<std::string> command = {kGnuDiff, "--minimal", workspace().path(name + ".before"),
                                              workspace().path(name + ".after")};
    for (auto _ : state) {
        const ChildRun run = spawnAndWait(command, "/dev/null");
        if (run.exitCode != 1) {
            state.SkipWithError("diff --minimal did not report differences");
            return;
        }
    }
    // Once more, untimed, for its output (edits), and under time(1) for its peak memory.
    const std::string output = workspace().path(name + ".diff");
    spawnAndWait(command, output);
    if (access(kTime, X_OK) == 0) {
        const std::string report = workspace().path(name + ".time");
        std::vector<std::string> timed = {kTime, "-f", "%M", "-o", report};
        timed.insert(timed.end(), command.begin(), command.end());
        spawnAndWait(timed, "/dev/null");
        state.counters["peakRssMiB"] = mebibytes(readNumber(report));
    }
    QFile file(QString::fromStdString(output));
    qint64 edits = 0;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n'))
            edits += line.startsWith('<') || line.startsWith('>');
    }
    state.counters["edits"] = double(edits);
}

// The start of a process that does nothing: what timing diff as a child
// process adds to diff's own work.
void processStart(benchmark::State &state)
{
    for (auto _ : state) {
        if (spawnAndWait({kTrue}, "/dev/null").exitCode != 0) {
            state.SkipWithError("true did not run");
            return;
        }
    }
}

// Prints the figures as usual and keeps each benchmark's real time (the
// median when repetitions give one) for the summary.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    CollectingReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            if (run.run_type == Run::RT_Aggregate || !m_fromMedian.count(name)) {
                m_milliseconds[name] = run.GetAdjustedRealTime();
                m_fromMedian[name] = run.run_type == Run::RT_Aggregate;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::optional<double> milliseconds(const std::string &name) const
    {
        const auto found = m_milliseconds.find(name);
        return found == m_milliseconds.end() ? std::nullopt : std::optional<double>(found->second);
    }

private:
    std::map<std::string, double> m_milliseconds;
    std::map<std::string, bool> m_fromMedian;
};

void printSummary(const CollectingReporter &reporter, const std::string &program)
{
    const std::optional<double> start = reporter.milliseconds("process-start/true");
    std::printf("\nIn-process diff against diff --minimal less the start of true, this run (real time):\n");
    for (const std::string &name : diffCaseNames()) {
        const std::optional<double> ours = reporter.milliseconds("LineDiff.compute/" + name + "/no-limit");
        const std::optional<double> gnu = reporter.milliseconds("gnu-diff--minimal/" + name);
        if (!ours || !gnu || !start)
            continue;
        const double gnuWork = *gnu - *start;
        std::printf("  %-20s LineDiff.compute %8.3f ms | diff --minimal %8.3f ms - true %6.3f ms = %8.3f ms | "
                    "ratio %.2f\n",
                    name.c_str(), *ours, *gnu, *start, gnuWork, gnuWork > 0 ? *ours / gnuWork : 0.0);
    }
    std::printf("\nReproduce:\n"
                "  cmake --preset release -DPELLOX_BUILD_BENCH=ON && "
                "cmake --build --preset release -j 3 --target LineDiffBench linediff-cli\n"
                "  %s --benchmark_repetitions=5 --benchmark_report_aggregates_only=true\n"
                "  bench/linediff-processes.sh build/release/bench   # whole process against whole process\n",
                program.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--peak-rss") == 0)
        return peakRssChild(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--write-inputs") == 0)
        return writeDiffInputs(argv[2]) ? 0 : 1;

    const std::string self = "/proc/self/exe";
    char resolved[4096] = {};
    const ssize_t length = readlink(self.c_str(), resolved, sizeof resolved - 1);
    const std::string program = length > 0 ? std::string(resolved, std::size_t(length)) : std::string(argv[0]);

    for (const std::string &name : diffCaseNames()) {
        benchmark::RegisterBenchmark(("LineDiff.compute/" + name + "/no-limit").c_str(),
                                     [name, program](benchmark::State &state) { computeUnlimited(state, name, program); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("LineDiff.CachedDiff/" + name).c_str(),
                                     [name](benchmark::State &state) { cachedDiff(state, name); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("gnu-diff--minimal/" + name).c_str(),
                                     [name](benchmark::State &state) { gnuDiffMinimal(state, name); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("process-start/true", processStart)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter, program);
    benchmark::Shutdown();
    return 0;
}
