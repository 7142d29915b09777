// Request bodies, tool-call assembly, raw captures and the cloud providers the
// factory builds, each provider sending to the loopback server.

#include "ModelKit/GeminiProvider.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/OpenAICompatible.h"
#include "ModelKit/OpenRouterProvider.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/ProviderFactory.h"
#include "ModelKit/SSEDebugLog.h"
#include "ModelKit/ToolCallAssembler.h"
#include "ModelKit/VercelGatewayProvider.h"
#include "support/model/StreamCollect.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// Qt returns a null document for malformed JSON and object() then gives an empty object, so a bad
// body shows up here as missing keys and not as a parse error.
QJsonObject parsed(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// The tests index into these lists by position, so a new message or tool belongs at the end, with
// the size checks raised to match.
ModelRequest sampleRequest()
{
    ModelRequest request;
    // makeBody() takes the model id as its own argument, and the body must carry that one instead
    // of this.
    request.model = u"ignored/model"_s;
    request.messages = {
        ChatMessage{.role = ChatMessage::Role::system, .content = u"be brief"_s},
        ChatMessage{.role = ChatMessage::Role::user, .content = u""_s,
                    .imageDataURLs = QStringList{u"data:image/png;base64,AA"_s, u"data:image/png;base64,BB"_s}},
        ChatMessage{.role = ChatMessage::Role::user, .content = u"look"_s,
                    .imageDataURLs = QStringList{u"data:image/png;base64,CC"_s}},
        ChatMessage{.role = ChatMessage::Role::assistant, .content = u""_s,
                    .toolCalls = QList<ToolCallRequest>{{u"c1"_s, u"read_file"_s, u"{broken"_s},
                                                        {u"c2"_s, u"list_files"_s, u"{}"_s}}},
        ChatMessage{.role = ChatMessage::Role::assistant, .content = u"plain"_s, .toolCalls = QList<ToolCallRequest>{}},
        ChatMessage{.role = ChatMessage::Role::tool, .content = u"result"_s, .toolCallID = u"c1"_s},
    };
    // Three kinds of schema text: a proper object, a bare number and an array. The last two are
    // both valid JSON values without being an object, yet they are treated differently in the
    // body.
    request.tools = {
        ToolSpec{u"read_file"_s, u"Reads"_s, uR"({"type":"object","properties":{"path":{"type":"string"}}})"_s},
        ToolSpec{u"odd"_s, u"Bad schema"_s, u"42"_s},
        ToolSpec{u"listy"_s, u"Array schema"_s, u"[1]"_s},
    };
    return request;
}

} // namespace

TEST(ChatBody, MessagesToolsAndLimits)
{
    const QJsonObject body = parsed(OpenAICompatible::makeBody(sampleRequest(), u"vendor/model"_s, {},
                                                               u"max_tokens"_s, true));
    EXPECT_EQ(body["model"_L1], u"vendor/model"_s);
    EXPECT_EQ(body["stream"_L1], true);
    EXPECT_EQ(body["stream_options"_L1], QJsonObject({{u"include_usage"_s, true}}));
    // The last argument of makeBody() allows a temperature, but the request sets none, so the key
    // is left out instead of being sent with a default. The same goes for the effort, which isn't
    // passed.
    EXPECT_FALSE(body.contains("temperature"_L1));
    EXPECT_FALSE(body.contains("reasoning_effort"_L1));
    // Without maxTokens in the request the limit comes from the catalog, looked up by the model id
    // given to makeBody() and stored under the key name given to it.
    EXPECT_EQ(body["max_tokens"_L1].toInteger(), ModelCatalog::defaultRequestMaxTokens(u"vendor/model"_s));

    const QJsonArray messages = body["messages"_L1].toArray();
    ASSERT_EQ(messages.size(), 6);
    EXPECT_EQ(messages[0].toObject(), QJsonObject({{u"role"_s, u"system"_s}, {u"content"_s, u"be brief"_s}}));
    const QJsonArray twoImages = messages[1]["content"_L1].toArray();
    ASSERT_EQ(twoImages.size(), 2);
    EXPECT_EQ(twoImages[0]["type"_L1], u"image_url"_s);
    EXPECT_EQ(twoImages[1]["image_url"_L1]["url"_L1], u"data:image/png;base64,BB"_s);
    // Text goes first and the image after it, so the single string and the single URL of message 2
    // make two parts.
    const QJsonArray textAndImage = messages[2]["content"_L1].toArray();
    ASSERT_EQ(textAndImage.size(), 2);
    EXPECT_EQ(textAndImage[0].toObject(), QJsonObject({{u"type"_s, u"text"_s}, {u"text"_s, u"look"_s}}));
    // isNull() is false for a missing key, so this demands a content key that is present and holds
    // JSON null.
    EXPECT_TRUE(messages[3]["content"_L1].isNull());
    const QJsonArray calls = messages[3]["tool_calls"_L1].toArray();
    ASSERT_EQ(calls.size(), 2);
    // Arguments travel as a string, exactly as the model wrote them. "{broken" isn't valid JSON,
    // and it must reach the body unparsed and unrepaired.
    EXPECT_EQ(calls[0].toObject(), QJsonObject({{u"id"_s, u"c1"_s}, {u"type"_s, u"function"_s},
                                                {u"function"_s, QJsonObject{{u"name"_s, u"read_file"_s},
                                                                            {u"arguments"_s, u"{broken"_s}}}}));
    EXPECT_EQ(messages[4]["content"_L1], u"plain"_s);
    // An explicitly empty call list drops the key altogether, where message 3 with its two calls
    // has an array.
    EXPECT_FALSE(messages[4].toObject().contains("tool_calls"_L1));
    EXPECT_EQ(messages[5].toObject(), QJsonObject({{u"role"_s, u"tool"_s}, {u"tool_call_id"_s, u"c1"_s},
                                                   {u"content"_s, u"result"_s}}));

    const QJsonArray tools = body["tools"_L1].toArray();
    ASSERT_EQ(tools.size(), 3);
    EXPECT_EQ(tools[0]["function"_L1]["parameters"_L1]["properties"_L1]["path"_L1]["type"_L1], u"string"_s);
    // The text "42" parses to neither an object nor an array, so an object schema without
    // properties takes its place and the tool is still offered.
    EXPECT_EQ(tools[1]["function"_L1]["parameters"_L1].toObject(),
              QJsonObject({{u"type"_s, u"object"_s}, {u"properties"_s, QJsonObject()}}));
    // An array is passed through as it is; the fallback above covers the bare number only.
    EXPECT_EQ(tools[2]["function"_L1]["parameters"_L1].toArray(), QJsonArray({1}));
}

TEST(ChatBody, ExtraKeysAndWhatOverridesThem)
{
    ModelRequest request;
    request.temperature = 0.7;
    request.maxTokens = 100000;
    // Each extra key meets a different rule: stream replaces the built-in value, temperature loses
    // to the one in the request, and tools survives because the request has no tools of its own.
    const QJsonObject extra{{u"stream"_s, false}, {u"temperature"_s, 0}, {u"tools"_s, u"kept"_s}};
    QJsonObject body = parsed(OpenAICompatible::makeBody(request, u"m"_s, extra, u"max_completion_tokens"_s, true,
                                                         ReasoningEffort::xhigh));
    EXPECT_EQ(body["stream"_L1], false);
    EXPECT_EQ(body["temperature"_L1].toDouble(), 0.7);
    // The limit set in the request is sent in full under the chosen key name, with no catalog
    // default in its place.
    EXPECT_EQ(body["max_completion_tokens"_L1].toInteger(), 100000);
    EXPECT_EQ(body["tools"_L1], u"kept"_s);
    EXPECT_EQ(body["messages"_L1], QJsonArray());
    // The body knows no level above high here, so xhigh is lowered to it.
    EXPECT_EQ(body["reasoning_effort"_L1], u"high"_s);

    // The request still holds 0.7, so it is the false flag alone that keeps the temperature out.
    body = parsed(OpenAICompatible::makeBody(request, u"m"_s, {}, u"max_tokens"_s, false));
    EXPECT_FALSE(body.contains("temperature"_L1));

    // JSON can't express NaN and Qt would write it as null, so makeBody() has to throw before such
    // a body exists.
    request.temperature = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(OpenAICompatible::makeBody(request, u"m"_s, {}, u"max_tokens"_s, true), Error);
}

TEST(ToolCallAssembly, PiecesJoinByIndex)
{
    ToolCallAssembler assembler;
    // Traced by index: slot 1 joins "wri" and "te" to "write", and its two argument pieces to
    // {"x":1}. The absent id in its second piece leaves "b" alone. The piece without an index
    // lands in slot 0, and slot 5 never gets a name, so finalize() drops it.
    assembler.ingest({
        ToolCallDelta{.index = 1, .id = u"b"_s, .function = ToolCallDelta::Function{u"wri"_s, u"{\"x\":"_s}},
        ToolCallDelta{.index = std::nullopt, .id = u"a"_s, .function = ToolCallDelta::Function{u"read"_s, std::nullopt}},
        ToolCallDelta{.index = 1, .id = std::nullopt, .function = ToolCallDelta::Function{u"te"_s, u"1}"_s}},
        ToolCallDelta{.index = 0, .id = u""_s, .function = std::nullopt},
        ToolCallDelta{.index = 5, .id = u"nameless"_s, .function = ToolCallDelta::Function{std::nullopt, u"{}"_s}},
    });
    // Calls come out in index order, not in order of arrival: "read" from slot 0 precedes "write",
    // whose first piece came earlier.
    const QList<ToolCallRequest> calls = assembler.finalize();
    ASSERT_EQ(calls.size(), 2);
    // The empty id wiped "a": a fresh upper-case UUID stands in.
    EXPECT_EQ(calls[0].id.size(), 36);
    // The 36 characters are 32 hex digits and 4 hyphens, so the UUID is written without braces.
    EXPECT_EQ(calls[0].id, calls[0].id.toUpper());
    EXPECT_EQ(calls[0].name, u"read"_s);
    // No piece carried arguments for this call, so finalize() fills in an empty JSON object that a
    // tool can still parse.
    EXPECT_EQ(calls[0].argumentsJSON, u"{}"_s);
    EXPECT_EQ(calls[1], (ToolCallRequest{u"b"_s, u"write"_s, u"{\"x\":1}"_s}));
}

// Without an index, pieces within one delta are separate calls. Across deltas, a new id starts a
// call, while the same id or none continues the latest one.
TEST(ToolCallAssembly, CallsWithoutAnIndexAreToldApartByDeltaAndId)
{
    using F = ToolCallDelta::Function;
    // The index comes last and defaults to none, since most rows are about pieces that lack it.
    const auto piece = [](std::optional<QString> id, std::optional<QString> name, std::optional<QString> arguments,
                          std::optional<qint64> index = std::nullopt) {
        return ToolCallDelta{.index = index, .id = std::move(id), .function = F{std::move(name), std::move(arguments)}};
    };
    const QString paris = u"{\"city\":\"Paris\"}"_s;
    const QString london = u"{\"city\":\"London\"}"_s;
    // Each inner list of deltas is one ingest() call. The grouping matters, because two pieces
    // without ids are two calls inside one delta but would be one call if split over two.
    struct Case {
        const char *name;
        QList<QList<ToolCallDelta>> deltas;
        QList<ToolCallRequest> calls;
    };
    // In the row that mixes both styles, "x" holds index 3. The first call without an index sorts
    // ahead of it and the next one behind it, giving a, x, b. Neither may be merged into "x",
    // since their ids differ.
    const QList<Case> cases{
        {"two calls in one delta",
         {{piece(u"a"_s, u"get_weather"_s, paris), piece(u"b"_s, u"get_weather"_s, london)}},
         {{u"a"_s, u"get_weather"_s, paris}, {u"b"_s, u"get_weather"_s, london}}},
        {"two in one delta without ids",
         {{piece({}, u"get_weather"_s, paris), piece({}, u"get_time"_s, {})}},
         {{{}, u"get_weather"_s, paris}, {{}, u"get_time"_s, u"{}"_s}}},
        {"one call per delta, each with its own id",
         {{piece(u"a"_s, u"get_weather"_s, paris)}, {piece(u"b"_s, u"get_weather"_s, london)}},
         {{u"a"_s, u"get_weather"_s, paris}, {u"b"_s, u"get_weather"_s, london}}},
        {"a later delta without an id continues the call",
         {{piece(u"a"_s, u"get_weather"_s, u"{\"city\":"_s)}, {piece({}, {}, u"\"Paris\"}"_s)}},
         {{u"a"_s, u"get_weather"_s, paris}}},
        {"a later delta with the same id continues the call",
         {{piece(u"a"_s, u"get_weather"_s, u"{\"city\":"_s)}, {piece(u"a"_s, {}, u"\"Paris\"}"_s)}},
         {{u"a"_s, u"get_weather"_s, paris}}},
        {"a new call goes after the indexed ones",
         {{piece(u"x"_s, u"read"_s, u"{}"_s, 3)}, {piece(u"a"_s, u"get_weather"_s, paris)},
          {piece(u"b"_s, u"get_weather"_s, london)}},
         {{u"a"_s, u"get_weather"_s, paris}, {u"x"_s, u"read"_s, u"{}"_s}, {u"b"_s, u"get_weather"_s, london}}},
        {"indexed pieces are joined by index as before",
         {{piece(u"a"_s, u"get_"_s, u"{\"city\":"_s, 0), piece(u"b"_s, u"get_weather"_s, london, 1)},
          {piece({}, u"weather"_s, u"\"Paris\"}"_s, 0)}},
         {{u"a"_s, u"get_weather"_s, paris}, {u"b"_s, u"get_weather"_s, london}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ToolCallAssembler assembler;
        for (const QList<ToolCallDelta> &delta : c.deltas)
            assembler.ingest(delta);
        const QList<ToolCallRequest> calls = assembler.finalize();
        // Stops the test on a mismatch, because the loop below uses the same position in both
        // lists and would otherwise read past the shorter one.
        ASSERT_EQ(calls.size(), c.calls.size());
        for (qsizetype i = 0; i < calls.size(); ++i) {
            // An empty id in the table is one the assembler makes up.
            EXPECT_EQ(calls[i].id, c.calls[i].id.isEmpty() ? calls[i].id : c.calls[i].id);
            // A made-up id differs from run to run, so its length is all that can be compared.
            EXPECT_EQ(calls[i].id.size(), c.calls[i].id.isEmpty() ? 36 : c.calls[i].id.size());
            EXPECT_EQ(calls[i].name, c.calls[i].name);
            EXPECT_EQ(calls[i].argumentsJSON, c.calls[i].argumentsJSON);
        }
    }
}

TEST(SSECapture, SwitchAndFolder)
{
    struct Case {
        std::optional<QByteArray> value;
        bool enabled;
    };
    // An unset variable means capturing is on. Values are trimmed and compared without regard to
    // case, as " OFF " and "\tNo" show.
    for (const Case &c : QList<Case>{{std::nullopt, true}, {" OFF ", false}, {"\tNo", false}, {"", false},
                                     {"0", false}, {"false", false}, {"1", true}, {"yes", true}}) {
        SCOPED_TRACE(c.value.value_or("(unset)").toStdString());
        // The optional keeps the variable's guard alive until the end of the iteration. Declared
        // inside the if, it would be destroyed before isEnabled() reads the environment.
        std::optional<ScopedEnv> env;
        if (c.value)
            env.emplace("PELLOX_DEBUG_SSE", *c.value);
        else
            qunsetenv("PELLOX_DEBUG_SSE");
        EXPECT_EQ(SSEDebugLog::isEnabled(), c.enabled);
    }
    {
        // A value that is a path names the folder itself, with the tilde expanded to the home
        // directory. The block ends this guard before the next one sets the same variable.
        ScopedEnv env("PELLOX_DEBUG_SSE", "~/caps/here");
        EXPECT_EQ(SSEDebugLog::directory(), QDir::homePath() + u"/caps/here"_s);
    }
    // A plain "1" switches capturing on without naming a folder, so the default one is used.
    ScopedEnv env("PELLOX_DEBUG_SSE", "1");
    EXPECT_TRUE(SSEDebugLog::directory().endsWith(u"/pellox/logs/sse-debug"_s));
}

TEST(SSECapture, FileText)
{
    TempWorkspace ws;
    ScopedEnv env("PELLOX_DEBUG_SSE", ws.path(u"deep/er"_s).toUtf8());
    const std::optional<QString> path =
        SSEDebugLog::record(u"tool call(s) finalized with empty {} arguments"_s, {u"mcp/tool"_s, u"b"_s},
                            u"tool_calls"_s, 2, {"one", "two"}, 8000);
    ASSERT_TRUE(path);
    // The file name takes the first tool's name with its slash turned into an underscore, as a
    // slash would be read as a folder. The text inside keeps "mcp/tool".
    EXPECT_TRUE(path->endsWith(u"-mcp_tool.txt"_s));
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Ten newlines split into eleven pieces: seven header lines, the rule, the two chunks, and
    // what follows the last newline.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], "# pellox SSE debug capture");
    EXPECT_TRUE(lines[1].startsWith("time: 20") && lines[1].endsWith("Z"));
    EXPECT_EQ(lines[3], "tools with empty args: mcp/tool, b");
    EXPECT_EQ(lines[4], "finish_reason: tool_calls");
    // The first 2 is the length of the chunk list, the second the count passed to record().
    EXPECT_EQ(lines[5], "raw chunks: 2  ·  undecodable chunks: 2");
    EXPECT_EQ(lines[6], "note: dropped 8000 oldest chunk(s) at the buffer cap");
    // The rule is 48 box-drawing characters of three UTF-8 bytes each, so the line is decoded
    // before it is compared.
    EXPECT_EQ(QString::fromUtf8(lines[7]), QString(48, QChar(0x2500)));
    EXPECT_EQ(lines[8], "one");
    EXPECT_EQ(lines[9], "two");

    // captureText() builds the text without writing a file. Missing tools and finish reason are
    // spelled out as (none), while a drop count of zero removes the note line.
    const QByteArray none = SSEDebugLog::captureText(u"r"_s, {}, std::nullopt, 0, {}, 0);
    EXPECT_TRUE(none.contains("tools with empty args: (none)\n"));
    EXPECT_TRUE(none.contains("finish_reason: (none)\n"));
    EXPECT_FALSE(none.contains("note:"));
}

TEST(CloudProviders, OpenRouterRouting)
{
    const OpenRouterProvider::Orders orders{{u"deepseek/deepseek-v4-flash"_s, {u"fast"_s, u"cheap"_s}}};
    // With a vetted order, the same list goes into both keys: "only" limits the choice and "order"
    // ranks it.
    const QJsonObject pinned{{u"sort"_s, u"price"_s}, {u"require_parameters"_s, true},
                             {u"only"_s, QJsonArray{u"fast"_s, u"cheap"_s}},
                             {u"order"_s, QJsonArray{u"fast"_s, u"cheap"_s}}, {u"allow_fallbacks"_s, false}};
    const QJsonObject open{{u"sort"_s, u"price"_s}, {u"require_parameters"_s, true}, {u"allow_fallbacks"_s, false}};
    struct Case {
        QString model;
        QJsonObject routing;
    };
    // A hyphen followed by digits still matches the listed id. A longer name such as "flashy"
    // doesn't, nor does a different case, so a shared prefix isn't enough.
    for (const Case &c : QList<Case>{{u"deepseek/deepseek-v4-flash"_s, pinned},
                                     {u"deepseek/deepseek-v4-flash-20261201"_s, pinned},
                                     {u"deepseek/deepseek-v4-flashy"_s, open},
                                     {u"Deepseek/deepseek-v4-flash"_s, open}}) {
        EXPECT_EQ(OpenRouterProvider::providerRouting(c.model, orders), c.routing) << c.model.toStdString();
    }
    EXPECT_EQ(OpenRouterProvider::providerRouting(u"deepseek/deepseek-v4-flash"_s, {}), open);
}

TEST(CloudProviders, EachSendsItsOwnBodyAndHeadersToItsPath)
{
    const QByteArray reply = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"ok\"}}]}\n\ndata: [DONE]\n\n";
    struct Case {
        Backend backend;
        std::optional<ReasoningEffort> effort;
        QByteArray path;
        QJsonObject expectedKeys;        // must be present with these values
        QStringList absentKeys;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    // The effort is handled per backend: minimal becomes low for Gemini, and no effort leaves the
    // key out. OpenRouter and the gateway never send reasoning_effort in these rows, even though
    // one is given.
    const QList<Case> cases{
        {Backend::openRouter, ReasoningEffort::high, "/api/v1/chat/completions",
         {{u"usage"_s, QJsonObject{{u"include"_s, true}}}}, {u"reasoning_effort"_s, u"tools"_s},
         {{"x-title", "pellox"}, {"authorization", "Bearer key-1"}}},
        {Backend::gemini, ReasoningEffort::minimal, "/v1beta/openai/chat/completions",
         {{u"reasoning_effort"_s, u"low"_s}}, {u"usage"_s, u"provider"_s}, {{"authorization", "Bearer key-1"}}},
        {Backend::gemini, std::nullopt, "/v1beta/openai/chat/completions", {}, {u"reasoning_effort"_s}, {}},
        {Backend::gateway, ReasoningEffort::max, "/v1/chat/completions",
         {{u"providerOptions"_s, QJsonObject{{u"gateway"_s, QJsonObject{{u"caching"_s, u"auto"_s}}}}},
          {u"stream_options"_s, QJsonObject{{u"include_usage"_s, true}}}},
         {u"reasoning_effort"_s}, {{"http-referer", VercelGatewayProvider::referer}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(toString(c.backend).toStdString());
        // A fresh server for each row makes the request count below cover this provider alone.
        LoopbackHttpServer server;
        server.enqueue(ScriptedResponse::eventStream(reply, 16));
        // Only the host is redirected. The path still comes from the provider, which is what lets
        // the test compare it.
        const ProviderFactory::Environment environment{.hosts = {{c.backend, server.url()}}, .openRouterOrders = {}};
        const auto provider = ProviderFactory::makeCloud(u"unlisted/model"_s, c.backend, u"key-1"_s, c.effort,
                                                         u"cache-key"_s, environment);
        EXPECT_EQ(provider->id().rawValue, toString(c.backend));
        // The model isn't in the catalog, so the factory falls back to tools, no vision and a
        // 128000 context window.
        EXPECT_EQ(provider->capabilities(), (Capabilities{.toolCalling = true, .vision = false, .contextWindow = 128000}));
        ModelRequest request;
        request.model = u"request/model"_s;
        const StreamOutcome got = collectStream(provider->stream(request));
        EXPECT_FALSE(got.error);
        EXPECT_EQ(got.text, u"ok"_s);
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest &sent = server.requests().first();
        EXPECT_EQ(sent.path, c.path);
        const QJsonObject body = parsed(sent.body);
        // The model the provider was built with wins over request/model, which the request names.
        EXPECT_EQ(body["model"_L1], u"unlisted/model"_s);
        // A cache key was handed to the factory, but none of these backends may put it in the body
        // under this name.
        EXPECT_FALSE(body.contains("prompt_cache_key"_L1));
        for (auto it = c.expectedKeys.begin(); it != c.expectedKeys.end(); ++it)
            EXPECT_EQ(body[it.key()], it.value()) << it.key().toStdString();
        for (const QString &key : c.absentKeys)
            EXPECT_FALSE(body.contains(key)) << key.toStdString();
        for (const auto &[name, value] : c.headers)
            EXPECT_EQ(sent.headers.value(name), value) << name.toStdString();
    }
}

TEST(CloudProviders, FactoryCapabilitiesOrdersAndUnbuiltBackends)
{
    const QList<ModelInfo> &catalog = ModelCatalog::cloudModels(Backend::gateway);
    ASSERT_FALSE(catalog.isEmpty());
    // Taking an entry from the catalog itself keeps the test valid when the listed models change.
    const ModelInfo &known = catalog.first();
    const auto provider = ProviderFactory::makeCloud(known.id, Backend::gateway, u"k"_s, std::nullopt, std::nullopt);
    EXPECT_EQ(provider->capabilities(),
              (Capabilities{known.supportsTools, known.supportsImage(), int(known.contextWindow)}));

    // OpenRouter's orders are read when the provider is built, not later.
    int reads = 0;
    ProviderFactory::Environment environment;
    environment.openRouterOrders = [&reads] {
        ++reads;
        return OpenRouterProvider::Orders{{u"a/b"_s, {u"x"_s}}};
    };
    // The factory returns the base type, so the cast also proves which class was built: it gives
    // null for any other, and the assertion below stops before that is dereferenced.
    const auto router = std::dynamic_pointer_cast<const OpenRouterProvider>(
        ProviderFactory::makeCloud(u"a/b"_s, Backend::openRouter, u"k"_s, ReasoningEffort::low, u"c"_s, environment));
    ASSERT_TRUE(router);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(router->vettedOrders().value(u"a/b"_s), QStringList{u"x"_s});
    // No host is overridden here, so the endpoint is the public one; nothing is streamed, so it is
    // never contacted.
    EXPECT_EQ(router->endpoint(), QUrl(u"https://openrouter.ai/api/v1/chat/completions"_s));
}
