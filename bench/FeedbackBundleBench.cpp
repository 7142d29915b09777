// A full diagnostic bundle of the large benchmark session (gen_session.py at
// --mb 10, about 10.8 MB stored), measured in one run:
//
// - the longest stall of the GUI thread while AgentViewModel::writeDiagnosticBundle
//   runs (a 1 ms timer on the GUI thread; a stall is the gap between two of
//   its ticks less the interval). Goal: at most 16 ms.
// - the whole bundle, from the call until the archive is written (gathering,
//   the reports, the redacted copies of the record and the activity log, the
//   zip), against Debian's python3 zipfile compressing the same files (the
//   bundle's own files, unpacked) with ZIP_DEFLATED, timed inside the
//   interpreter so its start-up is left out. Goal: at most 1.5 times python's.
//
// Beside them, the GUI thread's CPU time over the bundle, and the longest
// stall of the same probe over an idle stretch of the bundle's length: on a
// busy machine the scheduler alone stalls a thread, and these two tell its
// share from the bundle's.
//
// Every figure: one warm-up, then --runs timed runs, alternated; median (min-max).

#include "AgentCore/FileSessionLog.h"
#include "AppModel/Commands/FeedbackBundle.h"
#include "AppModel/Session/AgentViewModel.h"
#include "SessionStore/AsyncFileStore.h"
#include "SessionStore/FileStore.h"
#include "Support/Ids.h"
#include "Figures.h"
#include "GeneratedSession.h"
#include "OffscreenSettings.h"
#include "support/RunTask.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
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

// Compresses every file under the folder given first into the zip given
// second, entries named from the folder's parent; prints the milliseconds.
constexpr auto pythonZip = R"(import os, sys, time, zipfile
root, out = sys.argv[1], sys.argv[2]
base = os.path.dirname(root)
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs)
start = time.perf_counter()
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for path in files:
        z.write(path, os.path.relpath(path, base))
print((time.perf_counter() - start) * 1000)
)";

// CPU time this thread has used so far.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs python3 with a script and its arguments; its standard output.
QByteArray python(const QString &script, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(u"/usr/bin/python3"_s, QStringList{u"-c"_s, script} + arguments);
    process.waitForFinished(-1);
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    ::bench::useOffscreenSettings(scratch);
    // The bundle's folder and the activity log live in the per-user data folder: keep them in scratch.
    qputenv("XDG_DATA_HOME", scratch.filePath(u"data"_s).toUtf8());
    QGuiApplication app(argc, argv);
    const std::optional<pellox::bench::GeneratedInput> input =
        pellox::bench::generatedInput(app, scratch, u"5"_s, QStringLiteral(PELLOX_BENCH_DIR));
    if (!input)
        return 1;
    const int runs = input->runs;
    const QString generated = input->path;
    PersistedSession record = pellox::bench::fromGenerated(generated);
    const FileStore files({.directory = scratch.filePath(u"sessions"_s)});
    files.save(record);
    const auto store = std::make_shared<AsyncFileStore>(FileStore({.directory = files.location()}));
    AgentViewModel model(QUrl::fromLocalFile(scratch.path()), std::nullopt, std::nullopt, store);
    test::runTask(model.load(record.id), std::chrono::minutes(2));
    if (model.sessionID() != record.id || model.history().size() != record.history.size()) {
        std::fprintf(stderr, "the session did not load\n");
        return 1;
    }
    // An activity log of a few turns beside it, as the full bundle copies one.
    {
        FileSessionLog log(FileSessionLog::sessionLogName(record.id));
        for (int i = 0; i < 200 && i < record.history.size(); ++i)
            log.append(LogEntry{.kind = u"message"_s, .text = record.history.at(i).content.left(4000)});
    }

    // The GUI thread's ticks while a bundle is written.
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    Clock::time_point lastTick;
    double longestGap = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - lastTick).count());
        lastTick = now;
    });

    Figures stall;
    Figures idleStall;
    Figures guiCpu;
    Figures idleCpuFigures;
    Figures bundle;
    Figures pythonFigures;
    qint64 archiveBytes = 0;
    qint64 inputBytes = 0;
    for (int run = -1; run < runs; ++run) {
        longestGap = 0;
        const Clock::time_point start = Clock::now();
        lastTick = start;
        probe.start();
        const double cpuStart = threadCpuMs();
        const QString archive = test::runTask(model.writeDiagnosticBundle(true), std::chrono::minutes(5));
        const double cpu = threadCpuMs() - cpuStart;
        const Clock::time_point written = Clock::now();
        probe.stop();
        // The last stretch until the loop saw the result counts too.
        longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(written - lastTick).count());
        const double bundleGap = longestGap;

        // The same probe over an idle stretch as long as the bundle took.
        longestGap = 0;
        lastTick = Clock::now();
        probe.start();
        const double idleCpuStart = threadCpuMs();
        QEventLoop idle;
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(written - start), &idle,
                           &QEventLoop::quit);
        idle.exec();
        const double idleCpu = threadCpuMs() - idleCpuStart;
        probe.stop();
        const double idleGap = longestGap;

        // The same files for python: the bundle unpacked.
        QTemporaryDir unpacked;
        python(u"import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])"_s,
               {archive, unpacked.path()});
        const QString top = unpacked.filePath(QFileInfo(archive).completeBaseName());
        const QByteArray pythonMs = python(QString::fromUtf8(pythonZip), {top, unpacked.filePath(u"python.zip"_s)});
        archiveBytes = QFileInfo(archive).size();
        inputBytes = 0;
        for (const QFileInfo &file : QDir(top).entryInfoList(QDir::Files))
            inputBytes += file.size();
        QFile::remove(archive);
        if (pythonMs.isEmpty()) {
            std::fprintf(stderr, "python3 zipfile failed\n");
            return 1;
        }
        if (run < 0)
            continue; // warm-up
        stall.add(std::max(0.0, bundleGap - 1.0));
        idleStall.add(std::max(0.0, idleGap - 1.0));
        guiCpu.add(cpu);
        idleCpuFigures.add(idleCpu);
        bundle.add(start, written);
        pythonFigures.add(pythonMs.trimmed().toDouble());
    }

    const double ratio = bundle.median() / pythonFigures.median();
    std::printf("session: %.1f MB stored, %lld messages, %lld rows; bundle input %.1f MB, archive %.1f MB; %d runs\n",
                double(QFileInfo(files.sessionPath(record.id)).size()) / 1e6, qlonglong(record.history.size()),
                qlonglong(record.transcript.size()), double(inputBytes) / 1e6, double(archiveBytes) / 1e6, runs);
    std::printf("longest GUI-thread stall:       %s (goal: at most 16 ms) %s\n", qPrintable(stall.text()),
                stall.at(1.0) <= 16.0 ? "met" : "NOT MET");
    std::printf("  the same probe, idle stretch: %s\n", qPrintable(idleStall.text()));
    std::printf("GUI-thread CPU over the bundle: %s\n", qPrintable(guiCpu.text()));
    std::printf("  the probe alone, idle:        %s\n", qPrintable(idleCpuFigures.text()));
    std::printf("whole full bundle:              %s\n", qPrintable(bundle.text()));
    std::printf("python3 zipfile, same files:    %s\n", qPrintable(pythonFigures.text()));
    std::printf("bundle / python zipfile: %.2f (goal: at most 1.5) %s\n", ratio, ratio <= 1.5 ? "met" : "NOT MET");
    std::printf("command: build/release/bench/FeedbackBundleBench --runs %d --mb %s\n", runs,
                qPrintable(input->mb));
    return 0;
}
