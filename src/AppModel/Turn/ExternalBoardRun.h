#pragma once

#include "AgentCore/SubagentResult.h"
#include "BoardKit/QueuedInstruction.h"
#include "ExternalAgentKit/ExternalAgentID.h"
#include "ExternalAgentKit/ExternalAgentResult.h"
#include "ExternalAgentKit/ExternalAgentStatus.h"

#include <QString>
#include <optional>

// The texts and records of a board card's instruction run by an external
// command-line agent in its session; pure functions.
namespace pellox::ExternalBoardRun {

// The agent of an executor; none for the built-in one.
std::optional<ExternalAgentID> agent(QueuedInstruction::Executor executor);

// The agent's name followed by "-" and six lower-case hexadecimal digits of a
// fresh UUID ("codex-3f9a1c").
QString runID(ExternalAgentID agent);

// Why the agent cannot run, for a status that is not ready; none when ready.
std::optional<QString> unavailableText(ExternalAgentID agent, const ExternalAgentStatus &status);

// One activity of the run as its lane shows it: the kind's name, ": " and the
// first 160 characters of the text.
QString activityLine(ExternalAgentActivityKind kind, const QString &text);

// The run's result as its lane takes it.
SubagentResult laneResult(const QString &runID, ExternalAgentID agent, const QString &task,
                          const ExternalAgentResult &result);

// The system row of a failed run: the final message and a blank line when
// there is one, then "<agent> turn failed: " and the detail ("unknown error"
// without one).
QString failureBody(ExternalAgentID agent, const QString &finalMessage, const std::optional<QString> &failureDetail);

} // namespace pellox::ExternalBoardRun
