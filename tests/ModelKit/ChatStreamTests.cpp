// The chat-completions client against the loopback server: the reply shapes
// the recordings lack, the transport's failures, and the raw captures.

#include "ModelKit/ChatStreamReader.h"
#include "ModelKit/OpenAICompatible.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/SSEDebugLog.h"
#include "ModelKit/TransportError.h"
#include "support/model/StreamCollect.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// Turns each payload into one event: a "data: " line and the blank line that closes it. With the
// default ending, "[DONE]" becomes "data: [DONE]\n\n".
QByteArray sse(const QList<QByteArray> &payloads, const QByteArray &eol = "\n")
{
    QByteArray body;
    for (const QByteArray &payload : payloads)
        body += "data: " + payload + eol + eol;
    return body;
}

// Wraps a delta in a chunk for choice 0. Both arguments are pasted in as raw JSON, so a finish
// reason must bring its own quotes, as R"("stop")" does, while the default is the bare word null.
QByteArray delta(const QByteArray &inner, const QByteArray &finish = "null")
{
    return R"({"choices":[{"index":0,"delta":)" + inner + R"(,"finish_reason":)" + finish + "}]}";
}

// Holds one loopback server and one capture folder. GoogleTest builds a new fixture for each test,
// so neither is shared between tests; several runs within one test, however, use the same pair,
// and their requests and captures add up.
class ChatStream : public ::testing::Test {
protected:
    // Queues the response before the client starts, then reads the stream to its end and returns
    // what came. The key, the extra header and the body are fixed here, and later checks look for
    // exactly these values in the request and in the captures.
    StreamOutcome run(const ScriptedResponse &response, const QSet<QString> &tools = {})
    {
        server.enqueue(response);
        return collectStream(OpenAICompatible::stream(server.url(u"/v1/chat/completions"_s), u"sk-secret-key"_s,
                                                      {{u"X-Extra"_s, u"1"_s}}, R"({"model":"m"})", tools));
    }

    LoopbackHttpServer server;
    TempWorkspace scratch;
    // Declared after the workspace whose path it reads; the order of the two members must stay.
    ScopedEnv captureDir{"PELLOX_DEBUG_SSE", scratch.root().toUtf8() + "/captures"};
};

} // namespace

TEST_F(ChatStream, TextReasoningUsageAndDoneInOrder)
{
    // Holds several things that must leave no trace: a comment line, text for choice 1, an empty
    // content and a chunk after [DONE]. What remains is five events: reasoning, "Hel", "lo", usage
    // and done. The finish reason comes before the usage chunk, so the reader has to keep it until
    // the end.
    const QByteArray body = ": OPENROUTER PROCESSING\n\n"
        + sse({delta(R"({"role":"assistant","reasoning":"think","content":"Hel"})"),
               R"({"provider":"Upstream","choices":[{"index":0,"delta":{"content":"lo"},"finish_reason":null},{"index":1,"delta":{"content":"ignored"}}]})",
               delta(R"({"content":""})", R"("stop")"),
               R"({"choices":[],"usage":{"prompt_tokens":12,"completion_tokens":3,"cost":0.0042,"prompt_tokens_details":{"cached_tokens":4},"completion_tokens_details":{"reasoning_tokens":1}}})",
               "[DONE]"})
        + "data: " + delta(R"({"content":"after done"})") + "\n\n";
    // Small pieces cut the lines in the middle, so the reader has to put them together again.
    const StreamOutcome got = run(ScriptedResponse::eventStream(body, 7));
    ASSERT_FALSE(got.error);
    ASSERT_EQ(got.events.size(), 5);
    EXPECT_EQ(got.events[0].as<ModelEvent::ReasoningDelta>()->text, u"think"_s);
    EXPECT_EQ(got.events[1].as<ModelEvent::TextDelta>()->text, u"Hel"_s);
    EXPECT_EQ(got.events[2].as<ModelEvent::TextDelta>()->text, u"lo"_s);
    const Usage usage = *got.events[3].as<Usage>();
    // The provider was named in an earlier chunk than the usage, so it must be remembered until
    // the counts arrive.
    EXPECT_EQ(usage, (Usage{.promptTokens = 12, .completionTokens = 3, .costUSD = 0.0042, .cachedTokens = 4,
                            .reasoningTokens = 1, .servingProvider = u"Upstream"_s}));
    EXPECT_EQ(got.stopReason, u"stop"_s);

    // The request: the body unchanged, JSON, the bearer key and the caller's headers.
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest &request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.body, R"({"model":"m"})");
    // The recorded header names are looked up in lower case, although the caller passed "X-Extra".
    EXPECT_EQ(request.headers.value("authorization"), "Bearer sk-secret-key");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("x-extra"), "1");
}

TEST_F(ChatStream, ToolCallsAssembledFromManyPiecesAcrossSeveralCalls)
{
    // The pieces are joined by index, not by arrival. Index 1 comes first and collects "edit_" +
    // "file" and, after an empty start, {"path": + "b.txt"}. Index 0 joins {"pa and th":"a.txt"}
    // into one object. Index 3 has an id but never a name, so no call comes of it.
    const QByteArray body = sse({
        delta(R"({"tool_calls":[{"index":1,"id":"call_b","function":{"name":"edit_","arguments":""}}]})"),
        delta(R"({"tool_calls":[{"index":0,"id":"call_a","function":{"name":"read_file","arguments":"{\"pa"}}]})"),
        delta(R"({"tool_calls":[{"index":1,"function":{"name":"file","arguments":"{\"path\":"}},{"index":0,"function":{"arguments":"th\":\"a.txt\"}"}}]})"),
        delta(R"({"tool_calls":[{"index":1,"function":{"arguments":"\"b.txt\"}"}}]})"),
        delta(R"({"tool_calls":[{"index":2,"function":{"name":"list_files","arguments":{"depth":2}}}]})"),
        delta(R"({"tool_calls":[{"index":3,"id":"nameless","function":{"arguments":"{}"}}]})", R"("tool_calls")"),
        "[DONE]",
    });
    // Only two tools are offered here, yet the structured call to list_files must still come
    // through: the set does not filter calls that the service sends as such.
    const StreamOutcome got = run(ScriptedResponse::eventStream(body, 5), {u"read_file"_s, u"edit_file"_s});
    ASSERT_FALSE(got.error);
    // Four indexes were sent and the nameless one is dropped. The calls come out in index order,
    // so call_a leads although call_b began first.
    ASSERT_EQ(got.calls.size(), 3);
    EXPECT_EQ(got.calls[0].id, u"call_a"_s);
    EXPECT_EQ(got.calls[0].name, u"read_file"_s);
    EXPECT_EQ(got.calls[0].argumentsJSON, uR"({"path":"a.txt"})"_s);
    EXPECT_EQ(got.calls[1].id, u"call_b"_s);
    EXPECT_EQ(got.calls[1].name, u"edit_file"_s);
    EXPECT_EQ(got.calls[1].argumentsJSON, uR"({"path":"b.txt"})"_s);
    // No id: one is made up. Arguments sent as an object arrive as its JSON text.
    EXPECT_EQ(got.calls[2].id.size(), 36);
    EXPECT_EQ(got.calls[2].argumentsJSON, uR"({"depth":2})"_s);
    EXPECT_EQ(got.stopReason, u"tool_calls"_s);
}

TEST_F(ChatStream, LinesSplitOnEveryTerminatorAndCharactersSurviveAnySplit)
{
    // Comments, event names, "data:" without its space and blank lines are not
    // data; LF, CRLF and a lone CR each end a line.
    const QByteArray body = ": keep-alive\r\nevent: message\r\ndata:{\"choices\":[]}\r\n\r\n"
        "data: " + delta(R"({"content":"naïve café 日本語 😀"})") + "\r\n\r\n"
        "data: " + delta(R"({"content":" Zürich"})") + "\r\r"
        "data: " + delta(R"({"content":"!"})", R"("stop")") + "\n\n"
        "data: [DONE]";
    // Pieces of 1, 2 and 3 cut inside characters, since é takes two bytes in UTF-8, 日 three and 😀
    // four. Decoding each piece by itself would garble them. A size of 1000 is larger than the
    // body and sends it whole.
    for (const int pieceSize : {1, 2, 3, 1000}) {
        SCOPED_TRACE(pieceSize);
        const StreamOutcome got = run(ScriptedResponse::eventStream(body, pieceSize));
        ASSERT_FALSE(got.error);
        EXPECT_EQ(got.text, u"naïve café 日本語 😀 Zürich!"_s);
        // The closing "data: [DONE]" has no line ending, so the end of the body must count as the
        // end of its line.
        EXPECT_TRUE(got.done);
    }
}

TEST_F(ChatStream, ServiceRefusalsCarryStatusBodyAndRetryDelay)
{
    // Retry-After may hold a date instead of a number of seconds. A date one hour ahead should
    // read as a delay of nearly 3600 seconds.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(3600);
    // The C locale keeps the day and month names English, as HTTP dates require, whatever the
    // machine's own locale is.
    const QByteArray httpDate =
        QLocale::c().toString(later, u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s).toLatin1();
    struct Case {
        const char *name;
        ScriptedResponse response;
        int status;
        QString body;
        // A range and not a value, because a delay worked out from a date shrinks while the test
        // runs. Both bounds are absent when no delay may be reported.
        std::optional<double> minRetry;
        std::optional<double> maxRetry;
    };
    // The body is put together again from its lines, each ended by one LF: "one\r\ntwo\nthree"
    // becomes "one\ntwo\nthree\n", while an empty body stays empty. The spaces around 120 must not
    // stop it from being read. Status 201 fails as well, although it lies in the range of
    // successes, so the client cannot accept the whole 2xx range.
    const QList<Case> cases{
        {"429 seconds", ScriptedResponse::json(429, R"({"error":{"message":"slow down"}})").header("Retry-After", " 120 "),
         429, uR"({"error":{"message":"slow down"}})"_s + u'\n', 120, 120},
        {"429 date", ScriptedResponse::json(429, "{}").header("Retry-After", httpDate), 429, u"{}\n"_s, 3000, 3601},
        {"500 json", ScriptedResponse::json(500, R"({"error":{"message":"boom"}})"), 500,
         uR"({"error":{"message":"boom"}})"_s + u'\n', std::nullopt, std::nullopt},
        {"201 lines", ScriptedResponse::text(201, "one\r\ntwo\nthree"), 201, u"one\ntwo\nthree\n"_s, std::nullopt,
         std::nullopt},
        {"500 empty", ScriptedResponse::text(500, ""), 500, u""_s, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StreamOutcome got = run(c.response);
        EXPECT_TRUE(got.events.isEmpty());
        const ProviderError *error = got.errorAs<ProviderError>();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->status(), c.status);
        EXPECT_EQ(error->body(), c.body);
        EXPECT_TRUE(error->description().startsWith(u"HTTP "_s + QString::number(c.status) + u": "_s));
        // The 500 row is the only one with an empty body, which is why its status can be written
        // out here.
        if (c.body.isEmpty()) {
            EXPECT_EQ(error->description(), u"HTTP 500: (empty response body)"_s);
        }
        EXPECT_EQ(error->retryAfter().has_value(), c.minRetry.has_value());
        if (c.minRetry) {
            // For the row given in seconds both bounds are 120, so the delay must match exactly.
            EXPECT_GE(*error->retryAfter(), *c.minRetry);
            EXPECT_LE(*error->retryAfter(), *c.maxRetry);
        }
    }
}

TEST_F(ChatStream, ABrokenReplyFailsTheStreamInsteadOfEndingIt)
{
    // Two pieces of text without a finish reason or [DONE]. The rows start from it, so each
    // failure comes after text has already been shown.
    const QByteArray partial = sse({delta(R"({"content":"Hello"})"), delta(R"({"content":" there"})")});
    struct Case {
        const char *name;
        ScriptedResponse response;
        std::optional<int> status;  // ProviderError::http; none for a lost connection
    };
    // Scripted as a reply that reaches [DONE], so that the cut connection alone is what makes it
    // fail.
    ScriptedResponse dropped = ScriptedResponse::eventStream(partial + sse({"[DONE]"}), 20);
    dropped.dropAfter = 2;
    // A numeric code becomes the status, a text code that names a server error becomes 500, and
    // another text code becomes 400. A body that ends without [DONE] counts as a lost connection
    // even when nothing was cut, since the reply cannot be known to be complete.
    const QList<Case> cases{
        {"error object, numeric code",
         ScriptedResponse::eventStream(partial + sse({R"({"error":{"code":402,"message":"no credits"},"choices":[]})"}), 9),
         402},
        {"error object, server code",
         ScriptedResponse::eventStream(partial + sse({R"({"error":{"code":"internal_server_error","message":"x"}})"}), 9),
         500},
        {"error object, other code",
         ScriptedResponse::eventStream(partial + sse({R"({"error":{"code":"invalid_prompt","message":"x"}})"}), 9), 400},
        {"no closing marker", ScriptedResponse::eventStream(partial, 9), std::nullopt},
        {"dropped connection", dropped, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StreamOutcome got = run(c.response);
        EXPECT_FALSE(got.done);
        // How much arrives before a dropped connection is not fixed, so any beginning of the text
        // will do, even an empty one.
        EXPECT_TRUE(QString(u"Hello there"_s).startsWith(got.text));
        if (c.status) {
            // An error object comes after both deltas, so here the whole text must have been
            // delivered before the failure.
            EXPECT_EQ(got.text, u"Hello there"_s);
            const ProviderError *error = got.errorAs<ProviderError>();
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->kind(), ProviderError::Kind::http);
            EXPECT_EQ(error->status(), *c.status);
            EXPECT_FALSE(error->retryAfter());
        } else {
            // A lost connection is a different type from a refusal, so that callers can tell the
            // two apart without reading a message.
            const TransportError *error = got.errorAs<TransportError>();
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->kind(), TransportError::Kind::connectionLost);
        }
    }
}

TEST_F(ChatStream, AnErrorRestatingTheOutputLimitEndsTheReplyAsCutByIt)
{
    const QByteArray text = sse({delta(R"({"content":"Half an ans"})")});
    const QByteArray length = sse({delta("{}", R"("length")")});
    // The code is pasted in as raw JSON and may be a bare number or a quoted string. The same
    // chunk carries the usage, so the reader must take the counts from a chunk that also reports
    // an error.
    const auto error = [](const QByteArray &code) {
        return sse({R"({"error":{"code":)" + code
                    + R"(,"message":"Token limit reached"},"choices":[],"usage":{"prompt_tokens":9,"completion_tokens":4}})"});
    };
    // Appended after some of the errors to show that reading stops there: "never shown" must not
    // reach the text.
    const QByteArray later = sse({delta(R"({"content":"never shown"})"), "[DONE]"});
    struct Case {
        const char *name;
        QByteArray body;
        std::optional<int> status;  // the failure; none for done with "length"
    };
    // The error is taken as a restatement only if the finish "length" came before it or in the
    // same chunk, and only if its code blames the request, as 400 or "max_tokens_exceeded" do. 502
    // and 429 stay failures even then. After the finish "stop", or with no finish yet, 400 fails
    // the stream too. In the same-chunk row the error stands beside the finish, so both must be
    // looked at before deciding.
    const QList<Case> cases{
        {"numeric 400 after the finish", text + length + error("400") + later, std::nullopt},
        {"a request code after the finish", text + length + error(R"("max_tokens_exceeded")"), std::nullopt},
        {"in the finish's own chunk",
         text + sse({R"({"choices":[{"index":0,"delta":{},"finish_reason":"length"}],"error":{"code":400,"message":"Token limit reached"},"usage":{"prompt_tokens":9,"completion_tokens":4}})"}),
         std::nullopt},
        {"a service failure after the finish", text + length + error("502"), 502},
        {"a rate limit after the finish", text + length + error("429"), 429},
        {"after another finish", text + sse({delta("{}", R"("stop")")}) + error("400"), 400},
        {"before any finish", text + error("400"), 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StreamOutcome got = run(ScriptedResponse::eventStream(c.body, 11));
        EXPECT_EQ(got.text, u"Half an ans"_s);
        // The tokens were billed either way.
        ASSERT_EQ(got.usages.size(), 1);
        // The count comes from the error's own chunk, and exactly one usage event may report it,
        // whether the stream fails or ends well.
        EXPECT_EQ(got.usages[0].completionTokens, 4);
        if (c.status) {
            EXPECT_FALSE(got.done);
            const ProviderError *failure = got.errorAs<ProviderError>();
            ASSERT_NE(failure, nullptr) << describeError(got.error).toStdString();
            EXPECT_EQ(failure->status(), *c.status);
        } else {
            // The error is swallowed completely, and the reply ends like one that was cut at the
            // limit without any error.
            EXPECT_FALSE(got.error) << describeError(got.error).toStdString();
            EXPECT_TRUE(got.done);
            EXPECT_EQ(got.stopReason, u"length"_s);
        }
    }
}

// The serving provider from gateway metadata: the camel-case spelling
// whenever it decodes, even naming no provider; the snake-case one only when
// the other is absent or does not decode.
TEST_F(ChatStream, GatewayMetadataNamesTheServingProvider)
{
    // Part of each row, so the name "Snake" in a result shows that the reader fell back to this
    // spelling.
    const QByteArray snake = R"("provider_metadata":{"gateway":{"routing":{"finalProvider":"Snake"}}})";
    // finalProvider wins over resolvedProvider. An empty object decodes but names nobody, which
    // gives nullopt and does not fall back. The number 7 as a provider makes the whole value
    // undecodable, just as the string "odd" does, and null counts as absent; those three rows give
    // "Snake".
    const struct {
        QByteArray metadata;
        std::optional<QString> serving;
    } cases[] = {
        {R"("providerMetadata":{"gateway":{"routing":{"finalProvider":"Final","resolvedProvider":"R"}}},)" + snake,
         u"Final"_s},
        {R"("providerMetadata":{"gateway":{"routing":{"resolvedProvider":"Resolved"}}},)" + snake, u"Resolved"_s},
        {R"("providerMetadata":{},)" + snake, std::nullopt},
        {R"("providerMetadata":{"gateway":{}},)" + snake, std::nullopt},
        {R"("providerMetadata":"odd",)" + snake, u"Snake"_s},
        {R"("providerMetadata":{"gateway":{"routing":{"finalProvider":7}}},)" + snake, u"Snake"_s},
        {R"("providerMetadata":null,)" + snake, u"Snake"_s},
        {snake, u"Snake"_s},
    };
    for (const auto &c : cases) {
        // The rows have no names, so the metadata itself labels a failure.
        SCOPED_TRACE(c.metadata.toStdString());
        const StreamOutcome got = run(ScriptedResponse::eventStream(
            sse({"{" + c.metadata + R"(,"choices":[{"index":0,"delta":{"content":"hi"}}],)"
                     R"("usage":{"prompt_tokens":1,"completion_tokens":1}})",
                 "[DONE]"}),
            3));
        ASSERT_FALSE(got.error) << describeError(got.error).toStdString();
        // The provider travels on the usage event, which is searched for by type because text
        // comes before it.
        const auto usage = std::find_if(got.events.cbegin(), got.events.cend(),
                                        [](const ModelEvent &event) { return event.as<Usage>() != nullptr; });
        // The search returns the end iterator when there is no usage, and that must not be
        // dereferenced below.
        ASSERT_NE(usage, got.events.cend());
        EXPECT_EQ(usage->as<Usage>()->servingProvider, c.serving);
    }
}

TEST_F(ChatStream, UndecodableChunksAreSkippedAndCapturedPrivately)
{
    // Four chunks cannot be decoded: the plain text, the choice without a delta, the tool call
    // whose index is a string and the usage whose count is a word. The one with odd provider
    // metadata is not among them, as its text "b" must still be read. All seven payloads, [DONE]
    // included, make up the raw count checked below.
    const QByteArray body = sse({
        delta(R"({"content":"a"})"),
        "not json",
        R"({"choices":[{"index":0}]})",
        R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":"0"}]}}]})",
        R"({"usage":{"prompt_tokens":"many"}})",
        R"({"providerMetadata":"odd","choices":[{"index":0,"delta":{"content":"b"}}]})",
        "[DONE]",
    });
    const StreamOutcome got = run(ScriptedResponse::eventStream(body, 11));
    ASSERT_FALSE(got.error);
    EXPECT_EQ(got.text, u"ab"_s);

    const QString folder = scratch.path(u"captures"_s);
    const QStringList files = QDir(folder).entryList({u"sse-*-none.txt"_s}, QDir::Files);
    // One file holds the whole reply, however many of its chunks were bad.
    ASSERT_EQ(files.size(), 1);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask leaves just the permission bits, without the file type. A capture holds text from a
    // conversation, so the folder must be open to its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const QString file = folder + u'/' + files.first();
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    // The file has to be private by itself as well, and not only by way of its folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const QByteArray text = scratch.read(u"captures/"_s + files.first());
    EXPECT_TRUE(text.startsWith("# pellox SSE debug capture\n"));
    EXPECT_TRUE(text.contains("reason: undecodable SSE chunk(s)\n"));
    EXPECT_TRUE(text.contains("raw chunks: 7  ·  undecodable chunks: 4\n"));
    // The bad chunk is kept word for word, since its text is what one needs to find the cause.
    EXPECT_TRUE(text.contains("\nnot json\n"));
    // Response bytes only: never the request's key or headers.
    EXPECT_FALSE(text.contains("sk-secret-key"));
    // Looks for the header's scheme as well as the key, so that a capture with a shortened or
    // masked key would still be noticed.
    EXPECT_FALSE(text.contains("Bearer"));
}

TEST_F(ChatStream, DroppingTheStreamHangsUpOnTheService)
{
    // The stream is passed as a function that makes it, not as a finished object, so the helper
    // decides when the request starts. The first body holds text that can be read before the
    // stream is dropped; the second holds what the service would send afterwards.
    expectDroppingHangsUp(server, sse({delta(R"({"content":"first"})")}), sse({delta(R"({"content":"late"})"), "[DONE]"}),
                          [this] {
                              return OpenAICompatible::stream(server.url(u"/v1/chat/completions"_s), u"k"_s, {}, "{}",
                                                              {});
                          });
}

TEST_F(ChatStream, ToolCallsWrittenIntoTheTextAreKeptOutOfItAndExtracted)
{
    // The opening tag is split between two chunks as "<tool_" and "call>". The reader therefore
    // has to hold back text that may be the start of a tag, or "<tool_" would already have been
    // shown.
    const QList<QByteArray> markup{
        delta(R"({"content":"Let me check.<tool_"})"),
        delta(R"({"content":"call>\n{\"name\": \"read_file\", \"arguments\": {\"path\": \"a.txt\"}}\n</tool_call>"})"),
    };
    const QByteArray structured =
        delta(R"({"tool_calls":[{"index":0,"id":"s1","function":{"name":"list_dir","arguments":"{}"}}]})");
    struct Case {
        const char *name;
        QList<QByteArray> chunks;
        QSet<QString> tools;
        QString text;
        QStringList calls;
        // Whether the run must leave a capture file behind.
        bool captured;
    };
    // With tools offered, the markup leaves the text and becomes a call. Beside a structured call
    // only that one counts: read_file is not added, but its markup is still removed and the reply
    // is captured. With no tools offered, the same bytes are plain text and nothing is captured.
    const QList<Case> cases{
        {"markup with tools offered", markup, {u"read_file"_s}, u"Let me check."_s, {u"read_file"_s}, true},
        {"markup beside a structured call", markup + QList<QByteArray>{structured}, {u"read_file"_s, u"list_dir"_s},
         u"Let me check."_s, {u"list_dir"_s}, true},
        {"no tools offered: plain text",
         markup, {},
         u"Let me check.<tool_call>\n{\"name\": \"read_file\", \"arguments\": {\"path\": \"a.txt\"}}\n</tool_call>"_s, {},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one capture folder, so a file left by the row before would be taken for
        // this row's own.
        QDir(scratch.path(u"captures"_s)).removeRecursively();
        // [DONE] is added here, so each row lists only the chunks that matter to it.
        const StreamOutcome got = run(ScriptedResponse::eventStream(sse(c.chunks + QList<QByteArray>{"[DONE]"}), 6), c.tools);
        ASSERT_FALSE(got.error);
        EXPECT_EQ(got.text, c.text);
        QStringList names;
        for (const ToolCallRequest &call : got.calls)
            names.append(call.name);
        EXPECT_EQ(names, c.calls);
        // Only the first row extracts this call. The markup has a space after each colon, but the
        // arguments come out as compact JSON, so they are written anew and not copied from the
        // text.
        if (c.calls == QStringList{u"read_file"_s}) {
            EXPECT_EQ(got.calls.first().argumentsJSON, uR"({"path":"a.txt"})"_s);
        }
        // A reply whose calls had to be dug out of its text is kept for diagnosis.
        EXPECT_EQ(!QDir(scratch.path(u"captures"_s)).entryList({u"sse-*.txt"_s}, QDir::Files).isEmpty(), c.captured);
    }
}
