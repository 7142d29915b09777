#pragma once

#include "ModelKit/ModelProvider.h"
#include "ModelKit/ReasoningEffort.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace pellox {

// The provider of the "openai" back-end: the OpenAI responses interface.
class OpenAIProvider final : public ModelProvider {
public:
    static constexpr auto defaultHost = "https://api.openai.com";
    static constexpr auto endpointPath = "/v1/responses";

    // `promptCacheKey` (the session's id for a turn's main model) lets the
    // service reuse the cached prompt across turns; empty sends none. `host`
    // is the service's address; tests point it at a loopback server.
    OpenAIProvider(QString apiKey, QString model, Capabilities capabilities, std::optional<ReasoningEffort> effort,
                   std::optional<QString> promptCacheKey, QUrl host = QUrl(QString::fromLatin1(defaultHost)));

    ProviderID id() const override { return ProviderID::openai(); }
    Capabilities capabilities() const override { return m_capabilities; }
    const QString &model() const { return m_model; }
    std::optional<ReasoningEffort> effort() const { return m_effort; }
    const std::optional<QString> &promptCacheKey() const { return m_promptCacheKey; }
    const QUrl &endpoint() const { return m_endpoint; }

    // Sends the provider's own model, whatever the request names.
    EventStream<ModelEvent> stream(const ModelRequest &request) const override;

private:
    Capabilities m_capabilities;
    QString m_model;
    QString m_apiKey;
    std::optional<ReasoningEffort> m_effort;
    std::optional<QString> m_promptCacheKey;
    QUrl m_endpoint;
};

} // namespace pellox
