#include "MCPKit/MCPClient.h"
#include "MCPKit/MCPTool.h"

#include "MCPTestServers.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QByteArray>
#include <QFile>
#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <sys/types.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
using namespace std::chrono_literals;

namespace {

constexpr auto kServerTime = 60s;  // a node server on a loaded machine

QString textOf(const MCPToolCallResult &call)
{
    QStringList texts;
    for (const JSONValue &block : call.content) {
        if (const auto *object = block.asObject(); object && object->value(u"type"_s) == JSONValue::string(u"text"_s))
            texts.append(*object->value(u"text"_s).asString());
    }
    return texts.join(u'\n');
}

MCPToolCallResult call(MCPClient &client, const QString &tool, const JSONValue::Object &arguments = {},
                       std::optional<QString> progressToken = std::nullopt)
{
    return runTask(client.callTool(tool, JSONValue::object(arguments), progressToken), kServerTime);
}

QString callError(MCPClient &client, const QString &tool)
{
    try {
        call(client, tool);
    } catch (const MCPClientError &e) {
        return e.description();
    }
    return u"(answered)"_s;
}

JSONValue::Object objectAt(const JSONValue::Array &array, qsizetype index)
{
    const JSONValue value = array.value(index);
    return value.asObject() ? *value.asObject() : JSONValue::Object{};
}

bool processExists(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

QStringList namesOf(const QList<MCPServerTool> &tools)
{
    QStringList names;
    for (const auto &tool : tools)
        names.append(tool.name);
    return names;
}

} // namespace

TEST(MCPClientTest, StartsEmptyThenHandshakesWithIdsFromZeroAndPagesTheToolList)
{
    MCPClient client(edgeServer());
    EXPECT_EQ(client.nextRequestId(), 0);
    EXPECT_EQ(client.pendingRequestCount(), 0);
    EXPECT_FALSE(client.isClosed());
    EXPECT_FALSE(client.isRunning());
    EXPECT_FALSE(client.serverInfo());
    EXPECT_FALSE(client.serverCapabilities());
    EXPECT_FALSE(client.toolsListChanged());
    EXPECT_TRUE(client.stderrLines().isEmpty());

    runTask(client.start(), kServerTime);
    ASSERT_TRUE(client.serverInfo());
    EXPECT_EQ(client.serverInfo()->asObject()->value(u"name"_s), JSONValue::string(u"edge"_s));
    ASSERT_TRUE(client.serverCapabilities());

    const auto tools = runTask(client.listTools(), kServerTime);
    EXPECT_EQ(namesOf(tools), (QStringList{u"received"_s, u"ask"_s, u"never"_s, u"changed"_s, u"spawn"_s, u"exit"_s,
                                           u"media"_s, u"fail"_s, u"rpcerror"_s, u"read file"_s, u"a.b"_s, u"a_b"_s,
                                           QString(70, u'x')}));
    EXPECT_EQ(tools.first().description, u"What the server got"_s);
    EXPECT_EQ(tools.at(9).title, u"Read a file"_s);

    // What the server got, in order: the handshake, then one listing per page.
    const JSONValue received = JSONValue::decode(textOf(call(client, u"received"_s)).toUtf8());
    const JSONValue::Array messages = *received.asArray();
    ASSERT_GE(messages.size(), 5);
    const auto initialize = objectAt(messages, 0);
    EXPECT_EQ(initialize.value(u"id"_s), JSONValue::number(0));
    EXPECT_EQ(initialize.value(u"method"_s), JSONValue::string(u"initialize"_s));
    EXPECT_EQ(initialize.value(u"jsonrpc"_s), JSONValue::string(u"2.0"_s));
    EXPECT_EQ(initialize.value(u"params"_s).asObject()->value(u"protocolVersion"_s),
              JSONValue::string(u"2025-06-18"_s));
    const auto initialized = objectAt(messages, 1);
    EXPECT_EQ(initialized.value(u"method"_s), JSONValue::string(u"notifications/initialized"_s));
    EXPECT_FALSE(initialized.contains(u"id"_s));
    const QStringList cursors{QString(), u"p2"_s, u"p3"_s};
    for (int page = 0; page < 3; ++page) {
        const auto listing = objectAt(messages, 2 + page);
        EXPECT_EQ(listing.value(u"id"_s), JSONValue::number(1 + page));
        EXPECT_EQ(listing.value(u"method"_s), JSONValue::string(u"tools/list"_s));
        const auto cursor = listing.value(u"params"_s).asObject()->value(u"cursor"_s);
        EXPECT_EQ(cursor.asString() ? *cursor.asString() : QString(), cursors.at(page));
    }
    EXPECT_EQ(client.nextRequestId(), 5);
    EXPECT_EQ(client.pendingRequestCount(), 0);
    runTask(client.shutdown(), kServerTime);
    EXPECT_TRUE(client.isClosed());
}

TEST(MCPClientTest, AnswersEveryServerRequestPingWithAResultAndTheRestWithAnError)
{
    MCPClient client(edgeServer());
    runTask(client.start(), kServerTime);
    // The server waits for all three answers before it answers the call.
    const JSONValue answers = JSONValue::decode(textOf(call(client, u"ask"_s)).toUtf8());
    ASSERT_TRUE(answers.asArray());
    ASSERT_EQ(answers.asArray()->size(), 3);
    const auto sampling = objectAt(*answers.asArray(), 0);
    EXPECT_EQ(sampling.value(u"id"_s), JSONValue::string(u"s-1"_s));
    EXPECT_EQ(sampling.value(u"error"_s).asObject()->value(u"code"_s), JSONValue::number(-32601));
    EXPECT_FALSE(sampling.contains(u"result"_s));
    const auto ping = objectAt(*answers.asArray(), 1);
    EXPECT_EQ(ping.value(u"id"_s), JSONValue::number(99));
    EXPECT_EQ(ping.value(u"result"_s), JSONValue::object({}));
    const auto elicitation = objectAt(*answers.asArray(), 2);
    EXPECT_EQ(elicitation.value(u"id"_s), JSONValue::string(u"e-2"_s));
    EXPECT_TRUE(elicitation.value(u"error"_s).asObject());
}

TEST(MCPClientTest, ErrorsTimeOutsAndListChangesLeaveTheConnectionUsable)
{
    MCPClient client(edgeServer(), MCPClient::Options{.requestTimeout = 10s});
    runTask(client.start(), kServerTime);

    EXPECT_EQ(callError(client, u"rpcerror"_s), u"MCP error -32602: bad"_s);
    const auto failed = call(client, u"fail"_s);
    EXPECT_TRUE(failed.isError);
    EXPECT_EQ(textOf(failed), u"it went wrong"_s);

    const QString timedOut = callError(client, u"never"_s);
    EXPECT_TRUE(timedOut.contains(u"timed out"_s)) << timedOut.toStdString();
    EXPECT_EQ(client.pendingRequestCount(), 0);

    EXPECT_EQ(textOf(call(client, u"changed"_s)), u"changed"_s);
    EXPECT_TRUE(client.toolsListChanged());
    const auto tools = runTask(client.listTools(), kServerTime);
    EXPECT_EQ(tools.last().name, u"added"_s);
    EXPECT_FALSE(client.toolsListChanged());

    // The server was told to give up the request that timed out.
    const JSONValue received = JSONValue::decode(textOf(call(client, u"received"_s)).toUtf8());
    bool cancelledSent = false;
    for (const JSONValue &message : *received.asArray()) {
        const auto object = *message.asObject();
        if (object.value(u"method"_s) == JSONValue::string(u"notifications/cancelled"_s))
            cancelledSent = object.value(u"params"_s).asObject()->contains(u"requestId"_s);
    }
    EXPECT_TRUE(cancelledSent);
}

TEST(MCPClientTest, AServerThatExitsFailsThePendingCallAndLeavesItsLastStderrLines)
{
    MCPClient client(edgeServer());
    QStringList closedWith;
    client.setOnClosed([&](QString why) { closedWith.append(why); });
    runTask(client.start(), kServerTime);

    EXPECT_EQ(callError(client, u"exit"_s), u"MCP server exited with status 3"_s);
    EXPECT_TRUE(client.isClosed());
    EXPECT_EQ(closedWith, QStringList{u"MCP server exited with status 3"_s});
    EXPECT_EQ(callError(client, u"received"_s), u"MCP server exited with status 3"_s);

    const QStringList lines = client.stderrLines();
    EXPECT_EQ(lines.size(), MCPClient::stderrCapacity);
    EXPECT_EQ(lines.last(), u"edge server exiting on request"_s);
    EXPECT_TRUE(lines.contains(u"edge stderr line 250"_s));
    EXPECT_FALSE(lines.contains(u"edge stderr line 1"_s));
}

TEST(MCPClientTest, AProgramThatCannotRunFailsTheStartWithTheReason)
{
    LaunchSpec spec = edgeServer();
    spec.command = u"/nonexistent/mcp-server"_s;
    MCPClient client(spec);
    QString error;
    try {
        runTask(client.start(), kServerTime);
    } catch (const MCPClientError &e) {
        error = e.description();
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(client.isClosed());
    EXPECT_TRUE(client.stderrLines().join(u'\n').contains(u"/nonexistent/mcp-server"_s))
        << client.stderrLines().join(u'\n').toStdString();
}

TEST(MCPClientTest, ShutdownAndDestructionEndEverythingTheServerStarted)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "shut down");
        auto client = std::make_unique<MCPClient>(edgeServer());
        runTask(client->start(), kServerTime);
        // A grandchild in a session of its own, as a daemonising server makes.
        const pid_t grandchild = pid_t(textOf(call(*client, u"spawn"_s)).toInt());
        ASSERT_GT(grandchild, 0);
        EXPECT_TRUE(processExists(grandchild));
        if (destroy)
            client.reset();
        else
            runTask(client->shutdown(), kServerTime);
        EXPECT_TRUE(eventually([&] { return !processExists(grandchild); }, 60s));
        if (client) {
            EXPECT_FALSE(client->isRunning());
        }
    }
}

TEST(MCPClientTest, ServerEverythingEchoesSendsATinyImageAndReportsProgress)
{
    MCPClient client(everythingServer());
    runTask(client.start(), kServerTime);
    const QStringList names = namesOf(runTask(client.listTools(), kServerTime));
    for (const QString &name : {u"echo"_s, u"get-tiny-image"_s, u"trigger-long-running-operation"_s})
        EXPECT_TRUE(names.contains(name)) << name.toStdString();
    // Requests the client cannot serve are not offered to it.
    EXPECT_FALSE(names.contains(u"trigger-sampling-request"_s));

    EXPECT_EQ(textOf(call(client, u"echo"_s, {{u"message"_s, JSONValue::string(u"héllo ✓"_s)}})), u"Echo: héllo ✓"_s);

    const ToolResult image = MCPTool::resultFrom(call(client, u"get-tiny-image"_s));
    ASSERT_TRUE(image.outputs);
    ASSERT_EQ(image.outputs->size(), 1);
    const auto png = image.outputs->first().asData()->representation(u"image/png"_s);
    ASSERT_TRUE(png && png->asString());
    EXPECT_TRUE(QByteArray::fromBase64(png->asString()->toLatin1()).startsWith("\x89PNG"));
    ASSERT_TRUE(image.images);
    EXPECT_TRUE(image.images->first().startsWith(u"data:image/png;base64,"_s));

    const auto done = call(client, u"trigger-long-running-operation"_s,
                           {{u"duration"_s, JSONValue::number(1)}, {u"steps"_s, JSONValue::number(4)}}, u"op-1"_s);
    EXPECT_TRUE(textOf(done).startsWith(u"Long running operation completed"_s)) << textOf(done).toStdString();
    EXPECT_EQ(client.progressNotificationCount(), 4);
}

TEST(MCPClientTest, ServerEverythingFloodOfNotificationsLeavesTheConnectionResponsive)
{
    MCPClient client(everythingServer());
    runTask(client.start(), kServerTime);
    const auto done = call(client, u"trigger-long-running-operation"_s,
                           {{u"duration"_s, JSONValue::number(1)}, {u"steps"_s, JSONValue::number(3000)}}, u"flood"_s);
    EXPECT_TRUE(textOf(done).startsWith(u"Long running operation completed"_s));
    EXPECT_EQ(client.progressNotificationCount(), 3000);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(textOf(call(client, u"echo"_s, {{u"message"_s, JSONValue::string(QString::number(i))}})),
                  u"Echo: "_s + QString::number(i));
}

TEST(MCPClientTest, ServerEverythingSamplingAndElicitationRequestsAreAnsweredWithoutDeadlock)
{
    // Declaring the capabilities makes the server offer the tools that ask
    // for them; the client still answers those requests with an error.
    const JSONValue::Object capabilities{{u"sampling"_s, JSONValue::object({})},
                                         {u"elicitation"_s, JSONValue::object({})}};
    MCPClient client(everythingServer(), MCPClient::Options{.capabilities = capabilities});
    runTask(client.start(), kServerTime);
    const QStringList names = namesOf(runTask(client.listTools(), kServerTime));
    for (const QString &tool : {u"trigger-sampling-request"_s, u"trigger-elicitation-request"_s}) {
        SCOPED_TRACE(tool.toStdString());
        ASSERT_TRUE(names.contains(tool));
        JSONValue::Object arguments;
        if (tool == u"trigger-sampling-request")
            arguments.insert(u"prompt"_s, JSONValue::string(u"hello"_s));
        bool failed = false;
        try {
            failed = call(client, tool, arguments).isError;
        } catch (const MCPClientError &e) {
            failed = e.description().contains(u"-32601"_s) || e.description().contains(u"Method not found"_s);
            EXPECT_TRUE(failed) << e.description().toStdString();
        }
        EXPECT_TRUE(failed);
    }
    EXPECT_EQ(textOf(call(client, u"echo"_s, {{u"message"_s, JSONValue::string(u"still here"_s)}})),
              u"Echo: still here"_s);
}

TEST(MCPClientTest, ServerFilesystemReadsInsideItsFolderAndRefusesOutside)
{
    TempWorkspace allowed;
    TempWorkspace outside;
    allowed.write(u"notes.txt"_s, "inside the allowed folder\n");
    outside.write(u"secret.txt"_s, "outside\n");
    MCPClient client(nodeServer(u"files"_s, mcpPackageEntry(u"server-filesystem"_s), {allowed.root()}));
    runTask(client.start(), kServerTime);
    EXPECT_TRUE(namesOf(runTask(client.listTools(), kServerTime)).contains(u"read_text_file"_s));

    const auto inside = call(client, u"read_text_file"_s, {{u"path"_s, JSONValue::string(allowed.path(u"notes.txt"_s))}});
    EXPECT_FALSE(inside.isError);
    EXPECT_EQ(textOf(inside), u"inside the allowed folder\n"_s);
    const auto refused = call(client, u"read_text_file"_s, {{u"path"_s, JSONValue::string(outside.path(u"secret.txt"_s))}});
    EXPECT_TRUE(refused.isError);
    EXPECT_FALSE(textOf(refused).contains(u"outside\n"_s));
    // Its banner goes to standard error, where the client keeps it.
    EXPECT_TRUE(eventually([&] { return client.stderrLines().join(u'\n').contains(u"Secure MCP Filesystem Server"_s); },
                           60s));
}

TEST(MCPClientTest, ServerMemoryKeepsWhatItWasToldInItsFile)
{
    TempWorkspace ws;
    const QString file = ws.path(u"memory.jsonl"_s);
    MCPClient client(nodeServer(u"memory"_s, mcpPackageEntry(u"server-memory"_s), {},
                                {{u"MEMORY_FILE_PATH"_s, file}}));
    runTask(client.start(), kServerTime);
    const JSONValue entity = JSONValue::object({{u"name"_s, JSONValue::string(u"Pellox"_s)},
                                                {u"entityType"_s, JSONValue::string(u"project"_s)},
                                                {u"observations"_s, JSONValue::array({JSONValue::string(u"speaks MCP"_s)})}});
    const auto created = call(client, u"create_entities"_s, {{u"entities"_s, JSONValue::array({entity})}});
    EXPECT_FALSE(created.isError) << textOf(created).toStdString();
    const QString graph = textOf(call(client, u"read_graph"_s));
    EXPECT_TRUE(graph.contains(u"speaks MCP"_s)) << graph.toStdString();
    runTask(client.shutdown(), kServerTime);
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll().contains("speaks MCP"));
}

TEST(MCPClientTest, ServersSeeTheirOwnEnvironmentButNotTheBackEndKeys)
{
    ScopedEnv openai("OPENAI_API_KEY", "sk-not-for-servers-1");
    ScopedEnv anthropic("ANTHROPIC_API_KEY", "sk-not-for-servers-2");
    ScopedEnv probe("PELLOX_MCP_PROBE", "inherited");
    LaunchSpec spec = everythingServer();
    spec.env = MCPEnv::childEnv({{u"SERVER_TOKEN"_s, u"given"_s}});
    MCPClient client(spec);
    runTask(client.start(), kServerTime);
    const JSONValue env = JSONValue::decode(textOf(call(client, u"get-env"_s)).toUtf8());
    ASSERT_TRUE(env.asObject());
    EXPECT_EQ(env.asObject()->value(u"PELLOX_MCP_PROBE"_s), JSONValue::string(u"inherited"_s));
    EXPECT_EQ(env.asObject()->value(u"SERVER_TOKEN"_s), JSONValue::string(u"given"_s));
    EXPECT_FALSE(env.asObject()->contains(u"OPENAI_API_KEY"_s));
    EXPECT_FALSE(env.asObject()->contains(u"ANTHROPIC_API_KEY"_s));
    EXPECT_FALSE(QString::fromUtf8(env.encode()).contains(u"sk-not-for-servers"_s));
}
