// The OpenAI responses client: the request body, the reply shapes the
// recordings lack, and the provider the factory builds, against the loopback
// server.

#include "ModelKit/ModelCatalog.h"
#include "ModelKit/OpenAIProvider.h"
#include "ModelKit/OpenAIResponses.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/ProviderFactory.h"
#include "ModelKit/TransportError.h"
#include "Support/Ids.h"
#include "support/CapturedMessages.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/model/ResponsesWire.h"
#include "support/model/StreamCollect.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
using namespace pellox::test::ResponsesWire;
using Role = ChatMessage::Role;

namespace {

// Text that is not a JSON object yields an empty object here, so a broken body shows up as missing
// keys in the comparison.
QJsonObject parsed(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// The model is passed beside the request because the body takes it from there and ignores the one
// in the request. The default id is meant to have no catalog entry, which leaves the output limit
// at its fallback.
QJsonObject bodyOf(const ModelRequest &request, std::optional<ReasoningEffort> effort = std::nullopt,
                   std::optional<QString> cacheKey = std::nullopt, const QString &model = u"unlisted/model"_s)
{
    return parsed(OpenAIResponses::makeBody(request, model, effort, cacheKey));
}

ModelRequest conversation(QList<ChatMessage> messages)
{
    ModelRequest request;
    request.messages = std::move(messages);
    return request;
}

// The step is "added" or "done" and completes the event name. The item is spliced in as raw JSON
// without quoting, so it must be a valid value by itself. Items other than function calls can go
// through here too.
QByteArray functionItem(const QByteArray &step, int index, const QByteArray &item)
{
    return event("response.output_item." + step,
                 R"({"output_index":)" + QByteArray::number(index) + R"(,"item":)" + item + "}");
}

// What a stream yielded, one line per event, then its failure.
QStringList lines(const StreamOutcome &got)
{
    QStringList out;
    // The events keep the order in which they arrived, which is what lets the tables check that
    // calls follow usage. A call id that parses as a UUID is written as a placeholder, because
    // made-up ids differ on each run.
    for (const ModelEvent &e : got.events) {
        if (auto *t = e.as<ModelEvent::TextDelta>())
            out.append(u"text:"_s + t->text);
        else if (auto *r = e.as<ModelEvent::ReasoningDelta>())
            out.append(u"reasoning:"_s + r->text);
        else if (auto *c = e.as<ToolCallRequest>())
            out.append(u"call:%1:%2:%3"_s.arg(Ids::parseUuid(c->id) ? u"<uuid>"_s : c->id, c->name, c->argumentsJSON));
        else if (auto *u = e.as<Usage>()) {
            // A missing count prints as a dash, so "not reported" stays distinct from a reported
            // 0.
            const auto opt = [](std::optional<qint64> n) { return n ? QString::number(*n) : u"-"_s; };
            out.append(u"usage:%1/%2/%3/%4"_s.arg(u->promptTokens).arg(u->completionTokens).arg(opt(u->cachedTokens),
                                                                                            opt(u->reasoningTokens)));
        } else if (auto *d = e.as<ModelEvent::Done>())
            out.append(u"done:"_s + d->stopReason.value_or(u"-"_s));
    }
    // The failure goes last, so an expected list also shows what was delivered before the stream
    // broke. Transport failures print the number of their kind, and decode failures print one
    // fixed word without details.
    if (got.error) {
        if (const ProviderError *p = got.errorAs<ProviderError>())
            out.append(u"failed:%1:%2"_s.arg(p->status()).arg(ProviderError::concise(p->body())));
        else if (const TransportError *t = got.errorAs<TransportError>())
            out.append(u"lost:"_s + QString::number(int(t->kind())));
        else if (got.errorAs<DecodeError>())
            out.append(u"undecodable"_s);
        else
            out.append(u"error:"_s + describeError(got.error));
    }
    return out;
}

// Runs the reader without any network: the whole body goes in at once, then the end of input is
// signalled.
StreamOutcome readInProcess(const QByteArray &body)
{
    StreamOutcome outcome;
    OpenAIResponses::StreamReader reader;
    // The sink captures the outcome by reference, so events already passed on are kept even when
    // the reader throws later.
    const OpenAIResponses::StreamReader::Sink sink = [&](ModelEvent e) { outcome.add(std::move(e)); };
    try {
        reader.feed(body, sink);
        // Ending is a step that can fail as well: a body that stops before its final event is only
        // noticed here, so the call belongs inside the try block.
        reader.end(sink);
    } catch (...) {
        // The exception is stored, not rethrown, so that lines() can tell its type later.
        outcome.error = std::current_exception();
    }
    return outcome;
}

} // namespace

TEST(ResponsesBody, ConversationBecomesInstructionsAndInputItems)
{
    // One call carries valid arguments and the other broken JSON. Both must reach the body as the
    // same string, since arguments are forwarded and not parsed.
    const ToolCallRequest read{u"call_1"_s, u"read_file"_s, uR"({"path":"a"})"_s};
    const ToolCallRequest list{u"call_2"_s, u"list_files"_s, u"{broken"_s};
    struct Case {
        const char *name;
        QList<ChatMessage> messages;
        // An empty optional means the key must be absent from the body, which is not the same as
        // an empty string.
        std::optional<QString> instructions;
        QJsonArray input;
    };
    // System texts leave the message list and are joined with a blank line between them, skipping
    // empty ones: "one", "" and "two" give "one\n\ntwo". An assistant message turns into a text
    // item followed by one item per call, and into nothing when it has neither. A tool result is
    // kept even if its output is empty, and a missing call id is sent as an empty string. Images
    // go out for user messages only; with images the content becomes an array, without them it
    // stays a plain string.
    const QList<Case> cases{
        {"system messages only",
         {{.role = Role::system, .content = u"one"_s}, {.role = Role::system, .content = u""_s},
          {.role = Role::system, .content = u"two"_s}},
         u"one\n\ntwo"_s,
         {}},
        {"every system text empty", {{.role = Role::system, .content = u""_s}}, std::nullopt, {}},
        {"assistant calls without text",
         {{.role = Role::assistant, .content = u""_s, .toolCalls = QList<ToolCallRequest>{read, list}}},
         std::nullopt,
         {QJsonObject{{u"type"_s, u"function_call"_s}, {u"call_id"_s, u"call_1"_s}, {u"name"_s, u"read_file"_s},
                      {u"arguments"_s, uR"({"path":"a"})"_s}},
          QJsonObject{{u"type"_s, u"function_call"_s}, {u"call_id"_s, u"call_2"_s}, {u"name"_s, u"list_files"_s},
                      {u"arguments"_s, u"{broken"_s}}}},
        {"assistant text, then its call; an empty assistant adds nothing",
         {{.role = Role::assistant, .content = u"Reading."_s, .toolCalls = QList<ToolCallRequest>{read}},
          {.role = Role::assistant, .content = u""_s}},
         std::nullopt,
         {QJsonObject{{u"role"_s, u"assistant"_s}, {u"content"_s, u"Reading."_s}},
          QJsonObject{{u"type"_s, u"function_call"_s}, {u"call_id"_s, u"call_1"_s}, {u"name"_s, u"read_file"_s},
                      {u"arguments"_s, uR"({"path":"a"})"_s}}}},
        {"tool results, with and without the call's id, empty output kept",
         {{.role = Role::tool, .content = u"42"_s, .toolCallID = u"call_1"_s}, {.role = Role::tool, .content = u""_s}},
         std::nullopt,
         {QJsonObject{{u"type"_s, u"function_call_output"_s}, {u"call_id"_s, u"call_1"_s}, {u"output"_s, u"42"_s}},
          QJsonObject{{u"type"_s, u"function_call_output"_s}, {u"call_id"_s, u""_s}, {u"output"_s, u""_s}}}},
        {"user images: alone, after text, an empty list as plain text",
         {{.role = Role::user, .content = u""_s, .imageDataURLs = QStringList{u"data:image/png;base64,AA"_s}},
          {.role = Role::user, .content = u"look"_s,
           .imageDataURLs = QStringList{u"data:image/png;base64,BB"_s, u"data:image/png;base64,CC"_s}},
          {.role = Role::user, .content = u""_s, .imageDataURLs = QStringList{}}},
         std::nullopt,
         {QJsonObject{{u"role"_s, u"user"_s},
                      {u"content"_s, QJsonArray{QJsonObject{{u"type"_s, u"input_image"_s},
                                                            {u"image_url"_s, u"data:image/png;base64,AA"_s},
                                                            {u"detail"_s, u"auto"_s}}}}},
          QJsonObject{{u"role"_s, u"user"_s},
                      {u"content"_s, QJsonArray{QJsonObject{{u"type"_s, u"input_text"_s}, {u"text"_s, u"look"_s}},
                                                QJsonObject{{u"type"_s, u"input_image"_s},
                                                            {u"image_url"_s, u"data:image/png;base64,BB"_s},
                                                            {u"detail"_s, u"auto"_s}},
                                                QJsonObject{{u"type"_s, u"input_image"_s},
                                                            {u"image_url"_s, u"data:image/png;base64,CC"_s},
                                                            {u"detail"_s, u"auto"_s}}}}},
          QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u""_s}}}},
        {"images on other roles stay home",
         {{.role = Role::system, .content = u"s"_s, .imageDataURLs = QStringList{u"data:x"_s}},
          {.role = Role::assistant, .content = u"a"_s, .imageDataURLs = QStringList{u"data:y"_s}}},
         u"s"_s,
         {QJsonObject{{u"role"_s, u"assistant"_s}, {u"content"_s, u"a"_s}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject body = bodyOf(conversation(c.messages));
        // Comparing arrays makes the item order part of the check: each call has to follow its
        // assistant text.
        EXPECT_EQ(body["input"_L1].toArray(), c.input);
        if (c.instructions)
            EXPECT_EQ(body["instructions"_L1], *c.instructions);
        else
            EXPECT_FALSE(body.contains("instructions"_L1));
    }
}

// Starts from the smallest body and then varies one setting at a time on the same request, so
// later steps build on what earlier ones left set.
TEST(ResponsesBody, KeysLimitsEffortCacheKeyAndTools)
{
    ModelRequest request = conversation({{.role = Role::user, .content = u"hi"_s}});
    // Both values are set only to show that they do not reach the body.
    request.model = u"request/model"_s;
    request.temperature = 0.3;

    // The keys of a plain request, and nothing else: the request's own model
    // and temperature are not sent.
    QJsonObject body = bodyOf(request);
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and does not
    // reflect the order of insertion.
    QStringList keys = body.keys();
    EXPECT_EQ(keys, (QStringList{u"input"_s, u"max_output_tokens"_s, u"model"_s, u"reasoning"_s, u"stream"_s}));
    EXPECT_EQ(body["model"_L1], u"unlisted/model"_s);
    EXPECT_EQ(body["stream"_L1], true);
    EXPECT_EQ(body["reasoning"_L1].toObject(), QJsonObject({{u"summary"_s, u"auto"_s}}));
    // Neither the request nor the catalog supplies a limit here, so the fixed fallback is used.
    EXPECT_EQ(body["max_output_tokens"_L1].toInteger(), 16384);

    // Output limits: the request's own, uncapped; else the catalog's, capped.
    request.maxTokens = 100000;
    // 100000 lies far above the 32768 cap, so this would fail if the cap were applied to an
    // explicit limit too.
    EXPECT_EQ(bodyOf(request)["max_output_tokens"_L1].toInteger(), 100000);
    // The explicit limit must be cleared first, or it would take precedence over the catalog's in
    // the next check.
    request.maxTokens.reset();
    // The model is looked up by property instead of by name, so the check survives catalog edits
    // as long as some cloud model allows more than 32768 output tokens.
    std::optional<ModelInfo> large;
    for (const Backend backend : allBackends()) {
        for (const ModelInfo &info : ModelCatalog::cloudModels(backend)) {
            if (!large && info.maxOutputTokens > 32768)
                large = info;
        }
    }
    // Stops here if no such model exists, since the next line reads through the optional.
    ASSERT_TRUE(large);
    EXPECT_EQ(bodyOf(request, std::nullopt, std::nullopt, large->id)["max_output_tokens"_L1].toInteger(), 32768);

    struct Effort {
        ReasoningEffort effort;
        const char *wire;
    };
    // The wire knows no level above high, so xhigh and max are both sent as "high"; the lower
    // levels keep their names.
    for (const Effort &e : QList<Effort>{{ReasoningEffort::minimal, "minimal"}, {ReasoningEffort::low, "low"},
                                         {ReasoningEffort::medium, "medium"}, {ReasoningEffort::high, "high"},
                                         {ReasoningEffort::xhigh, "high"}, {ReasoningEffort::max, "high"}}) {
        // Setting an effort adds to the reasoning object and must not push out the summary
        // setting.
        EXPECT_EQ(bodyOf(request, e.effort)["reasoning"_L1].toObject(),
                  QJsonObject({{u"summary"_s, u"auto"_s}, {u"effort"_s, QString::fromLatin1(e.wire)}}))
            << e.wire;
    }

    // An empty cache key counts as none and its field is left out.
    EXPECT_FALSE(bodyOf(request, std::nullopt, u""_s).contains("prompt_cache_key"_L1));
    // A given key is passed on exactly as written, upper case included.
    EXPECT_EQ(bodyOf(request, std::nullopt, u"6F1C2A9E-0000-4000-8000-000000000001"_s)["prompt_cache_key"_L1],
              u"6F1C2A9E-0000-4000-8000-000000000001"_s);

    // The second tool's schema is deliberately not JSON, to show what becomes of a tool that
    // cannot be described properly.
    request.tools = {
        ToolSpec{u"read_file"_s, u"Reads"_s, uR"({"type":"object","properties":{"path":{"type":"string"}}})"_s},
        ToolSpec{u"odd"_s, u"Bad schema"_s, u"not json"_s},
    };
    const QJsonArray tools = bodyOf(request)["tools"_L1].toArray();
    // The size has to be right before the elements are indexed below.
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(tools[0].toObject(),
              QJsonObject({{u"type"_s, u"function"_s}, {u"name"_s, u"read_file"_s}, {u"description"_s, u"Reads"_s},
                           {u"parameters"_s, parsed(request.tools[0].parametersJSONSchema.toUtf8())}}));
    // A schema that cannot be parsed is replaced by an object schema without properties, so the
    // tool is still offered to the model.
    EXPECT_EQ(tools[1]["parameters"_L1].toObject(),
              QJsonObject({{u"type"_s, u"object"_s}, {u"properties"_s, QJsonObject()}}));
}

// Text and reasoning are passed on as they arrive, while tool calls are held back until the reply
// ends. A finished reply therefore reads as text, usage, calls, done, whatever the order on the
// wire.
TEST(ResponsesStream, ReplyShapes)
{
    // Announces a call without arguments, so each row decides how these arrive. The item id "fc_1"
    // is what deltas refer to, while "call_a" is the id the finished call carries.
    const QByteArray call1 = R"({"id":"fc_1","type":"function_call","call_id":"call_a","name":"read_file"})";
    // Four different counts, so a mix-up shows at once: 9 prompt, 12 completion, 4 cached and 7
    // reasoning tokens print as 9/12/4/7.
    const QByteArray usage =
        R"({"status":"completed","usage":{"input_tokens":9,"output_tokens":12,"input_tokens_details":{"cached_tokens":4},"output_tokens_details":{"reasoning_tokens":7}}})";
    struct Case {
        const char *name;
        QByteArray body;
        // One line per event in the format of lines(), so a missing, extra or misplaced event
        // fails the row.
        QStringList expected;
    };
    // Arguments are gathered per output slot, and a later, more complete source replaces the
    // earlier one: deltas are appended, a done event's text overrides them, and the arguments in
    // the finished item override both. Calls come out by output index, not by arrival: indexes 3
    // and 1 come out as 1, then 3. A call without a name is dropped; one without an id gets a
    // generated one, and one without arguments gets "{}".
    const QList<Case> cases{
        {"text, an empty delta, refusal as text, both kinds of reasoning",
         event("response.reasoning_summary_text.delta", R"({"delta":"Think."})")
             + event("response.reasoning_text.delta", R"({"delta":" More."})")
             + event("response.output_text.delta", R"({"delta":"Hello"})")
             + event("response.output_text.delta", R"({"delta":""})")
             + event("response.refusal.delta", R"({"delta":" No."})") + completed(),
         {u"reasoning:Think."_s, u"reasoning: More."_s, u"text:Hello"_s, u"text: No."_s, u"done:completed"_s}},
        {"an event is named by its event field, else by the type in its data; data lines join; a blank line "
         "ends the event and its name",
         "data: {\"delta\":\"lost\"}\n\nevent: response.output_text.delta\n\n: keep-alive\n"
         "data:{\"type\":\"response.output_text.delta\",\ndata: \"delta\":\"joined\"}\n\n"
         "event: response.output_text.delta\ndata: {\"type\":\"response.refusal.delta\",\"delta\":\" named\"}\n\n"
             + completed(),
         {u"text:joined"_s, u"text: named"_s, u"done:completed"_s}},
        {"[DONE] ends the reply without an event name; nothing after it is read",
         event("response.output_text.delta", R"({"delta":"a"})") + "data: [DONE]\n\n"
             + event("response.output_text.delta", R"({"delta":"b"})"),
         {u"text:a"_s, u"done:-"_s}},
        {"other events are not decoded at all",
         event("response.created", "not json") + event("response.content_part.added", "{}") + completed(),
         {u"done:completed"_s}},
        {"argument deltas gather after the item and come out after usage",
         functionItem("added", 1, call1) + event("response.output_text.delta", R"({"delta":"Reading."})")
             + event("response.function_call_arguments.delta", R"({"output_index":1,"delta":"{\"path\":"})")
             + event("response.function_call_arguments.delta", R"({"output_index":1,"delta":"\"a.txt\"}"})")
             + completed(usage),
         {u"text:Reading."_s, u"usage:9/12/4/7"_s, uR"(call:call_a:read_file:{"path":"a.txt"})"_s,
          u"done:completed"_s}},
        {"a done event's whole arguments replace the deltas",
         functionItem("added", 0, call1)
             + event("response.function_call_arguments.delta", R"({"output_index":0,"delta":"{\"pa"})")
             + event("response.function_call_arguments.done", R"({"output_index":0,"arguments":"{\"path\":\"b\"}"})")
             + completed(),
         {uR"(call:call_a:read_file:{"path":"b"})"_s, u"done:completed"_s}},
        {"the output item's own arguments win last",
         functionItem("added", 0, call1)
             + event("response.function_call_arguments.delta", R"({"output_index":0,"delta":"{}"})")
             + functionItem("done", 0,
                            R"({"id":"fc_1","type":"function_call","arguments":"{\"path\":\"c\"}","status":"completed"})")
             + completed(),
         {uR"(call:call_a:read_file:{"path":"c"})"_s, u"done:completed"_s}},
        {"deltas by item id land in the item's slot; an unknown id takes the next free one",
         event("response.output_item.added", R"({"output_index":2,"item":)" + call1 + "}")
             + event("response.function_call_arguments.delta", R"({"item_id":"fc_1","delta":"{\"x\":1}"})")
             + event("response.function_call_arguments.delta", R"({"item_id":"fc_new","delta":"{\"y\":2}"})")
             + event("response.output_item.added",
                     R"({"item":{"id":"fc_new","type":"function_call","call_id":"call_b","name":"list_files"}})")
             + completed(),
         {uR"(call:call_a:read_file:{"x":1})"_s, uR"(call:call_b:list_files:{"y":2})"_s, u"done:completed"_s}},
        {"calls come out in output order; nameless dropped, missing id and arguments made up",
         functionItem("added", 3, R"({"id":"fc_3","type":"function_call","call_id":"call_3","name":"third"})")
             + functionItem("added", 1, R"({"id":"fc_1","type":"function_call","name":"first"})")
             + functionItem("added", 2, R"({"id":"fc_2","type":"function_call","call_id":"call_2","arguments":"{}"})")
             + functionItem("added", 0, R"({"id":"msg_0","type":"message","name":"not a call"})") + completed(),
         {u"call:<uuid>:first:{}"_s, u"call:call_3:third:{}"_s, u"done:completed"_s}},
        {"usage without details, a response without status",
         event("response.output_text.delta", R"({"delta":"a"})") + completed(R"({"usage":{"input_tokens":3}})"),
         {u"text:a"_s, u"usage:3/0/-/-"_s, u"done:-"_s}},
        {"a reply with nothing in it is no answer: it fails as lost",
         completed(R"({"usage":{"input_tokens":3}})"), {u"usage:3/0/-/-"_s, u"lost:0"_s}},
        {"the output limit cuts a call: the whole call before it stays, the reply ends as length",
         event("response.output_text.delta", R"({"delta":"Partly"})")
             + functionItem("added", 1, call1)
             + functionItem("done", 1,
                            R"({"id":"fc_1","type":"function_call","arguments":"{\"path\":\"a\"}","status":"completed"})")
             + functionItem("added", 2, R"({"id":"fc_2","type":"function_call","call_id":"call_b","name":"edit_file"})")
             + event("response.function_call_arguments.delta", R"({"output_index":2,"delta":"{\"path\":\"a\",\"new"})")
             + functionItem("done", 2, R"({"id":"fc_2","type":"function_call","status":"incomplete"})")
             + event("response.incomplete",
                     R"({"response":{"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},"usage":{"input_tokens":5,"output_tokens":16}}})"),
         {u"text:Partly"_s, u"usage:5/16/-/-"_s, uR"(call:call_a:read_file:{"path":"a"})"_s, u"done:length"_s}},
        {"a call still streaming when the limit hits is no call",
         functionItem("added", 0, call1)
             + event("response.function_call_arguments.delta", R"({"output_index":0,"delta":"{\"pa"})")
             + event("response.incomplete",
                     R"({"response":{"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"}}})"),
         {u"done:length"_s}},
        {"other reasons to stop short keep their name",
         event("response.output_text.delta", R"({"delta":"Par"})")
             + event("response.incomplete",
                     R"({"response":{"status":"incomplete","incomplete_details":{"reason":"content_filter"}}})"),
         {u"text:Par"_s, u"done:content_filter"_s}},
        {"a failed response without a message",
         event("response.output_text.delta", R"({"delta":"a"})") + functionItem("added", 0, call1)
             + event("response.failed", R"({"response":{"status":"failed","error":null}})") + completed(),
         {u"text:a"_s, u"failed:500:OpenAI response failed"_s}},
        {"a failed response's own error",
         event("response.failed", R"({"response":{"error":{"code":"server_error","message":"The server had an error"}}})"),
         {u"failed:500:The server had an error"_s}},
        {"an error event: a rate limit is waited out",
         event("error", R"({"error":{"type":"tokens","code":"rate_limit_exceeded","message":"Slow down"}})"),
         {u"failed:429:Slow down"_s}},
        {"an error event: other codes are the request's fault",
         event("error", R"({"error":{"code":"invalid_prompt","message":"Bad prompt"}})"),
         {u"failed:400:Bad prompt"_s}},
        {"a text delta without its delta", event("response.output_text.delta", R"({"item_id":"m"})"),
         {u"undecodable"_s}},
        {"known event data that is not JSON", event("response.output_text.delta", "{\"delta\":"), {u"undecodable"_s}},
        {"an output item without an id", functionItem("added", 0, R"({"type":"function_call","name":"x"})"),
         {u"undecodable"_s}},
        {"usage of the wrong type", completed(R"({"usage":{"input_tokens":"nine"}})"), {u"undecodable"_s}},
        {"a reply cut off before it ended",
         event("response.output_text.delta", R"({"delta":"Half"})") + functionItem("added", 0, call1),
         {u"text:Half"_s, u"lost:"_s + QString::number(int(TransportError::Kind::connectionLost))}},
        {"an empty reply", "data: [DONE]\n", {u"lost:0"_s}},
    };
    // When the output limit cuts a reply, calls that were already completed survive and the
    // half-streamed one is dropped, so broken arguments never reach a tool. In the row with two
    // calls, call_a is delivered, call_b is not, and the stop reason becomes "length". Other
    // reasons, such as content_filter, keep their own name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The failure rows fix which status a problem gets: 500 for a failed response, 429 for an
        // exceeded rate limit and 400 for another error code. Malformed data in a known event
        // fails as undecodable, while events the reader does not use may hold anything. A reply
        // with neither text nor calls fails as lost, even if it ended properly. Calls still
        // pending when a reply fails are not delivered.
        EXPECT_EQ(lines(readInProcess(c.body)), c.expected);
    }
}

// Repeats a full reply over a real connection, where chunks end at arbitrary bytes and the peer
// may vanish midway.
TEST(ResponsesStream, OverHttpCutAnywhereAndDroppedConnections)
{
    // The umlauts and the emoji take several bytes in UTF-8, so with one-byte chunks each is
    // split, and decoding chunk by chunk would garble them. The call's arguments hold one such
    // letter too.
    const QByteArray body = event("response.output_text.delta", R"({"delta":"Grüße 🌍"})")
        + functionItem("added", 0, R"({"id":"fc_1","type":"function_call","call_id":"call_a","name":"read_file"})")
        + event("response.function_call_arguments.delta", R"({"output_index":0,"delta":"{\"path\":\"ä\"}"})")
        + completed(R"({"status":"completed","usage":{"input_tokens":1,"output_tokens":2}})");
    const QStringList expected{u"text:Grüße 🌍"_s, u"usage:1/2/-/-"_s, uR"(call:call_a:read_file:{"path":"ä"})"_s,
                               u"done:completed"_s};
    // The same body is scripted again, but the server breaks off before it is complete.
    ScriptedResponse dropped = ScriptedResponse::eventStream(body, 40);
    dropped.dropAfter = 2;
    struct Case {
        const char *name;
        ScriptedResponse response;
        // Tells whether the complete reply arrives; if not, the failure is checked instead of the
        // events.
        bool whole;
    };
    // With CRLF line ends and chunks of 7 bytes, a line break can be torn apart, its "\r" in one
    // chunk and its "\n" in the next. That must not count as two line ends, since a blank line
    // closes an event.
    for (const Case &c : QList<Case>{{"one byte at a time", ScriptedResponse::eventStream(body, 1), true},
                                     {"CRLF", ScriptedResponse::eventStream(QByteArray(body).replace("\n", "\r\n"), 7),
                                      true},
                                     {"dropped connection", dropped, false}}) {
        SCOPED_TRACE(c.name);
        // Each case gets a new server, so no queued response carries over to the next one.
        LoopbackHttpServer server;
        server.enqueue(c.response);
        // The scripted server answers the same whatever it is sent, so a bare "{}" serves as the
        // body.
        const StreamOutcome got =
            collectStream(OpenAIResponses::stream(server.url(u"/v1/responses"_s), u"k"_s, {}, "{}"));
        if (c.whole) {
            EXPECT_EQ(lines(got), expected);
        } else {
            // A cut-off reply must not look finished: no done event and no calls. Whether some
            // text got through is left open, as it depends on where the cut falls.
            EXPECT_FALSE(got.done);
            EXPECT_TRUE(got.calls.isEmpty());
            const TransportError *error = got.errorAs<TransportError>();
            // The pointer is null when the stream failed in some other way or not at all, so the
            // test has to stop before reading the kind.
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->kind(), TransportError::Kind::connectionLost);
        }
    }
}

// Abandoning a stream has to close the connection, or the service would go on producing a reply
// nobody reads.
TEST(ResponsesStream, DroppingTheStreamHangsUpOnTheService)
{
    LoopbackHttpServer server;
    // The first part is a complete event and the second holds the rest of the reply, so the stream
    // is dropped with output still to come.
    expectDroppingHangsUp(server, event("response.output_text.delta", R"({"delta":"first"})"),
                          event("response.output_text.delta", R"({"delta":"late"})") + completed(), [&server] {
                              // The stream is created inside the lambda, which leaves its lifetime
                              // to the helper. The server is captured by reference and outlives
                              // the call.
                              return OpenAIResponses::stream(server.url(u"/v1/responses"_s), u"k"_s, {}, "{}");
                          });
}

// Follows one request from the factory to the recorded bytes, checking the provider's settings on
// the way.
TEST(ResponsesProvider, SendsItsBodyWithTheBearerKeyToItsPath)
{
    LoopbackHttpServer server;
    // The reply has to be queued before the request is made, since the server plays back what it
    // was given.
    server.enqueue(ScriptedResponse::eventStream(event("response.output_text.delta", R"({"delta":"ok"})") + completed(),
                                                 16));
    const QString cacheKey = u"0B7F9C1E-5D7A-4C1B-9E55-1F3A6B2C9D10"_s;
    // The host override points the OpenAI backend at the loopback server; the path is still added
    // by the provider.
    const auto provider = ProviderFactory::makeCloud(u"unlisted/model"_s, Backend::openai, u"sk-proj-key"_s,
                                                     ReasoningEffort::xhigh, cacheKey,
                                                     {.hosts = {{Backend::openai, server.url()}}, .openRouterOrders = {}});
    // The factory returns a general provider, so a cast is needed to reach the settings specific
    // to this kind. The pointer borrows from the provider above and is valid only while that
    // lives.
    const auto *openai = dynamic_cast<const OpenAIProvider *>(provider.get());
    ASSERT_NE(openai, nullptr);
    EXPECT_EQ(provider->id(), ProviderID::openai());
    // The model has no catalog entry, so these are the fallback capabilities: tools but no vision,
    // and a window of 128000 tokens.
    EXPECT_EQ(provider->capabilities(), (Capabilities{.toolCalling = true, .vision = false, .contextWindow = 128000}));
    EXPECT_EQ(openai->model(), u"unlisted/model"_s);
    EXPECT_EQ(openai->effort(), ReasoningEffort::xhigh);
    EXPECT_EQ(openai->promptCacheKey(), cacheKey);

    ModelRequest request = conversation({{.role = Role::system, .content = u"be brief"_s},
                                         {.role = Role::user, .content = u"hi"_s}});
    // This differs from the provider's model on purpose. The body comparison below expects
    // "unlisted/model", so it fails if the request's model gets through.
    request.model = u"request/model"_s;
    request.tools = {ToolSpec{u"read_file"_s, u"Reads"_s, u"{}"_s}};
    const StreamOutcome got = collectStream(provider->stream(request));
    EXPECT_EQ(lines(got), (QStringList{u"text:ok"_s, u"done:completed"_s}));

    // Exactly one request also means that the provider did not retry, and it makes the access to
    // the first element valid.
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest &sent = server.requests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/v1/responses");
    EXPECT_EQ(sent.headers.value("authorization"), "Bearer sk-proj-key");
    EXPECT_EQ(sent.headers.value("content-type"), "application/json");
    // Both sides are parsed first, so key order and spacing do not matter. The helper's default
    // model matches the one the provider was built with.
    EXPECT_EQ(parsed(sent.body), bodyOf(request, ReasoningEffort::xhigh, cacheKey));
    // Checked against the literal values as well, because the comparison above would pass if the
    // body builder itself left them out.
    EXPECT_EQ(parsed(sent.body)["prompt_cache_key"_L1], cacheKey);
    EXPECT_EQ(parsed(sent.body)["instructions"_L1], u"be brief"_s);

    // Without a host of its own the provider speaks to OpenAI's public API.
    const auto real = ProviderFactory::makeCloud(u"m"_s, Backend::openai, u"k"_s, std::nullopt, std::nullopt);
    // Casting to a reference throws if the type is wrong, so no null check is needed. Only the
    // address is read; no request goes out.
    EXPECT_EQ(dynamic_cast<const OpenAIProvider &>(*real).endpoint(), QUrl(u"https://api.openai.com/v1/responses"_s));
}

// One provider per reply goes through a success and three kinds of failure, then every error text
// and log message is searched for the key.
TEST(ResponsesProvider, TheKeyIsNeverLoggedNorShownInFailures)
{
    // Everything Qt and our code log while streams succeed and fail.
    const CapturedMessages log;
    const QString key = u"sk-proj-Secret-7f3a9b"_s;

    LoopbackHttpServer server;
    // The replies are consumed in this order: a success, a rejected key, an error event inside a
    // stream, and a dropped connection. The last three take different failure paths, each with its
    // own error text.
    server.enqueue(ScriptedResponse::eventStream(event("response.output_text.delta", R"({"delta":"ok"})") + completed(),
                                                 8));
    server.enqueue(ScriptedResponse::json(401, R"({"error":{"message":"Incorrect API key provided"}})"));
    server.enqueue(ScriptedResponse::eventStream(event("error", R"({"error":{"message":"quota"}})"), 8));
    // This body has no closing event and the connection drops early, so the failure comes from the
    // transport and not from an answer of the service.
    ScriptedResponse dropped = ScriptedResponse::eventStream(event("response.output_text.delta", R"({"delta":"a"})"), 4);
    dropped.dropAfter = 1;
    server.enqueue(dropped);
    QStringList failures;
    for (int i = 0; i < 4; ++i) {
        // The key goes in through the constructor each time, so building and destroying a provider
        // is covered by the log check too.
        OpenAIProvider provider(key, u"m"_s, Capabilities{}, std::nullopt, std::nullopt, server.url());
        const StreamOutcome got = collectStream(provider.stream(ModelRequest{}));
        if (got.error)
            failures.append(describeError(got.error));
    }
    // The messages are read after the last stream has ended, so those of all four rounds are
    // included.
    const QStringList logged = log.messages();

    ASSERT_EQ(server.requests().size(), 4);
    // Proves that the key really was in use; otherwise its absence from the logs would say
    // nothing.
    EXPECT_EQ(server.requests().first().headers.value("authorization"), "Bearer " + key.toUtf8());
    // Confirms that each of the three bad replies did produce an error text, so the search below
    // has something to look at.
    EXPECT_EQ(failures.size(), 3);
    // Searches for the distinctive end of the key and not the whole, so a text that cuts off or
    // masks only the prefix is still caught.
    for (const QString &text : failures + logged)
        EXPECT_FALSE(text.contains(u"Secret-7f3a9b"_s)) << text.toStdString();
}
