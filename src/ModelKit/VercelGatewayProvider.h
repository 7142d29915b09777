#pragma once

#include "ModelKit/ModelProvider.h"

#include <QString>
#include <QUrl>

namespace pellox {

// The provider of the "gateway" back-end: the Vercel AI Gateway's
// chat-completions interface, with the gateway's caching on. It never sends a
// reasoning effort.
class VercelGatewayProvider final : public ModelProvider {
public:
    static constexpr auto defaultHost = "https://ai-gateway.vercel.sh";
    static constexpr auto endpointPath = "/v1/chat/completions";
    // Sent as "http-referer": the product's own site.
    static constexpr auto referer = "https://pellox.app";

    VercelGatewayProvider(QString apiKey, QString model, Capabilities capabilities,
                          QUrl host = QUrl(QString::fromLatin1(defaultHost)));

    ProviderID id() const override { return ProviderID::gateway(); }
    Capabilities capabilities() const override { return m_capabilities; }
    const QString &model() const { return m_model; }
    const QUrl &endpoint() const { return m_endpoint; }

    EventStream<ModelEvent> stream(const ModelRequest &request) const override;

    static QByteArray makeBody(const ModelRequest &request, const QString &model);

private:
    Capabilities m_capabilities;
    QString m_model;
    QString m_apiKey;
    QUrl m_endpoint;
};

} // namespace pellox
