// Line diff speed and memory, next to GNU diff --minimal on the same inputs.
//
// Two inputs: a 10,000-line file with a dozen scattered edits (so the unmatched
// middle spans nearly the whole file), and 4,000 against 4,000 lines with
// nothing in common (the worst case of the matching). For each: our diff with
// no line limit, the CachedDiff bundle (limit 4000, so the 10,000-line middle
// is not matched), and `diff --minimal` run as a child process on the inputs
// written to temporary files. Peak memory is measured once per case, untimed:
// ours as the high-water mark (VmHWM) of a child process that diffs the inputs,
// against one that only builds them; GNU diff's with /usr/bin/time when present
// (a child's maxrss also counts the memory of the process that spawned it).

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
#include <string>
#include <vector>

extern char **environ;

using namespace pellox;

namespace {

constexpr qsizetype kNoLimit = 1'000'000'000;
constexpr const char *kGnuDiff = "/usr/bin/diff";
constexpr const char *kTime = "/usr/bin/time";

struct Inputs {
    QString before;
    QString after;
};

Inputs fewEdits()
{
    QStringList lines;
    for (int k = 0; k < 10000; ++k)
        lines.append(QStringLiteral("    let value%1 = compute(%2, \"%3\");").arg(k).arg(k * 7 % 101).arg(k % 13));
    const QString before = lines.join(u'\n') + u'\n';
    for (const int at : {5, 1200, 2500, 4000, 5555, 7000, 8200, 9990})
        lines[at] = QStringLiteral("    // changed line %1").arg(at);
    lines.insert(3000, QStringLiteral("    inserted();"));
    lines.insert(3000, QStringLiteral("    // inserted"));
    lines.removeAt(6500);
    lines.removeAt(9000);
    return {before, lines.join(u'\n') + u'\n'};
}

Inputs disjoint()
{
    QStringList left;
    QStringList right;
    for (int k = 0; k < 4000; ++k) {
        left.append(QStringLiteral("left side line %1").arg(k));
        right.append(QStringLiteral("right side line %1").arg(k));
    }
    return {left.join(u'\n') + u'\n', right.join(u'\n') + u'\n'};
}

Inputs inputsFor(const std::string &name)
{
    return name == "10k-few-edits" ? fewEdits() : disjoint();
}

const std::vector<std::string> kCases = {"10k-few-edits", "4000x4000-disjoint"};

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
    const Inputs inputs = inputsFor(name);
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


class Workspace {
public:
    Workspace()
    {
        for (const std::string &name : kCases) {
            const Inputs inputs = inputsFor(name);
            write(name + ".before", inputs.before);
            write(name + ".after", inputs.after);
        }
    }

    std::string path(const std::string &name) const { return (m_dir.path() + u'/').toStdString() + name; }

private:
    void write(const std::string &name, const QString &text) const
    {
        QFile file(QString::fromStdString(path(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
    }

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
    const Inputs inputs = inputsFor(name);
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
    const Inputs inputs = inputsFor(name);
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

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--peak-rss") == 0)
        return peakRssChild(argv[2], argv[3]);

    const std::string self = "/proc/self/exe";
    char resolved[4096] = {};
    const ssize_t length = readlink(self.c_str(), resolved, sizeof resolved - 1);
    const std::string program = length > 0 ? std::string(resolved, std::size_t(length)) : std::string(argv[0]);

    for (const std::string &name : kCases) {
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
