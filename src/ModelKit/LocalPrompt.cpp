/*
 * Renders a chat and its tools as plain text for a model prompt. instructions() writes the system
 * text and the tool list, using argNames() to pull argument names from each schema; transcript()
 * writes the conversation. Both use the same CALL line, so past calls in the transcript look like
 * the form the model is told to write.
 */
#include "ModelKit/LocalPrompt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::LocalPrompt {

QString instructions(const QString &system, const QList<ToolSpec> &tools)
{
    // Without tools the CALL syntax is not mentioned, so the model is not invited to call
    // something that does not exist.
    if (tools.isEmpty())
        return system;
    QStringList lines{
        system,
        QString(),
        u"# Tools"_s,
        u"You can call a tool. To call one, write a single line:"_s,
        u"CALL <tool_name> <json-arguments>"_s,
        u"Example:  CALL read_file {\"path\": \"main.swift\"}"_s,
        u"To run Python ALWAYS use run_code \u2014 never write a bare code block. After a tool result comes back, "
        u"call another tool or give a short final answer."_s,
        QString(),
        u"Tools:"_s,
    };
    for (const ToolSpec &tool : tools) {
        QString line = u"- "_s + tool.name + u": "_s + tool.description;
        const QStringList names = argNames(tool.parametersJSONSchema);
        if (!names.isEmpty())
            line += u" [args: "_s + names.join(u", "_s) + u"]"_s;
        lines.append(line);
    }
    return lines.join(u'\n');
}

// Required names come first in schema order, then the rest sorted: properties path, limit and
// encoding with only path required give path, encoding, limit. A schema that does not parse or has
// no properties object gives an empty list, and the tool is then listed without arguments.
QStringList argNames(const QString &schemaJSON)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(schemaJSON.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject schema = document.object();
    if (!schema.value(u"properties"_s).isObject())
        return {};
    const QJsonObject properties = schema.value(u"properties"_s).toObject();

    // Only a list made entirely of strings counts as the required names.
    QStringList required;
    const QJsonValue requiredValue = schema.value(u"required"_s);
    if (requiredValue.isArray()) {
        const QJsonArray array = requiredValue.toArray();
        const bool allStrings = std::all_of(array.cbegin(), array.cend(), [](const QJsonValue &v) { return v.isString(); });
        if (allStrings) {
            for (const QJsonValue &v : array)
                required.append(v.toString());
        }
    }

    QStringList others;
    for (const QString &key : properties.keys()) {
        if (!required.contains(key))
            others.append(key);
    }
    std::sort(others.begin(), others.end());
    return required + others;
}

QString transcript(const QList<ChatMessage> &messages)
{
    QStringList lines;
    for (const ChatMessage &message : messages) {
        switch (message.role) {
        // Left out here because instructions() takes the system text as a parameter of its own.
        case ChatMessage::Role::system:
            break;
        case ChatMessage::Role::user:
            lines.append(u"User: "_s + message.content);
            break;
        case ChatMessage::Role::assistant:
            // Calls precede the message's text, and a message holding only calls adds no empty
            // Assistant line.
            for (const ToolCallRequest &call : message.toolCalls.value_or(QList<ToolCallRequest>{}))
                lines.append(u"CALL "_s + call.name + u' ' + call.argumentsJSON);
            if (!message.content.isEmpty())
                lines.append(u"Assistant: "_s + message.content);
            break;
        case ChatMessage::Role::tool:
            lines.append(u"Tool result: "_s + message.content);
            break;
        }
    }
    // The open label at the end cues the model to continue as the assistant; it is there even for
    // an empty message list.
    lines.append(u"Assistant:"_s);
    return lines.join(u'\n');
}

} // namespace pellox::LocalPrompt
