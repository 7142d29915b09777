/*
 * Checks a provider that walks a list of rungs, each a provider paired with a model name, until
 * one of them commits by producing text or a tool call. Reasoning and usage are held back until
 * then, so a rung given up earlier leaves no trace in the stream. After that point an error goes
 * to the consumer and no further rung is asked. Scripted providers play the rungs, and the
 * requests and cancelled streams they record show who was asked and who was dropped.
 */
#include "ModelKit/FallbackChainProvider.h"
#include "ModelKit/ProviderError.h"
#include "support/RunTask.h"
#include "support/model/FakeProvider.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace std::chrono_literals;
using pellox::test::FakeProvider;
using Reply = FakeProvider::Reply;

namespace {

QString describe(const ModelEvent &event)
{
    if (auto *text = event.as<ModelEvent::TextDelta>())
        return u"text:"_s + text->text;
    if (auto *reasoning = event.as<ModelEvent::ReasoningDelta>())
        return u"reasoning:"_s + reasoning->text;
    if (auto *call = event.as<ToolCallRequest>())
        return u"call:"_s + call->name;
    // Prints just the completion tokens, so Usage{10, 7} reads "usage:7" in the expected lists.
    if (auto *usage = event.as<Usage>())
        return u"usage:%1"_s.arg(usage->completionTokens);
    return u"done:"_s + event.as<ModelEvent::Done>()->stopReason.value_or(u"-"_s);
}

// Every event, then "end" or "error:<description>".
QCoro::Task<QStringList> consume(EventStream<ModelEvent> stream)
{
    QStringList seen;
    try {
        while (auto event = co_await stream.next())
            seen.append(describe(*event));
        // Reached when the stream ends without an error, which keeps a normal end apart from a
        // failure in the expected lists.
        seen.append(u"end"_s);
    } catch (const Error &error) {
        seen.append(u"error:"_s + error.description());
    }
    co_return seen;
}

// Reads until the first text, then leaves the stream.
QCoro::Task<QStringList> untilFirstText(EventStream<ModelEvent> stream)
{
    QStringList seen;
    // Breaking out ends the coroutine and destroys its stream, which is how the consumer leaves.
    // Errors are not caught here, so one that came before the first text would surface from
    // runTask.
    while (auto event = co_await stream.next()) {
        seen.append(describe(*event));
        if (event->as<ModelEvent::TextDelta>())
            break;
    }
    co_return seen;
}

ModelRequest request()
{
    // The model named here should not reach a rung, because the chain puts the rung's own model in
    // its place.
    return ModelRequest{u"caller-model"_s, {ChatMessage{ChatMessage::Role::user, u"hello"_s}}, {}, 0.3, 256};
}

// The rungs hold copies of the given providers. Copies share script and records, so a test can go
// on asking its own objects about requests and cancelled streams. Model names count from 1: the
// first provider is asked for "rung-1".
FallbackChainProvider chain(const QList<FakeProvider> &providers)
{
    QList<FallbackChainProvider::Rung> rungs;
    for (qsizetype i = 0; i < providers.size(); ++i)
        rungs.append({std::make_shared<FakeProvider>(providers[i]), u"rung-%1"_s.arg(i + 1)});
    return FallbackChainProvider(rungs);
}

// Events that do not commit a rung. They serve twice: in front of an answer, where they must come
// through in order, and in front of a failure, where they must vanish.
const QList<ModelEvent> reasoningAndUsage{ModelEvent::reasoningDelta(u"hmm"_s), ModelEvent::usage(Usage{10, 7})};

} // namespace

TEST(FallbackChainProvider, PassesOnTheEventsOfExactlyOneRung)
{
    struct Case {
        const char *name;
        Reply first;
        Reply second;
        QStringList expected;
        // Tells whether the walk went on to the second rung. The event list alone would not show a
        // needless request.
        bool secondAsked;
    };
    // Compare the two failures that follow some output. After reasoning and usage the chain moves
    // on and shows just "from two"; after the text "par" it is committed, so the error follows
    // that text. A stop event without any output also counts as no answer, unless the rung is the
    // last: then its usage and its "length" stop are passed on.
    const Case cases[] = {
        {"first rung answers: passed through unchanged",
         Reply::text(QStringList{u"Hel"_s, u"lo"_s}, Usage{10, 2}), Reply::text(u"unused"_s),
         {u"text:Hel"_s, u"text:lo"_s, u"usage:2"_s, u"done:stop"_s, u"end"_s}, false},
        {"held reasoning and usage come first, in order",
         [] {
             // Starts from an ordinary text reply and puts the uncommitted events in front, so the
             // rung first holds them and then commits on "answer".
             Reply reply = Reply::text(u"answer"_s);
             reply.events = reasoningAndUsage + reply.events;
             return reply;
         }(),
         Reply::text(u"unused"_s), {u"reasoning:hmm"_s, u"usage:7"_s, u"text:answer"_s, u"done:stop"_s, u"end"_s},
         false},
        {"a tool call commits like text",
         Reply::toolCalls({{u"c1"_s, u"read_file"_s, u"{}"_s}}), Reply::text(u"unused"_s),
         {u"call:read_file"_s, u"done:tool_calls"_s, u"end"_s}, false},
        {"failure before any event: the next rung answers",
         Reply::failure(ProviderError::http(503, u"busy"_s)), Reply::text(u"from two"_s),
         {u"text:from two"_s, u"done:stop"_s, u"end"_s}, true},
        {"failure after reasoning and usage: none of them leak",
         Reply::failure(ProviderError::http(500, u"oops"_s), reasoningAndUsage), Reply::text(u"from two"_s),
         {u"text:from two"_s, u"done:stop"_s, u"end"_s}, true},
        {"failure after text: committed, the error ends the chain",
         Reply::failure(ProviderError::badResponse(), {ModelEvent::textDelta(u"par"_s)}), Reply::text(u"unused"_s),
         {u"text:par"_s, u"error:"_s + ProviderError::badResponse().description()}, false},
        {"only a stop event: abandoned; the last rung's stop is passed on",
         Reply{{ModelEvent::done(u"stop"_s)}, nullptr, false},
         Reply{{ModelEvent::usage(Usage{3, 1}), ModelEvent::done(u"length"_s)}, nullptr, false},
         {u"usage:1"_s, u"done:length"_s, u"end"_s}, true},
        {"every rung fails: the last error",
         Reply::failure(ProviderError::http(429, u"first"_s)), Reply::failure(ProviderError::http(502, u"second"_s)),
         {u"error:"_s + ProviderError::http(502, u"second"_s).description()}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The script has a single reply, so asking a rung twice would fail its stream and show up
        // in the events.
        FakeProvider first({c.first});
        FakeProvider second({c.second});
        const FallbackChainProvider provider = chain({first, second});
        EXPECT_EQ(pellox::test::runTask(consume(provider.stream(request()))), c.expected);
        EXPECT_EQ(second.requests().size(), c.secondAsked ? 1 : 0);
    }
}

TEST(FallbackChainProvider, AsksEachRungForItsOwnModelWithTheRestOfTheRequestAsGiven)
{
    FakeProvider first({Reply::failure(ProviderError::http(503, u"busy"_s))});
    FakeProvider second({Reply::text(u"ok"_s)});
    const FallbackChainProvider provider = chain({first, second});
    pellox::test::runTask(consume(provider.stream(request())));

    // value(0) gives a default request when nothing was recorded, so a rung that was not asked
    // fails the model comparison below instead of reading past the list's end.
    const ModelRequest asked[] = {first.requests().value(0), second.requests().value(0)};
    EXPECT_EQ(asked[0].model, u"rung-1"_s);
    EXPECT_EQ(asked[1].model, u"rung-2"_s);
    for (const ModelRequest &r : asked) {
        EXPECT_EQ(r.messages, request().messages);
        EXPECT_EQ(r.temperature, 0.3);
        EXPECT_EQ(r.maxTokens, 256);
    }
}

TEST(FallbackChainProvider, NamesItselfAfterTheFirstRungAndCanDoWhatTheLastCan)
{
    // Empty scripts are enough, since nothing is streamed; the chain just reports its first rung's
    // id and its last rung's capabilities.
    FakeProvider onDevice({}, Capabilities{false, false, 4096}, ProviderID::appleIntelligence());
    FakeProvider cloud({}, Capabilities{true, true, 200000}, ProviderID::openRouter());
    const FallbackChainProvider provider = chain({onDevice, cloud});
    EXPECT_EQ(provider.id(), ProviderID::appleIntelligence());
    EXPECT_EQ(provider.capabilities(), (Capabilities{true, true, 200000}));

    // A chain needs at least one rung, or it would have neither an id nor capabilities to report.
    EXPECT_THROW(FallbackChainProvider({}), std::invalid_argument);
}

TEST(FallbackChainProvider, ConsumerThatLeavesStopsTheWalk)
{
    // Leaving after the first text: no further rung is started.
    {
        // This rung would fail right after its text. The consumer has left by then, so the error
        // must neither reach it nor start the second rung.
        FakeProvider first({Reply::failure(ProviderError::badResponse(), {ModelEvent::textDelta(u"a"_s)})});
        FakeProvider second({Reply::text(u"b"_s)});
        const FallbackChainProvider provider = chain({first, second});
        EXPECT_EQ(pellox::test::runTask(untilFirstText(provider.stream(request()))), QStringList{u"text:a"_s});
        // Gives a walk that wrongly went on time to ask the second rung; checking at once could
        // pass too early.
        pellox::test::spinFor(20ms);
        EXPECT_TRUE(second.requests().isEmpty());
    }
    // A rung that hangs after its first text is cancelled when the consumer
    // leaves, and the chain's task ends instead of waiting on it.
    {
        FakeProvider first({Reply::hanging({ModelEvent::reasoningDelta(u"r"_s), ModelEvent::textDelta(u"a"_s)})});
        FakeProvider second({Reply::text(u"b"_s)});
        const FallbackChainProvider provider = chain({first, second});
        EXPECT_EQ(pellox::test::runTask(untilFirstText(provider.stream(request()))),
                  (QStringList{u"reasoning:r"_s, u"text:a"_s}));
        // The cancellation may come after runTask has returned, so it is polled for up to five
        // seconds instead of being read once.
        EXPECT_TRUE(pellox::test::eventually([&] { return first.cancelledStreams() == 1; }, 5s));
        EXPECT_TRUE(second.requests().isEmpty());
    }
    // A rung that hangs before any output: the consumer gives up waiting.
    {
        FakeProvider first({Reply::hanging({ModelEvent::usage(Usage{1, 1})})});
        FakeProvider second({Reply::text(u"b"_s)});
        const FallbackChainProvider provider = chain({first, second});
        {
            // The inner scope ends the stream's life before the checks. The wait inside it lets
            // the chain start the first rung, whose usage event is held and never seen by the
            // consumer.
            EventStream<ModelEvent> stream = provider.stream(request());
            pellox::test::spinFor(20ms);
        }
        EXPECT_TRUE(pellox::test::eventually([&] { return first.cancelledStreams() == 1; }, 5s));
        // Waits again after the cancellation, because a chain that mistook it for a failure would
        // ask the second rung now.
        pellox::test::spinFor(20ms);
        EXPECT_TRUE(second.requests().isEmpty());
    }
}
