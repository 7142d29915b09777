#pragma once

#include "ModelKit/ModelProvider.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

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

    static constexpr auto creditsPath = "/api/v1/credits";
    static constexpr auto keyPath = "/api/v1/key";

    // The account's credit balance, in US dollars.
    struct Credits {
        double totalCredits = 0;
        double totalUsage = 0;

        // May be negative.
        double balance() const { return totalCredits - totalUsage; }
        // From the reply's "data" object; a missing or mistyped member is 0.
        static Credits fromData(const QJsonObject &data);
        friend bool operator==(const Credits &, const Credits &) = default;
    };

    // The key's own spend limit and what is left of it, in US dollars.
    struct KeyStatus {
        std::optional<QString> label{};
        std::optional<double> limit{};
        double usage = 0;
        std::optional<double> limitRemaining{};
        bool isFreeTier = false;

        // Less than 1% of a positive limit (at least 0.25) left; never without a limit.
        bool isNearlyExhausted() const;
        // From the reply's "data" object; a missing or mistyped member takes its
        // default, and a missing "limit_remaining" is worked out from the limit.
        static KeyStatus fromData(const QJsonObject &data);
        friend bool operator==(const KeyStatus &, const KeyStatus &) = default;
    };

    // The built-in vetted upstream orders, from which the order book starts.
    static const Orders &allowedProviders();

    // `host` is the service's address (scheme, host, port); tests point it at
    // a loopback server. Without `vettedOrders` the provider takes the shared
    // order book's current orders, fixed from then on.
    OpenRouterProvider(QString apiKey, QString model, Capabilities capabilities,
                       std::optional<Orders> vettedOrders = std::nullopt,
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

    // Account queries with this provider's key only. A status other than 200
    // throws ProviderError::http (with the "Retry-After" delay), a reply that
    // is not HTTP ProviderError::badResponse, a body that is not JSON
    // DecodeError, the connection TransportError. Nothing is cached.
    QCoro::Task<Credits> fetchCredits() const;
    QCoro::Task<KeyStatus> fetchKeyStatus() const;

private:
    Capabilities m_capabilities;
    QString m_model;
    QString m_apiKey;
    QUrl m_host;
    QUrl m_endpoint;
    Orders m_vettedOrders;
};

} // namespace pellox
