/*
 * Chooses the provider and model name for a session's side tasks. A ready local provider wins at
 * once, whatever the key or back-end, so the catalog is consulted only when there is none.
 */
#include "AppModel/Commands/SessionHelperModel.h"

#include "ModelKit/MLXModel.h"
#include "ModelKit/MLXModelProvider.h"
#include "ModelKit/ModelCatalog.h"

using namespace Qt::StringLiterals;

namespace pellox {

std::optional<SessionHelperModel> SessionHelperModel::make(Backend backend, const QString &apiKey,
                                                           const ProviderFactory::Environment &environment)
{
    if (std::shared_ptr<const ModelProvider> local = MLXModel::readyProvider(localMaxTokens))
        return SessionHelperModel{std::move(local), u"local"_s};
    if (apiKey.isEmpty())
        return std::nullopt;
    // Reached only with a key, which the cloud provider needs.
    const QString model = ModelCatalog::bestModel(backend, ModelTier::minimal, {Modality::text}, true, false, 0, {});
    return SessionHelperModel{
        ProviderFactory::makeCloud(model, backend, apiKey, std::nullopt, std::nullopt, environment), model};
}

} // namespace pellox
