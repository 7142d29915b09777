#pragma once

#include "ModelKit/ModelProvider.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace pellox {

// The provider of the "openrouter" back-end: OpenRouter's chat-completions
// interface with usage accounting on and each model pinned to a vetted,
// ordered list of upstream providers, with fallbacks to others off.
class OpenRouterProvider final : public ModelProvider {
public:
    // Model id to upstream provider slugs, best first.
    using Orders = QMap<QString, QStringList>;

    static constexpr auto defaultHost = "https://openrouter.ai";
    static constexpr auto endpointPath = "/api/v1/chat/completions";

    // `host` is the service's address (scheme, host, port); tests point it at
    // a loopback server.
    OpenRouterProvider(QString apiKey, QString model, Capabilities capabilities, Orders vettedOrders,
                       QUrl host = QUrl(QString::fromLatin1(defaultHost)));

    ProviderID id() const override { return ProviderID::openRouter(); }
    Capabilities capabilities() const override { return m_capabilities; }
    const QString &model() const { return m_model; }
    const QUrl &endpoint() const { return m_endpoint; }
    const Orders &vettedOrders() const { return m_vettedOrders; }

    // Sends the provider's own model, whatever the request names.
    EventStream<ModelEvent> stream(const ModelRequest &request) const override;

    // The body: the common one plus "usage" accounting and "provider" routing.
    static QByteArray makeBody(const ModelRequest &request, const QString &model, const Orders &orders);
    // Sorted by price, parameters required, fallbacks off; "only" and "order"
    // from the first order whose key is the model or, followed by "-", begins it.
    static QJsonObject providerRouting(const QString &model, const Orders &orders);

private:
    Capabilities m_capabilities;
    QString m_model;
    QString m_apiKey;
    QUrl m_endpoint;
    Orders m_vettedOrders;
};

} // namespace pellox
