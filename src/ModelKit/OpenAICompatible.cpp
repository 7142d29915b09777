/*
 * Builds the JSON body and headers of a streaming chat request and starts the exchange that turns
 * the reply into ModelEvents. makeBody assembles the body from the message and tool objects, and
 * stream hands it to the HTTP pump with a ChatStreamReader that knows the offered tool names.
 * streamBuilt wraps both steps, so that an error while building the body reaches the consumer
 * through the stream instead of being thrown at the caller.
 */
#include "ModelKit/OpenAICompatible.h"

#include "ModelKit/ChatStreamReader.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/SSEDebugLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox::OpenAICompatible {

// The two efforts above high are sent as "high"; a service that takes other words supplies an
// EffortMapping to makeBody.
QString defaultEffortText(ReasoningEffort effort)
{
    switch (effort) {
    case ReasoningEffort::minimal: return u"minimal"_s;
    case ReasoningEffort::low: return u"low"_s;
    case ReasoningEffort::medium: return u"medium"_s;
    case ReasoningEffort::high:
    case ReasoningEffort::xhigh:
    case ReasoningEffort::max: return u"high"_s;
    }
    // Reached only by a value outside the enumerators. With no default case above, the compiler
    // can still warn when a new effort is left out.
    return u"high"_s;
}

QJsonObject messageObject(const ChatMessage &message)
{
    QJsonObject object{{u"role"_s, toString(message.role)}};
    if (message.toolCallID)
        object.insert(u"tool_call_id"_s, *message.toolCallID);
    // Tool calls are tested first, so image parts are built only for a message without them. An
    // empty list counts the same as an absent one.
    if (message.toolCalls && !message.toolCalls->isEmpty()) {
        QJsonArray calls;
        for (const ToolCallRequest &call : *message.toolCalls) {
            calls.append(QJsonObject{
                {u"id"_s, call.id},
                {u"type"_s, u"function"_s},
                {u"function"_s, QJsonObject{{u"name"_s, call.name}, {u"arguments"_s, call.argumentsJSON}}},
            });
        }
        object.insert(u"tool_calls"_s, calls);
        // A message that only calls tools carries an explicit null as its content, not an empty
        // string.
        object.insert(u"content"_s, message.content.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(message.content));
    } else if (message.imageDataURLs && !message.imageDataURLs->isEmpty()) {
        QJsonArray parts;
        // The text part comes before the images and is left out when empty, so an image-only
        // message has no blank part.
        if (!message.content.isEmpty())
            parts.append(QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, message.content}});
        for (const QString &url : *message.imageDataURLs)
            parts.append(QJsonObject{{u"type"_s, u"image_url"_s}, {u"image_url"_s, QJsonObject{{u"url"_s, url}}}});
        object.insert(u"content"_s, parts);
    } else {
        object.insert(u"content"_s, message.content);
    }
    return object;
}

QJsonObject toolObject(const ToolSpec &tool)
{
    return QJsonObject{
        {u"type"_s, u"function"_s},
        {u"function"_s, QJsonObject{{u"name"_s, tool.name}, {u"description"_s, tool.description},
                                    {u"parameters"_s, tool.parametersValue()}}},
    };
}

QByteArray makeBody(const ModelRequest &request, const QString &model, const QJsonObject &extraBody,
                    const QString &maxTokensField, bool includeTemperature,
                    std::optional<ReasoningEffort> reasoningEffort, const EffortMapping &mapEffort)
{
    QJsonArray messages;
    for (const ChatMessage &message : request.messages)
        messages.append(messageObject(message));
    QJsonObject body{
        {u"model"_s, model},
        {u"stream"_s, true},
        {u"messages"_s, messages},
        {u"stream_options"_s, QJsonObject{{u"include_usage"_s, true}}},
    };
    // Inserted after the basic fields, so an extra "stream_options" replaces the one above. The
    // fields set below come later still and win over an extra entry of the same name.
    for (auto it = extraBody.begin(); it != extraBody.end(); ++it)
        body.insert(it.key(), it.value());
    if (includeTemperature && request.temperature) {
        // Qt would write a NaN or infinity as null; the service must not get a silent null.
        if (!std::isfinite(*request.temperature))
            throw Error(u"temperature is not a finite number"_s);
        body.insert(u"temperature"_s, *request.temperature);
    }
    // The limit is always sent, under the name the service expects. The fallback is looked up for
    // `model`, the id in this body, and not for request.model.
    body.insert(maxTokensField, request.maxTokens ? qint64(*request.maxTokens) : ModelCatalog::defaultRequestMaxTokens(model));
    // An empty mapEffort selects the default words; without an effort the field is absent.
    if (reasoningEffort)
        body.insert(u"reasoning_effort"_s, mapEffort ? mapEffort(*reasoningEffort) : defaultEffortText(*reasoningEffort));
    if (!request.tools.isEmpty()) {
        QJsonArray tools;
        for (const ToolSpec &tool : request.tools)
            tools.append(toolObject(tool));
        body.insert(u"tools"_s, tools);
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QSet<QString> toolNames(const ModelRequest &request)
{
    QSet<QString> names;
    for (const ToolSpec &tool : request.tools)
        names.insert(tool.name);
    return names;
}


// Header names ignore case, so a caller's "authorization" is dropped too; exactly one such header
// goes out, built from apiKey. The other headers keep their order.
ProviderHTTP::Headers bearerHeaders(const ProviderHTTP::Headers &extraHeaders, const QString &apiKey)
{
    ProviderHTTP::Headers headers;
    for (const auto &header : extraHeaders) {
        if (header.first.compare(u"Authorization"_s, Qt::CaseInsensitive) != 0)
            headers.append(header);
    }
    headers.append({u"Authorization"_s, u"Bearer "_s + apiKey});
    return headers;
}

EventStream<ModelEvent> stream(QUrl endpoint, QString apiKey, ProviderHTTP::Headers extraHeaders, QByteArray body,
                               QSet<QString> toolNames)
{
    auto [events, out] = EventStream<ModelEvent>::create();
    ProviderHTTP::pumpSSEStream(out, std::move(endpoint), bearerHeaders(extraHeaders, apiKey), std::move(body),
                                ChatStreamReader(std::move(toolNames), SSEDebugLog::isEnabled()));
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(events);
}

// Keeps the ModelProvider promise that stream() never fails. The parameter hides the free function
// makeBody, so the call below runs the caller's closure.
EventStream<ModelEvent> streamBuilt(const std::function<QByteArray()> &makeBody, QUrl endpoint, QString apiKey,
                                    ProviderHTTP::Headers extraHeaders, QSet<QString> toolNames)
{
    QByteArray body;
    try {
        body = makeBody();
    } catch (...) {
        // For example, a temperature that is not finite ends up here: the caller gets a stream
        // that has already failed, and no request is started. current_exception keeps the error's
        // own type for the consumer.
        auto [events, out] = EventStream<ModelEvent>::create();
        out.fail(std::current_exception());
        return std::move(events);
    }
    return stream(std::move(endpoint), std::move(apiKey), std::move(extraHeaders), std::move(body),
                  std::move(toolNames));
}

} // namespace pellox::OpenAICompatible
