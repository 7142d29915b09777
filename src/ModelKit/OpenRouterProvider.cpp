/*
 * Streams chat completions from OpenRouter with the upstream providers pinned, and answers two
 * account queries. For a stream, the body is built from the request, the stored model and the
 * orders held since construction, and the shared OpenAI-compatible client then sends it. An
 * account query is a plain GET with the bearer key: the reply's status is checked first, then its
 * JSON, and its "data" object is read leniently into a small value type. Both ways use the host
 * and key set at construction, and no method here changes the provider.
 */
#include "ModelKit/OpenRouterProvider.h"

#include "ModelKit/HttpExchange.h"
#include "ModelKit/OpenAICompatible.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/ProviderOrderBook.h"
#include "Support/Error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// The "data" object of an account reply; an empty one when the reply has none.
QJsonObject accountData(const HttpReply &reply)
{
    // Status 0 marks a reply that is not HTTP. It has to be tested first, since the next check
    // would take it too and report it as "HTTP 0".
    if (reply.status == 0)
        throw ProviderError::badResponse();
    if (reply.status != 200)
        throw ProviderError::http(reply.status, QString::fromUtf8(reply.body), ProviderError::retryAfter(reply.retryAfter));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(u"OpenRouter's reply is not JSON: %1 at offset %2"_s.arg(error.errorString(), QString::number(error.offset)));
    // Valid JSON of another shape is no error: an array at the top, or a "data" that is not an
    // object, ends as an empty object, so every member read from it takes its default.
    return document.object().value("data"_L1).toObject();
}

HttpRequest accountRequest(const QUrl &host, const char *path, const QString &apiKey)
{
    // The path starts with "/", so resolving it replaces any path the host URL has and keeps its
    // scheme, host and port.
    return HttpRequest{.method = "GET",
                       .url = host.resolved(QUrl(QString::fromLatin1(path))),
                       .headers = {{"Authorization", "Bearer " + apiKey.toUtf8()}},
                       .body = {},
                       .timeout = std::chrono::seconds(60)};
}

// A named coroutine taking values, so that the provider may go before the
// reply comes. `Account` reads the reply's "data" object.
template<typename Account>
QCoro::Task<Account> fetchAccount(QUrl host, const char *path, QString apiKey)
{
    // Of the arguments only `path` is not copied; both callers pass a static constant, which
    // outlives the coroutine.
    const HttpReply reply = co_await HttpExchange::send(accountRequest(host, path, apiKey));
    co_return Account::fromData(accountData(reply));
}

std::optional<double> number(const QJsonObject &data, QLatin1StringView key)
{
    // None, rather than 0, for a missing, null or mistyped member, so that callers can tell "no
    // limit" from a limit of 0. A number written as text, such as "5", is none as well.
    const QJsonValue value = data.value(key);
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

} // namespace

OpenRouterProvider::Credits OpenRouterProvider::Credits::fromData(const QJsonObject &data)
{
    return Credits{.totalCredits = number(data, "total_credits"_L1).value_or(0),
                   .totalUsage = number(data, "total_usage"_L1).value_or(0)};
}

bool OpenRouterProvider::KeyStatus::isNearlyExhausted() const
{
    // The threshold is the larger of 1% and 0.25: a limit of 10 gives 0.25, a limit of 100 gives
    // 1. Exactly the threshold left does not count yet; a negative remainder does.
    return limit && *limit > 0 && limitRemaining && *limitRemaining < std::max(*limit * 0.01, 0.25);
}

OpenRouterProvider::KeyStatus OpenRouterProvider::KeyStatus::fromData(const QJsonObject &data)
{
    KeyStatus status;
    const QJsonValue label = data.value("label"_L1);
    if (label.isString())
        status.label = label.toString();
    status.limit = number(data, "limit"_L1);
    status.usage = number(data, "usage"_L1).value_or(0);
    status.limitRemaining = number(data, "limit_remaining"_L1);
    // Needs limit and usage read above. A limit of 20 with a usage of 5 leaves 15; a missing usage
    // counts as 0 and leaves the whole limit, and overspending gives a negative number.
    if (!status.limitRemaining && status.limit)
        status.limitRemaining = *status.limit - status.usage;
    const QJsonValue freeTier = data.value("is_free_tier"_L1);
    status.isFreeTier = freeTier.isBool() && freeTier.toBool();
    return status;
}

const OpenRouterProvider::Orders &OpenRouterProvider::allowedProviders()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Keys are matched by providerRouting, which also accepts them followed by "-" and
    // more.
    static const Orders baked{
        {u"z-ai/glm-5.2"_s, {u"novita"_s, u"streamlake"_s, u"baidu"_s, u"siliconflow"_s, u"atlas-cloud"_s, u"z-ai"_s}},
        {u"z-ai/glm-4.7-flash"_s, {u"deepinfra"_s, u"venice"_s}},
        {u"deepseek/deepseek-v4-flash"_s,
         {u"deepseek"_s, u"baidu"_s, u"streamlake"_s, u"siliconflow"_s, u"novita"_s, u"alibaba"_s}},
        {u"deepseek/deepseek-v4-pro"_s,
         {u"deepseek"_s, u"streamlake"_s, u"baidu"_s, u"novita"_s, u"siliconflow"_s, u"alibaba"_s}},
    };
    return baked;
}

// Members are initialised in the order the class declares them, so m_host must stay declared
// before m_endpoint, which is resolved from it. An empty map in `vettedOrders` is not the same as
// none: it pins no model, whereas none asks the order book.
OpenRouterProvider::OpenRouterProvider(QString apiKey, QString model, Capabilities capabilities,
                                       std::optional<Orders> vettedOrders, QUrl host)
    : m_capabilities(capabilities)
    , m_model(std::move(model))
    , m_apiKey(std::move(apiKey))
    , m_host(std::move(host))
    , m_endpoint(m_host.resolved(QUrl(QString::fromLatin1(endpointPath))))
    , m_vettedOrders(vettedOrders ? std::move(*vettedOrders) : ProviderOrderBook::shared().currentOrders())
{
}

QCoro::Task<OpenRouterProvider::Credits> OpenRouterProvider::fetchCredits() const
{
    return fetchAccount<Credits>(m_host, creditsPath, m_apiKey);
}

QCoro::Task<OpenRouterProvider::KeyStatus> OpenRouterProvider::fetchKeyStatus() const
{
    return fetchAccount<KeyStatus>(m_host, keyPath, m_apiKey);
}

QJsonObject OpenRouterProvider::providerRouting(const QString &model, const Orders &orders)
{
    QJsonObject routing{{u"sort"_s, u"price"_s}, {u"require_parameters"_s, true}};
    for (auto it = orders.begin(); it != orders.end(); ++it) {
        // The "-" keeps the match on a whole name: "z-ai/glm-5.2-fast" takes the order of
        // "z-ai/glm-5.2", "z-ai/glm-5.25" does not. QMap runs through its keys in ascending order,
        // so where one key extends another by "-", the shorter one wins.
        if (it.key() == model || model.startsWith(it.key() + u'-')) {
            const QJsonArray slugs = QJsonArray::fromStringList(it.value());
            // The same list serves twice: "only" shuts out other upstream providers, "order" ranks
            // those allowed.
            routing.insert(u"only"_s, slugs);
            routing.insert(u"order"_s, slugs);
            break;
        }
    }
    // Set for a model without a vetted order too, which then has no "only" or "order" and is
    // sorted by price alone.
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
    // The function borrows `request` and this provider, so it must run while both are alive.
    return OpenAICompatible::streamBuilt([&] { return makeBody(request, m_model, m_vettedOrders); }, m_endpoint,
                                         m_apiKey, {{u"X-Title"_s, u"pellox"_s}}, OpenAICompatible::toolNames(request));
}

} // namespace pellox
