/*
 * Checks the decisions that let queued instructions and column actions run without the user,
 * mostly as tables of inputs and expected results. The reducer gets all it needs as arguments and
 * answers with a decision; acting on it and storing new state is the caller's part. For that
 * reason the last test plays the caller and carries the chain depth on a card from one move to the
 * next, while the others judge single calls. Columns and cards come from the shared builders, and
 * the tests keep no state between them.
 */
#include "BoardBuilders.h"

#include "BoardKit/BoardAutomationReducer.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

using InstructionExecutor = QueuedInstruction::Executor;
using MovedBy = BoardAutomationReducer::MovedBy;

// Expected queues are built by calling this again, so two instructions with the same text and
// executor must compare equal.
QueuedInstruction instruction(const QString &text, InstructionExecutor executor = InstructionExecutor::pellox)
{
    return {.executor = executor, .text = text};
}

TEST(BoardAutomationReducer, EnqueueTrimsAndDropsBlanks)
{
    const QList<QueuedInstruction> queue{instruction(u"first"_s)};
    struct Case {
        QString text;
        QList<QueuedInstruction> expected;
    };
    // The added entry has codex as its executor and the queued one has pellox, so the result shows
    // which is which. A repeated text is appended as a second entry and not merged, and blank text
    // gives back the queue unchanged.
    const Case cases[] = {
        {u"  second\n"_s, {instruction(u"first"_s), instruction(u"second"_s, InstructionExecutor::codex)}},
        {u""_s, queue},
        {u" \t\n "_s, queue},
        {u"first"_s, {instruction(u"first"_s), instruction(u"first"_s, InstructionExecutor::codex)}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BoardAutomationReducer::enqueue(instruction(c.text, InstructionExecutor::codex), queue), c.expected) << c.text.toStdString();
}

TEST(BoardAutomationReducer, DispatchTakesTheHeadOfAnIdleQueue)
{
    const QList<QueuedInstruction> three{instruction(u"a"_s), instruction(u"b"_s, InstructionExecutor::claude), instruction(u"c"_s)};
    const DispatchDecision wait{DispatchDecision::Wait{}};
    struct Case {
        const char *what;
        QList<QueuedInstruction> queue;
        SessionActivity activity;
        DispatchDecision expected;
    };
    // Each call hands out at most one instruction, together with the queue that is left. From a,
    // b, c an idle session gets a, with b and c remaining; a running session gets nothing, even
    // though three entries are waiting.
    const Case cases[] = {
        {"a running session waits", three, SessionActivity::running, wait},
        {"an empty queue waits", {}, SessionActivity::idle, wait},
        {"the head goes, the rest stays in order", three, SessionActivity::idle,
         {DispatchDecision::Dispatch{.instruction = three[0], .remaining = {three[1], three[2]}}}},
        {"a single entry leaves nothing", {three[1]}, SessionActivity::idle,
         {DispatchDecision::Dispatch{.instruction = three[1], .remaining = {}}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BoardAutomationReducer::nextDispatch(c.queue, c.activity), c.expected) << c.what;
}

TEST(BoardAutomationReducer, SeedingAndSessionChoices)
{
    struct Seed {
        OpenedSession session;
        bool expected;
    };
    // All three conditions must hold. The first row shows that a composer holding only whitespace
    // counts as empty, and each later row breaks just one condition.
    const Seed seeds[] = {
        {{.sessionIsBlank = true, .composerText = u" \n\t"_s, .queueIsEmpty = true}, true},
        {{.sessionIsBlank = true, .composerText = u" x"_s, .queueIsEmpty = true}, false},
        {{.sessionIsBlank = false, .composerText = u""_s, .queueIsEmpty = true}, false},
        {{.sessionIsBlank = true, .composerText = u""_s, .queueIsEmpty = false}, false},
    };
    for (const Seed &s : seeds)
        EXPECT_EQ(BoardAutomationReducer::shouldSeedOnOpen(s.session), s.expected) << s.session.composerText.toStdString();

    struct Aggregate {
        AggregateRequest request;
        AggregateDecision expected;
    };
    // When nothing is running, a request runs even if one is already marked as pending. During a
    // run the first request sets the mark and later ones only find it set, so several requests
    // collapse into one.
    const Aggregate aggregates[] = {
        {{.isRunning = false, .alreadyPending = false}, AggregateDecision::run},
        {{.isRunning = false, .alreadyPending = true}, AggregateDecision::run},
        {{.isRunning = true, .alreadyPending = true}, AggregateDecision::alreadyPending},
        {{.isRunning = true, .alreadyPending = false}, AggregateDecision::markPending},
    };
    for (const Aggregate &a : aggregates)
        EXPECT_EQ(BoardAutomationReducer::aggregateDecision(a.request), a.expected);

    struct Resolve {
        CardSessionFacts facts;
        CardSessionResolution expected;
    };
    // The order of preference is a live stored session, then a live claimant, then a saved
    // session, then a new one. Each row takes away the fact that decided the row above, and the
    // first has all of them true to prove the precedence.
    const Resolve resolves[] = {
        {{.storedIsLive = true, .liveClaimantExists = true, .storedIsSaved = true}, CardSessionResolution::reuseLive},
        {{.storedIsLive = false, .liveClaimantExists = true, .storedIsSaved = true}, CardSessionResolution::adoptClaimant},
        {{.storedIsLive = false, .liveClaimantExists = false, .storedIsSaved = true}, CardSessionResolution::reopenSaved},
        {{}, CardSessionResolution::spawnFresh},
    };
    for (const Resolve &r : resolves)
        EXPECT_EQ(BoardAutomationReducer::resolveCardSession(r.facts), r.expected) << toString(r.expected).toStdString();

    // Only a turn that succeeded lets the queue go on; after a failed or stopped one the waiting
    // instructions stay put.
    EXPECT_TRUE(BoardAutomationReducer::shouldDrainQueue(TurnEnding::succeeded));
    EXPECT_FALSE(BoardAutomationReducer::shouldDrainQueue(TurnEnding::failedOrStopped));
    EXPECT_EQ(BoardAutomationReducer::defaultMaxChainDepth, 1);
}

TEST(BoardAutomationReducer, MovesIntoColumnsAndTheChainDepthCap)
{
    const MoveOutcome noAction{MoveOutcome::NoAction{}};
    const MoveOutcome capped{MoveOutcome::SkippedCapped{}};
    const MoveOutcome manual{MoveOutcome::ManualOnly{}};
    // The default text and scope match those of the action helper below, so a row spells out only
    // what differs. The depth is the one expected after the move.
    const auto fire = [](qint64 depth, ColumnAction::Scope scope = ColumnAction::Scope::perCard, QString text = u"Review it"_s) {
        return MoveOutcome{MoveOutcome::Fire{.instruction = text, .newChainDepth = depth, .scope = scope}};
    };
    struct Case {
        const char *what;
        std::optional<ColumnAction> action;
        // Unset leaves the column open to agents; only false bars them, and it has no effect on a
        // user's move.
        std::optional<bool> agentMayAdvanceInto;
        // Unset counts as 0.
        std::optional<qint64> depth;
        MovedBy movedBy;
        qint64 cap;
        MoveOutcome expected;
    };
    // Scope and trigger are passed as raw text, which lets rows hold spellings that the enums
    // could not express.
    const auto action = [](std::optional<QString> trigger, QString scope = u"perCard"_s, QString text = u"Review it"_s) {
        return std::optional(ColumnAction{.instruction = text, .scope = scope, .trigger = trigger});
    };
    // The checks have an order: a missing action comes first, then a manual trigger, and only then
    // the limits on agents, which is why a barred agent still gets the manual outcome. An agent
    // fires while the stored depth is below the cap and adds one: depth 0 with cap 1 fires as 1,
    // while depth 1 with cap 1 is capped. A user skips the cap and keeps the depth, so 3 stays 3.
    // OnEntry still fires, but Aggregate with a capital falls back to per card.
    const Case cases[] = {
        {"no action", std::nullopt, std::nullopt, std::nullopt, MovedBy::user, 1, noAction},
        {"no action, agent far over the cap", std::nullopt, std::nullopt, 9, MovedBy::agent, 1, noAction},
        {"manual trigger, user", action(u"manual"_s), std::nullopt, std::nullopt, MovedBy::user, 1, manual},
        {"manual trigger, agent barred", action(u"manual"_s), false, std::nullopt, MovedBy::agent, 1, manual},
        {"absent trigger fires", action(std::nullopt), std::nullopt, std::nullopt, MovedBy::user, 1, fire(0)},
        {"onEntry fires", action(u"onEntry"_s), std::nullopt, std::nullopt, MovedBy::user, 1, fire(0)},
        {"OnEntry reads as on entry", action(u"OnEntry"_s), std::nullopt, std::nullopt, MovedBy::user, 1, fire(0)},
        {"agent, no depth, cap 1", action(std::nullopt), std::nullopt, std::nullopt, MovedBy::agent, 1, fire(1)},
        {"agent, depth 1, cap 1", action(std::nullopt), std::nullopt, 1, MovedBy::agent, 1, capped},
        {"agent, cap 0", action(std::nullopt), std::nullopt, std::nullopt, MovedBy::agent, 0, capped},
        {"agent into a barred column", action(std::nullopt), false, std::nullopt, MovedBy::agent, 1, capped},
        {"user into a barred column", action(std::nullopt), false, std::nullopt, MovedBy::user, 1, fire(0)},
        {"user, depth left at 3, no cap test", action(std::nullopt), std::nullopt, 3, MovedBy::user, 1, fire(3)},
        {"aggregate scope", action(std::nullopt, u"aggregate"_s), std::nullopt, std::nullopt, MovedBy::user, 1,
         fire(0, ColumnAction::Scope::aggregate)},
        {"empty scope", action(std::nullopt, u""_s), std::nullopt, std::nullopt, MovedBy::user, 1, fire(0)},
        {"Aggregate reads as per card", action(std::nullopt, u"Aggregate"_s), std::nullopt, std::nullopt, MovedBy::user, 1,
         fire(0)},
        {"an empty instruction still fires", action(std::nullopt, u"perCard"_s, u""_s), std::nullopt, std::nullopt,
         MovedBy::user, 1, fire(0, ColumnAction::Scope::perCard, u""_s)},
    };
    for (const Case &c : cases) {
        Column column = makeColumn(u"Review"_s, 1);
        column.action = c.action;
        column.agentMayAdvanceInto = c.agentMayAdvanceInto;
        Card card = makeCard(u"c"_s, column.id);
        card.actionChainDepth = c.depth;
        const MoveOutcome outcome = BoardAutomationReducer::moveOutcome(column, card, c.movedBy, c.cap);
        EXPECT_EQ(outcome, c.expected) << c.what;
        // The yes-or-no form must agree with the full outcome in every row: true exactly when the
        // outcome is a fire. Its arguments come in another order, with the mover first.
        EXPECT_EQ(BoardAutomationReducer::mayFireAction(c.movedBy, column, card, c.cap), outcome.asFire() != nullptr)
            << c.what;
    }
}

TEST(BoardAutomationReducer, OneAutomaticHopUntilTheUserMovesAgain)
{
    Column first = makeColumn(u"Build"_s, 1);
    first.action = ColumnAction::make(u"Build it"_s, ColumnAction::Scope::perCard, std::nullopt, ColumnAction::Trigger::onEntry);
    Column second = makeColumn(u"Test"_s, 2);
    second.action = ColumnAction::make(u"Test it"_s, ColumnAction::Scope::perCard, std::nullopt, ColumnAction::Trigger::onEntry);
    Card card = makeCard(u"c"_s, first.id);
    const qint64 cap = BoardAutomationReducer::defaultMaxChainDepth;

    // The caller's part: a user move resets the depth; a fire stores the new one.
    const auto move = [&](const Column &into, MovedBy by) {
        // The reset has to come before the decision, because a user's fire hands back the depth it
        // was given. Done afterwards, a stale depth would be stored again and block the next agent
        // move.
        if (by == MovedBy::user)
            card.actionChainDepth = 0;
        const MoveOutcome outcome = BoardAutomationReducer::moveOutcome(into, card, by, cap);
        if (const auto *fired = outcome.asFire())
            card.actionChainDepth = fired->newChainDepth;
        return outcome.asFire() != nullptr;
    };
    // With a cap of 1 the depth goes 0 after the user's move and 1 after the agent's. The agent's
    // second move finds 1, is capped and leaves it there. The next user move resets it to 0, which
    // buys the agent one more hop.
    EXPECT_TRUE(move(first, MovedBy::user));
    EXPECT_TRUE(move(second, MovedBy::agent));
    EXPECT_EQ(card.actionChainDepth, 1);
    EXPECT_FALSE(move(first, MovedBy::agent));
    EXPECT_TRUE(move(second, MovedBy::user));
    EXPECT_TRUE(move(first, MovedBy::agent));
}

} // namespace
