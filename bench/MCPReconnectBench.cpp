// "Reconnect all" in the MCP servers pane with --servers stored server-memory
// servers (the pinned npm package in the root node_modules), nothing running
// yet, measured in one run:
// - anchor: MCPManager::configure of the same launches (resolved once,
//   beforehand) until every server has reported connected;
// - pane: from the button's click in the shown MCPServersView until every
//   row's controller reads connected (the file read, the launches resolved
//   on a worker, configure, the rows repainted);
// - stall: the longest gap between ticks of a 1 ms probe timer over each,
//   beside the same probe over an idle window as long as the pane's.
// Each run starts a fresh coordinator (or manager) and ends by stopping its
// servers. Goals: pane at most 1.1 x anchor; no stall above 16 ms.
//
// Every figure: one warm-up, then --runs timed runs; median (min-max).
// Reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON &&
//   cmake --build --preset release --target MCPReconnectBench &&
//   scripts/test-env.sh build/release/bench/MCPReconnectBench

#include "AppModel/Connections/MCPCoordinator.h"
#include "AppModel/Connections/MCPServerRowController.h"
#include "AppModel/Connections/MCPServersViewController.h"
#include "AppUI/Connections/MCPServersView.h"
#include "Figures.h"
#include "GuiStall.h"
#include "MCPKit/LaunchSpecResolver.h"
#include "MCPKit/MCPConfigStore.h"
#include "MCPKit/MCPEnv.h"
#include "MCPKit/MCPManager.h"
#include "OffscreenSettings.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QToolButton>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;
using namespace pellox;
using Clock = std::chrono::steady_clock;
using ::bench::Figures;

namespace {

const QString kBenchDir = QStringLiteral(PELLOX_BENCH_DIR);
constexpr auto kStopTime = std::chrono::seconds(60);

bool isConnected(const std::optional<MCPServerStatus> &status)
{
    return status && std::holds_alternative<MCPServerStatus::Connected>(status->state);
}

struct Sample {
    double ms = 0;
    double stall = 0;
    // The anchor's configure() call alone: the launches' part on the GUI thread.
    double call = 0;
};

// configure() of `specs` on a fresh manager until all have connected.
Sample anchorRun(const QList<LaunchSpec> &specs)
{
    QSet<QString> connected;
    MCPManager manager([&](const QString &id, const MCPServerStatus &status) {
        if (isConnected(status))
            connected.insert(id);
    });
    Clock::time_point start;
    Sample sample;
    sample.stall = ::bench::longestStall(
        [&] {
            start = Clock::now();
            manager.configure(specs);
            sample.call = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        },
        [&] { return connected.size() == specs.size(); });
    sample.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    pellox::test::runTask(manager.shutdown(), kStopTime);
    return sample;
}

// The shown pane over a fresh coordinator: its button clicked, until every row reads connected.
Sample paneRun(const QString &storePath, const QString &extensionsRoot, int count)
{
    auto coordinator = std::make_unique<MCPCoordinator>(storePath, extensionsRoot);
    Sample sample;
    {
        MCPServersView view(*coordinator);
        view.resize(640, 900);
        view.show();
        QCoreApplication::processEvents();
        auto *reconnect = view.findChild<QToolButton *>(u"mcp.reconnectAll"_s);
        if (!reconnect || view.controller().rows().size() != count)
            return {-1, -1};
        const auto allConnected = [&] {
            const QList<MCPServerRowController *> rows = view.controller().rows();
            return std::all_of(rows.cbegin(), rows.cend(),
                               [](const MCPServerRowController *row) { return isConnected(row->status()); });
        };
        Clock::time_point start;
        sample.stall = ::bench::longestStall(
            [&] {
                start = Clock::now();
                reconnect->click();
            },
            allConnected);
        sample.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    pellox::test::runTask(coordinator->shutdown(), kStopTime);
    return sample;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    ::bench::useOffscreenSettings(scratch);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{u"servers"_s, u"stored server-memory servers"_s, u"n"_s, u"10"_s},
                       {u"runs"_s, u"timed runs"_s, u"n"_s, u"5"_s}});
    parser.process(app);
    const int count = parser.value(u"servers"_s).toInt();
    const int runs = parser.value(u"runs"_s).toInt();

    const QString entry =
        QDir::cleanPath(kBenchDir + u"/../node_modules/@modelcontextprotocol/server-memory/dist/index.js"_s);
    if (!QFile::exists(entry))
        return std::fprintf(stderr, "no %s: run npm ci in the source folder\n", qPrintable(entry)), 1;

    const QString storePath = scratch.filePath(u"mcp/servers.json"_s);
    const QString extensionsRoot = scratch.filePath(u"mcp/extensions"_s);
    QDir().mkpath(scratch.filePath(u"mcp/extensions"_s));
    MCPConfigStore store(storePath);
    QList<LaunchSpec> specs;
    for (int i = 0; i < count; ++i) {
        const QString id = u"memory-%1"_s.arg(i, 2, 10, QChar(u'0'));
        const MCPServerConfig server{.id = id,
                                     .name = id,
                                     .source = MCPServerConfig::Manual{},
                                     .command = u"node"_s,
                                     .args = QStringList{entry},
                                     .env = QMap<QString, QString>{
                                         {u"MEMORY_FILE_PATH"_s, scratch.filePath(id + u".jsonl"_s)}}};
        store.upsert(server);
        const LaunchSpecResolver::Outcome outcome =
            LaunchSpecResolver::resolveLaunchSpec(server, &MCPCoordinator::secret, MCPEnv::live());
        const auto *spec = std::get_if<LaunchSpec>(&outcome);
        if (!spec)
            return std::fprintf(stderr, "%s does not resolve\n", qPrintable(id)), 1;
        specs.append(*spec);
    }

    Figures anchor, anchorStall, configureCall, pane, paneStall, idle;
    for (int run = 0; run <= runs; ++run) {
        const Sample direct = anchorRun(specs);
        const Sample shown = paneRun(storePath, extensionsRoot, count);
        if (shown.ms < 0)
            return std::fprintf(stderr, "the pane did not list the %d servers\n", count), 1;
        const Clock::time_point idleEnd =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(shown.ms));
        const double idleStall = ::bench::longestStall([] {}, [&] { return Clock::now() >= idleEnd; });
        if (run == 0)
            continue; // warm-up
        anchor.add(direct.ms);
        anchorStall.add(direct.stall);
        configureCall.add(direct.call);
        pane.add(shown.ms);
        paneStall.add(shown.stall);
        idle.add(idleStall);
    }

    std::printf("%d server-memory servers, %d runs\n", count, runs);
    std::printf("  anchor (MCPManager::configure until all connected): %s\n", qPrintable(anchor.text(1)));
    std::printf("  pane (Reconnect all until every row reads connected): %s  (%.2f x anchor)\n",
                qPrintable(pane.text(1)), pane.median() / anchor.median());
    std::printf("  longest GUI-thread stall (1 ms probe): pane %s; anchor %s; idle window %s\n",
                qPrintable(paneStall.text(1)), qPrintable(anchorStall.text(1)), qPrintable(idle.text(1)));
    std::printf("  of which the anchor's configure() call itself: %s\n", qPrintable(configureCall.text(1)));
    return 0;
}
