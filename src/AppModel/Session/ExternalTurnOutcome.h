#pragma once

#include "BoardKit/QueuedInstruction.h"

#include <QString>
#include <optional>

namespace pellox {

// How a card instruction carried out by an external coding agent ended,
// handed to the boards model, which updates the card from it.
struct ExternalTurnOutcome {
    bool success = false;
    QueuedInstruction::Executor executor = QueuedInstruction::Executor::pellox;
    QString finalMessage{};
    std::optional<QString> sessionID{}; // the agent's own session, to resume from
    std::optional<QString> failureDetail{};
    std::optional<QString> pendingQuestion{}; // left for the user
};

} // namespace pellox
