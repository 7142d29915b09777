// The GUI thread's share of saving a large session, measured in one run:
// AgentViewModel::persist on the session gen_session.py makes (about 10.8 MB
// stored at --mb 10; its messages become the history, each with a transcript
// row) against AsyncFileStore::save of the same record, which encodes and
// writes it on the store's thread.
//
// persist's GUI-thread part is the time from its call until it hands the
// record to the store and returns to the event loop (building the record from
// the view model's state); the save is timed from its call until the awaited
// write completes. Goal: the GUI-thread part at most a twentieth of the save.
//
// The turn end on the same session (a finished turn's agent holding the
// generated conversation): the history taken back and cleaned of image data,
// the session saved and its lists reloaded. Its main-thread part is the GUI
// thread's CPU time from the call until the end has finished (waits on the
// workers cost the thread nothing); goal at most 5 ms, anchored by the whole
// save of the same record in the same run.
//
// Every figure: one warm-up, then --runs timed runs; median (min-max).

#include "AgentCore/Agent.h"
#include "AppModel/Session/AgentViewModel.h"
#include "SessionStore/AsyncFileStore.h"
#include "SessionStore/FileStore.h"
#include "Figures.h"
#include "GeneratedSession.h"
#include "OffscreenSettings.h"
#include "support/RunTask.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pellox;
using Clock = std::chrono::steady_clock;
using ::bench::Figures;

namespace {

// CPU time this thread has used so far.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The generated session as the view model holds it: the conversation, and
// the stored transcript lines as its rows.
void loadGenerated(AgentViewModel &model, const QString &path)
{
    PersistedSession session = pellox::bench::fromGenerated(path);
    model.setSessionTitle(session.title);
    QList<TranscriptItem> rows;
    for (const TranscriptLine &line : std::as_const(session.transcript)) {
        TranscriptItem row;
        row.kind = transcriptItemKindFromRawValue(line.role).value_or(TranscriptItem::Kind::system);
        row.title = line.title;
        row.body = line.body;
        row.isError = line.isError;
        rows.append(std::move(row));
    }
    model.setHistory(std::move(session.history));
    model.transcript()->reset(std::move(rows));
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    ::bench::useOffscreenSettings(scratch);
    QGuiApplication app(argc, argv);
    const std::optional<pellox::bench::GeneratedInput> input =
        pellox::bench::generatedInput(app, scratch, u"15"_s, QStringLiteral(PELLOX_BENCH_DIR));
    if (!input)
        return 1;
    const int runs = input->runs;
    const QString generated = input->path;

    const auto store = std::make_shared<AsyncFileStore>(FileStore({.directory = scratch.filePath(u"sessions"_s)}));
    AgentViewModel model(QUrl::fromLocalFile(scratch.path()), std::nullopt, std::nullopt, store);
    loadGenerated(model, generated);
    const PersistedSession record = model.persistedSession();
    const FileStore reader({.directory = store->location()});

    Figures guiPart;
    Figures persistWhole;
    Figures save;
    for (int run = -1; run < runs; ++run) {
        // Alternated, so that both see the same machine.
        const Clock::time_point start = Clock::now();
        QCoro::Task<> persisting = model.persist(true);
        const Clock::time_point handedOver = Clock::now();
        test::runTask(std::move(persisting), std::chrono::minutes(2));
        const Clock::time_point persisted = Clock::now();

        PersistedSession copy = record;
        const Clock::time_point saveStart = Clock::now();
        test::runTask(store->save(std::move(copy)), std::chrono::minutes(2));
        const Clock::time_point saved = Clock::now();
        if (run < 0)
            continue; // warm-up
        guiPart.add(start, handedOver);
        persistWhole.add(start, persisted);
        save.add(saveStart, saved);
    }
    const std::optional<PersistedSession> back = reader.load(model.sessionID());
    if (!back || back->history.size() != record.history.size() || back->transcript.size() != record.transcript.size()) {
        std::fprintf(stderr, "the saved session does not read back\n");
        return 1;
    }

    // The turn end, alternated with the whole save as above.
    const auto agent = std::make_shared<Agent>(
        Agent::Setup{.model = u"bench"_s, .context = ToolContext(scratch.path()), .history = model.history()});
    Figures endMain;
    Figures endWhole;
    Figures endSave;
    for (int run = -1; run < runs; ++run) {
        model.setIsRunning(true);
        model.beginTurnEvents(u"bench"_s);
        const double cpuStart = threadCpuMs();
        const Clock::time_point start = Clock::now();
        test::runTask(model.endTurn(model.currentTurn(), agent, nullptr), std::chrono::minutes(2));
        const Clock::time_point ended = Clock::now();
        const double cpu = threadCpuMs() - cpuStart;

        PersistedSession copy = record;
        const Clock::time_point saveStart = Clock::now();
        test::runTask(store->save(std::move(copy)), std::chrono::minutes(2));
        const Clock::time_point saved = Clock::now();
        if (run < 0)
            continue;
        endMain.add(cpu);
        endWhole.add(start, ended);
        endSave.add(saveStart, saved);
    }
    if (model.isRunning() || model.history().size() != record.history.size()) {
        std::fprintf(stderr, "the turn end did not end the turn\n");
        return 1;
    }

    const double bytes = double(QFileInfo(reader.sessionPath(model.sessionID())).size());
    const double ratio = guiPart.median() / save.median();
    std::printf("session: %.1f MB stored, %lld messages, %lld rows; %d runs\n", bytes / 1e6,
                qlonglong(record.history.size()), qlonglong(record.transcript.size()), runs);
    std::printf("persist, GUI-thread part:      %s\n", qPrintable(guiPart.text()));
    std::printf("persist, until saved:          %s\n", qPrintable(persistWhole.text()));
    std::printf("AsyncFileStore::save (thread): %s\n", qPrintable(save.text()));
    std::printf("GUI-thread part / save: 1/%.0f (goal: at most 1/20) %s\n", 1 / ratio, ratio <= 0.05 ? "met" : "NOT MET");
    std::printf("turn end, main-thread CPU:     %s (goal: at most 5 ms) %s\n", qPrintable(endMain.text()),
                endMain.median() <= 5.0 ? "met" : "NOT MET");
    std::printf("turn end, until done:          %s\n", qPrintable(endWhole.text()));
    std::printf("AsyncFileStore::save (anchor): %s\n", qPrintable(endSave.text()));
    return 0;
}
