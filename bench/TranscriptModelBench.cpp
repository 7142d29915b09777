// The transcript's row operations: appending a row and changing one row in
// place through TranscriptModel, beside the same on a QStandardItemModel (one
// text item per row), at 500, 5,000 and 50,000 rows, all in one run. Both
// models have the same listener on their row signals, as an attached view
// would. Each timed operation is one append or one change; the appended row is
// removed again outside the timing, so every sample sees the same length.
// Goal: within 2x of QStandardItemModel, and flat in the transcript's length.
//
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target TranscriptModelBench
//   QT_QPA_PLATFORM=offscreen build/release/bench/TranscriptModelBench

#include "AppModel/Session/TranscriptModel.h"

#include <QGuiApplication>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace Qt::StringLiterals;
using pellox::TranscriptItem;
using pellox::TranscriptModel;

namespace {

using Clock = std::chrono::steady_clock;

const QString kRowText = u"The reply streams in here, a few words at a time, the way a model writes it."_s;

// What an attached view would do with the signals: look at the rows named.
struct Listener {
    qint64 seen = 0;
    void attach(QAbstractItemModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex &, int first, int last) { seen += last - first + 1; });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this](const QModelIndex &from, const QModelIndex &to) { seen += to.row() - from.row() + 1; });
    }
};

// The two models behind one face: fill, append a row, drop the last row,
// grow one row's text, set it back.
struct TranscriptRows {
    TranscriptModel model;

    static TranscriptItem row() { return {.kind = TranscriptItem::Kind::assistant, .title = u"pellox"_s, .body = kRowText}; }
    void fill(qsizetype rows)
    {
        QList<TranscriptItem> items;
        items.reserve(rows);
        for (qsizetype i = 0; i < rows; ++i)
            items.append(row());
        model.reset(std::move(items));
    }
    void append() { model.append(row()); }
    void removeLast() { model.remove(model.size() - 1); }
    void grow(int at) { model.change(at, [](TranscriptItem &item) { item.body += u" word"_s; }); }
    void restore(int at) { model.change(at, [](TranscriptItem &item) { item.body = kRowText; }); }
};

struct StandardRows {
    QStandardItemModel model;

    void fill(qsizetype rows)
    {
        for (qsizetype i = 0; i < rows; ++i)
            append();
    }
    void append() { model.appendRow(new QStandardItem(kRowText)); }
    void removeLast() { model.removeRow(model.rowCount() - 1); }
    void grow(int at)
    {
        QStandardItem *item = model.item(at);
        item->setText(item->text() + u" word"_s);
    }
    void restore(int at) { model.item(at)->setText(kRowText); }
};

template<typename Op>
void timed(benchmark::State &state, Op &&op)
{
    const auto start = Clock::now();
    op();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
}

template<typename Rows>
void BM_Append(benchmark::State &state)
{
    Rows rows;
    rows.fill(state.range(0));
    Listener listener;
    listener.attach(rows.model);
    for (auto _ : state) {
        timed(state, [&] { rows.append(); });
        rows.removeLast();
    }
    benchmark::DoNotOptimize(listener.seen);
}

// One streamed piece: the middle row's text grows by a word (set back now and
// then, outside the timing, so the text stays short).
template<typename Rows>
void BM_ChangeRow(benchmark::State &state)
{
    Rows rows;
    rows.fill(state.range(0));
    Listener listener;
    listener.attach(rows.model);
    const int middle = int(state.range(0) / 2);
    qint64 n = 0;
    for (auto _ : state) {
        timed(state, [&] { rows.grow(middle); });
        if (++n % 64 == 0)
            rows.restore(middle);
    }
    benchmark::DoNotOptimize(listener.seen);
}

void rowCounts(benchmark::internal::Benchmark *b)
{
    b->Arg(500)->Arg(5'000)->Arg(50'000)->UseManualTime()->Unit(benchmark::kNanosecond);
}

BENCHMARK_TEMPLATE(BM_Append, TranscriptRows)->Apply(rowCounts);
BENCHMARK_TEMPLATE(BM_Append, StandardRows)->Apply(rowCounts);
BENCHMARK_TEMPLATE(BM_ChangeRow, TranscriptRows)->Apply(rowCounts);
BENCHMARK_TEMPLATE(BM_ChangeRow, StandardRows)->Apply(rowCounts);

} // namespace

int main(int argc, char **argv)
{
    // QStandardItemModel lives in Qt Gui; the offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
