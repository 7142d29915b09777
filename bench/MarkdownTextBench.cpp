// A long model reply streaming into MarkdownText: a generated 400 KB reply
// (paragraphs, lists, quotes, fences with wide lines, tables;
// bench/markdown/gen_reply.py) fed in 200-byte flushes at 720 pixels wide.
// Each timed sample is one flush near full length (the last 100 flushes, from
// 380 KB on): the parse from the last block and the layout of what changed.
// Beside it, in the same run, what a full re-render costs: Qt's own markdown
// reader (QTextDocument::setMarkdown) and layout of the whole text at the same
// width, and a fresh MarkdownText given the whole text. Goal: a flush within
// 8 ms.
//
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target MarkdownTextBench
//   QT_QPA_PLATFORM=offscreen build/release/bench/MarkdownTextBench

#include "AppUI/Notebook/MarkdownText.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextDocument>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 720;
constexpr qsizetype kFlush = 200;
constexpr qsizetype kTimedFlushes = 100;

// The reply, written by the generator beside this source into the build folder.
const QString &reply()
{
    static const QString text = [] {
        const QString path = QStringLiteral(PELLOX_BENCH_BUILD_DIR "/markdown-reply-400k.md");
        if (!QFile::exists(path)) {
            QProcess::execute(u"/usr/bin/python3"_s,
                              {QStringLiteral(PELLOX_BENCH_DIR "/markdown/gen_reply.py"), u"400000"_s, path});
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("no reply at %s", qPrintable(path));
        return QString::fromUtf8(file.readAll());
    }();
    return text;
}

void BM_MarkdownTextFlushAtFullLength(benchmark::State &state)
{
    const QString &text = reply();
    const qsizetype from = text.size() - kFlush * kTimedFlushes;
    std::unique_ptr<pellox::MarkdownText> view;
    qsizetype at = text.size();
    std::vector<double> samples;
    samples.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        if (at >= text.size()) {
            // Back to 380 KB, untimed: a view that has streamed up to there.
            view = std::make_unique<pellox::MarkdownText>();
            view->heightForWidth(kWidth);
            view->setMarkdown(text.first(from));
            at = from;
        }
        at = std::min(at + kFlush, text.size());
        const auto start = Clock::now();
        view->setMarkdown(text.first(at));
        benchmark::DoNotOptimize(view->layout().height());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    std::sort(samples.begin(), samples.end());
    const auto percentile = [&](double p) { return samples[size_t(p * double(samples.size() - 1))] * 1000; };
    state.counters["p50_ms"] = percentile(0.5);
    state.counters["p99_ms"] = percentile(0.99);
    state.counters["max_ms"] = samples.back() * 1000;
    state.counters["blocks"] = double(view->layout().blocks().size());
}
BENCHMARK(BM_MarkdownTextFlushAtFullLength)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1000);

void BM_QTextDocumentWholeReply(benchmark::State &state)
{
    const QString &text = reply();
    for (auto _ : state) {
        QTextDocument document;
        document.setTextWidth(kWidth);
        document.setMarkdown(text, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub) | QTextDocument::MarkdownNoHTML);
        benchmark::DoNotOptimize(document.documentLayout()->documentSize().height());
    }
}
BENCHMARK(BM_QTextDocumentWholeReply)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MarkdownTextWholeReply(benchmark::State &state)
{
    const QString &text = reply();
    for (auto _ : state) {
        pellox::MarkdownText view;
        view.heightForWidth(kWidth);
        view.setMarkdown(text);
        benchmark::DoNotOptimize(view.layout().height());
    }
}
BENCHMARK(BM_MarkdownTextWholeReply)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("QT_QPA_PLATFORM=offscreen build/release/bench/MarkdownTextBench\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
