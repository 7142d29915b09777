// The chat-completions stream reader against its peers, in one run:
//
// 1. Throughput: a 50 MB event stream (bench/sse/gen_sse.py) held in memory,
//    cut into pieces of 65536, 4096 and 300 bytes, read into ModelEvents by
//    ChatStreamReader (events, JSON, model events) beside eventsource-parser +
//    JSON.parse and a naive line split in Node (bench/sse/sse_node.js), each
//    checked against the generator's counts. Like with like: every pass, ours
//    and Node's, runs in a fresh process of its own (this program started
//    again with --one-pass), which loads the file and cuts it before its clock
//    starts and times one pass; each row is the median of the runs.
// 2. Latency: the delay from a loopback server's write of an event to the
//    client's first text event, through the whole client (HTTP, lines, JSON).

#include "ModelKit/ChatStreamReader.h"
#include "ModelKit/OpenAICompatible.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

const QString benchDir = QStringLiteral(PELLOX_BENCH_DIR);

// What one pass counts, in the three measures that countsMatch holds against the generator's
// figures.
struct Counts {
    qint64 payloads = 0;
    qint64 textUnits = 0;
    qint64 argumentChars = 0;
};

// Reads the pieces in order through one new reader, so an event cut across two pieces can only be
// joined by the reader's own state. The pieces are views: the bytes they point into must outlive
// the call.
Counts readAll(const std::vector<QByteArrayView> &pieces, const QSet<QString> &tools)
{
    Counts counts;
    ChatStreamReader reader(tools, true);
    // Called from inside feed and end. It only adds up sizes, which keeps the cost of the consumer
    // out of the figure; other kinds of event pass uncounted.
    const ChatStreamReader::Sink sink = [&counts](ModelEvent event) {
        if (auto *t = event.as<ModelEvent::TextDelta>())
            counts.textUnits += t->text.size();
        else if (auto *c = event.as<ToolCallRequest>())
            counts.argumentChars += c->argumentsJSON.size();
    };
    for (const QByteArrayView piece : pieces) {
        if (!reader.feed(piece, sink))
            break;
    }
    // Runs after an early stop as well, with the same sink, so whatever end still emits is
    // counted. The payload count is read only after it.
    reader.end(sink);
    counts.payloads = reader.payloadCount();
    return counts;
}

// A missing key reads as 0, so a metadata file that is not valid JSON fails the check as soon as
// the stream yielded anything.
bool countsMatch(const Counts &counts, const QJsonObject &meta)
{
    return counts.payloads == meta["data_events"_L1].toInteger() && counts.textUnits == meta["content_u16"_L1].toInteger()
        && counts.argumentChars == meta["tool_arg_chars"_L1].toInteger();
}

// Given to the reader in the "tools" variant only. Both variants are checked against the same
// metadata, so offering tools must not change the counts.
const QSet<QString> offeredTools{u"read_file"_s, u"run_shell"_s, u"search"_s, u"write_file"_s};

// The generated stream and the counts its generator wrote beside it.
struct Input {
    QByteArray bytes;
    QJsonObject meta;
};

// For "stream.sse" the metadata is looked for at "stream.sse.meta.json". Nothing is returned
// unless both files open.
std::optional<Input> load(const QString &file)
{
    QFile input(file);
    QFile metaFile(file + u".meta.json"_s);
    if (!input.open(QIODevice::ReadOnly) || !metaFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    return Input{input.readAll(), QJsonDocument::fromJson(metaFile.readAll()).object()};
}

// One timed pass in this process, as Node's harness times one: the file is
// read and cut first. Prints one JSON line.
int onePass(const QString &file, int chunk, bool withTools)
{
    // Owns the bytes that the pieces below point into, so it has to live until readAll is done.
    const std::optional<Input> input = load(file);
    if (!input)
        return 1;
    const QByteArray &bytes = input->bytes;
    const QJsonObject &meta = input->meta;
    std::vector<QByteArrayView> pieces;
    // The last piece takes what is left: 10000 bytes at a chunk of 4096 give 4096, 4096 and 1808.
    // The chunk must be above zero, or the loop would not advance.
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        pieces.push_back(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(chunk, bytes.size() - at)));
    // The clock covers building the reader, feeding it and ending it; the check of the counts
    // comes after it has stopped.
    const auto start = std::chrono::steady_clock::now();
    const Counts counts = readAll(pieces, withTools ? offeredTools : QSet<QString>{});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = countsMatch(counts, meta);
    if (!ok) {
        std::fprintf(stderr, "counts differ: payloads %lld text %lld args %lld\n",
                     static_cast<long long>(counts.payloads), static_cast<long long>(counts.textUnits),
                     static_cast<long long>(counts.argumentChars));
    }
    // The parent parses all of standard output as one JSON document, so nothing else may be
    // printed there; messages go to standard error. The rate is in millions of bytes: 50000000
    // bytes in 0.1 s give 500.
    std::printf("%s\n", QJsonDocument(QJsonObject{
        {u"mode"_s, withTools ? u"pellox"_s : u"pellox-notools"_s}, {u"chunk"_s, chunk}, {u"bytes"_s, bytes.size()},
        {u"events"_s, counts.payloads}, {u"seconds"_s, seconds}, {u"mbps"_s, bytes.size() / 1e6 / seconds},
        {u"ok"_s, ok}}).toJson(QJsonDocument::Compact).constData());
    return ok ? 0 : 2;
}

// Starts this same executable with the four arguments main recognises as a single pass, and
// returns the JSON line it prints.
QJsonObject runOurs(const QString &file, int chunk, bool withTools)
{
    QProcess pass;
    pass.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    pass.start(QCoreApplication::applicationFilePath(),
               {u"--one-pass"_s, file, QString::number(chunk), withTools ? u"tools"_s : u"notools"_s});
    // The exit code is not looked at: a pass whose counts differ exits with 2 but still returns
    // its line, with "ok" false. A pass that could not load prints nothing, which parses to an
    // empty object and so also reads as not ok.
    if (!pass.waitForFinished(-1))
        return {};
    return QJsonDocument::fromJson(pass.readAllStandardOutput().trimmed()).object();
}

// Sorts its own copy, so the caller's order stays. The list must not be empty. With an even count
// it takes the upper middle value: 1, 2, 3, 4 give 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The counterpart of runOurs for the Node harness, but here a non-zero exit discards the output
// and gives an empty object.
QJsonObject runNode(const QString &mode, const QString &file, int chunk)
{
    QProcess node;
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node.start(u"node"_s, {benchDir + u"/sse/sse_node.js"_s, mode, file, QString::number(chunk)});
    if (!node.waitForFinished(-1) || node.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(node.readAllStandardOutput().trimmed()).object();
}

// A one-request-per-connection event-stream server: headers at once, then one
// event when told, then the end.
class EventServer : public QObject {
public:
    EventServer()
    {
        // No port is named, so the system picks a free one, which port() then reports.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request may arrive in several parts, so they are gathered here. The buffer is
                // shared by all connections, which works because measureLatency finishes one
                // request before it starts the next.
                m_request += socket->readAll();
                if (!m_request.contains("\r\n\r\n") || m_socket)
                    return;
                const qsizetype headerEnd = m_request.indexOf("\r\n\r\n") + 4;
                // Takes the 12 bytes after the 15 characters of the header's name and keeps what
                // stands before the line end: " 2" followed by a line end and more gives 2. The
                // search is in a lower-case copy, whose offsets are the same.
                const qsizetype length = m_request.mid(m_request.toLower().indexOf("content-length:") + 15, 12).trimmed().split('\r').first().toLongLong();
                // The body is not all here yet; the next readyRead tries again with the longer
                // buffer.
                if (m_request.size() < headerEnd + length)
                    return;
                m_request.clear();
                m_socket = socket;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
                // Sends the headers now, so they do not travel together with the event whose delay
                // is measured.
                socket->flush();
                // Long enough for the client to be waiting on the body.
                QTimer::singleShot(5, this, [this] { writeEvent(); });
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Taken just before the event is written and read by firstTextDelay in the same process, so
    // both ends of the delay come from one clock.
    std::chrono::steady_clock::time_point writtenAt;

private:
    void writeEvent()
    {
        const QByteArray event = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"hi\"}}]}\n\ndata: [DONE]\n\n";
        writtenAt = std::chrono::steady_clock::now();
        // One HTTP chunk: the size in hexadecimal, the data, then the zero-size chunk that ends
        // the body. The event is 72 bytes long, so the size line reads 48.
        m_socket->write(QByteArray::number(event.size(), 16) + "\r\n" + event + "\r\n0\r\n\r\n");
        m_socket->flush();
        // Closes only once the pending bytes are written; the disconnected handler then deletes
        // the socket. Clearing m_socket lets the next request be answered.
        m_socket->disconnectFromHost();
        m_socket = nullptr;
    }

    QTcpServer m_server;
    QByteArray m_request;
    QTcpSocket *m_socket = nullptr;
};

// Gives the delay of the first text event in milliseconds, or -1 if none came. It reads on to the
// end of the stream, so that a round is over before the next one begins.
QCoro::Task<double> firstTextDelay(EventServer *server)
{
    EventStream<ModelEvent> stream = OpenAICompatible::stream(
        QUrl(u"http://127.0.0.1:%1/v1/chat/completions"_s.arg(server->port())), u"k"_s, {}, "{}", {});
    double ms = -1;
    for (;;) {
        auto waiting = stream.next();
        std::optional<ModelEvent> event = co_await std::move(waiting);
        if (!event)
            break;
        if (ms < 0 && event->as<ModelEvent::TextDelta>())
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - server->writtenAt).count();
    }
    co_return ms;
}

// Runs the rounds one after another against a single server, then ends the event loop that main is
// waiting in.
QCoro::Task<> measureLatency(int rounds, std::vector<double> *delays)
{
    EventServer server;
    for (int i = 0; i < rounds; ++i) {
        auto measuring = firstTextDelay(&server);
        const double ms = co_await std::move(measuring);
        delays->push_back(ms);
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Raw captures stay on, as in normal use; this stream never asks for one.
    qunsetenv("PELLOX_DEBUG_SSE");
    const QStringList arguments = app.arguments();
    // Tested before the positional arguments, since a child process would otherwise take
    // "--one-pass" for a size and generate a stream itself.
    if (arguments.size() == 5 && arguments[1] == u"--one-pass"_s)
        return onePass(arguments[2], arguments[3].toInt(), arguments[4] == u"tools"_s);

    const double mb = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 50.0;
    // At least one run is needed, as median reads an element of each list.
    const int runs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;

    // Holds the stream that every child process reads, and is removed when main returns.
    QTemporaryDir scratch;
    const QString file = scratch.filePath(u"stream.sse"_s);
    QProcess generator;
    generator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Keeps the generator's own output out of the table printed on standard output.
    generator.setStandardOutputFile(QProcess::nullDevice());
    generator.start(u"/usr/bin/python3"_s, {benchDir + u"/sse/gen_sse.py"_s, file, u"--mb"_s, QString::number(mb)});
    if (!generator.waitForFinished(-1) || generator.exitCode() != 0) {
        std::fprintf(stderr, "generating the input failed\n");
        return 1;
    }
    const std::optional<Input> input = load(file);
    if (!input)
        return 1;
    const qint64 size = input->bytes.size();
    const QJsonObject &meta = input->meta;

    std::printf("SSE stream parse: %.1f MB, %lld data events; every pass in a fresh process of its own, "
                "median of %d passes per cell\n\n",
                size / 1e6, meta["data_events"_L1].toInteger(), runs);
    std::printf("| chunk | pellox, tools offered MB/s | pellox, no tools MB/s | eventsource-parser + JSON.parse MB/s | "
                "naive split + JSON.parse MB/s | ratio to eventsource-parser |\n|---|---|---|---|---|---|\n");
    bool allOk = true;
    for (const int chunk : {65536, 4096, 300}) {
        std::vector<double> ours[2], esp, lines;
        // Interleaved, so that drift on a shared machine touches every column alike.
        for (int r = 0; r < runs; ++r) {
            // Variant 0 offers the tools and variant 1 does not, which fixes the meaning of
            // ours[0] and ours[1] in the row below.
            for (int variant = 0; variant < 2; ++variant) {
                const QJsonObject pass = runOurs(file, chunk, variant == 0);
                if (!pass["ok"_L1].toBool())
                    allOk = false;
                ours[variant].push_back(pass["mbps"_L1].toDouble());
                std::fprintf(stderr, "%s\n", QJsonDocument(pass).toJson(QJsonDocument::Compact).constData());
            }
            const QJsonObject e = runNode(u"esp"_s, file, chunk);
            if (!e["ok"_L1].toBool())
                allOk = false;
            esp.push_back(e["mbps"_L1].toDouble());
            std::fprintf(stderr, "%s\n", QJsonDocument(e).toJson(QJsonDocument::Compact).constData());
            // The naive split is measured at the largest chunk only; in the other rows its column
            // stays blank.
            if (chunk == 65536)
                lines.push_back(runNode(u"lines"_s, file, chunk)["mbps"_L1].toDouble());
        }
        const double withTools = median(ours[0]);
        const double espRate = median(esp);
        // The ratio uses the pass with tools offered: 500 against 200 prints 2.50x. It prints
        // 0.00x when no rate was obtained from Node.
        std::printf("| %d | %.1f | %.1f | %.1f | %s | %.2fx |\n", chunk, withTools, median(ours[1]), espRate,
                    lines.empty() ? "" : qPrintable(QString::number(median(lines), 'f', 1)),
                    espRate > 0 ? withTools / espRate : 0.0);
        std::fflush(stdout);
    }

    std::vector<double> delays;
    const int rounds = 200;
    // Queued so that the coroutine starts inside app.exec(), where its closing quit() takes
    // effect. The references stay valid because main waits there.
    QTimer::singleShot(0, [&] { measureLatency(rounds, &delays); });
    app.exec();
    std::sort(delays.begin(), delays.end());
    if (!delays.empty()) {
        // With 200 sorted delays the median is the one at index 100 and p90 the one at index 180.
        std::printf("\nServer write to first text event through the whole client (loopback HTTP, %d requests): "
                    "median %.3f ms, p90 %.3f ms, max %.3f ms\n",
                    rounds, delays[delays.size() / 2], delays[delays.size() * 9 / 10], delays.back());
    }
    std::printf("\nAll counts as the generator says: %s\n", allOk ? "yes" : "NO");
    std::printf("\nReproduce: npm ci && cmake --preset release -DPELLOX_BUILD_BENCH=ON && taskset -c 2-7 cmake --build "
                "--preset release -j 4 --target SSEStreamBench && taskset -c 2-7 ./build/release/bench/SSEStreamBench %g %d\n",
                mb, runs);
    return allOk ? 0 : 1;
}
