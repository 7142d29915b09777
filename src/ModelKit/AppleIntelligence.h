#pragma once

#include "ModelKit/ModelProvider.h"

#include <QStringView>
#include <memory>

// The operating system's own on-device helper model, tried first for small
// side tasks (tier rating, status answers) where a platform offers one. Linux
// has none: readyProvider() answers "unavailable", and callers go straight to
// their other helper models or to the heuristics, never waiting for it.
namespace pellox::AppleIntelligence {

// The model name paired with this provider in requests.
inline constexpr QStringView modelName = u"apple-intelligence";

// The system model's provider when it is available now; null on Linux.
inline std::shared_ptr<const ModelProvider> readyProvider()
{
    return nullptr;
}

} // namespace pellox::AppleIntelligence
