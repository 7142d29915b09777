#pragma once

#include "ModelKit/ToolCallRequest.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>
#include <optional>

// Tool calls that a model wrote into its reply text as tool-call blocks, either
//   <tool_call>read_file<arg_key>path</arg_key><arg_value>notes.md</arg_value></tool_call>
// or
//   <tool_call>{"name": "read_file", "arguments": {"path": "notes.md"}}</tool_call>
namespace pellox::GLMToolCallParser {

inline constexpr QStringView marker = u"<tool_call>";
inline constexpr QStringView closingTag = u"</tool_call>";

// The calls of every closed block, in text order; an unterminated block gives
// nothing. None when no tool is offered.
QList<ToolCallRequest> parse(const QString &text, const QSet<QString> &available);

// Whether the text holds both the opening and the closing tag.
bool containsBlock(const QString &text);

// The call that the inside of one block stands for, or nothing.
std::optional<ToolCallRequest> makeCall(const QString &inside, const QSet<QString> &available);

// A call with a fresh id once the sanitiser accepts the name; the arguments
// travel as compact JSON.
std::optional<ToolCallRequest> sanitized(const QString &name, const QJsonObject &args, const QSet<QString> &available);

// The length (in UTF-16 units) of the run of letters, numeric characters, "_"
// and "-" that starts at `from`: the shape of a tool name in a block.
qsizetype toolNameRunLength(QStringView text, qsizetype from);

} // namespace pellox::GLMToolCallParser
