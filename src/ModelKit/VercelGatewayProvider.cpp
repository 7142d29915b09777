/*
 * Sends a request through the shared OpenAICompatible code, adding the gateway's own body options,
 * endpoint and referer header.
 */
#include "ModelKit/VercelGatewayProvider.h"

#include "ModelKit/OpenAICompatible.h"

using namespace Qt::StringLiterals;

namespace pellox {

// The endpoint path starts with a slash, so resolving it replaces a path already present in `host`
// and keeps only its scheme and authority.
VercelGatewayProvider::VercelGatewayProvider(QString apiKey, QString model, Capabilities capabilities, QUrl host)
    : m_capabilities(capabilities)
    , m_model(std::move(model))
    , m_apiKey(std::move(apiKey))
    , m_endpoint(host.resolved(QUrl(QString::fromLatin1(endpointPath))))
{
}

QByteArray VercelGatewayProvider::makeBody(const ModelRequest &request, const QString &model)
{
    // Without include_usage, a streamed chat completion carries no token counts.
    const QJsonObject extra{
        {u"stream_options"_s, QJsonObject{{u"include_usage"_s, true}}},
        {u"providerOptions"_s, QJsonObject{{u"gateway"_s, QJsonObject{{u"caching"_s, u"auto"_s}}}}},
    };
    return OpenAICompatible::makeBody(request, model, extra, u"max_tokens"_s, true);
}

EventStream<ModelEvent> VercelGatewayProvider::stream(const ModelRequest &request) const
{
    return OpenAICompatible::streamBuilt([&] { return makeBody(request, m_model); }, m_endpoint, m_apiKey,
                                         {{u"http-referer"_s, QString::fromLatin1(referer)}},
                                         OpenAICompatible::toolNames(request));
}

} // namespace pellox
