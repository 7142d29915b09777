/*
 * Checks how a request gets its model tier, from a helper model where one is set and from the
 * heuristic otherwise. Trivial requests skip the helper; for the rest its reply is read within
 * limits of length and time, and the earliest tier name in it wins. A failed stream, a time-out or
 * a reply without a tier name leads back to the heuristic. Where the helper decides, its tier
 * differs from the one the heuristic would give, which shows whose answer was used.
 */
#include "ModelKit/LLMTaskClassifier.h"
#include "ModelKit/ProviderError.h"
#include "support/RunTask.h"
#include "support/model/FakeProvider.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace std::chrono_literals;
using pellox::test::FakeProvider;
using pellox::test::runTask;
using Reply = FakeProvider::Reply;

namespace {

QString words(int count)
{
    return QStringList(count, u"lorem"_s).join(u' ');
}

// Callers keep their own FakeProvider and count requests and cancelled streams on it after the
// run, though the classifier works with a copy.
LLMTaskClassifier withHelper(const FakeProvider &helper, std::chrono::milliseconds timeout = 5s)
{
    return LLMTaskClassifier{std::make_shared<FakeProvider>(helper), u"local"_s, {}, timeout};
}

} // namespace

TEST(LLMTaskClassifier, WithoutAHelperTheHeuristicDecides)
{
    struct Case {
        QString task;
        ModelTier expected;
    };
    // 20 words rate as simple and still get the minimal tier, the same as a trivial request, while
    // complex gives advanced. In the tests below, basic, standard and frontier come only from a
    // helper.
    const Case cases[] = {
        {u"hi"_s, ModelTier::minimal},
        {words(20), ModelTier::minimal},
        {u"refactor the parser"_s, ModelTier::advanced},
        {words(41), ModelTier::advanced},
    };
    const LLMTaskClassifier classifier{nullptr, u"local"_s, {}};
    for (const Case &c : cases)
        EXPECT_EQ(runTask(classifier.tier(c.task)), c.expected) << c.task.toStdString();
}

TEST(LLMTaskClassifier, AsksTheHelperForNonTrivialRequestsAndFallsBackOnAnyTrouble)
{
    struct Case {
        const char *name;
        QString task;
        Reply reply;
        ModelTier expected;
        int asked;
    };
    // Two cases guard against taking a tier too eagerly: a stream that fails after the word
    // frontier still counts as a failure, and reasoning text naming frontier is passed over in
    // favour of the visible basic.
    const Case cases[] = {
        {"trivial: nobody is asked", u"hi"_s, Reply::text(u"frontier"_s), ModelTier::minimal, 0},
        {"one word", words(20), Reply::text(u"Standard."_s), ModelTier::standard, 1},
        {"split across deltas", words(20), Reply::text(QStringList{u"fron"_s, u"tier"_s}), ModelTier::frontier, 1},
        {"no tier named: heuristic", u"refactor it please"_s, Reply::text(u"tier 3"_s), ModelTier::advanced, 1},
        {"stream fails at once: heuristic", words(20), Reply::failure(ProviderError::http(500, u"x"_s)),
         ModelTier::minimal, 1},
        {"fails after naming a tier: heuristic", words(20),
         Reply::failure(ProviderError::badResponse(), {ModelEvent::textDelta(u"frontier"_s)}), ModelTier::minimal, 1},
        {"reasoning is not read", words(20),
         Reply{{ModelEvent::reasoningDelta(u"frontier?"_s), ModelEvent::textDelta(u"basic"_s), ModelEvent::done()},
               nullptr, false},
         ModelTier::basic, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProvider helper({c.reply});
        EXPECT_EQ(runTask(withHelper(helper).tier(c.task)), c.expected);
        EXPECT_EQ(helper.requests().size(), c.asked);
    }
}

TEST(LLMTaskClassifier, SendsTheSystemPromptAndTheStartOfTheTask)
{
    EXPECT_EQ(LLMTaskClassifier::systemPrompt().size(), 840);

    // 5000 characters: the helper sees 2000 of them, the heuristic all (and
    // calls it complex, which is what a failed helper would fall back to).
    const QString task = QString(2500, u'a') + u' ' + words(500).left(2499);
    ASSERT_EQ(task.size(), 5000);
    FakeProvider helper({Reply::text(u"basic"_s)});
    EXPECT_EQ(runTask(withHelper(helper).tier(task)), ModelTier::basic);
    const ModelRequest request = helper.requests().value(0);
    EXPECT_EQ(request.model, u"local"_s);
    EXPECT_TRUE(request.tools.isEmpty());
    EXPECT_FALSE(request.temperature.has_value());
    EXPECT_FALSE(request.maxTokens.has_value());
    ASSERT_EQ(request.messages.size(), 2);
    EXPECT_EQ(request.messages[0].role, ChatMessage::Role::system);
    EXPECT_EQ(request.messages[0].content, LLMTaskClassifier::systemPrompt());
    EXPECT_EQ(request.messages[1].role, ChatMessage::Role::user);
    EXPECT_EQ(request.messages[1].content, u"Task: "_s + task.left(2000) + u"\n\nTier:"_s);
}

TEST(LLMTaskClassifier, StopsReadingAChattyOrStalledHelper)
{
    // 300 characters in one delta, then the stream stays open: read once, the
    // tier taken from all of it, and the stream dropped.
    {
        // 280 + 13 + 7 = 300 characters, with the tier name near the end, so cutting the delta
        // short before parsing would lose it.
        const QString chatty = QString(280, u'x') + u" so: advanced"_s + QString(7, u'.');
        ASSERT_EQ(chatty.size(), 300);
        FakeProvider helper({Reply::hanging({ModelEvent::textDelta(chatty)})});
        EXPECT_EQ(runTask(withHelper(helper).tier(words(20))), ModelTier::advanced);
        EXPECT_EQ(helper.cancelledStreams(), 1);
    }
    // A helper that says nothing, and one that answers after the time-out:
    // the heuristic answers, and the late answer is never read.
    const Reply slow[] = {Reply::hanging(), Reply::delayed(300ms, Reply::text(u"frontier"_s))};
    for (const Reply &reply : slow) {
        FakeProvider helper({reply});
        EXPECT_EQ(runTask(withHelper(helper, 50ms).tier(u"refactor the parser"_s)), ModelTier::advanced);
        EXPECT_EQ(helper.cancelledStreams(), 1);
    }
    EXPECT_EQ(LLMTaskClassifier{}.timeout, 15s);
}

TEST(LLMTaskClassifier, ParsesTheEarliestTierName)
{
    struct Case {
        QString reply;
        std::optional<ModelTier> expected;
    };
    const Case cases[] = {
        {u"Standard."_s, ModelTier::standard},
        {u"ADVANCED"_s, ModelTier::advanced},
        {u"I'd say frontier, not basic"_s, ModelTier::frontier},
        {u"basically trivial"_s, ModelTier::basic},
        {u"minimal"_s, ModelTier::minimal},
        {u"tier 3"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LLMTaskClassifier::parseTier(c.reply), c.expected) << c.reply.toStdString();
}
