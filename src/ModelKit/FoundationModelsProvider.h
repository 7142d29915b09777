#pragma once

#include "ModelKit/ModelProvider.h"

namespace pellox {

// The operating system's on-device model behind the provider contract: no
// tools, short prompts, one whole reply. Built only by
// AppleIntelligence::readyProvider(), when the model is available.
class FoundationModelsProvider : public ModelProvider {
public:
    FoundationModelsProvider();

    ProviderID id() const override { return m_id; }
    Capabilities capabilities() const override { return m_capabilities; }
    EventStream<ModelEvent> stream(const ModelRequest &request) const override;

private:
    ProviderID m_id;
    Capabilities m_capabilities;
};

} // namespace pellox
