/*
 * Runs MLXModelProvider against a scripted engine and checks the events it streams, the prompt and
 * parameters the engine receives, and how a stream ends. A test sets the engine's script, starts a
 * stream and then reads what the engine recorded; consume turns a stream into a list of strings so
 * that a whole run can be compared at once. The engine reaches the provider through the
 * process-wide MLXRuntime, so the fixture has to install it before a test and take it out
 * afterwards.
 */
#include "MLXKit/MLXRuntime.h"
#include "MLXKit/Tokenizer.h"
#include "ModelKit/LocalPrompt.h"
#include "ModelKit/MLXModelProvider.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/mlx/FakeEngine.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

class MLXModelProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MLXRuntime::shared().setModelFactory(engine);
        folder = writeModelFolder(workspace, u"model"_s);
    }
    void TearDown() override
    {
        // The runtime is shared by the whole process, so the loaded model is dropped along with
        // the factory; otherwise a model of this engine could carry over into the next test.
        MLXRuntime::shared().unload();
        MLXRuntime::shared().setModelFactory(nullptr);
    }

    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    TempWorkspace workspace;
    QString folder;
};

QString describe(const ModelEvent &event)
{
    if (auto *text = event.as<ModelEvent::TextDelta>())
        return u"text:"_s + text->text;
    if (auto *call = event.as<ToolCallRequest>())
        return u"call:"_s + call->name + u' ' + call->argumentsJSON;
    // A Done event without a stop reason becomes done:-, so it can't be mistaken for one that has
    // a reason.
    if (auto *done = event.as<ModelEvent::Done>())
        return u"done:"_s + done->stopReason.value_or(u"-"_s);
    return u"other"_s;
}

// Every event, then "end" or "error:<description>".
QCoro::Task<QStringList> consume(EventStream<ModelEvent> stream)
{
    // The stream is a by-value parameter and so lives in the coroutine frame, which keeps it alive
    // across every co_await. Events seen before a failure stay in the list.
    QStringList seen;
    try {
        while (auto event = co_await stream.next())
            seen.append(describe(*event));
        seen.append(u"end"_s);
    } catch (const Error &error) {
        seen.append(u"error:"_s + error.description());
    }
    co_return seen;
}

ChatMessage message(ChatMessage::Role role, QString content)
{
    return ChatMessage{.role = role, .content = std::move(content)};
}

const ToolSpec kReadFile{u"read_file"_s, u"Reads a file"_s,
                         uR"({"type":"object","properties":{"path":{"type":"string"}},"required":["path"]})"_s};

} // namespace

TEST_F(MLXModelProviderTest, TurnsTheFinishedReplyIntoTextToolCallsAndDone)
{
    struct Case {
        const char *name;
        QStringList pieces;
        QStringList events;
    };
    // The word CALL is split between two pieces in the first case, so the provider must join the
    // reply before it looks for calls. The stop reason follows from the outcome: tool_calls if a
    // call was found, stop otherwise, and an empty reply gives no text event.
    const QList<Case> cases{
        {"a call after some text",
         {u"Let me look.\nCA"_s, u"LL read_file {\"path\": \"a.txt\"}"_s},
         {u"text:Let me look."_s, u"call:read_file {\"path\":\"a.txt\"}"_s, u"done:tool_calls"_s, u"end"_s}},
        {"plain text", {u"All "_s, u"done."_s}, {u"text:All done."_s, u"done:stop"_s, u"end"_s}},
        {"an empty reply", {}, {u"done:stop"_s, u"end"_s}},
        {"a call of a tool not offered", {u"CALL rm_rf {}"_s}, {u"text:CALL rm_rf {}"_s, u"done:stop"_s, u"end"_s}},
    };
    const MLXModelProvider provider(folder, u"mlx (local)"_s, 300);
    const ModelRequest request{.model = u"local"_s,
                               .messages = {message(ChatMessage::Role::system, u"Be helpful."_s),
                                            message(ChatMessage::Role::user, u"What is in a.txt?"_s)},
                               .tools = {kReadFile}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine->script->replyPieces = c.pieces;
        EXPECT_EQ(runTask(consume(provider.stream(request))), c.events);
    }

    // The model saw the tool instructions as its system text and the transcript as the user's turn.
    const Tokenizer tokenizer = Tokenizer::fromFolder(folder);
    // Each case sends the same request, so the last prompt stands for the others.
    EXPECT_EQ(engine->record->prompts.last(),
              tokenizer.applyChatTemplate({{u"system"_s, LocalPrompt::instructions(u"Be helpful."_s, {kReadFile})},
                                           {u"user"_s, LocalPrompt::transcript(request.messages)}}));
    EXPECT_EQ(engine->record->loads, 1);
}

TEST_F(MLXModelProviderTest, GeneratesWithItsOwnCapAndTheRequestsTemperature)
{
    engine->script->replyPieces = {u"ok"_s};
    const MLXModelProvider provider(folder, u"mlx (local)"_s, 123);
    // No temperature falls back to 0.6, while an explicit 0.0 must be kept and not taken for a
    // missing value.
    for (const std::optional<double> temperature : {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(1.1)}) {
        // The request's 4000 tokens give way to the provider's own 123.
        const ModelRequest request{.model = u"local"_s, .messages = {message(ChatMessage::Role::user, u"hi"_s)},
                                   .temperature = temperature, .maxTokens = 4000};
        runTask(consume(provider.stream(request)));
        const GenerateParameters used = engine->record->parameters.last();
        EXPECT_EQ(used.maxTokens, 123);
        EXPECT_EQ(used.temperature, temperature.value_or(0.6));
        // Comparing the whole struct also catches a sampling field changed from its default. The
        // inner parentheses are needed because the macro would split the braces at the comma.
        EXPECT_EQ(used, (GenerateParameters{.maxTokens = 123, .temperature = temperature.value_or(0.6)}));
    }
    // The comparison above would move along with a changed default, so the defaults are pinned as
    // numbers.
    const GenerateParameters defaults{};
    EXPECT_EQ(defaults.topP, 1.0);
    EXPECT_EQ(defaults.topK, 0);
    EXPECT_EQ(defaults.minP, 0);
    EXPECT_EQ(defaults.repetitionPenalty, std::nullopt);
    EXPECT_EQ(defaults.kvGroupSize, 64);
    EXPECT_EQ(defaults.prefillStepSize, 512);
}

TEST_F(MLXModelProviderTest, FailuresEndTheStream)
{
    const ModelRequest request{.model = u"local"_s, .messages = {message(ChatMessage::Role::user, u"hi"_s)}};
    const MLXModelProvider missing(workspace.path(u"nowhere"_s), u"mlx (local)"_s, 10);
    const QStringList events = runTask(consume(missing.stream(request)));
    // A single entry means that no event came before the error and no end after it. The check is
    // fatal because first() needs a non-empty list.
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events.first().contains(u"config.json is missing"_s)) << events.first().toStdString();

    // A conversation past the model's window is refused before anything is generated.
    const MLXModelProvider provider(folder, u"mlx (local)"_s, 10);
    const ModelRequest huge{.model = u"local"_s,
                            .messages = {message(ChatMessage::Role::user, QString(u"many words "_s).repeated(20000))}};
    const QStringList refused = runTask(consume(provider.stream(huge)), std::chrono::seconds(120));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused.first().contains(u"exceeds the model's context window of 32768 tokens"_s)) << refused.first().toStdString();
    EXPECT_TRUE(engine->record->prompts.isEmpty());
}

TEST_F(MLXModelProviderTest, ADroppedStreamStopsTheGeneration)
{
    // At 20 ms a piece the 50 pieces take about a second, which leaves time to drop the stream in
    // the middle of the reply.
    engine->script->replyPieces = QStringList(50, u"piece "_s);
    engine->script->pieceDelay = std::chrono::milliseconds(20);
    const MLXModelProvider provider(folder, u"mlx (local)"_s, 10);
    {
        // The stream lives in this inner block, and leaving the block destroys it, which is the
        // drop under test. Nothing reads from it, so generation has to start on its own.
        auto stream = provider.stream({.model = u"local"_s, .messages = {message(ChatMessage::Role::user, u"hi"_s)}});
        // Wait until generation has begun, then leave.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (engine->record->prompts.isEmpty() && std::chrono::steady_clock::now() < deadline)
            spinFor(std::chrono::milliseconds(5));
        ASSERT_FALSE(engine->record->prompts.isEmpty());
    }
    // Generation stops at its next piece instead of running to the end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The engine may note the end of a reply some time after the drop, so the test polls for it;
    // if the deadline passes, the note is still empty and the check below fails.
    while (engine->record->lastReplyEnd.isEmpty() && std::chrono::steady_clock::now() < deadline)
        spinFor(std::chrono::milliseconds(5));
    EXPECT_EQ(engine->record->lastReplyEnd, u"dropped"_s);
}
