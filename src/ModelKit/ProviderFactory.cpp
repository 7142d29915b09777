/*
 * Builds the client for a chosen back-end and gives it the capabilities the model catalogue states
 * for the model. Settings a back-end's client has no parameter for are silently dropped: the
 * effort reaches Gemini, OpenAI and Anthropic, the prompt cache key OpenAI alone.
 */
#include "ModelKit/ProviderFactory.h"

#include "ModelKit/AnthropicProvider.h"
#include "ModelKit/GeminiProvider.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/OpenAIProvider.h"
#include "ModelKit/VercelGatewayProvider.h"

namespace pellox::ProviderFactory {

Capabilities capabilities(const QString &model)
{
    const std::optional<ModelInfo> info = ModelCatalog::info(model);
    // A model the catalogue does not know is still usable: it is taken to call tools, to accept no
    // images and to have a window of 128,000.
    if (!info)
        return Capabilities{.toolCalling = true, .vision = false, .contextWindow = 128'000};
    return Capabilities{.toolCalling = info->supportsTools, .vision = info->supportsImage(),
                        .contextWindow = int(info->contextWindow)};
}

std::shared_ptr<const ModelProvider> makeCloud(const QString &model, Backend backend, const QString &apiKey,
                                               std::optional<ReasoningEffort> effort,
                                               std::optional<QString> promptCacheKey,
                                               const Environment &environment)
{
    const Capabilities caps = capabilities(model);
    // An entry in the environment's hosts replaces the client's default address for that back-end
    // only.
    const auto host = [&](const char *fallback) {
        return environment.hosts.value(backend, QUrl(QString::fromLatin1(fallback)));
    };
    switch (backend) {
    case Backend::openRouter:
        // The orders are asked for at each construction, so a later provider can get newer ones.
        // Without that function the provider takes the shared order book's.
        return std::make_shared<OpenRouterProvider>(
            apiKey, model, caps,
            environment.openRouterOrders ? std::optional(environment.openRouterOrders()) : std::nullopt,
            host(OpenRouterProvider::defaultHost));
    case Backend::gemini:
        return std::make_shared<GeminiProvider>(apiKey, model, caps, effort, host(GeminiProvider::defaultHost));
    case Backend::gateway:
        return std::make_shared<VercelGatewayProvider>(apiKey, model, caps, host(VercelGatewayProvider::defaultHost));
    case Backend::openai:
        return std::make_shared<OpenAIProvider>(apiKey, model, caps, effort, promptCacheKey,
                                                host(OpenAIProvider::defaultHost));
    case Backend::anthropic:
        return std::make_shared<AnthropicProvider>(apiKey, model, caps, effort, host(AnthropicProvider::defaultHost));
    }
    // A new Backend needs its own case above, because reaching this line is undefined behaviour in
    // a release build.
    Q_UNREACHABLE(); // every Backend is decoded through backendFromRawValue
    return nullptr;
}

} // namespace pellox::ProviderFactory
