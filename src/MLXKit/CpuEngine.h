#pragma once

#include "MLXKit/ModelContainer.h"

namespace pellox {

// The on-device runtime's built-in engine: loads a model folder into a
// CpuModel (config.json and memory-mapped safetensors) and generates on the
// processor's cores. Prompts are processed in the parameters' prefill steps
// and each reply keeps its own key-value cache; sampling uses temperature
// and top-p only (top-k, min-p, penalties and cache quantisation are not
// applied). Generation stops at an end-of-sequence token (config.json's,
// generation_config.json's and the tokenizer's), at the token cap, or at the
// model's last position.
class CpuEngine : public ModelFactory {
public:
    // Throws RuntimeError (invalidModel) for a folder it cannot load and the
    // tokenizer loader's failures unchanged.
    QCoro::Task<std::shared_ptr<ModelContainer>> load(QString directory,
                                                      std::shared_ptr<const TokenizerLoader> tokenizers) const override;
};

} // namespace pellox
