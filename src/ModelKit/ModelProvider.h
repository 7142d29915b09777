#pragma once

#include "ModelKit/Capabilities.h"
#include "ModelKit/ModelEvent.h"
#include "ModelKit/ModelRequest.h"
#include "ModelKit/ProviderID.h"
#include "Support/EventStream.h"

namespace pellox {

// The one contract behind which every language-model back-end stands.
//
// stream() never fails and returns at once; the work starts immediately on a
// task of its own. Events arrive in the order the reply was produced (text and
// reasoning pieces as they come, each tool call whole, usage when reported,
// done at the end). A failure ends the stream with the provider's own error
// (ProviderError for the cloud clients). When the consumer drops the stream,
// its continuation's cancelToken fires and the provider stops producing.
// Each call gives a stream of its own. Providers are immutable once built and
// are shared (std::shared_ptr<const ModelProvider>) between tasks.
class ModelProvider {
public:
    virtual ~ModelProvider() = default;

    // The kind of provider (for a fallback chain, that of its first rung).
    virtual ProviderID id() const = 0;
    virtual Capabilities capabilities() const = 0;
    virtual EventStream<ModelEvent> stream(const ModelRequest &request) const = 0;
};

} // namespace pellox
