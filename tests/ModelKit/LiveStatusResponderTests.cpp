/*
 * Tests the short texts that tell a user what a session is doing. A State is rendered by snapshot
 * into lines, prompt wraps those lines and the question, and answer sends the result to a helper
 * model and turns the outcome into text. answer reports trouble as a parenthesised message,
 * whereas acknowledgment returns no value for a blank reply and throws if the stream fails before
 * any text. Both keep text that arrived before a failure.
 */
#include "ModelKit/LiveStatusResponder.h"
#include "ModelKit/ProviderError.h"
#include "support/RunTask.h"
#include "support/model/FakeProvider.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace std::chrono_literals;
using pellox::test::FakeProvider;
using pellox::test::runTask;
using Reply = FakeProvider::Reply;
namespace Status = pellox::LiveStatusResponder;

namespace {

// All lanes share the same name, model, tier and state, so the lines expected of them differ only
// in tool count and detail.
Status::Lane lane(QString summary, QString lastActivity, int toolCalls = 0)
{
    return Status::Lane{u"scout"_s, u"m1"_s, u"basic"_s, u"running"_s, toolCalls, std::move(lastActivity),
                        std::move(summary)};
}

QStringList numberedItems(const QString &stem, int count)
{
    QStringList items;
    for (int i = 1; i <= count; ++i)
        items.append(stem + QString::number(i));
    return items;
}

} // namespace

TEST(LiveStatusResponder, SnapshotShowsWhatIsVisibleLineByLine)
{
    EXPECT_EQ(Status::snapshot(Status::State{}), u"Sub-agents: none dispatched this turn."_s);

    Status::State full;
    full.model = u"deepseek/deepseek-v4-flash"_s;
    // Set but empty, this still prints its line, "Running for: ", while the default state above
    // prints none.
    full.elapsed = u""_s;
    full.activity = u"editing main.cpp"_s;
    full.working = u"Thinking…"_s;
    // The summary is taken unless it is empty, and trimmed only afterwards. The first lane has
    // none and falls back to its last activity; the second has three blanks, which win over
    // "ignored" and then trim to nothing, so no detail line appears. A tool count of 0 is left
    // out.
    full.lanes = {lane(u""_s, u"reading notes.txt"_s, 1), lane(u"   "_s, u"ignored"_s, 0), lane(u""_s, u""_s, 2)};
    full.todos = numberedItems(u"step "_s, 25);
    full.currentFile = u"src/main.cpp"_s;
    full.edited = numberedItems(u"e"_s, 20);
    full.reading = {u"a.txt"_s, u"b.txt"_s};
    QStringList expected{
        u"Model: deepseek/deepseek-v4-flash"_s,
        u"Running for: "_s,
        u"Main agent: editing main.cpp"_s,
        u"Status line: Thinking…"_s,
        u"Sub-agents (3):"_s,
        u"  • scout [m1, basic tier] — running, 1 tool calls\n      reading notes.txt"_s,
        u"  • scout [m1, basic tier] — running"_s,
        u"  • scout [m1, basic tier] — running, 2 tool calls"_s,
        u"Plan:"_s,
    };
    // Long lists keep their first entries: 20 of the 25 plan steps and 15 of the 20 edited files
    // appear, with no sign that more exist.
    for (const QString &item : numberedItems(u"step "_s, 20))
        expected.append(u"  "_s + item);
    expected.append(u"Current file: src/main.cpp"_s);
    expected.append(u"Edited this turn: "_s + numberedItems(u"e"_s, 15).join(u", "_s));
    expected.append(u"Read this turn: a.txt, b.txt"_s);
    EXPECT_EQ(Status::snapshot(full), expected.join(u'\n'));

    // A long detail is trimmed, then cut to 240 characters.
    Status::State oneLane;
    // Trimming has to come first: cutting the raw text at 240 would spend two places on the
    // leading blanks and leave 238 letters.
    oneLane.lanes = {lane(u"  "_s + QString(500, u'd') + u"\n"_s, u"x"_s)};
    EXPECT_EQ(Status::snapshot(oneLane), u"Sub-agents (1):\n  • scout [m1, basic tier] — running\n      "_s
                                             + QString(240, u'd'));
}

TEST(LiveStatusResponder, AnswersFromTheHelperOrSaysWhyNot)
{
    const QString unreachable = u"(couldn't reach the status model: "_s
                                + ProviderError::http(503, u"busy"_s).description() + u")"_s;
    struct Case {
        const char *name;
        Reply reply;
        QString expected;
    };
    // A finished stream is trimmed and has inline images replaced, but text cut off by a failure
    // is returned as received, so "Working on " keeps its trailing space.
    const Case cases[] = {
        {"clean answer", Reply::text(QStringList{u"  It is editing "_s, u"main.cpp.\n"_s}), u"It is editing main.cpp."_s},
        {"inline image stripped", Reply::text(u"see data:image/png;base64,iVBORw0KGgo= here"_s),
         u"see (image omitted) here"_s},
        {"only blanks", Reply::text(u"  \n "_s), u"(no answer)"_s},
        {"fails at once", Reply::failure(ProviderError::http(503, u"busy"_s)), unreachable},
        {"fails after some text: kept as received", Reply::failure(ProviderError::badResponse(),
                                                                    {ModelEvent::textDelta(u"Working on "_s)}),
         u"Working on "_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProvider provider({c.reply});
        EXPECT_EQ(runTask(Status::answer(u"what now?"_s, {}, std::make_shared<FakeProvider>(provider), u"m"_s)),
                  c.expected);
    }

    // The request: one user message holding the status prompt, nothing else set.
    FakeProvider provider({Reply::text(u"ok"_s)});
    Status::State state;
    state.model = u"m1"_s;
    runTask(Status::answer(u"Is it done?"_s, state, std::make_shared<FakeProvider>(provider), u"helper"_s));
    const ModelRequest request = provider.requests().value(0);
    EXPECT_EQ(request.model, u"helper"_s);
    EXPECT_FALSE(request.maxTokens.has_value());
    EXPECT_FALSE(request.temperature.has_value());
    EXPECT_TRUE(request.tools.isEmpty());
    ASSERT_EQ(request.messages.size(), 1);
    const QString prompt = Status::prompt(u"Is it done?"_s, state);
    EXPECT_EQ(request.messages[0].content, prompt);
    EXPECT_TRUE(prompt.startsWith(u"You are the live status assistant for an AI coding session."_s));
    EXPECT_TRUE(prompt.endsWith(u"--- Live session state ---\nModel: m1\nSub-agents: none dispatched this turn.\n"
                                u"--- End state ---\n\nUser's question: Is it done?"_s));
    // The state begins at a fixed offset, so a change in the length of the instructions before it
    // shows up here.
    EXPECT_EQ(prompt.indexOf(u"Model: m1"_s), 562);
}

TEST(LiveStatusResponder, AStalledStatusModelIsGivenUpAfterItsTime)
{
    // Silent until after the time-out: the unreachable answer names the time-out,
    // and the late answer is dropped with the stream.
    const Reply slow[] = {Reply::hanging(), Reply::delayed(300ms, Reply::text(u"late"_s))};
    for (const Reply &reply : slow) {
        FakeProvider provider({reply});
        EXPECT_EQ(runTask(Status::answer(u"q"_s, {}, std::make_shared<FakeProvider>(provider), u"m"_s, 50ms)),
                  u"(couldn't reach the status model: the model did not answer within 50 ms)"_s);
        EXPECT_EQ(provider.cancelledStreams(), 1);
    }
    // Text that came before the time-out is the answer, as for any failure.
    FakeProvider partial({Reply::hanging({ModelEvent::textDelta(u"Still reading "_s)})});
    EXPECT_EQ(runTask(Status::answer(u"q"_s, {}, std::make_shared<FakeProvider>(partial), u"m"_s, 50ms)),
              u"Still reading "_s);
    EXPECT_EQ(Status::answerTimeout, 20s);
}

TEST(LiveStatusResponder, AcknowledgesANewRequestInOneSentence)
{
    const QString longRequest = QString(3000, u'r');
    // One reply per call, used in this order, so the four acknowledgment calls below must keep the
    // same order: normal, blank, failed with no text, failed after some text.
    FakeProvider provider({Reply::text(u" I'll look into it. "_s), Reply::text(u" \n "_s),
                           Reply::failure(ProviderError::http(500, u"down"_s)),
                           Reply::failure(ProviderError::http(500, u"down"_s), {ModelEvent::textDelta(u" On it."_s)})});
    const auto helper = std::make_shared<FakeProvider>(provider);
    EXPECT_EQ(runTask(Status::acknowledgment(longRequest, helper, u"m"_s)), u"I'll look into it."_s);
    // Only the first 2000 of the 3000 characters are quoted; the closing quote mark directly after
    // them shows the cut.
    const QString sent = provider.requests().value(0).messages.value(0).content;
    EXPECT_TRUE(sent.startsWith(u"You are an AI coding assistant. The user just sent you this request:\n\n\""_s
                                + QString(2000, u'r') + u"\"\n\nWrite ONE sentence"_s));
    EXPECT_TRUE(sent.endsWith(u"Only acknowledge it."_s));

    EXPECT_EQ(runTask(Status::acknowledgment(u"x"_s, helper, u"m"_s)), std::nullopt);
    EXPECT_THROW(runTask(Status::acknowledgment(u"x"_s, helper, u"m"_s)), ProviderError);
    // Partial text is trimmed here, unlike in answer: " On it." loses its leading blank.
    EXPECT_EQ(runTask(Status::acknowledgment(u"x"_s, helper, u"m"_s)), u"On it."_s);
}
