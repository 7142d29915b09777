// Every recorded chat-completions reply, replayed through the stream reader in
// process (split at every event boundary and three points inside each event)
// and through the client against the loopback server (whole, one byte at a
// time, and with CRLF endings cut between CR and LF), must give what its
// sidecar says a correct client reads.

#include "ModelKit/ChatStreamReader.h"
#include "ModelKit/OpenAICompatible.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/TransportError.h"
#include "support/model/StreamCollect.h"
#include "support/model/StreamRecordings.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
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
    return loadRecordings({u"streams/openai-chat"_s, u"streams/openrouter"_s});
}

// Takes the tools to offer from the calls the sidecar expects. A recording that expects no call is
// therefore read with no tools offered, where markup that looks like a call stays plain text.
QSet<QString> offeredTools(const QJsonObject &expected)
{
    QSet<QString> names;
    // Indexing a missing step yields an undefined value, whose toArray() is empty, so a sidecar
    // without choices or calls simply gives no names.
    for (const QJsonValue call : expected["choices"_L1][0]["tool_calls"_L1].toArray())
        names.insert(call["name"_L1].toString());
    return names;
}

// Compares a replay with the sidecar; `where` names the replay in failures.
void expectAsRecorded(const StreamOutcome &got, const QJsonObject &expected, const std::string &where)
{
    SCOPED_TRACE(where);
    const QJsonObject choice = expected["choices"_L1][0].toObject();
    // A refusal reaches the user as ordinary text. When a sidecar has only one of the two, the
    // other adds an empty string.
    EXPECT_EQ(got.text, choice["content"_L1].toString() + choice["refusal"_L1].toString());
    EXPECT_EQ(got.reasoning, choice["reasoning"_L1].toString());

    const QJsonArray calls = choice["tool_calls"_L1].toArray();
    // Guards the indexing below. A failed assertion leaves this helper only, so the calling test
    // goes on with its next replay.
    ASSERT_EQ(got.calls.size(), calls.size());
    for (qsizetype i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(got.calls[i].id, calls[i]["id"_L1].toString());
        EXPECT_EQ(got.calls[i].name, calls[i]["name"_L1].toString());
        // Compared as text and not as parsed JSON, so spacing and key order in the arguments count
        // as well.
        EXPECT_EQ(got.calls[i].argumentsJSON, calls[i]["arguments"_L1].toString());
    }

    const QJsonObject usage = expected["usage"_L1].toObject();
    // A sidecar with no usage, or an empty one, demands that no usage event comes at all;
    // otherwise exactly one must come, however many chunks the reply had.
    if (usage.isEmpty()) {
        EXPECT_TRUE(got.usages.isEmpty());
    } else {
        ASSERT_EQ(got.usages.size(), 1);
        const Usage &u = got.usages.first();
        EXPECT_EQ(u.promptTokens, usage["prompt_tokens"_L1].toInteger());
        EXPECT_EQ(u.completionTokens, usage["completion_tokens"_L1].toInteger());
        // Decided by the presence of the key and not by its value, so a cost of 0 must be reported
        // as 0 and not as unknown.
        EXPECT_EQ(u.costUSD.has_value(), usage.contains("cost"_L1));
        if (u.costUSD)
            EXPECT_DOUBLE_EQ(*u.costUSD, usage["cost"_L1].toDouble());
        // Only a number counts as reported. A missing or null detail must read as nullopt, which
        // differs from a reported count of 0.
        const QJsonValue cached = usage["prompt_tokens_details"_L1]["cached_tokens"_L1];
        EXPECT_EQ(u.cachedTokens, cached.isDouble() ? std::optional<qint64>(cached.toInteger()) : std::nullopt);
        const QJsonValue reasoning = usage["completion_tokens_details"_L1]["reasoning_tokens"_L1];
        EXPECT_EQ(u.reasoningTokens, reasoning.isDouble() ? std::optional<qint64>(reasoning.toInteger()) : std::nullopt);
        const QJsonArray providers = expected["providers"_L1].toArray();
        // The first provider in the sidecar's list is the one expected; an empty list means that
        // none may be named.
        EXPECT_EQ(u.servingProvider,
                  providers.isEmpty() ? std::nullopt : std::optional<QString>(providers.first().toString()));
    }

    const QJsonObject error = expected["error"_L1].toObject();
    // An error-free recording must end with done and its finish reason, and the checks for a
    // failure below do not apply to it.
    if (error.isEmpty()) {
        EXPECT_FALSE(got.error);
        EXPECT_TRUE(got.done);
        EXPECT_EQ(got.stopReason, choice["finish_reason"_L1].toString());
        return;
    }
    // A failure inside the stream fails it: no done, the service's own words kept.
    EXPECT_FALSE(got.done);
    const ProviderError *failure = got.errorAs<ProviderError>();
    // A failure of another type, or none, gives null here, and the checks below would dereference
    // it.
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind(), ProviderError::Kind::http);
    const QJsonValue code = error["code"_L1];
    // A numeric code is the status itself, so 402 stays 402; for a recording whose code is text or
    // missing, 500 is expected.
    EXPECT_EQ(failure->status(), code.isDouble() ? code.toInt() : 500);
    // Both sides are compared as parsed objects, so the order of keys and the spacing do not
    // matter, but a lost or changed member does.
    EXPECT_EQ(QJsonDocument::fromJson(failure->body().toUtf8()).object()["error"_L1].toObject(), error);
    EXPECT_EQ(ProviderError::concise(failure->body()), error["message"_L1].toString());
}

StreamOutcome readInProcess(const QByteArray &body, const QList<qsizetype> &cuts, const QSet<QString> &tools)
{
    // Each replay gets a fresh reader, so nothing left over from one way of cutting can help or
    // spoil the next.
    return readInPieces(ChatStreamReader(tools, false), body, cuts);
}

StreamOutcome readOverHttp(const ScriptedResponse &response, const QSet<QString> &tools)
{
    // The server lives for this one exchange. collectStream returns the finished outcome, so the
    // stream has been read before the server goes away.
    LoopbackHttpServer server;
    server.enqueue(response);
    return collectStream(OpenAICompatible::stream(server.url(u"/v1/chat/completions"_s), u"sk-test"_s, {},
                                                  "{}", tools));
}

// Gives each test its own capture folder by pointing the environment variable at a temporary
// workspace.
class ChatStreamFixtures : public ::testing::Test {
protected:
    // Captures of replies that went wrong stay inside the test's own folder.
    TempWorkspace captures;
    // Must stay below the workspace, because members are built in order and this one reads its
    // path. Destruction runs the other way, so the override ends while the folder still exists.
    ScopedEnv captureDir{"PELLOX_DEBUG_SSE", captures.root().toUtf8() + "/sse"};
};

} // namespace

TEST_F(ChatStreamFixtures, EveryRecordingReadsAsItsSidecarSaysSplitBetweenAndInsideEvents)
{
    const QList<Recording> all = recordings();
    // Without this, a missing or empty recordings folder would pass unnoticed, as the loop would
    // have nothing to check.
    ASSERT_FALSE(all.isEmpty());
    for (const Recording &recording : all) {
        const QSet<QString> tools = offeredTools(recording.expected);
        // Replayed in one piece first, so that a failure here points at the reading itself and one
        // that appears only below points at the handling of a split.
        expectAsRecorded(readInProcess(recording.body, {}, tools), recording.expected, recording.name.toStdString());
        for (const qsizetype cut : eventCutPoints(recording.body)) {
            expectAsRecorded(readInProcess(recording.body, {cut}, tools), recording.expected,
                             recording.name.toStdString() + " cut at " + std::to_string(cut));
        }
    }
}

TEST_F(ChatStreamFixtures, EveryRecordingReadsAsItsSidecarSaysOverHttp)
{
    for (const Recording &recording : recordings()) {
        const QSet<QString> tools = offeredTools(recording.expected);
        const std::string name = recording.name.toStdString();
        // Each serving brings its own label, which is added to the recording's name so that a
        // failure tells how the bytes were sent.
        for (const auto &[how, response] : httpServings(recording.body))
            expectAsRecorded(readOverHttp(response, tools), recording.expected, name + how);
    }
}

TEST_F(ChatStreamFixtures, RecordedErrorRepliesKeepStatusRetryDelayAndMessage)
{
    const QDir dir(testData(u"ModelKit/model-streams/http/openrouter"_s));
    // Sorted by name, so the cases run in the same order on each machine.
    const QStringList sidecars = dir.entryList({u"error_*.json"_s}, QDir::Files, QDir::Name);
    ASSERT_FALSE(sidecars.isEmpty());
    for (const QString &file : sidecars) {
        SCOPED_TRACE(file.toStdString());
        QFile sidecarFile(dir.filePath(file));
        // A sidecar and its body share one base name: error_x.json describes the reply in
        // error_x.body.
        QFile bodyFile(dir.filePath(QString(file).replace(u".json"_s, u".body"_s)));
        ASSERT_TRUE(sidecarFile.open(QIODevice::ReadOnly) && bodyFile.open(QIODevice::ReadOnly));
        const QJsonObject sidecar = QJsonDocument::fromJson(sidecarFile.readAll()).object();
        const QByteArray body = bodyFile.readAll();
        ScriptedResponse response = ScriptedResponse::json(sidecar["status"_L1].toInt(), body);
        const QJsonObject headers = sidecar["headers"_L1].toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            // The response was already built as JSON above, so the sidecar's content type is not
            // added a second time. The remaining headers matter, since a retry delay may be among
            // them.
            if (it.key() != u"Content-Type"_s)
                response.header(it.key().toLatin1(), it.value().toString().toLatin1());
        }
        // The refusal comes with the HTTP status, before any stream has begun, so not a single
        // event may appear.
        const StreamOutcome got = readOverHttp(response, {});
        EXPECT_TRUE(got.events.isEmpty());
        const ProviderError *error = got.errorAs<ProviderError>();
        ASSERT_NE(error, nullptr);
        const QJsonObject expected = sidecar["expected"_L1].toObject();
        EXPECT_EQ(error->status(), expected["status"_L1].toInt());
        // A delay that the sidecar lacks must read as nullopt; 0 would mean that a retry is
        // welcome at once.
        const QJsonValue retry = expected["retry_after_seconds"_L1];
        EXPECT_EQ(error->retryAfter(), retry.isDouble() ? std::optional<double>(retry.toDouble()) : std::nullopt);
        // The body arrives whole (line by line), and its message is what the user reads.
        EXPECT_EQ(QJsonDocument::fromJson(error->body().toUtf8()), QJsonDocument::fromJson(body));
        // The expected message is taken from the recorded bytes and not from the error's own body,
        // so that the two sides are independent.
        EXPECT_EQ(ProviderError::concise(error->body()),
                  QJsonDocument::fromJson(body).object()["error"_L1]["message"_L1].toString());
    }
}
