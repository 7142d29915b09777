#pragma once

#include "ModelKit/ToolCallRequest.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// Reads tool calls out of the finished reply of a model that speaks plain text
// only. In order of preference: JSON calls inside "<tool_call>" blocks, one
// "CALL <name> <arguments>" line, and, as a last resort, a fenced code block
// taken as a run_code call. A later form is tried only when the earlier ones
// gave no call.
namespace pellox::LocalToolParser {

struct Result {
    // The reply with the call syntax cut out, trimmed: what the user sees.
    QString text;
    QList<ToolCallRequest> toolCalls;
};

Result parse(const QString &reply, const QSet<QString> &available);

// A call from a JSON object naming the tool ("name", "tool" or "function") and
// its arguments ("arguments", "args" or "parameters").
std::optional<ToolCallRequest> makeCall(const QString &json, const QSet<QString> &available);

// A call from a CALL line's name and what follows it: a JSON object, or a bare
// value for the tool's main argument.
std::optional<ToolCallRequest> makeCallFromArgs(const QString &name, const QString &rest, const QSet<QString> &available);

} // namespace pellox::LocalToolParser
