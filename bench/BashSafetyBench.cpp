// Speed of the read-only command classifier on 10,000 generated command lines: a mix of everyday
// inspection lines (about seven in ten) and lines it refuses, and each half on its own. The lines
// are built from templates with varied file names, patterns and lengths, the same on every run.
//
// Reproduce:
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release -j 3 --target BashSafetyBench
//   build/release/bench/BashSafetyBench

#include "ToolKit/BashSafety.h"

#include <QString>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// Times BashSafety::isReadOnly over a prepared list of command lines, using Google Benchmark. main
// registers three benchmarks that differ in the Mix they hand to classify. classify has
// generateLines build the list before the timed loop starts, and generateLines draws templates,
// file names and patterns from one Sequence and joins them in fill. The benchmarks share nothing
// but the constant tables, since each generateLines call starts a Sequence of its own. The order
// of draws decides the lines, so an added or moved draw changes the whole list.
constexpr int kLineCount = 10'000;

// A small deterministic generator, so that every run classifies the same lines.
class Sequence
{
public:
    quint32 next()
    {
        // Unsigned 64-bit arithmetic wraps, so this is a linear congruential step modulo 2^64 and
        // the overflow is intended.
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so the upper 31 are used:
        // results run from 0 to 2^31 - 1.
        return quint32(m_state >> 33);
    }
    // Takes one draw per call. The vector must not be empty, since its size is the divisor, and
    // the reference returned points into it.
    template<typename T>
    const T &pick(const std::vector<T> &items) { return items[next() % items.size()]; }

private:
    quint64 m_state = 0x5eed;
};

// One name holds a space and goes in unquoted, so "cat %1" can become "cat docs/design notes.md",
// which a shell reads as two arguments.
const std::vector<QString> kFiles{u"README.md"_s, u"src/main.cpp"_s, u"notes.txt"_s, u"src/ToolKit/BashSafety.cpp"_s,
                                  u"CMakeLists.txt"_s, u"docs/design notes.md"_s, u"build.log"_s, u"data.csv"_s};
// The quotes are part of the inserted text. Inside them | and > are plain characters to a shell,
// not a pipe or a redirection.
const std::vector<QString> kPatterns{u"TODO"_s, u"'TODO|FIXME'"_s, u"'a->b'"_s, u"\"fn main\""_s, u"QString"_s,
                                     u"'^#include'"_s, u"'error: .*'"_s};

const std::vector<QString> kReadOnlyTemplates{
    u"ls -la %1"_s,
    u"ls -la | head -n 20"_s,
    u"cat %1 2>/dev/null"_s,
    u"grep -rn %2 src | head -50"_s,
    u"grep -E %2 %1"_s,
    u"rg -n %2 src"_s,
    u"wc -l < %1"_s,
    u"git status --short"_s,
    u"git log --oneline -n 20"_s,
    u"git log --format='%h;%s' -n 10 -- %1"_s,
    u"git diff --no-ext-diff --no-textconv --stat"_s,
    u"git show --no-ext-diff --no-textconv HEAD:%1"_s,
    u"git blame --no-textconv -L 1,40 %1"_s,
    u"find . -name '*.cpp' -not -path './build/*' | sort | head -100"_s,
    u"sed -n '1,80p' %1"_s,
    u"head -n 40 %1; tail -n 40 %1"_s,
    u"git status && cd src && ls"_s,
    u"LC_ALL=C sort %1 | uniq -c | sort -rn | head"_s,
    u"test -f %1 && echo present || echo missing"_s,
    u"jq '.dependencies' package.json"_s,
};

// Some entries are close to a read-only one: plain "git diff" lacks the flags that turn off
// external diff and textconv programs. The entry with \\\n holds a backslash and a real line
// break, which is a shell line continuation.
const std::vector<QString> kRefusedTemplates{
    u"rm -rf build && cmake --preset dev"_s,
    u"echo $(cat %1)"_s,
    u"git diff"_s,
    u"git log -p -- %1"_s,
    u"sed -i 's/TODO/DONE/' %1"_s,
    u"cat %1 > copy.txt"_s,
    u"FOO=1 ls -la"_s,
    u"ls \\\n$(id)"_s,
    u"grep %2 %1 # it's fine"_s,
    u"sleep 100 &"_s,
    u"find . -name '*.o' -delete"_s,
    u"python3 scripts/check.py %1"_s,
};

QString fill(const QString &shape, Sequence &sequence)
{
    // Both picks are drawn even if the shape has no placeholder, so each call uses two draws.
    // replace() fills every occurrence: "head -n 40 %1; tail -n 40 %1" names the same file twice.
    QString text = shape;
    text.replace(u"%1"_s, sequence.pick(kFiles));
    text.replace(u"%2"_s, sequence.pick(kPatterns));
    return text;
}

enum class Mix { Typical, ReadOnlyOnly, RefusedOnly };

std::vector<QString> generateLines(Mix mix)
{
    Sequence sequence;
    std::vector<QString> lines;
    lines.reserve(kLineCount);
    for (int k = 0; k < kLineCount; ++k) {
        // Remainders 0 to 6 pick a read-only template: a draw of 36 does, 37 does not. The other
        // mixes stop before this draw, so they use three draws a line where Typical uses four.
        const bool readOnly = mix == Mix::ReadOnlyOnly || (mix == Mix::Typical && sequence.next() % 10 < 7);
        lines.push_back(fill(sequence.pick(readOnly ? kReadOnlyTemplates : kRefusedTemplates), sequence));
    }
    return lines;
}

void classify(benchmark::State &state, Mix mix)
{
    const std::vector<QString> lines = generateLines(mix);
    qint64 readOnly = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reported below is the count for one pass and does not
        // grow with the number of iterations.
        readOnly = 0;
        for (const QString &line : lines)
            readOnly += BashSafety::isReadOnly(line) ? 1 : 0;
        benchmark::DoNotOptimize(readOnly);
    }
    state.counters["lines"] = double(lines.size());
    state.counters["read_only"] = double(readOnly);
    // Seconds per line, shown by the reporter in its own unit (ns, us).
    state.counters["per_line"] = benchmark::Counter(
        double(lines.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

int main(int argc, char **argv)
{
    std::printf("reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON"
                " && cmake --build --preset release -j 3 --target BashSafetyBench"
                " && build/release/bench/BashSafetyBench\n");
    benchmark::RegisterBenchmark("BashSafety.isReadOnly/10k-typical-mix",
                                 [](benchmark::State &state) { classify(state, Mix::Typical); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BashSafety.isReadOnly/10k-read-only",
                                 [](benchmark::State &state) { classify(state, Mix::ReadOnlyOnly); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BashSafety.isReadOnly/10k-refused",
                                 [](benchmark::State &state) { classify(state, Mix::RefusedOnly); })
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv; anything left over ends the program here,
    // before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
