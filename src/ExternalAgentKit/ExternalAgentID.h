#pragma once

#include "Support/RawValue.h"

#include <QString>
#include <optional>

namespace pellox {

// The command-line coding agents the system can hand a task to.
enum class ExternalAgentID { codex, claude };

constexpr CaseTexts<ExternalAgentID, 2> rawValues(ExternalAgentID)
{
    return {{{ExternalAgentID::codex, u"codex"}, {ExternalAgentID::claude, u"claude"}}};
}

// Exactly "codex" or "claude" (case-sensitive), else none.
std::optional<ExternalAgentID> externalAgentIDFromRawValue(QStringView raw);

// The command that installs the agent for the user alone (no root needed).
QString installCommand(ExternalAgentID id);
// One line of advice for installing the agent, alternatives joined by "  ·  ".
QString installHint(ExternalAgentID id);

// The terminal command that signs the user in to the agent.
QString loginCommand(ExternalAgentID id);

// What a progress line of a run is about.
enum class ExternalAgentActivityKind { message, command, fileChange, reasoning, other };

constexpr CaseTexts<ExternalAgentActivityKind, 5> rawValues(ExternalAgentActivityKind)
{
    return {{{ExternalAgentActivityKind::message, u"message"},
             {ExternalAgentActivityKind::command, u"command"},
             {ExternalAgentActivityKind::fileChange, u"fileChange"},
             {ExternalAgentActivityKind::reasoning, u"reasoning"},
             {ExternalAgentActivityKind::other, u"other"}}};
}

std::optional<ExternalAgentActivityKind> externalAgentActivityKindFromRawValue(QStringView raw);

} // namespace pellox
