#pragma once

#include "ModelKit/ChatMessage.h"
#include "ModelKit/ToolSpec.h"

#include <QList>
#include <QString>
#include <QStringList>

// The plain-text prompt of a model without a tool-calling interface: tool
// instructions appended to the system text, and the conversation as a
// transcript ending in an open assistant turn. The model is taught to call a
// tool with one line "CALL <tool_name> <json-arguments>".
namespace pellox::LocalPrompt {

// The system text with the tool instructions appended; unchanged when no tool
// is offered.
QString instructions(const QString &system, const QList<ToolSpec> &tools);

// "User: …", "CALL …", "Assistant: …" and "Tool result: …" lines, then
// "Assistant:". System messages are left out (their text goes into the
// instructions); images and call ids are not rendered.
QString transcript(const QList<ChatMessage> &messages);

// The argument names of a JSON schema text: the required ones in their own
// order, then the others sorted.
QStringList argNames(const QString &schemaJSON);

} // namespace pellox::LocalPrompt
