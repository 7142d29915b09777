/*
 * Runs the server manager against real child processes and follows each one from configuration
 * through connection and tool calls to its end. Statuses arrive through a callback while the tests
 * wait, so a recorder keeps them and the tests poll it until a server has either connected or
 * failed. Only then do they ask for the tools, call them and compare the framed results.
 * Connection tests go past the managed list and report nothing. The last test joins the whole
 * chain, from a zipped bundle through installer, store and resolver to a tool call.
 */
#include "MCPKit/LaunchSpecResolver.h"
#include "MCPKit/MCPBundleInstaller.h"
#include "MCPKit/MCPConfigStore.h"
#include "MCPKit/MCPManager.h"
#include "MCPKit/MCPTool.h"
#include "ToolKit/UntrustedFraming.h"

#include "MCPTestServers.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <csignal>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
using namespace std::chrono_literals;

namespace {

// Longer than the 20 seconds given to testConnection, so that call's own limit runs out first.
constexpr auto kServerTime = 60s;

using Report = std::pair<QString, MCPServerStatus>;

MCPServerStatus connecting() { return {MCPServerStatus::Connecting{}}; }
MCPServerStatus connected(int tools) { return {MCPServerStatus::Connected{tools}}; }

// The statuses a manager reported, and the last one per server.
struct Reports {
    QList<Report> all;
    MCPManager::StatusCallback callback()
    {
        return [this](QString id, MCPServerStatus status) { all.append({id, status}); };
    }
    std::optional<MCPServerStatus> last(const QString &id) const
    {
        // Searches from the end, so the newest report of a server wins. No value means that the
        // server was never reported, which differs from still connecting.
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if (it->first == id)
                return it->second;
        }
        return std::nullopt;
    }
    bool settled(const QString &id) const
    {
        const auto status = last(id);
        // Connected and failed both count as settled, so a test has to check afterwards which of
        // the two it got.
        return status && !std::holds_alternative<MCPServerStatus::Connecting>(status->state);
    }
};

QStringList namesOf(const QList<std::shared_ptr<Tool>> &tools)
{
    QStringList names;
    for (const auto &tool : tools)
        names.append(tool->name());
    return names;
}

// Returns null when no tool has the name, so callers check the result before they use it.
std::shared_ptr<Tool> named(const QList<std::shared_ptr<Tool>> &tools, const QString &name)
{
    for (const auto &tool : tools) {
        if (tool->name() == name)
            return tool;
    }
    return nullptr;
}

// Turns the outcome into text so that success and failure can be compared alike. The stderr lines
// are stored only on failure; after a success the caller's list keeps what it held before.
QString testError(MCPManager &manager, const LaunchSpec &spec, QStringList *lines = nullptr)
{
    try {
        runTask(manager.testConnection(spec, 20s), kServerTime);
    } catch (const MCPManager::TestError &e) {
        if (lines)
            *lines = e.stderrLines();
        return e.description();
    }
    return u"(connected)"_s;
}

} // namespace

TEST(MCPManagerTest, ConnectsInTheBackgroundReportsEachOutcomeAndOffersTheTools)
{
    Reports reports;
    MCPManager manager(reports.callback());
    EXPECT_TRUE(manager.serverIDs().isEmpty());
    EXPECT_TRUE(runTask(manager.tools()).isEmpty());

    LaunchSpec everything = everythingServer();
    // Shows up below as the auto_ safety class of the echo tool. The edge server in the next test,
    // where no such flag is set, yields gated.
    everything.trusted = true;
    LaunchSpec broken = edgeServer(u"broken"_s);
    // A program that exits with status 1 at once, so the connection fails while the other server
    // is still starting.
    broken.command = u"/bin/false"_s;
    LaunchSpec off = edgeServer(u"off"_s);
    off.enabled = false;
    manager.configure({everything, off, broken});
    EXPECT_EQ(manager.serverIDs(), (QStringList{u"everything"_s, u"broken"_s}));
    // A disabled server gets no report at all, not even a first "connecting".
    EXPECT_FALSE(reports.last(u"off"_s));
    // configure returned before anything connected.
    EXPECT_EQ(reports.last(u"everything"_s), connecting());
    EXPECT_TRUE(runTask(manager.tools()).isEmpty());

    ASSERT_TRUE(eventually([&] { return reports.settled(u"everything"_s) && reports.settled(u"broken"_s); }, 60s));
    // The statuses are copied into locals because get_if below returns pointers into them;
    // pointers into a temporary would dangle.
    const MCPServerStatus brokenStatus = *reports.last(u"broken"_s);
    const MCPServerStatus everythingStatus = *reports.last(u"everything"_s);
    const auto *failed = std::get_if<MCPServerStatus::Failed>(&brokenStatus.state);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, u"MCP server exited with status 1"_s);
    const auto *up = std::get_if<MCPServerStatus::Connected>(&everythingStatus.state);
    ASSERT_TRUE(up);

    const auto tools = runTask(manager.tools());
    EXPECT_EQ(tools.size(), up->toolCount);
    // The bridge's names are built as "mcp__", the server id, "__" and the tool's own name, which
    // keeps equal names from different servers apart.
    const auto echo = named(tools, u"mcp__everything__echo"_s);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->safetyClass(), SafetyClass::auto_);
    EXPECT_FALSE(echo->description().isEmpty());
    EXPECT_TRUE(JSONValue::decode(echo->parametersJSONSchema().toUtf8()).asObject()->contains(u"properties"_s));
    const ToolResult result =
        runTask(echo->execute(u"{\"message\":\"through the bridge\"}"_s, ToolContext(QDir::tempPath())), kServerTime);
    // The output is framed as untrusted although the server is marked trusted: that flag affects
    // the safety class, not how the text is presented to the model.
    EXPECT_EQ(result.modelFacingText, UntrustedFraming::wrap(u"Echo: through the bridge"_s));
    EXPECT_TRUE(named(tools, u"mcp__everything__get-tiny-image"_s));
    runTask(manager.shutdown(), kServerTime);
}

TEST(MCPManagerTest, ConfigureKeepsUnchangedServersAndStopsTheOthers)
{
    Reports reports;
    MCPManager manager(reports.callback());
    const LaunchSpec edge = edgeServer();
    manager.configure({edge});
    ASSERT_TRUE(eventually([&] { return reports.settled(u"edge"_s); }, 60s));
    EXPECT_EQ(reports.last(u"edge"_s), connected(13));
    auto tools = runTask(manager.tools());
    const auto spawn = named(tools, u"mcp__edge__spawn"_s);
    ASSERT_TRUE(spawn);
    EXPECT_EQ(spawn->safetyClass(), SafetyClass::gated);
    const QString pidText = runTask(spawn->execute(u"{}"_s, ToolContext(QDir::tempPath())), kServerTime).modelFacingText;
    // The process id is on the second line of the framed text. If that line is missing, value(1)
    // is empty and toInt gives 0. The check below must stop the test then, because kill with
    // process id 0 addresses the test's own process group.
    const pid_t grandchild = pid_t(pidText.split(u'\n').value(1).toInt());
    ASSERT_GT(grandchild, 0);

    // The same list again: nothing restarts, nothing is reported.
    const qsizetype reported = reports.all.size();
    manager.configure({edge});
    EXPECT_EQ(reports.all.size(), reported);
    EXPECT_EQ(runTask(manager.tools()).size(), 13);

    // A list change is picked up the next time the tools are asked for.
    const auto changed = named(tools, u"mcp__edge__changed"_s);
    runTask(changed->execute(u"{}"_s, ToolContext(QDir::tempPath())), kServerTime);
    // The call to "changed" made the server's list grow by one, so this request has to fetch it
    // again and report the new count: 13 becomes 14.
    tools = runTask(manager.tools(), kServerTime);
    EXPECT_TRUE(named(tools, u"mcp__edge__added"_s));
    EXPECT_EQ(reports.last(u"edge"_s), connected(14));

    manager.configure({});
    EXPECT_TRUE(manager.serverIDs().isEmpty());
    EXPECT_TRUE(runTask(manager.tools()).isEmpty());
    // Signal 0 only asks whether the process exists. It was started by the server and not by the
    // manager, so stopping the server has to take its descendants along, and that may need some
    // time.
    EXPECT_TRUE(eventually([&] { return ::kill(grandchild, 0) != 0; }, 60s));
    // The removed server's tool now fails as a result.
    EXPECT_TRUE(runTask(spawn->execute(u"{}"_s, ToolContext(QDir::tempPath()))).isError);
    runTask(manager.shutdown(), kServerTime);
}

TEST(MCPManagerTest, AServerThatDiesLaterIsReportedFailedAndLosesItsTools)
{
    Reports reports;
    MCPManager manager(reports.callback());
    manager.configure({edgeServer()});
    ASSERT_TRUE(eventually([&] { return reports.settled(u"edge"_s); }, 60s));
    const auto exit = named(runTask(manager.tools()), u"mcp__edge__exit"_s);
    ASSERT_TRUE(exit);
    // The server ends while this call is waiting for its answer, so the call throws, unlike a call
    // made after the server was removed.
    EXPECT_THROW(runTask(exit->execute(u"{}"_s, ToolContext(QDir::tempPath())), kServerTime), MCPClientError);
    // Read without waiting: the failure has to be reported by the time the call has thrown.
    EXPECT_EQ(reports.last(u"edge"_s), (MCPServerStatus{MCPServerStatus::Failed{u"MCP server exited with status 3"_s}}));
    EXPECT_TRUE(runTask(manager.tools()).isEmpty());
    runTask(manager.shutdown(), kServerTime);
}

TEST(MCPManagerTest, TestConnectionListsToolsOrExplainsWithTheServersStderr)
{
    Reports reports;
    MCPManager manager(reports.callback());
    TempWorkspace allowed;
    const QString entry = mcpPackageEntry(u"server-filesystem"_s);

    // The names come back as the server gives them, without the prefix that managed tools carry.
    const QStringList names = runTask(manager.testConnection(nodeServer(u"files"_s, entry, {allowed.root()}), 20s),
                                      kServerTime);
    EXPECT_EQ(names.value(0), u"read_file"_s);
    EXPECT_TRUE(names.contains(u"list_allowed_directories"_s));

    QStringList lines;
    const QString missing = allowed.path(u"missing"_s);
    // The folder is never created, so the file server refuses to start and writes its reason to
    // stderr.
    const QString text = testError(manager, nodeServer(u"files"_s, entry, {missing}), &lines);
    EXPECT_EQ(text, u"MCP server exited with status 1\n"_s + lines.join(u'\n'));
    EXPECT_EQ(lines.last(), u"Error: None of the specified directories are accessible"_s);
    EXPECT_TRUE(lines.contains(u"Warning: Cannot access directory "_s + missing + u", skipping"_s));

    // Only the last ten lines, and none of this touches the managed servers.
    EXPECT_EQ(testError(manager, edgeServer()), u"(connected)"_s);
    LaunchSpec exiting = edgeServer();
    exiting.command = u"/bin/sh"_s;
    exiting.args = {u"-c"_s, u"for i in $(seq 1 30); do echo line $i >&2; done; exit 2"_s};
    const QString shText = testError(manager, exiting, &lines);
    EXPECT_EQ(lines.size(), 10);
    EXPECT_EQ(lines.first(), u"line 21"_s);
    EXPECT_TRUE(shText.startsWith(u"MCP server exited with status 2\nline 21\n"_s));
    EXPECT_TRUE(reports.all.isEmpty());
    EXPECT_TRUE(manager.serverIDs().isEmpty());
    runTask(manager.shutdown(), kServerTime);
}

TEST(MCPManagerTest, ABundlePackedWithZipIsInstalledConfiguredLaunchedAndCalledThroughTheBridge)
{
    TempWorkspace ws;
    ScopedEnv dataHome("XDG_DATA_HOME", ws.mkdir(u"data"_s).toUtf8());
    ws.mkdir(u"bundle/server"_s);
    ASSERT_TRUE(QFile::copy(testData(u"MCPKit/edge-server.mjs"_s), ws.path(u"bundle/server/index.mjs"_s)));
    // The arguments contain a placeholder for the bundle's folder, because the place it will be
    // installed in is not known when it is packed. It has to be filled in before launch, or node
    // would look for a path that does not exist.
    ws.write(u"bundle/manifest.json"_s, R"({"manifest_version": "0.2", "name": "Edge Cases", "version": "1.0.0",
        "server": {"type": "node", "entry_point": "server/index.mjs",
                   "mcp_config": {"command": "node", "args": ["${__dirname}/server/index.mjs"]}}})");
    QProcess zip;
    // Zipping "." from inside the folder puts manifest.json at the top of the archive; from the
    // parent folder it would be stored below "bundle/".
    zip.setWorkingDirectory(ws.path(u"bundle"_s));
    zip.start(u"zip"_s, {u"-q"_s, u"-r"_s, ws.path(u"edge.mcpb"_s), u"."_s});
    ASSERT_TRUE(zip.waitForFinished(30'000));
    ASSERT_EQ(zip.exitCode(), 0);

    const auto installed = runTask(MCPBundleInstaller::install(ws.path(u"edge.mcpb"_s), ws.path(u"extensions"_s)));
    MCPConfigStore store(ws.path(u"mcp/servers.json"_s));
    store.upsert(MCPServerConfig{.id = installed.id,
                                 .name = installed.manifest.label(),
                                 .source = MCPServerConfig::Bundle{.installDir = installed.installDir,
                                                                   .manifestVersion = installed.manifest.manifestVersion},
                                 .trusted = true});
    const auto row = store.get(installed.id);
    ASSERT_TRUE(row);
    const QString node = QStandardPaths::findExecutable(u"node"_s);
    // The lookup function returns no value for whatever it is asked, and the search covers just
    // the folder that holds node, so the manifest's plain "node" has to be resolved there.
    const auto outcome = LaunchSpecResolver::resolveLaunchSpec(
        *row, [](const QString &) { return std::optional<QString>(); },
        MCPEnv{.searchPaths = {QFileInfo(node).absolutePath()}});
    // std::get below throws on another alternative, so a failed resolution has to stop the test
    // here.
    ASSERT_TRUE(std::holds_alternative<LaunchSpec>(outcome));

    Reports reports;
    MCPManager manager(reports.callback());
    manager.configure({std::get<LaunchSpec>(outcome)});
    ASSERT_TRUE(eventually([&] { return reports.settled(installed.id); }, 60s));
    ASSERT_EQ(reports.last(installed.id), connected(13));
    const auto tools = runTask(manager.tools());
    const QString prefix = u"mcp__"_s + installed.id + u"__"_s;
    // "read file", "a.b" and "a_b" as the model services accept them, apart.
    const QStringList names = namesOf(tools);
    // The checks go by position and so rely on the order in which the server lists its tools:
    // indexes 9 and 10 hold "read_file" and "a_b". The tool at index 11 would have the name "a_b"
    // as well, so it gets a further ending after "a_b_".
    EXPECT_EQ(names.mid(9, 2), (QStringList{prefix + u"read_file"_s, prefix + u"a_b"_s}));
    EXPECT_TRUE(names.value(11).startsWith(prefix + u"a_b_"_s)) << names.value(11).toStdString();
    const auto received = named(tools, prefix + u"received"_s);
    ASSERT_TRUE(received);
    // The trusted flag was set on the stored row, so this class shows that it passed through the
    // store and the resolver to the tool.
    EXPECT_EQ(received->safetyClass(), SafetyClass::auto_);
    const ToolResult result = runTask(received->execute(u"{}"_s, ToolContext(QDir::tempPath())), kServerTime);
    EXPECT_FALSE(result.isError);
    EXPECT_TRUE(result.modelFacingText.startsWith(UntrustedFraming::openTag));
    // The tool's answer includes the notification a client sends once the handshake is done, which
    // shows that the manager completed it with the installed copy of the server.
    EXPECT_TRUE(result.modelFacingText.contains(u"notifications/initialized"_s));
    runTask(manager.shutdown(), kServerTime);
}
