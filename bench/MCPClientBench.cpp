// Sequential tools/call round trips through MCPClient against the pinned
// server-everything, beside the TypeScript SDK's client and a raw Node client
// (bench/mcp/), in one run. Each client starts its own server first; the rate
// is measured inside each client over the calls alone (spawn, handshake and
// listing excluded): calls divided by the sum of the per-call times, as the
// Node harnesses compute it.
//
// Reproduce:
//   npm ci
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 --target MCPClientBench
//   build/release/bench/MCPClientBench [--n 2000]

#include "MCPKit/MCPClient.h"
#include "MCPKit/MCPEnv.h"
#include "MCPKit/MCPSlug.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// Runs three clients one after another and prints a table row for each, with ratios against the
// two Node ones. A Node client is a child process whose JSON output nodeClient turns into a Rate,
// while ourCalls runs inside this process as a coroutine driven by main's event loop and gets its
// figures from rateOf. The results meet in one list of Rate, where a non-empty error marks a
// failed client, so main can still print the others before it exits with 1.
const QString kBenchDir = QStringLiteral(PELLOX_BENCH_DIR);

// Zero calls with an empty error is also the state before a result has arrived, which main relies
// on when it decides whether to enter the event loop.
struct Rate {
    QString client;
    int calls = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double callsPerSecond = 0;
    QString error;
};

// Takes the per-call times in milliseconds, by value because it sorts them. An empty list returns
// early with zero figures, since the index clamp below would wrap around and the rate would divide
// zero by zero.
Rate rateOf(const QString &client, std::vector<double> latencies)
{
    Rate rate;
    rate.client = client;
    rate.calls = int(latencies.size());
    if (latencies.empty())
        return rate;
    std::sort(latencies.begin(), latencies.end());
    // Nearest-rank lookup without interpolation: for 2000 sorted times, 0.5 reads index 1000 and
    // 0.99 reads index 1980. The clamp keeps the index inside the list should q reach 1.
    const auto at = [&](double q) {
        return latencies[std::min(latencies.size() - 1, size_t(q * double(latencies.size())))];
    };
    double sum = 0;
    for (const double l : latencies)
        sum += l;
    rate.p50Ms = at(0.5);
    rate.p99Ms = at(0.99);
    // The sum is in milliseconds, so 2000 calls that took 500 ms together give 4000 calls per
    // second.
    rate.callsPerSecond = double(latencies.size()) / (sum / 1000.0);
    return rate;
}

// Writes through `rate` and quits `loop` after suspensions, so both must outlive the coroutine.
QCoro::Task<> ourCalls(int n, Rate *rate, QEventLoop *loop)
{
    const QString server = QDir::cleanPath(kBenchDir + u"/../node_modules/@modelcontextprotocol/server-everything/dist/index.js"_s);
    LaunchSpec spec{.id = u"everything"_s,
                    .slug = u"everything"_s,
                    .displayName = u"everything"_s,
                    .command = QStandardPaths::findExecutable(u"node"_s),
                    .args = {server, u"stdio"_s},
                    .env = MCPEnv::childEnv({}),
                    .cwd = QDir::tempPath()};
    MCPClient client(spec);
    std::vector<double> latencies;
    latencies.reserve(size_t(n));
    try {
        co_await client.start();
        // Checked before the timed loop, so a server without the tool ends the run with one clear
        // error.
        const QList<MCPServerTool> tools = co_await client.listTools();
        if (std::none_of(tools.cbegin(), tools.cend(), [](const MCPServerTool &t) { return t.name == u"echo"; }))
            throw MCPClientError(u"no echo tool"_s);
        QElapsedTimer timer;
        for (int i = 0; i < n; ++i) {
            const QString message = u"hello "_s + QString::number(i);
            JSONValue::Object arguments;
            arguments.insert(u"message"_s, JSONValue::string(message));
            // Restarted for every call once the arguments are built, and read before the reply is
            // checked, so neither step counts towards the latency.
            timer.start();
            const MCPToolCallResult result = co_await client.callTool(u"echo"_s, JSONValue::object(arguments));
            latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
            const JSONValue::Object *block = result.content.value(0).asObject();
            const JSONValue text = block ? block->value(u"text"_s) : JSONValue();
            if (!text.asString() || *text.asString() != u"Echo: "_s + message)
                throw MCPClientError(u"bad echo"_s);
        }
        *rate = rateOf(u"pellox"_s, latencies);
    } catch (const Error &e) {
        rate->client = u"pellox"_s;
        rate->error = e.description();
    }
    // A coroutine cannot co_await inside a catch handler, so the shutdown stands after it and
    // serves both outcomes. The quit comes last because the loop has to keep running while the
    // shutdown is awaited.
    co_await client.shutdown();
    loop->quit();
}

// Blocks until the script ends, for at most ten minutes, and expects its standard output to be a
// single JSON object.
Rate nodeClient(const QString &name, const QString &script, int n)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStandardPaths::findExecutable(u"node"_s),
                  {kBenchDir + u"/mcp/"_s + script, u"--n"_s, QString::number(n), u"--large"_s, QString()});
    process.waitForFinished(600'000);
    const QJsonObject line = QJsonDocument::fromJson(process.readAllStandardOutput().trimmed()).object();
    // The exit code alone says nothing about a process that never started; its missing output
    // parses to an empty object, which is caught here too.
    if (process.exitCode() != 0 || line.isEmpty())
        return Rate{.client = name, .error = u"the harness failed"_s};
    return Rate{.client = name,
                .calls = line.value(u"n"_s).toInt(),
                .p50Ms = line.value(u"p50_ms"_s).toDouble(),
                .p99Ms = line.value(u"p99_ms"_s).toDouble(),
                .callsPerSecond = line.value(u"calls_per_s"_s).toDouble(),
                .error = {}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int n = 2000;
    const QStringList args = app.arguments();
    // A trailing --n with no value after it keeps the default.
    if (const qsizetype i = args.indexOf(u"--n"_s); i >= 0 && i + 1 < args.size())
        n = args.at(i + 1).toInt();

    std::printf("MCPClientBench: %d sequential echo calls against server-everything, spawn excluded, one run\n", n);
    std::printf("reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 "
                "--target MCPClientBench && build/release/bench/MCPClientBench --n %d\n", n);
    QList<Rate> rates;
    rates.append(nodeClient(u"sdk"_s, u"mcp_sdk_client.mjs"_s, n));
    rates.append(nodeClient(u"raw"_s, u"mcp_raw_client.mjs"_s, n));
    Rate ours;
    QEventLoop loop;
    auto task = ourCalls(n, &ours, &loop);
    // The task starts running as soon as it is called. Quitting a loop that is not yet running has
    // no effect, so exec() is skipped when a result or an error is already there.
    if (ours.calls == 0 && ours.error.isEmpty())
        loop.exec();
    rates.append(ours);

    // These stay 0 when the client failed, and the table then shows 0.00x instead of dividing by
    // zero.
    double sdk = 0;
    double raw = 0;
    for (const Rate &rate : rates) {
        if (rate.client == u"sdk")
            sdk = rate.callsPerSecond;
        if (rate.client == u"raw")
            raw = rate.callsPerSecond;
    }
    std::printf("%-8s %8s %10s %10s %12s %9s %9s\n", "client", "calls", "p50 ms", "p99 ms", "calls/s", "vs sdk",
                "vs raw");
    int status = 0;
    for (const Rate &rate : rates) {
        if (!rate.error.isEmpty()) {
            std::printf("%-8s failed: %s\n", qPrintable(rate.client), qPrintable(rate.error));
            status = 1;
            continue;
        }
        std::printf("%-8s %8d %10.4f %10.4f %12.0f %8.2fx %8.2fx\n", qPrintable(rate.client), rate.calls, rate.p50Ms,
                    rate.p99Ms, rate.callsPerSecond, sdk > 0 ? rate.callsPerSecond / sdk : 0.0,
                    raw > 0 ? rate.callsPerSecond / raw : 0.0);
    }
    return status;
}
