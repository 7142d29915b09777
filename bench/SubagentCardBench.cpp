// The GUI thread's time per sub-agent progress event while six sub-agents run,
// each lane holding its full trace of 50 entries: the card's update and the
// re-encoding of every lane into the mirror cell (what noteSubagentProgress
// does for one event), against encoding the same lanes alone, alternated in
// one run. A listener reads the changed card row, as an attached view would.
// Goal: at most 1 ms per event, and within 2x of the encoding alone.
//
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target SubagentCardBench
//   build/release/bench/SubagentCardBench [--events 5000] [--runs 5]

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Turn/SubagentCard.h"
#include "Figures.h"
#include "OffscreenSettings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace pellox;
using Clock = std::chrono::steady_clock;
using ::bench::Figures;

namespace {

constexpr int laneCount = 6;

QString runID(int lane)
{
    return u"sub%1-worker"_s.arg(lane + 1);
}

// Lines as the runs publish them: tool markers and narration of ordinary length.
QString line(int n)
{
    if (n % 3 == 0)
        return u"→ read_file {\"path\":\"src/module%1/file%2.cpp\"}"_s.arg(n % 17).arg(n);
    return u"Looking at how the parser handles the nested case before changing the caller, step %1 of the plan."_s.arg(n);
}

SubagentProgress activity(int lane, int n)
{
    return {SubagentProgress::Activity{.runID = runID(lane), .line = line(n)}};
}

// A session with an open card of six running lanes, each trace full.
struct Session {
    explicit Session()
        : model(QUrl::fromLocalFile(QDir::tempPath()), std::nullopt, std::nullopt, nullptr)
    {
        TranscriptModel *transcript = model.transcript();
        QObject::connect(transcript, &QAbstractItemModel::dataChanged, transcript,
                         [this, transcript](const QModelIndex &from, const QModelIndex &to) {
                             for (int row = from.row(); row <= to.row(); ++row)
                                 readChars += transcript->data(transcript->index(row), TranscriptModel::BodyRole)
                                                  .toString()
                                                  .size();
                         });
        model.beginSubagentCard();
        for (int lane = 0; lane < laneCount; ++lane) {
            model.noteSubagentProgress({SubagentProgress::Started{.runID = runID(lane),
                                                                  .name = u"worker"_s,
                                                                  .task = u"Refactor module %1 and keep its tests green."_s.arg(lane),
                                                                  .model = u"openai/gpt-oss-120b"_s,
                                                                  .tier = ModelTier::standard}});
            for (int n = 0; n < SubagentLaneReducer::maxTraceEntries; ++n)
                model.noteSubagentProgress(activity(lane, n));
        }
    }

    const QList<SubagentLane> &lanes() const { return model.transcript()->items().last().subagents; }

    AgentViewModel model;
    qint64 readChars = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    bench::useOffscreenSettings(scratch);
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"events"_s, u"Timed events per run."_s, u"n"_s, u"5000"_s});
    parser.addOption({u"runs"_s, u"Timed runs."_s, u"n"_s, u"5"_s});
    parser.addHelpOption();
    parser.process(app);
    const int events = parser.value(u"events"_s).toInt();
    const int runs = parser.value(u"runs"_s).toInt();

    Session session;
    Figures perEvent;
    Figures encodeAlone;
    qint64 encodedChars = 0;
    int n = SubagentLaneReducer::maxTraceEntries;
    for (int run = -1; run < runs; ++run) {
        for (int i = 0; i < events; ++i) {
            const SubagentProgress event = activity(i % laneCount, ++n);
            const Clock::time_point start = Clock::now();
            session.model.noteSubagentProgress(event);
            const Clock::time_point applied = Clock::now();
            perEvent.add(start, applied);

            // The same lanes, encoded alone.
            const QList<SubagentLane> lanes = session.lanes();
            const Clock::time_point encodeStart = Clock::now();
            encodedChars += SubagentCard::encodeLanes(lanes).value_or(QString()).size();
            encodeAlone.add(encodeStart, Clock::now());
        }
        if (run < 0) {
            perEvent.ms.clear(); // warm-up
            encodeAlone.ms.clear();
        }
    }

    const QList<SubagentLane> &lanes = session.lanes();
    if (lanes.size() != laneCount || lanes.first().trace.size() != SubagentLaneReducer::maxTraceEntries
        || session.readChars == 0 || encodedChars == 0) {
        std::fprintf(stderr, "the card does not hold six full lanes\n");
        return 1;
    }
    const double event = perEvent.median();
    const double alone = encodeAlone.median();
    std::printf("%d runs of %d events, %d lanes of %d trace entries (%lld characters of JSON)\n", runs, events,
                laneCount, SubagentLaneReducer::maxTraceEntries,
                qlonglong(SubagentCard::encodeLanes(lanes).value_or(QString()).size()));
    std::printf("per progress event (card and cell): %s\n", qPrintable(perEvent.percentiles()));
    std::printf("encoding the lanes alone:           %s\n", qPrintable(encodeAlone.percentiles()));
    std::printf("per event against encoding alone: %.2fx (goal: at most 1 ms, within 2x) %s\n", event / alone,
                event <= 1.0 && event <= 2 * alone ? "met" : "NOT MET");
    return 0;
}
