#pragma once

#include "BoardKit/Card.h"
#include "BoardKit/Column.h"
#include "BoardKit/ColumnAction.h"
#include "BoardKit/QueuedInstruction.h"
#include "Support/RawValue.h"

#include <QList>
#include <QString>
#include <variant>

namespace pellox {

// What to do with a card's queue now.
struct DispatchDecision {
    struct Dispatch {
        QueuedInstruction instruction;
        QList<QueuedInstruction> remaining; // the queue after it, order kept
        friend bool operator==(const Dispatch &, const Dispatch &) = default;
    };
    struct Wait {
        friend bool operator==(const Wait &, const Wait &) = default;
    };

    std::variant<Dispatch, Wait> value;

    const Dispatch *asDispatch() const { return std::get_if<Dispatch>(&value); }
    friend bool operator==(const DispatchDecision &, const DispatchDecision &) = default;
};

// What a card's move into a column sets off.
struct MoveOutcome {
    struct Fire {
        QString instruction;
        qint64 newChainDepth = 0;
        ColumnAction::Scope scope = ColumnAction::Scope::perCard;
        friend bool operator==(const Fire &, const Fire &) = default;
    };
    struct NoAction {
        friend bool operator==(const NoAction &, const NoAction &) = default;
    };
    struct SkippedCapped {
        friend bool operator==(const SkippedCapped &, const SkippedCapped &) = default;
    };
    struct ManualOnly {
        friend bool operator==(const ManualOnly &, const ManualOnly &) = default;
    };

    std::variant<Fire, NoAction, SkippedCapped, ManualOnly> value;

    const Fire *asFire() const { return std::get_if<Fire>(&value); }
    friend bool operator==(const MoveOutcome &, const MoveOutcome &) = default;
};

enum class AggregateDecision { run, markPending, alreadyPending };

constexpr CaseTexts<AggregateDecision, 3> rawValues(AggregateDecision)
{
    return {{
        {AggregateDecision::run, u"run"},
        {AggregateDecision::markPending, u"markPending"},
        {AggregateDecision::alreadyPending, u"alreadyPending"},
    }};
}

// In order of preference.
enum class CardSessionResolution { reuseLive, adoptClaimant, reopenSaved, spawnFresh };

constexpr CaseTexts<CardSessionResolution, 4> rawValues(CardSessionResolution)
{
    return {{
        {CardSessionResolution::reuseLive, u"reuseLive"},
        {CardSessionResolution::adoptClaimant, u"adoptClaimant"},
        {CardSessionResolution::reopenSaved, u"reopenSaved"},
        {CardSessionResolution::spawnFresh, u"spawnFresh"},
    }};
}

// Whether the card's agent session is in the middle of a turn.
enum class SessionActivity { idle, running };

// A card's session as it is being opened.
struct OpenedSession {
    bool sessionIsBlank = false;
    QString composerText;
    bool queueIsEmpty = false;
};

// An aggregate run asked for while the column's action session may be busy.
struct AggregateRequest {
    bool isRunning = false;
    bool alreadyPending = false;
};

// What is known of the sessions that could serve a card.
struct CardSessionFacts {
    bool storedIsLive = false;       // the card's recorded session is open and live
    bool liveClaimantExists = false; // another live session already claims the card
    bool storedIsSaved = false;      // the recorded session exists on disk
};

// How a session's turn ended.
enum class TurnEnding { succeeded, failedOrStopped };

// The decisions that turn board activity into agent work; the caller performs them.
namespace BoardAutomationReducer {

// One automatic hop: a user move fires, the agent's next move fires once more.
inline constexpr qint64 defaultMaxChainDepth = 1;

// The queue with the trimmed instruction appended; unchanged for a blank one.
QList<QueuedInstruction> enqueue(const QueuedInstruction &instruction, const QList<QueuedInstruction> &queue);
DispatchDecision nextDispatch(const QList<QueuedInstruction> &queue, SessionActivity activity);
// A blank session, an empty composer and an empty queue start with the card's task.
bool shouldSeedOnOpen(const OpenedSession &session);

// Who moved the card: the agent's moves are capped by the chain depth.
enum class MovedBy { user, agent };

bool mayFireAction(MovedBy movedBy, const Column &column, const Card &card, qint64 maxChainDepth);
// `card` as it is after the move.
MoveOutcome moveOutcome(const Column &into, const Card &card, MovedBy movedBy, qint64 maxChainDepth);
AggregateDecision aggregateDecision(const AggregateRequest &request);
// The first that applies, in the order of the cases.
CardSessionResolution resolveCardSession(const CardSessionFacts &facts);
// Follow-up work continues only after a successful turn.
bool shouldDrainQueue(TurnEnding ending);

} // namespace BoardAutomationReducer

} // namespace pellox
