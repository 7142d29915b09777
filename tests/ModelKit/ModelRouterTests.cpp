/*
 * Runs the routing rules through tables of inputs: which provider takes a task, which model tier
 * it needs, which words count as signals, and when a conversation stays on the model it already
 * uses. A helper builds the router with a cloud and an on-device provider, and a counting
 * classifier shows when the classifier is consulted. Most expectations come in pairs on either
 * side of a limit or word boundary, so moving a threshold or loosening a keyword match breaks a
 * named row. The last test takes its models from the live catalog instead of fixed ids, so it
 * depends on the catalog's tiers and context windows.
 */
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ModelRouter.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// Joins the word with single blanks, so the word count equals the argument while the text holds
// none of the routing keywords. words(20) has 20 words in 119 characters; words(0) is empty.
QString words(int count)
{
    return QStringList(count, u"lorem"_s).join(u' ');
}

// The cloud provider comes first and the on-device one second; swapping them would swap every
// expected provider below. No classifier is passed, so the router uses its default one.
ModelRouter appRouter()
{
    return ModelRouter{ProviderID::openRouter(), ProviderID::mlx()};
}

// Always answers the same complexity and counts its calls.
struct FixedClassifier final : ComplexityClassifier {
    explicit FixedClassifier(TaskComplexity answer) : answer(answer) {}
    TaskComplexity classify(const QString &) const override
    {
        // Counting happens in a const method because the overridden interface is const; that is
        // why the counter is mutable.
        ++calls;
        return answer;
    }
    TaskComplexity answer;
    mutable int calls = 0;
};

} // namespace

// The reason text is part of the expectation, so a row fails when the right provider is picked by
// the wrong rule.
TEST(ModelRouter, DecidesBetweenCloudAndOnDevice)
{
    struct Case {
        QString task;
        bool tools;
        int history;
        QString provider;
        QString reason;
    };
    // Neighbouring rows change one input. A history of 9 sends "hi" to the cloud while 8 keeps it
    // on-device, and "play some music" counts as desktop work only when tools are available. The
    // last row shows that 20 plain words still stay on-device, but as simple rather than trivial.
    const Case cases[] = {
        {u"refactor the parser"_s, false, 0, u"openrouter"_s, u"complex task → cloud"_s},
        {u"hi"_s, false, 9, u"openrouter"_s, u"deep multi-turn → cloud"_s},
        {u"hi"_s, false, 8, u"mlx"_s, u"trivial prompt → on-device"_s},
        {u"read the file"_s, true, 0, u"openrouter"_s, u"tool use likely → cloud"_s},
        {u"read the file"_s, false, 0, u"mlx"_s, u"trivial prompt → on-device"_s},
        {u"readme please"_s, true, 0, u"openrouter"_s, u"tool use likely → cloud"_s},
        {u"please run it"_s, true, 0, u"openrouter"_s, u"tool use likely → cloud"_s},
        {u"go and run"_s, true, 0, u"mlx"_s, u"trivial prompt → on-device"_s}, // "run " needs its blank
        {u"what's the Weather like"_s, true, 0, u"openrouter"_s, u"web/desktop work → cloud"_s},
        {u"play some music"_s, true, 0, u"openrouter"_s, u"web/desktop work → cloud"_s},
        {u"play some music"_s, false, 0, u"mlx"_s, u"trivial prompt → on-device"_s},
        {words(20), true, 0, u"mlx"_s, u"simple prompt → on-device"_s},
    };
    const ModelRouter router = appRouter();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.task.toStdString());
        // Designated initializers must follow the order in which the fields are declared, so
        // reordering the request's fields breaks this call at compile time.
        const RoutingDecision decision =
            router.decide({.task = c.task, .historyDepth = c.history, .toolsAvailable = c.tools});
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(decision, (RoutingDecision{ProviderID(c.provider), c.reason}));
    }
}

// The tier starts from a base, given by the caller or derived from the classifier, and each signal
// can only lift it. A plain "hi" is minimal, and the same text with a history of 9 becomes
// standard.
TEST(ModelRouter, RequiredTierRaisesTheBaseByItsRules)
{
    using T = ModelTier;
    struct Case {
        const char *name;
        // Fields a row leaves out keep their defaults, so each row names just the facts that
        // matter to it.
        ModelRouter::TurnFacts facts;
        ModelTier expected;
    };
    // The limits are exclusive: history 8, 16000 context tokens and 80 words do not trigger their
    // rule, while 9, 16001 and 81 do. Code words count only with tools, so "fix the bug" is
    // minimal without them and advanced with them. The delegated floor takes hold only when the
    // turn is delegated and the text has code words as well.
    const Case cases[] = {
        {"easy text, no tools", {.task = u"hello there"_s}, T::minimal},
        {"complex text classified", {.task = u"refactor it"_s}, T::advanced},
        {"tool signal", {.task = u"open the csv"_s, .toolsAvailable = true}, T::standard},
        {"web token", {.task = u"latest headlines"_s, .toolsAvailable = true}, T::standard},
        {"desktop token", {.task = u"take a screenshot"_s, .toolsAvailable = true}, T::advanced},
        {"code without tools stays", {.task = u"fix the bug"_s}, T::minimal},
        {"code with tools", {.task = u"fix the bug"_s, .toolsAvailable = true}, T::advanced},
        {"code-review splits into two tokens", {.task = u"a code-review"_s, .toolsAvailable = true}, T::advanced},
        {"prefix is not fix", {.task = u"a prefix"_s, .toolsAvailable = true}, T::minimal},
        {"history 8", {.task = u"hi"_s, .historyDepth = 8}, T::minimal},
        {"history 9", {.task = u"hi"_s, .historyDepth = 9}, T::standard},
        {"context 16000", {.task = u"hi"_s, .contextTokens = 16000}, T::minimal},
        {"context 16001", {.task = u"hi"_s, .contextTokens = 16001}, T::standard},
        {"context 50001", {.task = u"hi"_s, .contextTokens = 50001}, T::advanced},
        // 80 words are complex by the classifier (advanced), 81 are frontier.
        {"80 words", {.task = words(80)}, T::advanced},
        {"81 words", {.task = words(81)}, T::frontier},
        {"frontier phrase", {.task = u"find the Root Cause"_s}, T::frontier},
        {"frontier token without tools", {.task = u"is it ambiguous"_s}, T::frontier},
        {"given base only rises", {.task = u"hi"_s, .base = T::frontier}, T::frontier},
        {"given base replaces the classifier", {.task = u"refactor it"_s, .base = T::basic}, T::basic},
        {"delegated code floor",
         {.task = u"fix the bug"_s, .toolsAvailable = true, .delegated = true, .delegatedCodeFloor = T::frontier},
         T::frontier},
        {"floor ignored when not delegated",
         {.task = u"fix the bug"_s, .toolsAvailable = true, .delegatedCodeFloor = T::frontier}, T::advanced},
        {"floor needs code words",
         {.task = u"hello"_s, .toolsAvailable = true, .delegated = true, .delegatedCodeFloor = T::frontier},
         T::minimal},
    };
    const ModelRouter router = appRouter();
    for (const Case &c : cases)
        EXPECT_EQ(router.requiredTier(c.facts), c.expected) << c.name;

    // With a base given the classifier is not asked.
    auto classifier = std::make_shared<FixedClassifier>(TaskComplexity::complex);
    // The router shares the classifier through the pointer, so the test can read the call count
    // after handing it over.
    const ModelRouter counting{ProviderID::openRouter(), ProviderID::mlx(), classifier};
    EXPECT_EQ(counting.requiredTier({.task = u"hi"_s, .base = T::basic}), T::basic);
    EXPECT_EQ(classifier->calls, 0);
    // The default router rates "hi" as minimal, so advanced can only come from the injected
    // classifier's fixed answer.
    EXPECT_EQ(counting.requiredTier({.task = u"hi"_s}), T::advanced);
    EXPECT_EQ(classifier->calls, 1);
}

// Keywords match at the start of a token, not in its middle: "improve" contains "prove" and
// "preview" contains "review", yet neither counts. A hyphen ends a token, so "code-audit" is found
// through its second half.
TEST(ModelRouter, KeywordQueriesUseSubstringsOrTokenPrefixes)
{
    struct Case {
        QString text;
        bool frontier;
        bool review;
    };
    const Case cases[] = {
        {u"proofread this"_s, true, false},
        {u"provenance"_s, true, false},
        {u"improve it"_s, false, false},
        {u"the trade-off"_s, true, false},
        {u"tradeoffs"_s, true, false},
        {u"backwards compat"_s, true, false},
        {u"backward compat"_s, true, false},
        {u"deadlocks"_s, true, false},
        {u"please review"_s, false, true},
        {u"Critique my essay"_s, false, true},
        {u"code-audit"_s, false, true},
        {u"preview"_s, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // This query is given text that is already lower-cased, whereas the review query below
        // takes the text as written and still finds "Critique".
        EXPECT_EQ(ModelRouter::mentionsFrontierWork(c.text.toLower()), c.frontier);
        EXPECT_EQ(ModelRouter::mentionsReview(c.text), c.review);
    }
    // Tokens are runs of letters and numbers of any script.
    EXPECT_EQ(ModelRouter::tokens(u"Ünïcode-ok, x2 ٣٤ été!"_s),
              (QStringList{u"Ünïcode"_s, u"ok"_s, u"x2"_s, u"٣٤"_s, u"été"_s}));
    EXPECT_TRUE(ModelRouter::mentionsWeb(u"check online"_s));
    // The keyword sits at the end of the token here, so a plain substring search would wrongly
    // match.
    EXPECT_FALSE(ModelRouter::mentionsWeb(u"cobweb"_s));
    EXPECT_TRUE(ModelRouter::mentionsDesktop(u"launchpad"_s));
    // containsToken does not lower-case.
    EXPECT_FALSE(ModelRouter::containsToken({u"web"_s}, u"Web"_s));
}

// Strengths add up over the text: "Implement a plan" yields both coding and planning, and a text
// without keywords yields an empty set, not a default strength.
TEST(ModelRouter, PreferredStrengthsAndExplicitHints)
{
    using S = ModelStrength;
    EXPECT_EQ(ModelRouter::preferredStrengths(u"Explain the design"_s), QSet<S>{S::planning});
    EXPECT_EQ(ModelRouter::preferredStrengths(u"Implement a plan"_s), (QSet<S>{S::coding, S::planning}));
    EXPECT_EQ(ModelRouter::preferredStrengths(u"hello"_s), QSet<S>{});

    using T = ModelTier;
    struct Case {
        ModelTier classified;
        std::optional<ModelTier> hint;
        ModelTier expected;
    };
    // A basic hint may lower and a frontier hint may raise the classified tier. An advanced hint
    // leaves a basic classification alone, and without a hint the classified tier stands.
    const Case cases[] = {
        {T::advanced, T::basic, T::basic},
        {T::minimal, T::frontier, T::frontier},
        {T::standard, std::nullopt, T::standard},
        {T::basic, T::advanced, T::basic},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ModelRouter::applyExplicitDelegatedTierHint(c.classified, c.hint), c.expected);
    EXPECT_EQ(ModelRouter::heuristicBaseTier(TaskComplexity::simple), T::minimal);
}

// Staying needs all of these: a cloud model on both sides, a context of at least the threshold
// that still fits the incumbent's window with room to spare, a sufficient tier and the required
// modalities. Each row that switches breaks one of them.
TEST(ModelRouter, CacheAwareChoiceKeepsACapableIncumbentOverALongContext)
{
    // Two catalog entries that can stand in for each other, the first with a
    // context window we can size the conversation against.
    const QList<ModelInfo> &cloud = ModelCatalog::cloud();
    // Without entries the searches below would return the end iterator, and dereferencing that is
    // undefined.
    ASSERT_GE(cloud.size(), 2);
    const ModelInfo incumbent = *std::max_element(cloud.begin(), cloud.end(), [](const ModelInfo &a, const ModelInfo &b) {
        return a.tier < b.tier;
    });
    const ModelInfo weakest = *std::min_element(cloud.begin(), cloud.end(), [](const ModelInfo &a, const ModelInfo &b) {
        return a.tier < b.tier;
    });
    // The tiers must differ strictly, or the "incumbent too weak" row would find its incumbent
    // strong enough.
    ASSERT_LT(weakest.tier, incumbent.tier);
    const QString candidate = weakest.id;
    // 16000 tokens of the window are held back. With a window of 200000, a context of 184000 would
    // still fit and 184001 would not.
    const qint64 fits = incumbent.contextWindow - 16000;
    using T = ModelTier;

    struct Case {
        const char *name;
        std::optional<QString> incumbent;
        QString candidate;
        ModelTier tier;
        QSet<Modality> required;
        qint64 context;
        bool stays;
    };
    // The first two rows pin the stickiness constant to 20000, inclusive. The 30000 used further
    // down is above it, so those rows switch for their own reason and not for a short context. The
    // last row asks the catalog whether the incumbent takes video, so it holds either way.
    const Case cases[] = {
        {"at the threshold", incumbent.id, candidate, T::minimal, {}, 20000, true},
        {"just below the threshold", incumbent.id, candidate, T::minimal, {}, 19999, false},
        {"window exactly fits", incumbent.id, candidate, T::minimal, {}, fits, true},
        {"window one short", incumbent.id, candidate, T::minimal, {}, fits + 1, false},
        {"no incumbent", std::nullopt, candidate, T::minimal, {}, 30000, false},
        {"empty incumbent", u""_s, candidate, T::minimal, {}, 30000, false},
        {"unknown incumbent", u"nobody/knows"_s, candidate, T::minimal, {}, 30000, false},
        {"candidate on-device", incumbent.id, ModelCatalog::local().id, T::minimal, {}, 30000, false},
        {"incumbent on-device", ModelCatalog::local().id, candidate, T::minimal, {}, 30000, false},
        {"incumbent too weak", weakest.id, incumbent.id, incumbent.tier, {}, 30000, false},
        {"missing modality", incumbent.id, candidate, T::minimal, {Modality::video}, 30000,
         incumbent.inputModalities.contains(Modality::video)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ModelRouter::StickyChoice choice = ModelRouter::cacheAwareModel(
            c.incumbent, c.candidate, c.tier, c.required, c.context, ModelRouter::stickinessTokens);
        if (c.stays) {
            // The optional can be dereferenced because the rows expected to stay all carry an
            // incumbent id.
            EXPECT_EQ(choice.model, *c.incumbent);
            EXPECT_TRUE(choice.stayed);
            EXPECT_TRUE(choice.reason.has_value());
        } else {
            // Switching returns the candidate's id unchanged and gives no reason; a reason belongs
            // to staying only.
            EXPECT_EQ(choice, (ModelRouter::StickyChoice{c.candidate, false, std::nullopt}));
        }
    }

    // The context is shown in thousands, so 23456 reads as 23k in the reason.
    const auto staying = ModelRouter::cacheAwareModel(incumbent.id, candidate, T::minimal, {}, 23456, 20000);
    EXPECT_EQ(staying.reason, u"staying on "_s + incumbent.id
                                  + u" — ~23k warm context; switching would re-read it cold"_s);
}
