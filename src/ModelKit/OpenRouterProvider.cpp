#include "ModelKit/OpenRouterProvider.h"

#include "ModelKit/OpenAICompatible.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace pellox {

OpenRouterProvider::OpenRouterProvider(QString apiKey, QString model, Capabilities capabilities, Orders vettedOrders,
                                       QUrl host)
    : m_capabilities(capabilities)
    , m_model(std::move(model))
    , m_apiKey(std::move(apiKey))
    , m_endpoint(host.resolved(QUrl(QString::fromLatin1(endpointPath))))
    , m_vettedOrders(std::move(vettedOrders))
{
}

QJsonObject OpenRouterProvider::providerRouting(const QString &model, const Orders &orders)
{
    QJsonObject routing{{u"sort"_s, u"price"_s}, {u"require_parameters"_s, true}};
    for (auto it = orders.begin(); it != orders.end(); ++it) {
        if (it.key() == model || model.startsWith(it.key() + u'-')) {
            const QJsonArray slugs = QJsonArray::fromStringList(it.value());
            routing.insert(u"only"_s, slugs);
            routing.insert(u"order"_s, slugs);
            break;
        }
    }
    routing.insert(u"allow_fallbacks"_s, false);
    return routing;
}

QByteArray OpenRouterProvider::makeBody(const ModelRequest &request, const QString &model, const Orders &orders)
{
    const QJsonObject extra{
        {u"usage"_s, QJsonObject{{u"include"_s, true}}},
        {u"provider"_s, providerRouting(model, orders)},
    };
    return OpenAICompatible::makeBody(request, model, extra, u"max_tokens"_s, true);
}

EventStream<ModelEvent> OpenRouterProvider::stream(const ModelRequest &request) const
{
    return OpenAICompatible::streamBuilt([&] { return makeBody(request, m_model, m_vettedOrders); }, m_endpoint,
                                         m_apiKey, {{u"X-Title"_s, u"pellox"_s}}, OpenAICompatible::toolNames(request));
}

} // namespace pellox
