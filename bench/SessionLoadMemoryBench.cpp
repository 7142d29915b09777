// Memory and time of loading one large session, one variant per process so
// that each starts from the same clean heap (session-load-memory.sh runs them
// in one go and sets Node's JSON.parse beside them):
//
//   SessionLoadMemoryBench prepare DIR MB     gen_session.py's session in our
//                                             stored form, saved by FileStore
//                                             in DIR/store; prints its path
//   SessionLoadMemoryBench ours DIR ID RUNS   FileStore::load (read + simdjson
//                                             + records), the records held
//   SessionLoadMemoryBench qt FILE RUNS       QFile::readAll +
//                                             QJsonDocument::fromJson, the
//                                             document held (the text freed)
//   SessionLoadMemoryBench qt-records FILE RUNS
//                                             the same, then the records
//                                             decoded from Qt's tree, the
//                                             records held
//
// Each prints one JSON line, bytes over the process's state just before the
// first load: the peak resident size during it (VmHWM, reset through
// /proc/self/clear_refs), what stays resident and allocated (mallinfo2)
// while its result lives, what stays once the result is gone (the next
// load's spare buffers, malloc's free lists), and the same after RUNS more
// loads; then the median time of those loads.

#include "GeneratedSession.h"
#include "SessionStore/FileStore.h"
#include "Support/FieldDocument.h"
#include "Support/Ids.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <optional>
#include <string>
#include <vector>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

const QString benchDir = QStringLiteral(PELLOX_BENCH_DIR);

struct Memory {
    double resident = 0;  // VmRSS
    double peak = 0;      // VmHWM
    double allocated = 0; // malloc's bytes in use, its own mappings included
};

Memory memoryNow()
{
    Memory memory;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            memory.resident = std::stod(line.substr(6)) * 1024;
        else if (line.rfind("VmHWM:", 0) == 0)
            memory.peak = std::stod(line.substr(6)) * 1024;
    }
    const struct mallinfo2 info = mallinfo2();
    memory.allocated = double(info.uordblks + info.hblkhd);
    return memory;
}

// From here on VmHWM is the peak above the present resident size.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One load measured on a warm process, then `runs` more timed.
template<typename Load>
int measure(const char *mode, int runs, const Load &load)
{
    const Memory before = memoryNow();
    resetPeak();
    const auto start = std::chrono::steady_clock::now();
    std::optional result = load();
    const double firstMs = millisecondsSince(start);
    const Memory holding = memoryNow();
    if (!result) {
        std::fprintf(stderr, "%s: the load failed\n", mode);
        return 1;
    }
    result.reset();
    const Memory between = memoryNow();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto runStart = std::chrono::steady_clock::now();
        (void)load();
        ms.push_back(millisecondsSince(runStart));
    }
    const Memory afterRuns = memoryNow();
    std::sort(ms.begin(), ms.end());
    std::printf("{\"mode\": \"%s\", \"peak\": %.0f, \"held_rss\": %.0f, \"held_allocated\": %.0f, "
                "\"between_rss\": %.0f, \"between_allocated\": %.0f, "
                "\"after_runs_rss\": %.0f, \"after_runs_allocated\": %.0f, "
                "\"first_ms\": %.2f, \"ms\": %.2f, \"ms_min\": %.2f, \"ms_max\": %.2f}\n",
                mode, holding.peak - before.resident, holding.resident - before.resident,
                holding.allocated - before.allocated, between.resident - before.resident,
                between.allocated - before.allocated, afterRuns.resident - before.resident,
                afterRuns.allocated - before.allocated, firstMs, ms.empty() ? firstMs : ms[ms.size() / 2],
                ms.empty() ? firstMs : ms.front(), ms.empty() ? firstMs : ms.back());
    return 0;
}

std::optional<QJsonDocument> readQtDocument(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    return document;
}

int usage()
{
    std::fprintf(stderr, "usage: SessionLoadMemoryBench prepare DIR MB | ours DIR ID RUNS | qt FILE RUNS | "
                         "qt-records FILE RUNS\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (args.size() == 3 && args[0] == u"prepare") {
        const QString generated = args[1] + u"/generated.json"_s;
        if (!bench::generateSession(benchDir, generated, args[2].toDouble())) {
            std::fprintf(stderr, "generating the input failed\n");
            return 1;
        }
        const FileStore store({.directory = args[1] + u"/store"_s});
        const PersistedSession session = bench::fromGenerated(generated);
        store.save(session);
        const QString stored = store.sessionPath(session.id);
        std::printf("{\"mode\": \"prepare\", \"stored\": \"%s\", \"id\": \"%s\", \"bytes\": %lld, \"messages\": %lld}\n",
                    qPrintable(stored), qPrintable(Ids::uuidText(session.id)),
                    static_cast<long long>(QFileInfo(stored).size()), static_cast<long long>(session.history.size()));
        return 0;
    }
    if (args.size() < 3)
        return usage();
    const int runs = std::max(0, args.back().toInt());
    // The libraries' one-time set-up (simdjson's choice of kernel, Qt's
    // statics) is left out of the measure by a small parse first.
    if (args[0] == u"ours" && args.size() == 4) {
        const FileStore store({.directory = args[1]});
        const QUuid id = Ids::parseUuid(args[2]).value_or(QUuid());
        (void)FieldDocument::parse("{\"warm\": [1, \"up\"]}");
        return measure("ours: FileStore::load", runs, [&] { return store.load(id); });
    }
    if (args[0] == u"qt" && args.size() == 3) {
        (void)QJsonDocument::fromJson("{\"warm\": [1, \"up\"]}");
        return measure("Qt: readAll + QJsonDocument::fromJson", runs, [&] { return readQtDocument(args[1]); });
    }
    if (args[0] == u"qt-records" && args.size() == 3) {
        (void)QJsonDocument::fromJson("{\"warm\": [1, \"up\"]}");
        return measure("Qt tree, then records", runs, [&]() -> std::optional<PersistedSession> {
            const std::optional<QJsonDocument> document = readQtDocument(args[1]);
            if (!document)
                return std::nullopt;
            return PersistedSession::fromJson(document->object());
        });
    }
    return usage();
}
