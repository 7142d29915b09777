// Session store speed, all measured in one run:
//
// 1. Listing: FileStore::list over --sessions saved sessions (their summaries
//    current) beside reading the same summary files raw, in this process
//    (open, read, close each) and as a whole `cat` of them (process start
//    included). Goal: the listing within 3x of the raw read.
// 2. One large session: the file gen_session.py makes (about 10.8 MB at
//    --mb 10), carried over into our stored form (its messages become the
//    history, each with a one-line transcript row cut at a character
//    boundary, never inside a surrogate pair: a lone surrogate is written as
//    an escape simdjson refuses, and the load then falls back to Qt's parser)
//    and saved by FileStore.
//    Timed on that stored file: FileStore::load (read + decode into the
//    records), the decode alone from bytes in memory, the same decode through
//    Qt's JSON tree, FileStore::save (encode + two atomic writes) and the
//    encode alone; beside Node's JSON.parse / JSON.stringify and Python's
//    json.loads / json.dumps on the very same file, in their own processes
//    (in-process timing, text already in memory). Goal: load no slower than
//    Node's parse.
//
// Every figure: one warm-up, then --runs timed runs; median (min-max).

#include "GeneratedSession.h"
#include "SessionStore/FileStore.h"
#include "Support/FieldDocument.h"
#include "Support/Ids.h"
#include "Support/JsonFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace pellox;
using pellox::bench::at;
using namespace Qt::StringLiterals;

namespace {

const QString benchDir = QStringLiteral(PELLOX_BENCH_DIR);

struct Options {
    int runs = 7;
    int sessions = 5000;
    double mb = 10;
};

struct Timing {
    double median = 0;
    double min = 0;
    double max = 0;
};

Timing timeRuns(int runs, const std::function<void()> &work)
{
    work();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}

Timing fromJsonLine(const QJsonObject &line)
{
    return {line.value(u"ms"_s).toDouble(), line.value(u"ms_min"_s).toDouble(), line.value(u"ms_max"_s).toDouble()};
}

// The JSON lines a peer harness prints, by their "mode".
QHash<QString, QJsonObject> runPeer(const QString &program, const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    QHash<QString, QJsonObject> lines;
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "failed: %s %s\n", qPrintable(program), qPrintable(arguments.join(u' ')));
        return lines;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (!object.isEmpty())
            lines.insert(object.value(u"mode"_s).toString(), object);
    }
    return lines;
}

Options parseOptions(const QStringList &args)
{
    Options options;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--runs")
            options.runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--sessions")
            options.sessions = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--mb")
            options.mb = args[i + 1].toDouble();
    }
    return options;
}

void printRow(const char *name, const Timing &t, double bytes = 0, const QString &note = {})
{
    std::printf("| %s | %.1f (%.1f-%.1f) | %s | %s |\n", name, t.median, t.min, t.max,
                bytes > 0 && t.median > 0 ? qPrintable(QString::number(bytes / 1e6 / (t.median / 1000), 'f', 0)) : "",
                qPrintable(note));
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const Options options = parseOptions(args);
    QTemporaryDir scratch;

    // 1. Listing.
    const FileStore listed({.directory = scratch.filePath(u"many"_s)});
    for (int i = 0; i < options.sessions; ++i)
        listed.save(bench::smallSession(i));
    QStringList summaryPaths;
    for (const QString &name : QDir(listed.location()).entryList({u"*.meta.json"_s}, QDir::Files))
        summaryPaths.append(listed.location() + u'/' + name);
    qsizetype listedCount = 0;
    const Timing list = timeRuns(options.runs, [&] { listedCount = listed.list(FileStore::Shelf::notArchived).summaries.size(); });
    qint64 rawBytes = 0;
    const Timing raw = timeRuns(options.runs, [&] {
        rawBytes = 0;
        for (const QString &path : summaryPaths) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                rawBytes += file.readAll().size();
        }
    });
    const Timing cat = timeRuns(options.runs, [&] {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(u"cat"_s, summaryPaths);
        process.waitForFinished(-1);
    });

    // 2. One large session.
    const QString generated = scratch.filePath(u"generated.json"_s);
    if (!bench::generateSession(benchDir, generated, options.mb)) {
        std::fprintf(stderr, "generating the input failed\n");
        return 1;
    }
    const FileStore large({.directory = scratch.filePath(u"large"_s)});
    const PersistedSession session = bench::fromGenerated(generated);
    large.save(session);
    const QString stored = large.sessionPath(session.id);
    const double storedBytes = double(QFileInfo(stored).size());
    QByteArray text;
    {
        QFile file(stored);
        file.open(QIODevice::ReadOnly);
        text = file.readAll();
    }
    if (!(*large.load(session.id) == session)) {
        std::fprintf(stderr, "the stored session does not read back\n");
        return 1;
    }
    const Timing load = timeRuns(options.runs, [&] { (void)large.load(session.id); });
    const Timing decode = timeRuns(options.runs, [&] {
        const FieldDocument document = FieldDocument::parse(text);
        (void)PersistedSession::fromJson(document.root());
    });
    const Timing parseOnly = timeRuns(options.runs, [&] { (void)FieldDocument::parse(text); });
    const Timing decodeQt = timeRuns(options.runs, [&] {
        (void)PersistedSession::fromJson(QJsonDocument::fromJson(text).object());
    });
    const Timing save = timeRuns(options.runs, [&] { large.save(session); });
    const Timing encode = timeRuns(options.runs, [&] { (void)JsonFile::encode(QJsonDocument(session.toJson())); });

    const auto node = runPeer(u"node"_s, {benchDir + u"/json/json_node_ops.js"_s, stored, QString::number(options.runs)});
    const auto python = runPeer(u"/usr/bin/python3"_s, {benchDir + u"/json/json_py.py"_s, stored, QString::number(options.runs)});

    std::printf("Listing %lld sessions (%lld listed; summaries %.1f MB in all)\n\n", static_cast<long long>(options.sessions),
                static_cast<long long>(listedCount), rawBytes / 1e6);
    std::printf("| operation | median ms (min-max) | MB/s | note |\n|---|---|---|---|\n");
    printRow("FileStore::list", list, rawBytes, u"%1x the raw read"_s.arg(list.median / raw.median, 0, 'f', 2));
    printRow("raw read of the summary files (in process)", raw, rawBytes);
    printRow("cat of the summary files (whole process)", cat, rawBytes);

    std::printf("\nOne session: %s, %.1f MB stored (%lld messages), generated at --mb %g\n\n", qPrintable(stored),
                storedBytes / 1e6, static_cast<long long>(session.history.size()), options.mb);
    std::printf("| operation | median ms (min-max) | MB/s | note |\n|---|---|---|---|\n");
    const Timing nodeParse = fromJsonLine(node.value(u"node-parse"_s));
    printRow("FileStore::load (read + decode)", load, storedBytes,
             nodeParse.median > 0 ? u"%1x Node's parse"_s.arg(load.median / nodeParse.median, 0, 'f', 2) : QString());
    printRow("decode from memory (simdjson, records)", decode, storedBytes);
    printRow("  of which simdjson's parse", parseOnly, storedBytes);
    printRow("decode from memory through Qt's JSON tree", decodeQt, storedBytes);
    printRow("Node JSON.parse", nodeParse, storedBytes);
    printRow("Python json.loads", fromJsonLine(python.value(u"py-loads"_s)), storedBytes);
    printRow("FileStore::save (encode + 2 atomic writes)", save, storedBytes);
    printRow("encode alone (records to pretty sorted text)", encode, storedBytes);
    printRow("Node JSON.stringify sorted keys, indent 2", fromJsonLine(node.value(u"node-stringify-sorted-indent2"_s)), storedBytes);
    printRow("Node JSON.stringify indent 2", fromJsonLine(node.value(u"node-stringify-indent2"_s)), storedBytes);
    printRow("Python json.dumps sorted keys, indent 2", fromJsonLine(python.value(u"py-dumps-sorted-indent2"_s)), storedBytes);

    std::printf("\nReproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 "
                "--target SessionStoreBench && build/release/bench/SessionStoreBench --runs %d --sessions %d --mb %g\n",
                options.runs, options.sessions, options.mb);
    return 0;
}
