// The request body of the OpenAI responses interface.
#include "ModelKit/OpenAIResponses.h"

#include "ModelKit/ModelCatalog.h"
#include "ModelKit/OpenAICompatible.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace pellox::OpenAIResponses {

namespace {

// Message items carry no "type": the role says what they are. Only a user's
// images are sent.
QJsonObject inputMessage(const ChatMessage &message, const QString &role)
{
    // Without images the content is a plain string, even an empty one; a single image is enough to
    // switch it to an array of parts.
    if (!message.imageDataURLs || message.imageDataURLs->isEmpty())
        return QJsonObject{{u"role"_s, role}, {u"content"_s, message.content}};
    QJsonArray parts;
    // An empty text gets no part of its own: "Hi" with one image gives an input_text and then an
    // input_image, while no text with two images gives just the two images.
    if (!message.content.isEmpty())
        parts.append(QJsonObject{{u"type"_s, u"input_text"_s}, {u"text"_s, message.content}});
    for (const QString &url : *message.imageDataURLs)
        parts.append(QJsonObject{{u"type"_s, u"input_image"_s}, {u"image_url"_s, url}, {u"detail"_s, u"auto"_s}});
    return QJsonObject{{u"role"_s, role}, {u"content"_s, parts}};
}

// What a conversation becomes on the wire: system texts go to "instructions",
// everything else to "input" items.
struct EncodedMessages {
    QStringList instructions;
    QJsonArray input;
};

EncodedMessages encodeMessages(const QList<ChatMessage> &messages)
{
    EncodedMessages encoded;
    // Items keep the order of the conversation, but system texts are lifted out wherever they
    // stand: system "A", user "B", system "C" gives the instructions "A" and "C" and one input
    // item.
    for (const ChatMessage &message : messages) {
        switch (message.role) {
        case ChatMessage::Role::system:
            if (!message.content.isEmpty())
                encoded.instructions.append(message.content);
            break;
        case ChatMessage::Role::user:
            encoded.input.append(inputMessage(message, u"user"_s));
            break;
        case ChatMessage::Role::assistant:
            // One assistant message can become several items, its text first and then one
            // function_call per call. With empty text and two calls it gives two items; with
            // neither it leaves nothing in the input.
            if (!message.content.isEmpty())
                encoded.input.append(QJsonObject{{u"role"_s, u"assistant"_s}, {u"content"_s, message.content}});
            for (const ToolCallRequest &call : message.toolCalls.value_or(QList<ToolCallRequest>())) {
                encoded.input.append(QJsonObject{{u"type"_s, u"function_call"_s}, {u"call_id"_s, call.id},
                                                 {u"name"_s, call.name}, {u"arguments"_s, call.argumentsJSON}});
            }
            break;
        case ChatMessage::Role::tool:
            // The call_id ties this output to the function_call item with the same id, so both
            // must be written unchanged. A message without an id sends an empty string.
            encoded.input.append(QJsonObject{{u"type"_s, u"function_call_output"_s},
                                             {u"call_id"_s, message.toolCallID.value_or(QString())},
                                             {u"output"_s, message.content}});
            break;
        }
    }
    return encoded;
}

// {"summary": "auto"}, with "effort" when one is given (xhigh and max as "high").
QJsonObject reasoningObject(std::optional<ReasoningEffort> effort)
{
    QJsonObject reasoning{{u"summary"_s, u"auto"_s}};
    // Without an effort the key is absent rather than null, and the summary is still asked for.
    if (effort)
        reasoning.insert(u"effort"_s, OpenAICompatible::defaultEffortText(*effort));
    return reasoning;
}

} // namespace

QByteArray makeBody(const ModelRequest &request, const QString &model, std::optional<ReasoningEffort> effort,
                    const std::optional<QString> &promptCacheKey)
{
    const EncodedMessages encoded = encodeMessages(request.messages);
    // The token limit is tested for being set, not for its value, so a limit set to 0 goes out as
    // 0 and does not fall back to the catalog default.
    QJsonObject body{
        {u"model"_s, model},
        {u"stream"_s, true},
        {u"input"_s, encoded.input},
        {u"reasoning"_s, reasoningObject(effort)},
        {u"max_output_tokens"_s,
         request.maxTokens ? qint64(*request.maxTokens) : ModelCatalog::defaultRequestMaxTokens(model)},
    };
    if (promptCacheKey && !promptCacheKey->isEmpty())
        body.insert(u"prompt_cache_key"_s, *promptCacheKey);
    // Several system texts become one string with a blank line between them; with none, the key is
    // left out.
    if (!encoded.instructions.isEmpty())
        body.insert(u"instructions"_s, encoded.instructions.join(u"\n\n"_s));
    // A request without tools sends no "tools" key instead of an empty array. Name, description
    // and parameters sit directly in each tool object, where chat-completions nests them under
    // "function".
    if (!request.tools.isEmpty()) {
        QJsonArray tools;
        for (const ToolSpec &tool : request.tools) {
            tools.append(QJsonObject{{u"type"_s, u"function"_s}, {u"name"_s, tool.name},
                                     {u"description"_s, tool.description},
                                     {u"parameters"_s, tool.parametersValue()}});
        }
        body.insert(u"tools"_s, tools);
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace pellox::OpenAIResponses
