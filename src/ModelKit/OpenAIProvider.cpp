/*
 * Holds the settings fixed at construction and turns each request into a responses body and a
 * running stream, with build errors delivered through the stream itself.
 */
#include "ModelKit/OpenAIProvider.h"

#include "ModelKit/OpenAIResponses.h"

namespace pellox {

// The endpoint path starts with a slash, so resolving it replaces whatever path `host` has: a host
// ending in "/proxy" still yields "/v1/responses".
OpenAIProvider::OpenAIProvider(QString apiKey, QString model, Capabilities capabilities,
                               std::optional<ReasoningEffort> effort, std::optional<QString> promptCacheKey,
                               QUrl host)
    : m_capabilities(capabilities)
    , m_model(std::move(model))
    , m_apiKey(std::move(apiKey))
    , m_effort(effort)
    , m_promptCacheKey(std::move(promptCacheKey))
    , m_endpoint(host.resolved(QUrl(QString::fromLatin1(endpointPath))))
{
}

EventStream<ModelEvent> OpenAIProvider::stream(const ModelRequest &request) const
{
    QByteArray body;
    try {
        body = OpenAIResponses::makeBody(request, m_model, m_effort, m_promptCacheKey);
    } catch (...) {
        // Nothing is sent for a body that cannot be built.
        return EventStream<ModelEvent>::failed(std::current_exception());
    }
    return OpenAIResponses::stream(m_endpoint, m_apiKey, {}, std::move(body));
}

} // namespace pellox
