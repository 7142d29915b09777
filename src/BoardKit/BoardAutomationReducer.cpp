/*
 * Decides, from values passed in, when a card's queued work, column actions and sessions should
 * run. Nothing is stored here: each function returns a decision or a new queue, and the caller
 * must apply it and save what it returns.
 */
#include "BoardKit/BoardAutomationReducer.h"

namespace pellox::BoardAutomationReducer {

QList<QueuedInstruction> enqueue(const QueuedInstruction &instruction, const QList<QueuedInstruction> &queue)
{
    const QString text = instruction.text.trimmed();
    if (text.isEmpty())
        return queue;
    QList<QueuedInstruction> next = queue;
    next.append({.executor = instruction.executor, .text = text});
    return next;
}

DispatchDecision nextDispatch(const QList<QueuedInstruction> &queue, SessionActivity activity)
{
    // A running turn holds back the whole queue, so instructions go out one at a time.
    if (activity == SessionActivity::running || queue.isEmpty())
        return {DispatchDecision::Wait{}};
    // The queue passed in is unchanged; [A, B] gives A to send and [B] to keep, and A would be
    // sent again if the caller did not save the rest.
    return {DispatchDecision::Dispatch{.instruction = queue.first(), .remaining = queue.mid(1)}};
}

bool shouldSeedOnOpen(const OpenedSession &session)
{
    return session.sessionIsBlank && session.composerText.trimmed().isEmpty() && session.queueIsEmpty;
}

// Answers yes exactly when moveOutcome would give Fire, so a change to the conditions of one
// belongs in both. A user's move passes without regard to the column's permission or the chain
// depth.
bool mayFireAction(MovedBy movedBy, const Column &column, const Card &card, qint64 maxChainDepth)
{
    if (!column.action || column.action->resolvedTrigger() == ColumnAction::Trigger::manual)
        return false;
    if (movedBy == MovedBy::user)
        return true;
    if (!column.resolvedAgentMayAdvance())
        return false;
    return card.resolvedActionChainDepth() < maxChainDepth;
}

MoveOutcome moveOutcome(const Column &into, const Card &card, MovedBy movedBy, qint64 maxChainDepth)
{
    if (!into.action)
        return {MoveOutcome::NoAction{}};
    const ColumnAction &action = *into.action;
    // Tested before the cap, so a manual column reports ManualOnly even for an agent at its limit.
    if (action.resolvedTrigger() == ColumnAction::Trigger::manual)
        return {MoveOutcome::ManualOnly{}};
    qint64 depth = card.resolvedActionChainDepth();
    if (movedBy == MovedBy::agent) {
        // With a cap of 1, an agent's move at depth 0 fires and returns depth 1; once the caller
        // saves that on the card, the agent's next move is skipped, which ends the chain.
        if (!into.resolvedAgentMayAdvance() || depth >= maxChainDepth)
            return {MoveOutcome::SkippedCapped{}};
        depth += 1;
    }
    // A user move fires with the depth as the caller left it (reset to 0 by then).
    return {MoveOutcome::Fire{action.instruction, depth, action.resolvedScope()}};
}

AggregateDecision aggregateDecision(const AggregateRequest &request)
{
    if (!request.isRunning)
        return AggregateDecision::run;
    // At most one further run is remembered, so repeated requests during a run collapse into one.
    return request.alreadyPending ? AggregateDecision::alreadyPending : AggregateDecision::markPending;
}

CardSessionResolution resolveCardSession(const CardSessionFacts &facts)
{
    // The stored session comes first while live, but once it is merely saved a live claimant wins
    // over it.
    if (facts.storedIsLive)
        return CardSessionResolution::reuseLive;
    if (facts.liveClaimantExists)
        return CardSessionResolution::adoptClaimant;
    if (facts.storedIsSaved)
        return CardSessionResolution::reopenSaved;
    return CardSessionResolution::spawnFresh;
}

bool shouldDrainQueue(TurnEnding ending)
{
    return ending == TurnEnding::succeeded;
}

} // namespace pellox::BoardAutomationReducer
