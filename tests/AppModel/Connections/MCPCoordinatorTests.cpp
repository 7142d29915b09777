/*
 * Runs MCPCoordinator against pinned npm servers, the keychain and a servers file in a temporary
 * workspace, checking the rows, statuses, tool lists and stored secrets it ends up with. Tests
 * write rows through a separate MCPConfigStore on the same path, as a hand edit would, then let
 * the coordinator pick them up with refresh, reload or connectEnabled. Most work is asynchronous:
 * runTask drives one task to its end, while waitUntil and eventually poll for results that arrive
 * later through the event loop, such as a server becoming connected. The fixture owns the
 * coordinators and the list of keychain accounts, and tears both down after each test.
 */
#include "AppModel/Connections/MCPCoordinator.h"
#include "MCPKit/MCPConfigStore.h"
#include "MCPKit/MCPPaths.h"
#include "Secrets/Keychain.h"

#include "MCPKit/MCPTestServers.h"
#include "support/Processes.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
using namespace std::chrono_literals;

namespace {

// Time allowance handed to runTask for coordinator calls, generous because some of them start a
// node process and wait for its answer.
constexpr auto kServerTime = 60s;

// The status of a switched-off row, spelled once so that comparisons stay short.
MCPServerStatus disabled() { return {MCPServerStatus::Disabled{}}; }

// A server without any status counts as not connected, so callers may pass the result of status()
// without checking it first.
bool isConnected(const std::optional<MCPServerStatus> &status)
{
    return status && std::holds_alternative<MCPServerStatus::Connected>(status->state);
}

// True for every outcome except Connecting, failures included. Waiting on this rather than on
// isConnected ends the wait as soon as a server fails, and the check after it can then print the
// reason.
bool settled(const std::optional<MCPServerStatus> &status)
{
    return status && !std::holds_alternative<MCPServerStatus::Connecting>(status->state);
}

// Turns a status into text for failure messages, for example "connected 13" for a server with 13
// tools, or "(none)" when there is no status.
QString describe(const std::optional<MCPServerStatus> &status)
{
    if (!status)
        return u"(none)"_s;
    // The branches are chosen at compile time because each alternative has its own members:
    // toolCount exists only on Connected, message only on Failed. The last branch takes whatever
    // is left, which is Connecting.
    return std::visit(
        [](const auto &s) -> QString {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, MCPServerStatus::Connected>)
                return u"connected "_s + QString::number(s.toolCount);
            else if constexpr (std::is_same_v<S, MCPServerStatus::Failed>)
                return u"failed: "_s + s.message;
            else if constexpr (std::is_same_v<S, MCPServerStatus::NeedsConfig>)
                return u"needsConfig "_s + s.keys.join(u',');
            else if constexpr (std::is_same_v<S, MCPServerStatus::NeedsRuntime>)
                return u"needsRuntime"_s;
            else if constexpr (std::is_same_v<S, MCPServerStatus::Disabled>)
                return u"disabled"_s;
            else
                return u"connecting"_s;
        },
        status->state);
}

// Runs the coordinator's tools() task to its end and keeps the names in the order given. The names
// carry their server as a prefix, as in mcp__memory__create_entities, which lets tests tell whose
// tools are listed.
QStringList toolNames(MCPCoordinator *coordinator)
{
    QStringList names;
    for (const auto &tool : runTask(coordinator->tools(), kServerTime))
        names.append(tool->name());
    return names;
}

// A unique id, so that parallel runs never share keychain items.
QString uniqueID(const QString &stem)
{
    // Id128 gives 32 hex digits without braces or dashes, and the first 8 are kept, so "memory"
    // becomes something like "memory_1a2b3c4d".
    return stem + u"_"_s + QUuid::createUuid().toString(QUuid::Id128).left(8).toLower();
}

// A server row that runs one of the pinned npm servers with node.
MCPServerConfig nodeRow(const QString &id, const QString &package, const QStringList &extraArgs = {},
                        const QMap<QString, QString> &env = {})
{
    // The id doubles as the display name. The package's entry script comes first in the arguments
    // and extraArgs follow it, since node takes the script before the script's own arguments. An
    // empty env map is stored as no env at all.
    return MCPServerConfig{.id = id,
                           .name = id,
                           .source = MCPServerConfig::Manual{},
                           .enabled = true,
                           .command = u"node"_s,
                           .args = QStringList{mcpPackageEntry(package)} + extraArgs,
                           .env = env.isEmpty() ? std::nullopt : std::make_optional(env)};
}

// Gives each test its own data folder, so the default store path and the extensions root lie in
// the temporary workspace and not in the user's home.
class MCPCoordinatorTest : public ::testing::Test {
protected:
    // Declaration order matters: dataHome is initialised from ws, so ws must come first.
    // Destruction runs the other way, so the coordinators go while the environment variable and
    // the folder are still in place.
    TempWorkspace ws;
    ScopedEnv dataHome{"XDG_DATA_HOME", ws.mkdir(u"data"_s).toUtf8()};
    QStringList accounts;  // keychain items to clean up
    std::vector<std::unique_ptr<MCPCoordinator>> coordinators;  // their servers stop at the end

    // A coordinator on the test's data folder, as the application makes it
    // on the user's.
    MCPCoordinator *makeCoordinator()
    {
        // The default path is worked out here, after dataHome has taken effect. The returned
        // pointer is owned by the vector and stays valid when more coordinators are added, because
        // growing the vector moves the unique_ptrs and not the objects they own.
        coordinators.push_back(
            std::make_unique<MCPCoordinator>(MCPConfigStore::defaultPath(), MCPPaths::extensionsRoot()));
        return coordinators.back().get();
    }

    // The configuration file as the user would edit it.
    MCPConfigStore file() const { return MCPConfigStore(MCPConfigStore::defaultPath()); }

    // Notes the account for removal in TearDown and returns its name. Calling it before the secret
    // is written means the item is cleaned up even if the test stops early.
    QString account(const QString &id, const QString &key)
    {
        accounts.append(Keychain::mcpAccount(id, key));
        return accounts.last();
    }

    // An unpacked bundle folder with this manifest.
    QString bundleFolder(const QString &name, const QByteArray &manifest)
    {
        // The write returns the path of the manifest file; its parent folder is what a Bundle row
        // stores as installDir.
        return QFileInfo(ws.write(u"bundles/"_s + name + u"/manifest.json"_s, manifest)).absolutePath();
    }

    // Shutdown comes first, so no server is left running when its coordinator is destroyed or its
    // secrets are taken away.
    void TearDown() override
    {
        for (const auto &coordinator : coordinators)
            runTask(coordinator->shutdown(), kServerTime);
        // The const view keeps the range loop from detaching the implicitly shared list.
        for (const QString &item : std::as_const(accounts))
            Keychain::remove(item);
    }
};

// Covers four rows at once: one that can launch, one switched off, one that lacks a required
// secret and one whose command is not installed. Only the first may end up with tools.
TEST_F(MCPCoordinatorTest, EnabledDisabledAndUnresolvableRowsEachGetTheirStatus)
{
    // The environment refers to a required, sensitive setting. Nothing puts a value for it in the
    // keychain, so the row cannot be resolved and has to report the key api_token.
    const QString needsKey = bundleFolder(u"needs-key"_s, R"({"manifest_version": "0.2", "name": "needs-key",
        "server": {"type": "node", "entry_point": "index.js",
                   "mcp_config": {"command": "node", "args": ["${__dirname}/index.js"],
                                  "env": {"TOKEN": "${user_config.api_token}"}}},
        "user_config": {"api_token": {"type": "string", "title": "Token", "required": true, "sensitive": true}}})");
    MCPConfigStore store = file();
    MCPServerConfig memory = nodeRow(u"memory"_s, u"server-memory"_s);
    memory.enabled = false;
    MCPServerConfig noRuntime = nodeRow(u"no-runtime"_s, u"server-memory"_s);
    noRuntime.command = u"uvx-not-installed-anywhere"_s;
    // The order of this list counts, because the bundle row is read back below by its position.
    // Its id is generated inside the list, so the store is the place to learn it.
    for (const MCPServerConfig &row :
         {nodeRow(u"everything"_s, u"server-everything"_s, {u"stdio"_s}), memory,
          MCPServerConfig{.id = uniqueID(u"needs_key"_s),
                          .name = u"Needs key"_s,
                          .source = MCPServerConfig::Bundle{.installDir = needsKey, .manifestVersion = u"0.2"_s}},
          noRuntime})
        store.upsert(row);
    const QString needsKeyID = store.load().at(2).id;
    account(needsKeyID, u"api_token"_s);  // read as missing; cleaned up in any case

    auto coordinator = makeCoordinator();
    // Rows are read off this thread and arrive through the event loop, so the count has to be
    // waited for. Loading them sets no status; that starts with connectEnabled.
    ASSERT_TRUE(waitUntil([&] { return coordinator->servers().size() == 4; }));
    EXPECT_TRUE(coordinator->statuses().isEmpty());

    // Calling connectEnabled already starts its work, before anything awaits the task. The second
    // call therefore meets a start in progress and returns a task that is ready at once.
    auto first = coordinator->connectEnabled();
    // A second start, while the first one still runs, does nothing.
    auto second = coordinator->connectEnabled();
    EXPECT_TRUE(second.isReady());
    // The task can only be moved, so it is handed over to runTask here and must not be used
    // afterwards.
    runTask(std::move(first), kServerTime);

    // These three statuses need no server answer and are in place once connectEnabled has
    // finished. The launchable server may still be connecting at that point, so it is polled for
    // further down.
    EXPECT_EQ(coordinator->status(u"memory"_s), disabled());
    const MCPServerStatus needsToken{MCPServerStatus::NeedsConfig{{u"api_token"_s}}};
    EXPECT_EQ(coordinator->status(needsKeyID), needsToken);
    // The expected runtime is node even though the command starts with "uvx": the command as a
    // whole is not one of the known names, and such a row is reported under node.
    EXPECT_EQ(coordinator->status(u"no-runtime"_s), MCPServerStatus{MCPServerStatus::NeedsRuntime{MCPEnv::Runtime::node}})
        << describe(coordinator->status(u"no-runtime"_s)).toStdString();
    ASSERT_TRUE(eventually([&] { return settled(coordinator->status(u"everything"_s)); }, 60s))
        << describe(coordinator->status(u"everything"_s)).toStdString();
    EXPECT_TRUE(isConnected(coordinator->status(u"everything"_s)))
        << describe(coordinator->status(u"everything"_s)).toStdString();

    // Only the launchable server runs.
    const QStringList names = toolNames(coordinator);
    // Without this guard an empty list would pass the prefix loop below without checking anything.
    ASSERT_FALSE(names.isEmpty());
    for (const QString &name : names)
        EXPECT_TRUE(name.startsWith(u"mcp__everything__"_s)) << name.toStdString();
    // The count shown in the status has to match the tools really offered. Reading the state with
    // std::get throws if the server is not connected.
    EXPECT_EQ(names.size(), std::get<MCPServerStatus::Connected>(coordinator->status(u"everything"_s)->state).toolCount);

    // Switching it off stops it and says so.
    runTask(coordinator->setEnabled(false, u"everything"_s), kServerTime);
    EXPECT_EQ(coordinator->status(u"everything"_s), disabled());
    EXPECT_TRUE(toolNames(coordinator).isEmpty());
}

// Two servers run and one row is deleted from the file behind the coordinator's back. The next
// refresh has to stop that server and leave the other one connected.
TEST_F(MCPCoordinatorTest, ARowRemovedByHandLosesItsStatusAndItsServerStops)
{
    // A random NAME=value pair placed in the environment of one server, so that exactly its
    // process can be found among all those on the machine.
    const QByteArray marker = "PELLOX_TEST_SERVER=" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // The row's env needs name and value apart, while the process search takes the whole pair, so
    // the marker is split at its first equals sign.
    const auto [markerName, markerValue] = [&] {
        const qsizetype eq = marker.indexOf('=');
        return std::pair{QString::fromUtf8(marker.left(eq)), QString::fromUtf8(marker.mid(eq + 1))};
    }();
    MCPConfigStore store = file();
    store.upsert(nodeRow(u"everything"_s, u"server-everything"_s, {u"stdio"_s}, {{markerName, markerValue}}));
    store.upsert(nodeRow(u"memory"_s, u"server-memory"_s, {}, {{u"MEMORY_FILE_PATH"_s, ws.path(u"memory.jsonl"_s)}}));

    auto coordinator = makeCoordinator();
    // Refresh reads the file and begins the launches; it does not wait until the servers are
    // connected, hence the polling after it.
    runTask(coordinator->refresh(), kServerTime);
    ASSERT_TRUE(eventually([&] {
        return isConnected(coordinator->status(u"everything"_s)) && isConnected(coordinator->status(u"memory"_s));
    }, 60s)) << describe(coordinator->status(u"everything"_s)).toStdString();
    // Shows that the marker search does find the running server. Otherwise the check at the end,
    // that no such process exists, would prove nothing.
    ASSERT_TRUE(processWithEnvironment(marker));

    // Edits the file through a separate store object, so the coordinator learns of the removal
    // only by reading the file again.
    file().remove(u"everything"_s);
    runTask(coordinator->refresh(), kServerTime);
    EXPECT_FALSE(coordinator->statuses().contains(u"everything"_s));
    EXPECT_TRUE(isConnected(coordinator->status(u"memory"_s)));
    ASSERT_EQ(coordinator->servers().size(), 1);
    for (const QString &name : toolNames(coordinator))
        EXPECT_TRUE(name.startsWith(u"mcp__memory__"_s)) << name.toStdString();
    // The process may take a moment to exit after its row and status are gone, so its end is
    // polled for.
    EXPECT_TRUE(eventually([&] { return !processWithEnvironment(marker); }, 30s));
}

// The manager can report a server connected after its row was switched off or deleted. Such a late
// report must not bring a status back.
TEST_F(MCPCoordinatorTest, AReportForAServerSwitchedOffOrRemovedMeanwhileIsDropped)
{
    // One way of editing the file while the server is starting; the name labels failures in the
    // trace.
    struct Case {
        const char *name;
        std::function<void(MCPConfigStore &)> edit;
    };
    const Case cases[] = {
        {"switched off", [](MCPConfigStore &store) { store.setEnabled(u"everything"_s, false); }},
        {"removed", [](MCPConfigStore &store) { store.remove(u"everything"_s); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the row back, enabled, for each case. The coordinator of the case before stays
        // alive in the fixture but has stopped its server by then.
        file().upsert(nodeRow(u"everything"_s, u"server-everything"_s, {u"stdio"_s}));
        auto coordinator = makeCoordinator();
        runTask(coordinator->refresh(), kServerTime);
        // The server is still starting; the file changes and the pane reloads
        // it before the next refresh.
        MCPConfigStore store = file();
        c.edit(store);
        // Reload takes over the rows from the file without stopping or starting servers. That
        // leaves the gap between file and manager which this test is about.
        runTask(coordinator->reload(), kServerTime);
        // The manager still runs it until that refresh, and reports it
        // connected (its tools are listed once it is).
        ASSERT_TRUE(eventually([&] { return !toolNames(coordinator).isEmpty(); }, 60s));
        // Lets queued status reports reach the coordinator first. Without this, the check below
        // could pass merely because the report had not been delivered yet.
        QCoreApplication::processEvents();
        // Even the row that is still in the file, only switched off, has no entry here; the late
        // report is dropped in both cases.
        EXPECT_FALSE(coordinator->statuses().contains(u"everything"_s))
            << describe(coordinator->status(u"everything"_s)).toStdString();

        runTask(coordinator->refresh(), kServerTime);
        // The refresh brings the manager in line with the file, so the tools that were listed a
        // moment ago are gone.
        EXPECT_TRUE(toolNames(coordinator).isEmpty());
        // Leaves an empty list for the next case. After the "removed" case the row is already gone
        // and this changes nothing.
        file().remove(u"everything"_s);
    }
}

// Whether `start` (which reads `fifo`) left the GUI thread's loop running
// while the FIFO had no writer yet, as on a stalled disk. A reader stuck on
// the GUI thread is freed once the loop has not run by the deadline, so that
// the test fails instead of hanging.
bool readsWithoutStallingTheGui(const QString &fifo, const QByteArray &content, const std::function<void()> &start,
                                const std::function<bool()> &done)
{
    EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Both flags are shared between the GUI thread and the writer thread, so they have to be
    // atomic.
    std::atomic<bool> loopRan = false;
    std::atomic<bool> freed = false;
    std::thread writer([&] {
        const QDeadlineTimer deadline(20s);
        while (!loopRan && !deadline.hasExpired())
            std::this_thread::sleep_for(10ms);
        // With a working loop the timer sets loopRan within moments, freed stays false and the
        // function returns true. With a reader stuck on the GUI thread loopRan is still false
        // after 20 s, freed becomes true and the function returns false.
        freed = !loopRan;
        // Blocks until the reader has opened its end.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
            ::close(fd);
        }
    });
    // If start reads on this thread it blocks right here, before the timer is even set, and only
    // the writer's deadline lets it go on.
    start();
    // Its own context: a stalled loop runs the timer only after this returns.
    QObject scope;
    QTimer::singleShot(0, &scope, [&] { loopRan = true; });
    const bool finished = waitUntil(done);
    // The writer refers to local variables and must have ended before they go out of scope;
    // destroying a thread that is still joinable would also terminate the program.
    writer.join();
    EXPECT_TRUE(finished);
    return !freed;
}

// Three reads are checked here: a store that is a FIFO, an ordinary store, and an imported file
// that is slow to deliver. In each the GUI thread has to stay free.
TEST_F(MCPCoordinatorTest, TheFileAndImportedConfigsAreReadOffTheGuiThread)
{
    // A path of its own, so that the file can be swapped between a FIFO and a regular file without
    // touching the default store.
    const QString store = ws.mkdir(u"slow"_s) + u"/servers.json"_s;
    const QByteArray rows = QJsonDocument(QJsonArray{nodeRow(u"memory"_s, u"server-memory"_s).toJson()}).toJson();
    // A FIFO in place of the store is refused at once by the store's reader,
    // so it cannot hold anything up: the coordinator comes up without rows.
    ASSERT_EQ(::mkfifo(QFile::encodeName(store).constData(), 0600), 0);
    {
        MCPCoordinator refused(store, ws.mkdir(u"extensions"_s));
        QObject scope;
        bool loopRan = false;
        // The timer fires only if the event loop gets to run, which shows that making a
        // coordinator on a FIFO without a writer did not block this thread.
        QTimer::singleShot(0, &scope, [&] { loopRan = true; });
        EXPECT_TRUE(waitUntil([&] { return loopRan; }));
        EXPECT_TRUE(refused.servers().isEmpty());
        runTask(refused.shutdown(), kServerTime);
    }
    // The rows are read on the coordinator's file thread: none yet when it is
    // made, all of them once its loop has taken the result.
    ASSERT_TRUE(QFile::remove(store));
    ws.write(u"slow/servers.json"_s, rows);
    auto coordinator = std::make_unique<MCPCoordinator>(store, ws.mkdir(u"extensions"_s));
    // No event loop has run since the constructor, so the rows cannot have arrived yet even if
    // they have already been read.
    EXPECT_TRUE(coordinator->servers().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return coordinator->servers().size() == 1; }));

    const QString imported = ws.path(u"other.json"_s);
    // Declared before the task that writes to it, so it is still there when that task is
    // destroyed.
    std::optional<MCPCoordinator::ImportResult> result;
    // The lambda captures nothing and takes everything as parameters, because a coroutine copies
    // its parameters into its own frame while captures stay in the lambda object. The path is
    // taken by value for the same reason: it has to last across the co_await.
    const auto import = [](MCPCoordinator *into, QString path,
                           std::optional<MCPCoordinator::ImportResult> *out) -> QCoro::Task<> {
        *out = co_await into->importConfig(path);
    };
    // Empty until the start callback fills it, so the import begins inside the measured stretch;
    // it then holds the running task until the test ends.
    std::optional<QCoro::Task<>> importing;
    EXPECT_TRUE(readsWithoutStallingTheGui(
        imported, R"({"mcpServers": {"fetch": {"command": "uvx", "args": ["mcp-server-fetch"]}}})",
        [&] { importing.emplace(import(coordinator.get(), imported, &result)); }, [&] { return result.has_value(); }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->imported, 1);
    EXPECT_TRUE(waitUntil([&] { return coordinator->servers().size() == 2; }));
    // This coordinator is not in the fixture's list, so TearDown does not stop it and the test has
    // to do so itself.
    runTask(coordinator->shutdown(), kServerTime);
}

// Goes through the three outcomes of a connection test: an unknown id, a command that is refused,
// and a list of tools. None of them may change a status or leave a server running.
TEST_F(MCPCoordinatorTest, TestConnectionListsToolsOrSaysWhyNot)
{
    const QString shellBundle = bundleFolder(u"shell"_s, R"({"manifest_version": "0.2", "name": "shell",
        "server": {"type": "node", "entry_point": "run.sh",
                   "mcp_config": {"command": "/bin/sh", "args": ["${__dirname}/run.sh"]}}})");
    // The bundle's script would create this file, so its absence later on shows that the script
    // was not run, beyond the error text saying so.
    const QString marker = ws.path(u"ran"_s);
    ws.write(u"bundles/shell/run.sh"_s, "touch '" + marker.toUtf8() + "'\n");
    MCPConfigStore store = file();
    store.upsert(MCPServerConfig{.id = u"shell"_s,
                                 .name = u"Shell"_s,
                                 .source = MCPServerConfig::Bundle{.installDir = shellBundle, .manifestVersion = u"0.2"_s}});
    MCPServerConfig memory = nodeRow(u"memory"_s, u"server-memory"_s, {},
                                     {{u"MEMORY_FILE_PATH"_s, ws.path(u"memory.jsonl"_s)}});
    memory.enabled = false;
    store.upsert(memory);

    auto coordinator = makeCoordinator();
    runTask(coordinator->refresh(), kServerTime);
    // Taken after the refresh has settled the rows, to be compared once all three tests are done.
    const auto statusesBefore = coordinator->statuses();

    const auto unknown = runTask(coordinator->testConnection(u"nowhere"_s), kServerTime);
    ASSERT_TRUE(std::holds_alternative<MCPCoordinator::MCPError>(unknown.value));
    // An unknown id comes back as a value in the result, not as an exception.
    EXPECT_EQ(std::get<MCPCoordinator::MCPError>(unknown.value).which(), MCPCoordinator::MCPError::Case::notFound);
    EXPECT_EQ(unknown.errorDescription(), u"notFound"_s);

    const auto refused = runTask(coordinator->testConnection(u"shell"_s), kServerTime);
    ASSERT_TRUE(std::holds_alternative<ResolveError>(refused.value));
    EXPECT_EQ(refused.errorDescription(),
              u"refused to launch /bin/sh: MCP commands must be a known runtime (node, npx, uvx, python)"_s);
    EXPECT_FALSE(QFileInfo::exists(marker));

    // A disabled server can be tested too; the test leaves it off.
    const auto listed = runTask(coordinator->testConnection(u"memory"_s), kServerTime);
    ASSERT_TRUE(listed.toolNames()) << listed.errorDescription().toStdString();
    // One tool known to belong to the memory server is enough to show that the list came from it.
    EXPECT_TRUE(listed.toolNames()->contains(u"create_entities"_s));
    EXPECT_TRUE(listed.errorDescription().isEmpty());
    // The memory server did start for its test, yet its row still has the status from before and
    // offers no tools to the rest of the application.
    EXPECT_EQ(coordinator->statuses(), statusesBefore);
    EXPECT_TRUE(toolNames(coordinator).isEmpty());
}

// Follows a bundle from archive to running server: install unpacks it, save turns the entered
// texts into typed values and puts the sensitive one in the keychain, and the launch brings both
// together again.
TEST_F(MCPCoordinatorTest, SaveBundleSplitsValuesBetweenTheRowAndTheKeychain)
{
    // A bundle packed as users get it, around the pinned memory server.
    const QString memoryEntry = mcpPackageEntry(u"server-memory"_s);
    // The entry script's path is spliced into the manifest, so the archive needs to hold nothing
    // but the manifest itself.
    ws.write(u"pack/manifest.json"_s, R"({"manifest_version": "0.2", "name": "Memory Notes",
        "display_name": "Memory notes",
        "server": {"type": "node", "entry_point": ")" + memoryEntry.toUtf8() + R"(",
                   "mcp_config": {"command": "node", "args": [")" + memoryEntry.toUtf8() + R"("],
                                  "env": {"MEMORY_FILE_PATH": "${user_config.memory_file}",
                                          "NOTES_TOKEN": "${user_config.token}"}}},
        "user_config": {
            "token": {"type": "string", "title": "Token", "sensitive": true, "required": true},
            "folders": {"type": "directory", "title": "Folders", "multiple": true},
            "verbose": {"type": "boolean", "title": "Verbose"},
            "strict": {"type": "boolean", "title": "Strict"},
            "limit": {"type": "number", "title": "Limit"},
            "label": {"type": "string", "title": "Label"},
            "memory_file": {"type": "file", "title": "Memory file", "required": true}}})");
    QProcess zip;
    // Zipping "." from inside the folder puts manifest.json at the root of the archive. The
    // archive is written outside that folder and so does not pick up itself.
    zip.setWorkingDirectory(ws.path(u"pack"_s));
    zip.start(u"zip"_s, {u"-q"_s, u"-r"_s, ws.path(u"notes.mcpb"_s), u"."_s});
    ASSERT_TRUE(zip.waitForFinished(30'000));
    ASSERT_EQ(zip.exitCode(), 0);

    auto coordinator = makeCoordinator();
    // Installing only unpacks. The row and the servers file come into being with saveBundle, so a
    // user who gives up in between leaves no row behind.
    const auto installed = runTask(coordinator->installBundle(ws.path(u"notes.mcpb"_s)), kServerTime);
    EXPECT_EQ(installed.installDir, MCPPaths::extensionsRoot() + u"/"_s + installed.id);
    EXPECT_TRUE(coordinator->servers().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(MCPConfigStore::defaultPath()));
    const QString tokenAccount = account(installed.id, u"token"_s);
    // An item already stored under this account would hide a token that saveBundle failed to
    // write.
    Keychain::remove(tokenAccount);

    // The folders text is split at commas, the spaces around each piece are trimmed and empty
    // pieces dropped, while the newline stays. " /srv/a , /srv/b,, /srv/c\n," thus gives three
    // entries, the last one "/srv/c\n".
    const QMap<QString, QString> values{
        {u"token"_s, u" s3cret "_s},
        {u"folders"_s, u" /srv/a , /srv/b,, /srv/c\n,"_s},
        {u"verbose"_s, u"1"_s},
        {u"strict"_s, u"yes"_s},
        {u"limit"_s, u"3.50"_s},
        {u"label"_s, u""_s},
        {u"memory_file"_s, ws.path(u"notes.jsonl"_s)},
    };
    runTask(coordinator->saveBundle(installed, values, true), kServerTime);

    ASSERT_EQ(coordinator->servers().size(), 1);
    const MCPServerConfig row = coordinator->servers().first();
    EXPECT_EQ(row.id, installed.id);
    EXPECT_EQ(row.name, u"Memory notes"_s);
    EXPECT_EQ(row.source, MCPServerConfig::Source(MCPServerConfig::Bundle{installed.installDir, u"0.2"_s}));
    EXPECT_TRUE(row.enabled);
    EXPECT_TRUE(row.trusted);
    // Command, arguments and environment stay out of a bundle's row.
    EXPECT_FALSE(row.command || row.args || row.env);
    // "1" counts as true and "yes" as false, the number keeps its text "3.50", and the empty label
    // is left out. The token is absent too, since only its key is recorded, in secretKeys.
    const QMap<QString, MCPServerConfig::ConfigStoredValue> expected{
        {u"folders"_s, QStringList{u"/srv/a"_s, u"/srv/b"_s, u"/srv/c\n"_s}},
        {u"verbose"_s, true},
        {u"strict"_s, false},
        {u"limit"_s, u"3.50"_s},
        {u"memory_file"_s, ws.path(u"notes.jsonl"_s)},
    };
    EXPECT_EQ(row.userConfigValues, expected);
    EXPECT_EQ(row.secretKeys, QStringList{u"token"_s});
    // The secret is kept to the letter, with the spaces at both ends.
    EXPECT_EQ(Keychain::get(tokenAccount), u" s3cret "_s);
    EXPECT_FALSE(ws.read(QDir(ws.root()).relativeFilePath(MCPConfigStore::defaultPath())).contains("s3cret"));

    // The stored values and the keychain's token launch it.
    ASSERT_TRUE(eventually([&] { return settled(coordinator->status(installed.id)); }, 60s));
    EXPECT_TRUE(isConnected(coordinator->status(installed.id))) << describe(coordinator->status(installed.id)).toStdString();

    // Saved again with nothing: one row, nothing stored, the trust as given;
    // without its token the server now waits for it.
    Keychain::remove(tokenAccount);
    // Saving the same bundle again replaces its row and adds no second one. The row stays enabled
    // even though trust is now off.
    runTask(coordinator->saveBundle(installed, {}, false), kServerTime);
    ASSERT_EQ(coordinator->servers().size(), 1);
    const MCPServerConfig bare = coordinator->servers().first();
    EXPECT_FALSE(bare.userConfigValues);
    EXPECT_FALSE(bare.secretKeys);
    EXPECT_TRUE(bare.enabled);
    EXPECT_FALSE(bare.trusted);
    // Only the two required settings are named, in key order; the optional ones that have no value
    // do not hold the server back.
    const MCPServerStatus waiting{MCPServerStatus::NeedsConfig{{u"memory_file"_s, u"token"_s}}};
    EXPECT_EQ(coordinator->status(installed.id), waiting) << describe(coordinator->status(installed.id)).toStdString();
}

// A secret may go only after its row has left the file. If the file cannot be written, the row has
// to stay usable, and so its secret has to stay as well.
TEST_F(MCPCoordinatorTest, RemoveDeletesTheSecretsOnlyOnceTheRowIsGone)
{
    const QString id = uniqueID(u"with_secret"_s);
    const QString other = uniqueID(u"no_secret_keys"_s);
    const QString secretAccount = account(id, u"API_KEY"_s);
    const QString strayAccount = account(other, u"API_KEY"_s);
    // The value comes first and the account second.
    ASSERT_TRUE(Keychain::set(u"kept-until-the-row-goes"_s, secretAccount));
    ASSERT_TRUE(Keychain::set(u"not-listed-by-its-row"_s, strayAccount));
    MCPServerConfig withSecret = nodeRow(id, u"server-memory"_s);
    // Both rows are switched off, so that no server starts and only the file and the keychain
    // matter.
    withSecret.enabled = false;
    withSecret.secretKeys = QStringList{u"API_KEY"_s};
    MCPServerConfig withoutKeys = nodeRow(other, u"server-memory"_s);
    withoutKeys.enabled = false;
    file().upsert(withSecret);
    file().upsert(withoutKeys);
    auto coordinator = makeCoordinator();

    // The file cannot be written (a file-size limit, which binds root too):
    // the row stays, and so does its secret.
    {
        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // A write beyond the file-size limit raises SIGXFSZ, which ends the process by default.
        // When it is ignored, the write fails with an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tiny = old;
        // Eight bytes are too few for a list with a row in it. Only the soft limit is lowered, so
        // the old value can be set again without privileges.
        tiny.rlim_cur = 8;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        // The store's write fails while the cap holds.
        runTask(coordinator->remove(id), kServerTime);
        // The limit is lifted before the signal handler comes back; the other way round, a write
        // in between could end the process.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    // Checked in the file itself as well as in the coordinator's rows, since the two could differ
    // after a failed write.
    EXPECT_TRUE(file().get(id));
    ASSERT_EQ(coordinator->servers().size(), 2);
    EXPECT_EQ(Keychain::get(secretAccount), u"kept-until-the-row-goes"_s);

    // The same call once more, now with a file that can be written: row, status and secret all go.
    runTask(coordinator->remove(id), kServerTime);
    EXPECT_FALSE(file().get(id));
    EXPECT_FALSE(coordinator->statuses().contains(id));
    EXPECT_EQ(Keychain::get(secretAccount), std::nullopt);

    // A row that lists no secret keys takes no keychain item with it.
    runTask(coordinator->remove(other), kServerTime);
    EXPECT_TRUE(coordinator->servers().isEmpty());
    EXPECT_EQ(Keychain::get(strayAccount), u"not-listed-by-its-row"_s);
}

// Starts with files that give no rows, then imports a mixed file with a secret, a plain server and
// a remote entry, and finally launches what was imported.
TEST_F(MCPCoordinatorTest, ImportConfigBringsOverServersAndMovesTheirSecrets)
{
    auto coordinator = makeCoordinator();

    // Not a configuration: nothing is written.
    ws.write(u"broken.json"_s, "{\"mcpServers\": ");
    // Broken JSON and a file that does not exist raise different exception types. Neither may
    // create the servers file.
    EXPECT_THROW(runTask(coordinator->importConfig(ws.path(u"broken.json"_s))), DecodeError);
    EXPECT_THROW(runTask(coordinator->importConfig(ws.path(u"missing.json"_s))), IoError);
    EXPECT_FALSE(QFileInfo::exists(MCPConfigStore::defaultPath()));

    // Only a remote entry: nothing to import, one line on why.
    ws.write(u"remote.json"_s, R"({"mcpServers": {"hosted": {"type": "sse", "url": "https://mcp.example.com/sse"}}})");
    const auto remote = runTask(coordinator->importConfig(ws.path(u"remote.json"_s)), kServerTime);
    EXPECT_EQ(remote.imported, 0);
    EXPECT_EQ(remote.skipped, QStringList{u"hosted (remote/SSE — stdio only)"_s});

    // A configuration file in the shape desktop tools write.
    const QString name = uniqueID(u"memory"_s);
    QJsonObject servers{
        {name, QJsonObject{{u"command"_s, u"node"_s},
                           {u"args"_s, QJsonArray{mcpPackageEntry(u"server-memory"_s)}},
                           {u"env"_s, QJsonObject{{u"MEMORY_FILE_PATH"_s, ws.path(u"graph.jsonl"_s)},
                                                  {u"NOTES_API_TOKEN"_s, u"tok-123"_s}}}}},
        {u"filesystem"_s, QJsonObject{{u"command"_s, u"node"_s},
                                      {u"args"_s, QJsonArray{mcpPackageEntry(u"server-filesystem"_s), ws.root()}}}},
        {u"hosted"_s, QJsonObject{{u"type"_s, u"sse"_s}, {u"url"_s, u"https://mcp.example.com/sse"_s}}},
    };
    ws.write(u"desktop.json"_s, QJsonDocument(QJsonObject{{u"mcpServers"_s, servers}}).toJson());
    const auto result = runTask(coordinator->importConfig(ws.path(u"desktop.json"_s)), kServerTime);
    // The remote entry is skipped by itself and does not stop the other two from being imported.
    EXPECT_EQ(result.imported, 2);
    EXPECT_EQ(result.skipped, QStringList{u"hosted (remote/SSE — stdio only)"_s});

    ASSERT_EQ(coordinator->servers().size(), 2);
    const auto memory = file().get(name);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->source, MCPServerConfig::Source(MCPServerConfig::Imported{}));
    // Of the two environment entries only the token is treated as a secret.
    EXPECT_EQ(memory->secretKeys, QStringList{u"NOTES_API_TOKEN"_s});
    // The fallback to an empty map covers a row whose env is not set.
    EXPECT_FALSE(memory->env.value_or(QMap<QString, QString>()).contains(u"NOTES_API_TOKEN"_s));
    // The call to account() also registers the item for removal, as the import has just created
    // it.
    EXPECT_EQ(Keychain::get(account(name, u"NOTES_API_TOKEN"_s)), u"tok-123"_s);
    EXPECT_FALSE(ws.read(QDir(ws.root()).relativeFilePath(MCPConfigStore::defaultPath())).contains("tok-123"));

    // Both start.
    ASSERT_TRUE(eventually([&] {
        return settled(coordinator->status(name)) && settled(coordinator->status(u"filesystem"_s));
    }, 60s));
    // The memory server's configured token now sits in the keychain, so this also shows that a row
    // split up by the import can still launch.
    EXPECT_TRUE(isConnected(coordinator->status(name))) << describe(coordinator->status(name)).toStdString();
    EXPECT_TRUE(isConnected(coordinator->status(u"filesystem"_s)))
        << describe(coordinator->status(u"filesystem"_s)).toStdString();
}

} // namespace
