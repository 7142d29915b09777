// JSON decoding speed and memory: JSONValue::decode next to Qt's
// QJsonDocument::fromJson and Node's JSON.parse, on one generated
// session-shaped file (about 10 MB unless --mb says otherwise).
//
// Time: each decoder in its own process, in-process timing of the decode
// alone (one warm-up, then --runs timed decodes; median, min, max). Freeing
// the result is left out of the timing for all three (Node frees lazily).
// Memory: one decode in a fresh process per decoder: the peak resident set
// over the resident set just before the decode (the kernel's high-water mark,
// reset first), the resident set held once the decode is done and the result
// still lives, and the heap held by the result (glibc's count of bytes in
// use; V8's heap for Node).
// First decode: what opening a file right after start costs. Each decoder
// decodes once in a fresh process with no warm-up (the file read first and
// left out of the timing), --fresh processes per decoder taken in turn;
// median, min, max. Ours and Qt's are given with the freeing of the result
// too, Node's without (it frees lazily).

#include "NotebookKit/JSONValue.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

const QString benchDir = QStringLiteral(PELLOX_BENCH_DIR);

struct Options {
    int runs = 7;
    int fresh = 9;
    double mb = 10;
    QString file;  // generated when empty
};

struct Timing {
    double median = 0;
    double min = 0;
    double max = 0;
};

struct Memory {
    double peakRss = 0;  // bytes
    double heldRss = 0;
    double heldHeap = 0;
};

long statusKiB(const char *field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto prefix = QByteArray(field) + ':';
    for (const auto &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void resetHighWaterMark()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The decoders, each keeping its result alive in `held` until the next call.
using Decoder = std::function<void(const QByteArray &)>;

std::optional<JSONValue> heldValue;
QJsonDocument heldDocument;

Decoder decoderNamed(const QString &name)
{
    if (name == u"ours")
        return [](const QByteArray &text) { heldValue = JSONValue::decode(text); };
    return [](const QByteArray &text) { heldDocument = QJsonDocument::fromJson(text); };
}

void dropHeld()
{
    heldValue.reset();
    heldDocument = {};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    return file.readAll();
}

// Child modes: print one JSON line and exit.
int timeInProcess(const QString &name, const QString &path, int runs)
{
    const auto text = readFile(path);
    const auto decode = decoderNamed(name);
    decode(text);
    dropHeld();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        decode(text);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        dropHeld();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("{\"ms\":%.3f,\"ms_min\":%.3f,\"ms_max\":%.3f}\n", ms[ms.size() / 2], ms.front(), ms.back());
    return 0;
}

int timeFirstDecode(const QString &name, const QString &path)
{
    const auto text = readFile(path);
    const auto decode = decoderNamed(name);
    const auto start = std::chrono::steady_clock::now();
    decode(text);
    const auto decoded = std::chrono::steady_clock::now();
    dropHeld();
    const auto freed = std::chrono::steady_clock::now();
    std::printf("{\"ms\":%.3f,\"ms_with_free\":%.3f}\n",
                std::chrono::duration<double, std::milli>(decoded - start).count(),
                std::chrono::duration<double, std::milli>(freed - start).count());
    return 0;
}

int measureMemory(const QString &name, const QString &path)
{
    const auto text = readFile(path);
    const auto decode = decoderNamed(name);
    const long rssBefore = statusKiB("VmRSS");
    const size_t heapBefore = heapInUse();
    resetHighWaterMark();
    decode(text);
    const long peak = statusKiB("VmHWM");
    const long rssAfter = statusKiB("VmRSS");
    const size_t heapAfter = heapInUse();
    std::printf("{\"peak_rss_delta\":%ld,\"held_rss_delta\":%ld,\"held_heap\":%lld}\n", (peak - rssBefore) * 1024,
                (rssAfter - rssBefore) * 1024, static_cast<long long>(heapAfter) - static_cast<long long>(heapBefore));
    return 0;
}

// Runs a child and returns the JSON object on the last line of its output.
QJsonObject runChild(const QString &program, const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "failed: %s %s\n", qPrintable(program), qPrintable(arguments.join(u' ')));
        return {};
    }
    const auto lines = child.readAllStandardOutput().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

QString mib(double bytes)
{
    return QString::number(bytes / (1024.0 * 1024.0), 'f', 1);
}

Options parseOptions(const QStringList &args)
{
    Options options;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--runs")
            options.runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--fresh")
            options.fresh = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--mb")
            options.mb = args[i + 1].toDouble();
        else if (args[i] == u"--file")
            options.file = args[i + 1];
    }
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (args.size() == 5 && args[1] == u"--time-child")
        return timeInProcess(args[2], args[3], args[4].toInt());
    if (args.size() == 4 && args[1] == u"--first-child")
        return timeFirstDecode(args[2], args[3]);
    if (args.size() == 4 && args[1] == u"--memory-child")
        return measureMemory(args[2], args[3]);

    const auto options = parseOptions(args);
    QTemporaryDir scratch;
    QString file = options.file;
    if (file.isEmpty()) {
        file = scratch.filePath(u"session.json"_s);
        QProcess generator;
        generator.setProcessChannelMode(QProcess::ForwardedChannels);
        generator.start(u"/usr/bin/python3"_s, {benchDir + u"/json/gen_session.py"_s, file, u"--mb"_s, QString::number(options.mb)});
        if (!generator.waitForFinished(-1) || generator.exitCode() != 0) {
            std::fprintf(stderr, "generating the input failed\n");
            return 1;
        }
    }
    const auto bytes = QFileInfo(file).size();
    const auto self = QString::fromLocal8Bit(argv[0]);
    const auto nodeScript = benchDir + u"/json/json_node.js"_s;

    struct Row {
        QString name;
        QJsonObject time;
        QJsonObject memory;
    };
    std::vector<Row> rows;
    for (const auto &name : {u"ours"_s, u"qt"_s}) {
        rows.push_back({name == u"ours" ? u"JSONValue::decode"_s : u"QJsonDocument::fromJson"_s,
                        runChild(self, {u"--time-child"_s, name, file, QString::number(options.runs)}),
                        runChild(self, {u"--memory-child"_s, name, file})});
    }
    rows.push_back({u"Node JSON.parse"_s, runChild(u"node"_s, {nodeScript, file, QString::number(options.runs)}),
                    runChild(u"node"_s, {u"--expose-gc"_s, nodeScript, file, u"--memory"_s})});

    // The fresh processes of the three decoders in turn, so that a change in
    // the machine's load falls on all of them alike.
    struct FirstRow {
        QString name;
        std::vector<double> ms;
        std::vector<double> msWithFree;
    };
    std::vector<FirstRow> firstRows{{rows[0].name, {}, {}}, {rows[1].name, {}, {}}, {rows[2].name, {}, {}}};
    for (int round = 0; round < options.fresh; ++round) {
        for (size_t i = 0; i < firstRows.size(); ++i) {
            const auto result = i < 2 ? runChild(self, {u"--first-child"_s, i == 0 ? u"ours"_s : u"qt"_s, file})
                                      : runChild(u"node"_s, {nodeScript, file, u"--first"_s});
            firstRows[i].ms.push_back(result.value(u"ms"_s).toDouble());
            if (result.contains(u"ms_with_free"_s))
                firstRows[i].msWithFree.push_back(result.value(u"ms_with_free"_s).toDouble());
        }
    }
    const auto spread = [](std::vector<double> ms) {
        if (ms.empty())
            return u"—"_s;
        std::sort(ms.begin(), ms.end());
        return u"%1 (%2-%3)"_s.arg(ms[ms.size() / 2], 0, 'f', 1).arg(ms.front(), 0, 'f', 1).arg(ms.back(), 0, 'f', 1);
    };

    std::printf("Input: %s (%.1f MB)\n\n", qPrintable(file), bytes / 1e6);
    std::printf("| decoder | median ms (min-max) | MB/s at median | peak RSS growth MiB | RSS held MiB | heap held MiB |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const auto &row : rows) {
        const double ms = row.time.value(u"ms"_s).toDouble();
        std::printf("| %s | %.1f (%.1f-%.1f) | %.0f | %s | %s | %s |\n", qPrintable(row.name), ms,
                    row.time.value(u"ms_min"_s).toDouble(), row.time.value(u"ms_max"_s).toDouble(),
                    ms > 0 ? bytes / 1e6 / (ms / 1000) : 0.0, qPrintable(mib(row.memory.value(u"peak_rss_delta"_s).toDouble())),
                    qPrintable(mib(row.memory.value(u"held_rss_delta"_s).toDouble())),
                    qPrintable(mib(row.memory.value(u"held_heap"_s).toDouble())));
    }
    std::printf("\nFirst decode in a fresh process, %d processes per decoder:\n\n", options.fresh);
    std::printf("| decoder | median ms (min-max) | with freeing the result, median ms (min-max) |\n");
    std::printf("|---|---|---|\n");
    for (const auto &row : firstRows)
        std::printf("| %s | %s | %s |\n", qPrintable(row.name), qPrintable(spread(row.ms)), qPrintable(spread(row.msWithFree)));
    const auto input = options.file.isEmpty() ? u"--mb %1"_s.arg(options.mb) : u"--file %1"_s.arg(options.file);
    std::printf("\nReproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 "
                "--target JSONValueBench && build/release/bench/JSONValueBench --runs %d --fresh %d %s\n",
                options.runs, options.fresh, qPrintable(input));
    return 0;
}
