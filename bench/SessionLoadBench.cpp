// Opening a large stored session in a view model, measured in one run:
// AgentViewModel::load on the session gen_session.py makes (about 10.8 MB
// stored at --mb 10; its messages become the history, each with a transcript
// row), against the store's own load of the same file. Each load replaces the
// other of two such sessions, as opening one from the list does.
//
// load's main-thread part is the GUI thread's CPU time from the call until
// the session is shown (the read and the decoding run on the store's worker
// and cost the thread nothing), and the longest the event loop went without
// turning meanwhile (a 1 ms timer notes the gaps). Goal: at most 16 ms.
// Anchors: FileStore::load of the same file on this thread (read + decode),
// and AsyncFileStore::load awaited (the same on the store's worker).
//
// Every figure: one warm-up, then --runs timed runs; median (min-max).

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
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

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

// The longest time between two turns of the event loop while it runs.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            m_longest = std::max(m_longest, std::chrono::duration<double, std::milli>(now - m_last).count());
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_last = Clock::now();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        // The stretch after the last tick counts too.
        return std::max(m_longest, std::chrono::duration<double, std::milli>(Clock::now() - m_last).count());
    }

private:
    QTimer m_timer;
    Clock::time_point m_last{};
    double m_longest = 0;
};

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
    PersistedSession record = pellox::bench::fromGenerated(generated);
    record.workingDirectory = scratch.path();
    const FileStore files({.directory = scratch.filePath(u"sessions"_s)});
    files.save(record);
    // A second session of the same size, so that every load replaces another
    // session, as opening one from the list does.
    PersistedSession other = record;
    other.id = QUuid::createUuidV5(record.id, u"other"_s);
    if (!other.history.isEmpty())
        other.history.first().content.prepend(u"(other) "_s);
    files.save(other);
    const auto store = std::make_shared<AsyncFileStore>(FileStore({.directory = files.location()}));

    AgentViewModel model(QUrl::fromLocalFile(scratch.path()), std::nullopt, std::nullopt, store);
    StallProbe probe;
    Figures loadCpu;
    Figures loadStall;
    Figures loadWhole;
    Figures storeLoad;
    Figures asyncLoad;
    for (int run = -1; run < runs; ++run) {
        // Alternated, so that all three see the same machine.
        probe.start();
        const double cpuStart = threadCpuMs();
        const Clock::time_point start = Clock::now();
        const QUuid id = run % 2 ? record.id : other.id;
        test::runTask(model.load(id), std::chrono::minutes(2));
        const Clock::time_point loaded = Clock::now();
        const double cpu = threadCpuMs() - cpuStart;
        const double stall = probe.stop();
        if (model.transcript()->items().size() != record.transcript.size()
            || model.history().size() != record.history.size()) {
            std::fprintf(stderr, "the session did not load\n");
            return 1;
        }

        const Clock::time_point readStart = Clock::now();
        const std::optional<PersistedSession> read = files.load(record.id);
        const Clock::time_point read_ = Clock::now();
        const std::optional<PersistedSession> awaited = test::runTask(store->load(record.id), std::chrono::minutes(2));
        const Clock::time_point awaitedAt = Clock::now();
        if (!read || !awaited)
            return 1;
        if (run < 0)
            continue; // warm-up
        loadCpu.add(cpu);
        loadStall.add(stall);
        loadWhole.add(start, loaded);
        storeLoad.add(readStart, read_);
        asyncLoad.add(read_, awaitedAt);
    }

    const double bytes = double(QFileInfo(files.sessionPath(record.id)).size());
    std::printf("session: %.1f MB stored, %lld messages, %lld rows; %d runs\n", bytes / 1e6,
                qlonglong(record.history.size()), qlonglong(record.transcript.size()), runs);
    std::printf("load, main-thread CPU:         %s (goal: at most 16 ms) %s\n", qPrintable(loadCpu.text()),
                loadCpu.median() <= 16.0 ? "met" : "NOT MET");
    std::printf("load, longest event-loop gap:  %s (goal: at most 16 ms) %s\n", qPrintable(loadStall.text()),
                loadStall.median() <= 16.0 ? "met" : "NOT MET");
    std::printf("load, until shown:             %s\n", qPrintable(loadWhole.text()));
    std::printf("FileStore::load (anchor):      %s\n", qPrintable(storeLoad.text()));
    std::printf("AsyncFileStore::load awaited:  %s\n", qPrintable(asyncLoad.text()));
    return 0;
}
