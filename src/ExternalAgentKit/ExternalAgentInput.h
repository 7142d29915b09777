#pragma once

#include <QString>
#include <optional>

namespace pellox {

// The needs-input convention: an unattended agent that needs a decision ends
// its reply with a line "NEEDS_INPUT: <question>", which the system relays.
namespace ExternalAgentInput {

inline constexpr QStringView marker = u"NEEDS_INPUT:";

const QString &protocolPreamble();
// The preamble, a blank line, then the task unchanged.
QString framedTask(const QString &task);
// The last non-empty question on a marker line, else none.
std::optional<QString> pendingQuestion(const QString &finalMessage);

} // namespace ExternalAgentInput
} // namespace pellox
