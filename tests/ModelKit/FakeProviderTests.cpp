/*
 * Checks the scripted provider used in place of a real model. A stream plays the next reply of a
 * script that copies of the provider share, and the request is recorded for the test to look at. A
 * reply may finish, fail after its events or hang, and the coroutines here turn what arrives into
 * plain lines that can be compared while runTask drives them to their result.
 */
#include "support/RunTask.h"
#include "support/model/FakeProvider.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeProvider;

namespace {

// Keeps the events that came before a failure together with the error, so a test can check both.
struct Outcome {
    QStringList seen;  // one line per event
    std::optional<ProviderError> error;
};

QString describe(const ModelEvent &event)
{
    if (auto *text = event.as<ModelEvent::TextDelta>())
        return u"text:"_s + text->text;
    if (auto *reasoning = event.as<ModelEvent::ReasoningDelta>())
        return u"reasoning:"_s + reasoning->text;
    if (auto *call = event.as<ToolCallRequest>())
        return u"call:"_s + call->name + u" "_s + call->argumentsJSON;
    if (auto *usage = event.as<Usage>())
        return u"usage:%1/%2"_s.arg(usage->promptTokens).arg(usage->completionTokens);
    // Whatever matched none of the branches above is taken to be Done without a check, so a
    // further kind of event needs its own branch before this line.
    return u"done:"_s + event.as<ModelEvent::Done>()->stopReason.value_or(u"-"_s);
}

// Takes the stream by value, so the coroutine owns it for as long as it runs.
QCoro::Task<Outcome> consume(EventStream<ModelEvent> stream)
{
    Outcome outcome;
    // Just ProviderError is turned into a result. Another Error passes through to the caller of
    // runTask, which is what the check for an exhausted script expects.
    try {
        while (auto event = co_await stream.next())
            outcome.seen.append(describe(*event));
    } catch (const ProviderError &error) {
        outcome.error = error;
    }
    co_return outcome;
}

// Leaves after one event: the stream is a parameter, so it is destroyed with the coroutine, and a
// reply that is still open counts as cancelled.
QCoro::Task<QString> firstEventOnly(EventStream<ModelEvent> stream)
{
    auto event = co_await stream.next();
    co_return event ? describe(*event) : u"(end)"_s;
}

ModelRequest request(const QString &prompt)
{
    return ModelRequest{u"test-model"_s, {ChatMessage{.role = ChatMessage::Role::user, .content = prompt, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt}}, {}, 0.2, 512};
}

TEST(FakeProvider, StreamsScriptedRepliesInOrderAndRecordsRequests)
{
    FakeProvider reply({FakeProvider::Reply::toolCalls({{u"c1"_s, u"read_file"_s, uR"({"path":"a"})"_s}}),
                        FakeProvider::Reply::text(QStringList{u"Hel"_s, u"lo"_s}, Usage{.promptTokens = 12, .completionTokens = 3, .costUSD = std::nullopt, .cachedTokens = std::nullopt, .reasoningTokens = std::nullopt, .servingProvider = std::nullopt})});
    const FakeProvider shared = reply; // copies play from the same script

    const Outcome first = pellox::test::runTask(consume(shared.stream(request(u"read a"_s))));
    EXPECT_EQ(first.seen, (QStringList{uR"(call:read_file {"path":"a"})"_s, u"done:tool_calls"_s}));

    const Outcome second = pellox::test::runTask(consume(reply.stream(request(u"and then?"_s))));
    EXPECT_EQ(second.seen, (QStringList{u"text:Hel"_s, u"text:lo"_s, u"usage:12/3"_s, u"done:stop"_s}));
    EXPECT_FALSE(second.error.has_value());

    // The first request went through the copy, yet it is listed here too, because copies share the
    // record as well as the script.
    const QList<ModelRequest> received = reply.requests();
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received.at(1).messages.at(0).content, u"and then?"_s);
    EXPECT_EQ(received.at(1).maxTokens, 512);
    EXPECT_EQ(reply.remainingReplies(), 0);
}

TEST(FakeProvider, FailsThroughTheStreamAfterItsEvents)
{
    // The listed events are played before the error is thrown, so the reasoning must arrive first.
    FakeProvider provider({FakeProvider::Reply::failure(ProviderError::http(429, u"slow down"_s, 1.5),
                                                        {ModelEvent::reasoningDelta(u"thinking"_s)})});
    const Outcome outcome = pellox::test::runTask(consume(provider.stream(request(u"hi"_s))));
    EXPECT_EQ(outcome.seen, QStringList{u"reasoning:thinking"_s});
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->status(), 429);
    EXPECT_EQ(outcome.error->retryAfter(), 1.5);

    // An exhausted script fails the stream too, rather than ending it quietly.
    EXPECT_THROW(pellox::test::runTask(consume(provider.stream(request(u"again"_s)))), Error);
}

TEST(FakeProvider, HangingReplyEndsOnlyWhenItsConsumerLeaves)
{
    FakeProvider provider({FakeProvider::Reply::hanging({ModelEvent::textDelta(u"partial"_s)})});
    EXPECT_EQ(pellox::test::runTask(firstEventOnly(provider.stream(request(u"hi"_s)))), u"text:partial"_s);
    // Dropped while still open: a finished stream would not count.
    EXPECT_EQ(provider.cancelledStreams(), 1);
}

} // namespace
