/*
 * Adapts the shared OpenAICompatible client to this back-end: stream() hands it a builder that
 * calls makeBody() with the stored model and effort, and makeBody() supplies the token-limit field
 * name and effortText() as the effort wording.
 */
#include "ModelKit/GeminiProvider.h"

#include "ModelKit/OpenAICompatible.h"

using namespace Qt::StringLiterals;

namespace pellox {

// The endpoint path begins with a slash, so resolving it replaces whatever path the host URL
// carries; scheme, host name and port stay.
GeminiProvider::GeminiProvider(QString apiKey, QString model, Capabilities capabilities,
                               std::optional<ReasoningEffort> effort, QUrl host)
    : m_capabilities(capabilities)
    , m_model(std::move(model))
    , m_apiKey(std::move(apiKey))
    , m_effort(effort)
    , m_endpoint(host.resolved(QUrl(QString::fromLatin1(endpointPath))))
{
}

QString GeminiProvider::effortText(ReasoningEffort effort)
{
    return effort == ReasoningEffort::minimal ? u"low"_s : OpenAICompatible::defaultEffortText(effort);
}

QByteArray GeminiProvider::makeBody(const ModelRequest &request, const QString &model,
                                    std::optional<ReasoningEffort> effort)
{
    return OpenAICompatible::makeBody(request, model, {}, u"max_tokens"_s, true, effort, &GeminiProvider::effortText);
}

EventStream<ModelEvent> GeminiProvider::stream(const ModelRequest &request) const
{
    return OpenAICompatible::streamBuilt([&] { return makeBody(request, m_model, m_effort); }, m_endpoint, m_apiKey,
                                         {}, OpenAICompatible::toolNames(request));
}

} // namespace pellox
