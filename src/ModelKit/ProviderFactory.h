#pragma once

#include "ModelKit/Backend.h"
#include "ModelKit/ModelProvider.h"
#include "ModelKit/OpenRouterProvider.h"
#include "ModelKit/ReasoningEffort.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

// Builds the cloud provider of a back-end for a chosen model and key.
namespace ProviderFactory {

// What the factory does not decide itself: where each back-end's service is
// (the vendor's public host unless given) and OpenRouter's upstream orders,
// read once per provider built (the shared order book's current orders unless
// given).
struct Environment {
    QHash<Backend, QUrl> hosts{};
    std::function<OpenRouterProvider::Orders()> openRouterOrders{};
};

// The capabilities of a model from the catalog; a model it does not know gets
// tool calling, no vision and a 128,000-token window.
Capabilities capabilities(const QString &model);

// Never fails: a wrong key shows up as a failure of the provider's stream.
// OpenRouter and the gateway take neither effort nor cache key, Gemini and
// Anthropic the effort only, OpenAI both.
std::shared_ptr<const ModelProvider> makeCloud(const QString &model, Backend backend, const QString &apiKey,
                                               std::optional<ReasoningEffort> effort,
                                               std::optional<QString> promptCacheKey,
                                               const Environment &environment = {});

} // namespace ProviderFactory
} // namespace pellox
