// The Anthropic messages stream: every recorded reply replayed in process
// (split at every event boundary and three points inside each event) and over
// HTTP (whole, one byte at a time, CRLF cut between CR and LF) must read as its
// sidecar says; then the shapes the recordings lack, the service's error
// event, cut-off replies and the key's discretion.

#include "ModelKit/AnthropicProvider.h"
#include "ModelKit/AnthropicStreamReader.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/ProviderFactory.h"
#include "ModelKit/TransportError.h"
#include "support/CapturedMessages.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/model/AnthropicWire.h"
#include "support/model/StreamCollect.h"
#include "support/model/StreamRecordings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
namespace W = pellox::test::AnthropicWire;

namespace {

// Compares a replay with the sidecar; `where` names the replay in failures.
void expectAsRecorded(const StreamOutcome &got, const QJsonObject &expected, const std::string &where)
{
    SCOPED_TRACE(where);
    ASSERT_FALSE(got.error);
    QString text, reasoning;
    QStringList signatures;
    QList<ToolCallRequest> calls;
    const QString stopReason = expected["stop_reason"_L1].toString();
    for (const QJsonValue block : expected["content"_L1].toArray()) {
        const QString type = block["type"_L1].toString();
        if (type == u"text"_s)
            text += block["text"_L1].toString();
        if (type == u"thinking"_s) {
            reasoning += block["thinking"_L1].toString();
            signatures.append(block["signature"_L1].toString());
        }
        // A tool block the output limit cut off is no call.
        if (type == u"tool_use"_s && block["stopped"_L1].toBool())
            calls.append({block["id"_L1].toString(), block["name"_L1].toString(), block["partial_json"_L1].toString()});
    }
    EXPECT_EQ(got.text, text);
    EXPECT_EQ(got.reasoning, reasoning);
    EXPECT_EQ(got.reasoningSignatures, signatures);
    EXPECT_EQ(got.calls, calls);

    const QJsonObject usage = expected["usage"_L1].toObject();
    ASSERT_EQ(got.usages.size(), 1);
    const Usage &u = got.usages.first();
    const qint64 cacheRead = usage["cache_read_input_tokens"_L1].toInteger();
    EXPECT_EQ(u.promptTokens, usage["input_tokens"_L1].toInteger() + cacheRead
                                  + usage["cache_creation_input_tokens"_L1].toInteger());
    EXPECT_EQ(u.completionTokens, usage["output_tokens"_L1].toInteger());
    EXPECT_EQ(u.cachedTokens, cacheRead > 0 ? std::optional<qint64>(cacheRead) : std::nullopt);
    EXPECT_EQ(u.costUSD, std::nullopt);
    EXPECT_EQ(u.reasoningTokens, std::nullopt);
    EXPECT_EQ(u.servingProvider, std::nullopt);

    EXPECT_TRUE(expected["error"_L1].isNull());
    EXPECT_TRUE(got.done);
    EXPECT_EQ(got.stopReason, stopReason == u"max_tokens"_s ? u"length"_s : stopReason);
}

StreamOutcome readInProcess(const QByteArray &body, const QList<qsizetype> &cuts = {})
{
    return readInPieces(AnthropicStreamReader(), body, cuts);
}

StreamOutcome readOverHttp(const ScriptedResponse &response, const QString &key = u"sk-ant-test"_s)
{
    LoopbackHttpServer server;
    server.enqueue(response);
    const AnthropicProvider provider(key, u"claude-test"_s, Capabilities{}, std::nullopt, server.url());
    return collectStream(provider.stream(ModelRequest{}));
}

// Event kinds in order, to check what comes before what.
QStringList kinds(const StreamOutcome &got)
{
    QStringList all;
    for (const ModelEvent &event : got.events) {
        if (auto *t = event.as<ModelEvent::TextDelta>())
            all.append(u"text:"_s + t->text);
        else if (auto *r = event.as<ModelEvent::ReasoningDelta>())
            all.append(r->signature ? u"signature:"_s + *r->signature : u"thinking:"_s + r->text);
        else if (auto *c = event.as<ToolCallRequest>())
            all.append(u"call:"_s + c->name + u' ' + c->argumentsJSON);
        else if (event.as<Usage>())
            all.append(u"usage"_s);
        else if (auto *d = event.as<ModelEvent::Done>())
            all.append(u"done:"_s + d->stopReason.value_or(u"-"_s));
    }
    return all;
}

} // namespace

TEST(AnthropicStreamRecordings, EveryRecordingReadsAsItsSidecarSaysSplitBetweenAndInsideEvents)
{
    const QList<Recording> all = loadRecordings({u"streams/anthropic"_s});
    ASSERT_FALSE(all.isEmpty());
    for (const Recording &recording : all) {
        expectAsRecorded(readInProcess(recording.body), recording.expected, recording.name.toStdString());
        for (const qsizetype cut : eventCutPoints(recording.body)) {
            expectAsRecorded(readInProcess(recording.body, {cut}), recording.expected,
                             recording.name.toStdString() + " cut at " + std::to_string(cut));
        }
    }
}

TEST(AnthropicStreamRecordings, EveryRecordingReadsAsItsSidecarSaysOverHttp)
{
    for (const Recording &recording : loadRecordings({u"streams/anthropic"_s})) {
        const std::string name = recording.name.toStdString();
        for (const auto &[how, response] : httpServings(recording.body))
            expectAsRecorded(readOverHttp(response), recording.expected, name + how);
    }
}

TEST(AnthropicStream, ShapesOfAReplyReadInOrder)
{
    struct Case {
        const char *name;
        QList<QByteArray> payloads;
        QStringList expected;
    };
    const QList<Case> cases{
        {"text deltas, then usage and the last stop reason",
         {W::messageStart(5), W::textStart(0), W::text(0, u"Hel"_s), W::ping(), W::text(0, u"lo"_s), W::text(0, u""_s),
          W::blockStop(0), W::messageDelta(R"("end_turn")", 7), W::messageStop()},
         {u"text:Hel"_s, u"text:lo"_s, u"usage"_s, u"done:end_turn"_s}},
        {"thinking with its signature, then the answer",
         {W::messageStart(5), W::thinkingStart(0), W::thinking(0, u"Let me"_s), W::thinking(0, u""_s),
          W::thinking(0, u" think."_s), W::signature(0, u"EqQB"_s), W::signature(0, u"Cg=="_s), W::blockStop(0),
          W::textStart(1), W::text(1, u"42"_s), W::blockStop(1), W::messageDelta(R"("end_turn")", 9), W::messageStop()},
         {u"thinking:Let me"_s, u"thinking: think."_s, u"signature:EqQBCg=="_s, u"text:42"_s, u"usage"_s,
          u"done:end_turn"_s}},
        {"a thinking block without a signature yields none",
         {W::messageStart(5), W::thinkingStart(0), W::thinking(0, u"hm"_s), W::blockStop(0), W::messageStop()},
         {u"thinking:hm"_s, u"usage"_s, u"done:-"_s}},
        {"a tool call when its block closes, arguments joined in arrival order",
         {W::messageStart(5), W::textStart(0), W::text(0, u"Checking."_s), W::blockStop(0),
          W::toolStart(1, u"toolu_1"_s, u"get_weather"_s), W::inputJson(1, u""_s), W::inputJson(1, uR"({"locati)"_s),
          W::inputJson(1, uR"(on": "Paris"})"_s), W::blockStop(1), W::textStart(2), W::text(2, u"after"_s),
          W::blockStop(2), W::messageDelta(R"("tool_use")", 20), W::messageStop()},
         {u"text:Checking."_s, uR"(call:get_weather {"location": "Paris"})"_s, u"text:after"_s, u"usage"_s,
          u"done:tool_use"_s}},
        {"a tool block without argument text calls with {}",
         {W::messageStart(5), W::toolStart(0, u"toolu_1"_s, u"now"_s), W::blockStop(0), W::messageStop()},
         {u"call:now {}"_s, u"usage"_s, u"done:-"_s}},
        {"blocks never closed come out at the end in index order, before usage",
         {W::messageStart(5), W::toolStart(2, u"toolu_2"_s, u"second"_s), W::inputJson(2, u"[2]"_s),
          W::toolStart(1, u"toolu_1"_s, u"first"_s), W::inputJson(1, u"[1]"_s), W::messageDelta(R"("tool_use")", 3),
          W::messageStop()},
         {u"call:first [1]"_s, u"call:second [2]"_s, u"usage"_s, u"done:tool_use"_s}},
        {"argument pieces for no open block, or without an index, are ignored",
         {W::messageStart(5), W::toolStart(0, u"toolu_1"_s, u"f"_s), W::inputJson(3, u"[3]"_s),
          R"({"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"[9]"}})",
          W::inputJson(0, u"[0]"_s), W::blockStop(0), W::messageStop()},
         {u"call:f [0]"_s, u"usage"_s, u"done:-"_s}},
        {"lines that do not decode are skipped whole",
         {W::messageStart(5), W::textStart(0), R"({"type":"content_block_delta","index":"0","delta":{"type":"text_delta","text":"bad index"}})",
          R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":7}})",
          R"({"type":"content_block_start","index":1,"content_block":{"id":"toolu_x","name":"no_type"}})",
          R"({"index":0,"delta":{"type":"text_delta","text":"no type"}})", "not json",
          R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"ok"},"usage":null})",
          W::messageStop()},
         {u"text:ok"_s, u"usage"_s, u"done:-"_s}},
        {"several message deltas: the last stop reason and output count win",
         {W::messageStart(5), W::messageDelta(R"("tool_use")", 3), W::messageDelta("null", 4),
          R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})", W::messageStop()},
         {u"usage"_s, u"done:end_turn"_s}},
        {"a tool call cut by the output limit is no call: text, then done(length)",
         {W::messageStart(5), W::textStart(0), W::text(0, u"Writing the file."_s), W::blockStop(0),
          W::toolStart(1, u"toolu_1"_s, u"write_file"_s), W::inputJson(1, uR"({"path": "a.txt", "content": "Fil)"_s),
          W::messageDelta(R"("max_tokens")", 100), W::messageStop()},
         {u"text:Writing the file."_s, u"usage"_s, u"done:length"_s}},
        {"also when the service closed the cut block",
         {W::messageStart(5), W::toolStart(0, u"toolu_1"_s, u"write_file"_s), W::inputJson(0, uR"({"path": "a.t)"_s),
          W::blockStop(0), W::messageDelta(R"("max_tokens")", 100), W::messageStop()},
         {u"usage"_s, u"done:length"_s}},
        {"a whole call before the limit stays a call",
         {W::messageStart(5), W::toolStart(0, u"toolu_1"_s, u"read_file"_s), W::inputJson(0, uR"({"path":"a"})"_s),
          W::blockStop(0), W::toolStart(1, u"toolu_2"_s, u"write_file"_s), W::inputJson(1, uR"({"pa)"_s),
          W::messageDelta(R"("max_tokens")", 100), W::messageStop()},
         {uR"(call:read_file {"path":"a"})"_s, u"usage"_s, u"done:length"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StreamOutcome got = readInProcess(W::events(c.payloads));
        EXPECT_FALSE(got.error);
        EXPECT_EQ(kinds(got), c.expected);
    }

    // Framing as the event-stream standard reads it: the space after "data:"
    // is optional; event names and comments are no data.
    const StreamOutcome framed = readInProcess(": comment\nevent: content_block_delta\ndata:" + W::text(0, u"x"_s)
                                               + "\n\ndata: " + W::text(0, u"y"_s) + "\n\ndata: " + W::messageStop());
    EXPECT_EQ(kinds(framed), (QStringList{u"text:x"_s, u"text:y"_s, u"usage"_s, u"done:-"_s}));
}

TEST(AnthropicStream, ToolBlockIdsAndNamesWhenTheServiceLeavesThemOut)
{
    const StreamOutcome got = readInProcess(W::events({
        W::messageStart(1), W::blockStart(0, R"({"type":"tool_use","name":"f"})"),
        W::blockStart(1, R"({"type":"tool_use","id":"toolu_b"})"), W::blockStop(0), W::blockStop(1), W::messageStop()}));
    ASSERT_EQ(got.calls.size(), 2);
    EXPECT_EQ(got.calls[0].name, u"f"_s);
    EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"_s).match(got.calls[0].id).hasMatch())
        << got.calls[0].id.toStdString();
    EXPECT_EQ(got.calls[1].id, u"toolu_b"_s);
    EXPECT_EQ(got.calls[1].name, QString());
}

TEST(AnthropicStream, UsageFromMessageStartAndMessageDelta)
{
    struct Case {
        qint64 input, cacheRead, cacheCreation, output;
        qint64 prompt;
        std::optional<qint64> cached;
    };
    for (const Case &c : QList<Case>{{10, 100, 5, 42, 115, 100}, {10, 0, 5, 42, 15, std::nullopt}, {0, 0, 0, 0, 0, std::nullopt}}) {
        SCOPED_TRACE(c.prompt);
        const StreamOutcome got = readInProcess(W::events({W::messageStart(c.input, c.cacheRead, c.cacheCreation),
                                                           W::messageDelta(R"("end_turn")", c.output), W::messageStop()}));
        ASSERT_EQ(got.usages.size(), 1);
        EXPECT_EQ(got.usages[0].promptTokens, c.prompt);
        EXPECT_EQ(got.usages[0].completionTokens, c.output);
        EXPECT_EQ(got.usages[0].cachedTokens, c.cached);
    }
    // A message start without usage, and absent counts, count as nothing.
    const StreamOutcome bare = readInProcess(W::events({R"({"type":"message_start","message":{"id":"m"}})",
                                                        R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{}})",
                                                        W::messageStop()}));
    ASSERT_EQ(bare.usages.size(), 1);
    EXPECT_EQ(bare.usages[0], Usage{});
}

TEST(AnthropicStream, ErrorEventFailsTheStreamWithARetryableStatus)
{
    struct Case {
        const char *payload;
        int status;
        const char *message;
    };
    const QList<Case> cases{
        {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", 529, "Overloaded"},
        {R"({"type":"error","error":{"type":"rate_limit_error","message":"Rate limited"}})", 429, "Rate limited"},
        {R"({"type":"error","error":{"type":"api_error","message":"Internal server error"}})", 500,
         "Internal server error"},
        {R"({"type":"error","error":{"type":"invalid_request_error","message":"prompt is too long"}})", 400,
         "prompt is too long"},
        {R"({"type":"error","error":{"type":"something_new","message":"?"}})", 400, "?"},
        {R"({"type":"error"})", 400, R"({"type":"error"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.payload);
        // What came before stays delivered; nothing follows the failure.
        const QByteArray body = W::events({W::messageStart(5), W::textStart(0), W::text(0, u"Par"_s), c.payload,
                                           W::text(0, u"tial"_s), W::messageStop()});
        const StreamOutcome got = readOverHttp(ScriptedResponse::eventStream(body, 7));
        EXPECT_EQ(kinds(got), QStringList{u"text:Par"_s});
        const ProviderError *error = got.errorAs<ProviderError>();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind(), ProviderError::Kind::http);
        EXPECT_EQ(error->status(), c.status);
        EXPECT_EQ(ProviderError::concise(error->body()), QString::fromUtf8(c.message));
        EXPECT_EQ(error->retryAfter(), std::nullopt);
    }
}

TEST(AnthropicStream, ARefusedOrCutOffReplyFails)
{
    // The service's refusal before the stream: its status and message.
    const StreamOutcome refused = readOverHttp(ScriptedResponse::json(
        401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"));
    const ProviderError *http = refused.errorAs<ProviderError>();
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->status(), 401);
    EXPECT_EQ(ProviderError::concise(http->body()), u"invalid x-api-key"_s);
    EXPECT_TRUE(refused.events.isEmpty());

    // A body that ends without its closing event, or a dropped connection:
    // the text so far, then a lost connection, and neither usage nor done.
    const QByteArray body = W::events({W::messageStart(5), W::textStart(0), W::text(0, u"Hello"_s),
                                       W::toolStart(1, u"toolu_1"_s, u"f"_s), W::inputJson(1, u"{}"_s)});
    ScriptedResponse dropped = inPieces(body + "data: " + W::text(0, u" world"_s), {body.size()});
    dropped.dropAfter = 1;
    for (const StreamOutcome &cut : {readInProcess(body), readOverHttp(ScriptedResponse::eventStream(body, 9)),
                                     readOverHttp(dropped)}) {
        EXPECT_EQ(kinds(cut), QStringList{u"text:Hello"_s});
        EXPECT_FALSE(cut.done);
        EXPECT_TRUE(cut.usages.isEmpty());
        EXPECT_TRUE(cut.calls.isEmpty());
        const TransportError *lost = cut.errorAs<TransportError>();
        ASSERT_NE(lost, nullptr);
        EXPECT_EQ(lost->kind(), TransportError::Kind::connectionLost);
    }
}

TEST(AnthropicStream, AMessageWhoseStopReasonCameIsWholeWithoutItsClosingEvent)
{
    const QByteArray head = W::events({W::messageStart(5), W::textStart(0), W::text(0, u"Hello"_s), W::blockStop(0)});
    const QByteArray tool = W::events({W::toolStart(1, u"toolu_1"_s, u"f"_s), W::inputJson(1, uR"({"a":1})"_s),
                                       W::blockStop(1)});
    struct Case {
        const char *name;
        QByteArray body;
        QStringList kinds;  // empty for a lost connection
    };
    const QList<Case> cases{
        {"end of turn", head + W::events({W::messageDelta(R"("end_turn")", 7)}),
         {u"text:Hello"_s, u"usage"_s, u"done:end_turn"_s}},
        {"tool use", head + tool + W::events({W::messageDelta(R"("tool_use")", 9), W::ping()}),
         {u"text:Hello"_s, uR"(call:f {"a":1})"_s, u"usage"_s, u"done:tool_use"_s}},
        {"the output limit", head + W::events({W::messageDelta(R"("max_tokens")", 12)}),
         {u"text:Hello"_s, u"usage"_s, u"done:length"_s}},
        {"a message delta without a stop reason", head + W::events({W::messageDelta("null", 7)}), {}},
        {"no message delta", head + tool, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const StreamOutcome &got : {readInProcess(c.body), readOverHttp(ScriptedResponse::eventStream(c.body, 9))}) {
            if (c.kinds.isEmpty()) {
                EXPECT_FALSE(got.done);
                const TransportError *lost = got.errorAs<TransportError>();
                ASSERT_NE(lost, nullptr) << describeError(got.error).toStdString();
                EXPECT_EQ(lost->kind(), TransportError::Kind::connectionLost);
                continue;
            }
            EXPECT_FALSE(got.error) << describeError(got.error).toStdString();
            EXPECT_EQ(kinds(got), c.kinds);
        }
    }
}

TEST(AnthropicStream, DroppingTheStreamHangsUpOnTheService)
{
    LoopbackHttpServer server;
    expectDroppingHangsUp(server, W::events({W::messageStart(5), W::textStart(0), W::text(0, u"first"_s)}),
                          W::events({W::text(0, u"late"_s), W::blockStop(0), W::messageDelta(R"("end_turn")", 2),
                                     W::messageStop()}),
                          [&server] {
                              const AnthropicProvider provider(u"k"_s, u"claude-test"_s, Capabilities{}, std::nullopt,
                                                               server.url());
                              return provider.stream(ModelRequest{});
                          });
}

TEST(AnthropicStream, TheKeyIsNeverLoggedNorShownInFailures)
{
    const QString key = u"sk-ant-api03-very-secret"_s;
    const CapturedMessages log;
    QStringList failures;
    for (const ScriptedResponse &response :
         {ScriptedResponse::json(401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"),
          ScriptedResponse::eventStream(W::events({W::messageStart(1), R"({"type":"error","error":{"type":"api_error","message":"boom"}})"}), 5),
          ScriptedResponse::eventStream(W::events({W::messageStart(1), "not json", W::messageStop()}), 3),
          ScriptedResponse::eventStream(W::events({W::messageStart(1)}), 3)}) {
        const StreamOutcome got = readOverHttp(response, key);
        if (got.error) {
            try {
                std::rethrow_exception(got.error);
            } catch (const Error &e) {
                failures.append(e.description());
            } catch (const std::exception &e) {
                failures.append(QString::fromUtf8(e.what()));
            }
        }
    }
    const QStringList logged = log.messages();
    // The undecodable line leaves a reply with nothing in it, which fails too.
    EXPECT_EQ(failures.size(), 4);
    for (const QString &text : logged + failures)
        EXPECT_FALSE(text.contains(u"very-secret"_s)) << text.toStdString();
}

TEST(AnthropicStream, TheFactoryBuildsTheClientWithTheEffortAndWithoutTheCacheKey)
{
    LoopbackHttpServer server;
    server.enqueue(ScriptedResponse::eventStream(
        W::events({W::messageStart(3), W::textStart(0), W::text(0, u"ok"_s), W::messageStop()}), 16));
    const ProviderFactory::Environment environment{.hosts = {{Backend::anthropic, server.url()}}, .openRouterOrders = {}};
    const auto provider = ProviderFactory::makeCloud(u"unlisted/model"_s, Backend::anthropic, u"key-1"_s,
                                                     ReasoningEffort::high, u"cache-key"_s, environment);
    EXPECT_EQ(provider->id().rawValue, u"anthropic"_s);
    EXPECT_EQ(provider->capabilities(), (Capabilities{.toolCalling = true, .vision = false, .contextWindow = 128000}));
    const auto anthropic = std::dynamic_pointer_cast<const AnthropicProvider>(provider);
    ASSERT_TRUE(anthropic);
    EXPECT_EQ(anthropic->effort(), ReasoningEffort::high);
    EXPECT_EQ(anthropic->model(), u"unlisted/model"_s);
    const StreamOutcome got = collectStream(provider->stream(ModelRequest{}));
    EXPECT_FALSE(got.error);
    EXPECT_EQ(got.text, u"ok"_s);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/v1/messages");
    EXPECT_EQ(server.requests()[0].headers.value("x-api-key"), "key-1");
    EXPECT_FALSE(server.requests()[0].body.contains("cache-key"));

    const auto vendor = std::dynamic_pointer_cast<const AnthropicProvider>(
        ProviderFactory::makeCloud(u"m"_s, Backend::anthropic, u"k"_s, std::nullopt, std::nullopt));
    ASSERT_TRUE(vendor);
    EXPECT_EQ(vendor->endpoint(), QUrl(u"https://api.anthropic.com/v1/messages"_s));
}
