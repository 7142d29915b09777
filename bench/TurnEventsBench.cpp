// The GUI thread's time per flush of a streamed reply: 100 tokens a second,
// reasoning and answer text interleaved, flushed every 50 ms (five deltas a
// flush), into a session whose transcript holds 5,000 rows beside one of 50
// rows, in one run. Each sample is one flush period's work: applying its five
// token and reasoning events and the flush that writes them. A listener reads
// every changed or inserted row, as an attached view would.
// Goal: under 2 ms at 5,000 rows, and within 10 % of the 50-row figure.
//
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target TurnEventsBench
//   build/release/bench/TurnEventsBench [--seconds 10] [--runs 5]

#include "AppModel/Session/AgentViewModel.h"
#include "Figures.h"
#include "OffscreenSettings.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pellox;
using Clock = std::chrono::steady_clock;
using ::bench::Figures;

namespace {

QList<TranscriptItem> earlierRows(int count)
{
    QList<TranscriptItem> rows;
    for (int i = 0; i < count; ++i) {
        TranscriptItem row;
        row.kind = i % 2 == 0 ? TranscriptItem::Kind::user : TranscriptItem::Kind::assistant;
        row.title = i % 2 == 0 ? u"you"_s : u"pellox"_s;
        row.body = u"An earlier message of the conversation, number %1, of an ordinary length."_s.arg(i);
        rows.append(std::move(row));
    }
    return rows;
}

// A session whose transcript a view watches.
struct Session {
    explicit Session(const QString &folder, int rows)
        : model(QUrl::fromLocalFile(folder), std::nullopt, std::nullopt, nullptr)
        , rowCount(rows)
    {
        TranscriptModel *transcript = model.transcript();
        const auto read = [this, transcript](int first, int last) {
            for (int row = first; row <= last; ++row)
                readChars += transcript->data(transcript->index(row), TranscriptModel::BodyRole).toString().size();
        };
        QObject::connect(transcript, &QAbstractItemModel::dataChanged, transcript,
                         [read](const QModelIndex &from, const QModelIndex &to) { read(from.row(), to.row()); });
        QObject::connect(transcript, &QAbstractItemModel::rowsInserted, transcript,
                         [read](const QModelIndex &, int first, int last) { read(first, last); });
    }

    void startTurn()
    {
        model.transcript()->reset(earlierRows(rowCount));
        model.beginTurnEvents(u"local"_s);
    }

    AgentViewModel model;
    int rowCount;
    qint64 readChars = 0;
    Figures figures;
};

// One flush period: five tokens, reasoning and answer alternating, then the flush.
void flushPeriod(Session &session, int period)
{
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 5; ++i) {
        const QString token = u" word%1"_s.arg(period * 5 + i);
        session.model.applySessionEvent((period + i) % 2 == 0 ? SessionEvent::reasoning(token)
                                                               : SessionEvent::token(token));
    }
    session.model.flushStream();
    session.figures.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    bench::useOffscreenSettings(scratch);
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"seconds"_s, u"Seconds of streaming per turn."_s, u"s"_s, u"10"_s});
    parser.addOption({u"runs"_s, u"Timed turns per transcript length."_s, u"n"_s, u"5"_s});
    parser.addHelpOption();
    parser.process(app);
    const int periods = parser.value(u"seconds"_s).toInt() * 20;
    const int runs = parser.value(u"runs"_s).toInt();

    Session small(scratch.path(), 50);
    Session large(scratch.path(), 5000);
    for (int run = -1; run < runs; ++run) {
        small.startTurn();
        large.startTurn();
        // Alternated, so that both see the same machine.
        for (int period = 0; period < periods; ++period) {
            flushPeriod(small, period);
            flushPeriod(large, period);
        }
        if (run < 0) {
            small.figures.ms.clear(); // warm-up
            large.figures.ms.clear();
        }
    }
    const TranscriptItem &answer = large.model.transcript()->items().last();
    if (answer.kind != TranscriptItem::Kind::assistant || large.model.transcript()->size() != 5002) {
        std::fprintf(stderr, "the streamed rows are not where they belong\n");
        return 1;
    }
    const double smallMedian = small.figures.at(0.5);
    const double largeMedian = large.figures.at(0.5);
    const double growth = largeMedian / smallMedian - 1;
    std::printf("%d turns of %d flushes (100 tokens/s, reasoning and text interleaved)\n", runs, periods);
    std::printf("50 rows:    %s\n", qPrintable(small.figures.percentiles()));
    std::printf("5,000 rows: %s\n", qPrintable(large.figures.percentiles()));
    std::printf("5,000 rows against 50: %+.1f %% (goal: under 2 ms, within 10 %%) %s\n", growth * 100,
                largeMedian < 2 && growth <= 0.10 ? "met" : "NOT MET");
    return 0;
}
