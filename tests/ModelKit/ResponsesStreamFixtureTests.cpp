// Every recorded responses-interface reply, replayed through the reader in
// process (whole, and split at every event boundary and three points inside
// each event) and through the client against the loopback server (whole, one
// byte at a time, and with CRLF endings cut between CR and LF), must give what
// its sidecar says a correct client reads.

#include "ModelKit/OpenAIResponses.h"
#include "ModelKit/ProviderError.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/model/StreamCollect.h"
#include "support/model/StreamRecordings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

QList<Recording> recordings()
{
    // Each call loads the recordings again, so the tests share no state.
    return loadRecordings({u"streams/responses"_s});
}

// The status a failure inside a stream carries, by the service's error code:
// what the turn's retry rules read.
int expectedStatus(const QString &code)
{
    // Matching is by substring, and the first match wins: "rate_limit_exceeded" gives 429,
    // "server_error" gives 500, and a code with neither part, or an empty one, gives 400.
    if (code.contains(u"rate_limit"_s))
        return 429;
    if (code.contains(u"server"_s))
        return 500;
    return 400;
}

// Rebuilds the expected outcome from the sidecar and compares it with `got`. An ASSERT in here
// leaves only this function, so the caller goes on with its next cut or recording; `where` tells
// the failures apart.
void expectAsRecorded(const StreamOutcome &got, const QJsonObject &expected, const std::string &where)
{
    SCOPED_TRACE(where);
    QString text;
    QString reasoning;
    QList<QJsonObject> calls;
    // Text and reasoning are joined across all items, because the outcome holds each as one
    // string. Calls stay separate and in order, to be compared by position later.
    for (const QJsonValue item : expected["output"_L1].toArray()) {
        const QString type = item["type"_L1].toString();
        if (type == u"message"_s)
            text += item["text"_L1].toString();
        else if (type == u"reasoning"_s) {
            for (const QJsonValue part : item["summary"_L1].toArray())
                reasoning += part.toString();
        } else if (type == u"function_call"_s)
            calls.append(item.toObject());
    }
    // Checked before success and failure part ways, so text that arrived ahead of a failure must
    // still be delivered.
    EXPECT_EQ(got.text, text);
    EXPECT_EQ(got.reasoning, reasoning);

    const QJsonObject response = expected["final_response"_L1].toObject();
    const QJsonObject usage = response["usage"_L1].toObject();
    // Usage that is missing or null in the sidecar means no usage may be reported; otherwise it
    // must come exactly once.
    if (usage.isEmpty()) {
        EXPECT_TRUE(got.usages.isEmpty());
    } else {
        ASSERT_EQ(got.usages.size(), 1);
        const Usage &u = got.usages.first();
        EXPECT_EQ(u.promptTokens, usage["input_tokens"_L1].toInteger());
        EXPECT_EQ(u.completionTokens, usage["output_tokens"_L1].toInteger());
        // A detail missing from the sidecar reads as 0 here, so the client must report 0 for it
        // too.
        EXPECT_EQ(u.cachedTokens, usage["input_tokens_details"_L1]["cached_tokens"_L1].toInteger());
        EXPECT_EQ(u.reasoningTokens, usage["output_tokens_details"_L1]["reasoning_tokens"_L1].toInteger());
        EXPECT_EQ(u.costUSD, std::nullopt);
        EXPECT_EQ(u.servingProvider, std::nullopt);
    }

    const QJsonObject error = expected["error_event"_L1]["error"_L1].toObject();
    // Success needs an explicit null error in the final response: a missing key is undefined in
    // Qt, not null, and would lead to the failure branch.
    if (error.isEmpty() && response["error"_L1].isNull()) {
        EXPECT_FALSE(got.error) << (got.error ? describeError(got.error).toStdString() : "");
        // Stops here on a different count, since the loop indexes both lists by the same position.
        ASSERT_EQ(got.calls.size(), calls.size());
        for (qsizetype i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(got.calls[i].id, calls[i]["call_id"_L1].toString());
            EXPECT_EQ(got.calls[i].name, calls[i]["name"_L1].toString());
            EXPECT_EQ(got.calls[i].argumentsJSON, calls[i]["arguments"_L1].toString());
        }
        EXPECT_TRUE(got.done);
        // The output limit reads as "length", as every other client says it.
        const bool cut = response["incomplete_details"_L1]["reason"_L1] == u"max_output_tokens"_s;
        // A response cut at the output limit must give "length" whatever its status says;
        // otherwise the status itself, such as "completed", is the stop reason.
        EXPECT_EQ(got.stopReason, cut ? u"length"_s : response["status"_L1].toString());
        return;
    }
    // A failure reported inside the stream fails it: no calls, no done, the
    // service's own words kept.
    EXPECT_TRUE(got.calls.isEmpty());
    EXPECT_FALSE(got.done);
    const ProviderError *failure = got.errorAs<ProviderError>();
    // Ends the comparison if the error is absent or of another type, before the pointer is used.
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind(), ProviderError::Kind::http);
    // The failure can come as an error event of its own or inside the final response; the event
    // takes precedence when the sidecar has both.
    const QJsonObject reported = error.isEmpty() ? response["error"_L1].toObject() : error;
    EXPECT_EQ(failure->status(), expectedStatus(reported["code"_L1].toString()));
    // Comparing parsed objects leaves key order and spacing out of it.
    EXPECT_EQ(QJsonDocument::fromJson(failure->body().toUtf8()).object()["error"_L1].toObject(), reported);
    EXPECT_EQ(ProviderError::concise(failure->body()), reported["message"_L1].toString());
}

StreamOutcome readInProcess(const QByteArray &body, const QList<qsizetype> &cuts)
{
    // A new reader for every replay, so nothing buffered in one run can reach the next.
    return readInPieces(OpenAIResponses::StreamReader(), body, cuts);
}

StreamOutcome readOverHttp(const ScriptedResponse &response)
{
    LoopbackHttpServer server;
    // The reply is queued before the request starts, and the stream is collected before the server
    // goes out of scope.
    server.enqueue(response);
    return collectStream(OpenAIResponses::stream(server.url(u"/v1/responses"_s), u"sk-test"_s, {}, "{}"));
}

} // namespace

TEST(ResponsesStreamFixtures, EveryRecordingReadsAsItsSidecarSaysSplitBetweenAndInsideEvents)
{
    const QList<Recording> all = recordings();
    // Without recordings the loop would pass having checked nothing.
    ASSERT_FALSE(all.isEmpty());
    for (const Recording &recording : all) {
        expectAsRecorded(readInProcess(recording.body, {}), recording.expected, recording.name.toStdString());
        // Each replay has a single cut, so a failure names the one offset that caused it.
        for (const qsizetype cut : eventCutPoints(recording.body)) {
            expectAsRecorded(readInProcess(recording.body, {cut}), recording.expected,
                             recording.name.toStdString() + " cut at " + std::to_string(cut));
        }
    }
}

TEST(ResponsesStreamFixtures, EveryRecordingReadsAsItsSidecarSaysOverHttp)
{
    for (const Recording &recording : recordings()) {
        const std::string name = recording.name.toStdString();
        for (const auto &[how, response] : httpServings(recording.body))
            expectAsRecorded(readOverHttp(response), recording.expected, name + how);
    }
}

TEST(ResponsesStreamFixtures, RecordedKeyRefusalIsAnErrorReply)
{
    const QList<Recording> refusals = loadRecordings({u"http/openai"_s}, u".body"_s);
    ASSERT_FALSE(refusals.isEmpty());
    for (const Recording &recording : refusals) {
        SCOPED_TRACE(recording.name.toStdString());
        // The sidecar's status is both served and expected back, so the recording alone decides
        // which refusal is tested.
        const int status = recording.sidecar["status"_L1].toInt();
        const StreamOutcome got = readOverHttp(ScriptedResponse::json(status, recording.body));
        // An error reply must fail the stream before any event is delivered.
        EXPECT_TRUE(got.events.isEmpty());
        const ProviderError *error = got.errorAs<ProviderError>();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind(), ProviderError::Kind::http);
        EXPECT_EQ(error->status(), status);
        EXPECT_EQ(error->retryAfter(), std::nullopt);
        const QJsonObject expected = recording.expected["error"_L1].toObject();
        EXPECT_EQ(QJsonDocument::fromJson(error->body().toUtf8()).object()["error"_L1].toObject(), expected);
        EXPECT_EQ(ProviderError::concise(error->body()), expected["message"_L1].toString());
        // The status is filled in first and the message last, so a percent sign followed by a
        // digit in the message is not taken for a placeholder. Status 401 with message "No" would
        // give "HTTP 401: No".
        EXPECT_EQ(error->description(), u"HTTP %1: %2"_s.arg(status).arg(expected["message"_L1].toString()));
    }
}
