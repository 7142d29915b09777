#pragma once

#include "ModelKit/Backend.h"
#include "ModelKit/ModelProvider.h"
#include "ModelKit/ProviderFactory.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

// The small model that titles and tags a session: the on-device model when it
// is ready, else the least cloud model of the session's back-end.
struct SessionHelperModel {
    std::shared_ptr<const ModelProvider> provider;
    QString model;

    // The on-device model's replies are cut at this many tokens, for titles and tags alike.
    static constexpr int localMaxTokens = 24;

    // The on-device model ("local") when its runtime and files are there; else,
    // with a key, the back-end's best minimal-tier text model, no effort and no
    // cache key; else none. `environment` says where the cloud services are.
    static std::optional<SessionHelperModel> make(Backend backend, const QString &apiKey,
                                                  const ProviderFactory::Environment &environment);
};

// Builds the helper model when a side task first needs one (called at most once).
using SessionHelperFactory = std::function<std::optional<SessionHelperModel>()>;

} // namespace pellox
