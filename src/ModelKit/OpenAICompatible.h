#pragma once

#include "ModelKit/ModelEvent.h"
#include "ModelKit/ModelRequest.h"
#include "ModelKit/ProviderHTTP.h"
#include "ModelKit/ReasoningEffort.h"
#include "Support/EventStream.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace pellox {

// The chat-completions dialect that OpenRouter, Gemini and the AI Gateway
// share: one body builder and one stream reader.
namespace OpenAICompatible {

using EffortMapping = std::function<QString(ReasoningEffort)>;

// The streaming request body as compact JSON. `extraBody` adds (or replaces)
// top-level keys; the temperature, output limit, effort and tools written
// afterwards win over it. Throws Error when a value cannot be written as JSON
// (a temperature that is not finite).
QByteArray makeBody(const ModelRequest &request, const QString &model, const QJsonObject &extraBody,
                    const QString &maxTokensField, bool includeTemperature,
                    std::optional<ReasoningEffort> reasoningEffort = std::nullopt,
                    const EffortMapping &mapEffort = {});

// The default wire text of an effort: xhigh and max go out as "high".
QString defaultEffortText(ReasoningEffort effort);

// The message and tool objects of a body.
QJsonObject messageObject(const ChatMessage &message);
QJsonObject toolObject(const ToolSpec &tool);

// Sends `body` with the bearer key and turns the reply into ModelEvents as it
// arrives. Returns at once; failures end the stream (ProviderError for the
// service's refusals and for an error inside the reply, TransportError for the
// connection, also when the reply ends without its closing "[DONE]").
// Dropping the stream aborts the request.
EventStream<ModelEvent> stream(QUrl endpoint, QString apiKey, ProviderHTTP::Headers extraHeaders, QByteArray body,
                               QSet<QString> toolNames);

// As stream(), with the body built first by `makeBody`: when that throws, the
// stream ends at once with its error and nothing is sent.
EventStream<ModelEvent> streamBuilt(const std::function<QByteArray()> &makeBody, QUrl endpoint, QString apiKey,
                                    ProviderHTTP::Headers extraHeaders, QSet<QString> toolNames);

// `extraHeaders` with "Authorization" set to the bearer key (replacing any
// entry of that name, in any case).
ProviderHTTP::Headers bearerHeaders(const ProviderHTTP::Headers &extraHeaders, const QString &apiKey);

// The names of a request's tools, as stream() takes them.
QSet<QString> toolNames(const ModelRequest &request);

} // namespace OpenAICompatible
} // namespace pellox
