#pragma once

#include "MLXKit/RuntimeTokenizer.h"

namespace pellox {

// Loads a model folder's tokenizer with the tokenizer library (off the
// calling thread: a real tokenizer.json runs to megabytes) and hands it to
// the runtime through a TransformersTokenizerBridge. Failures pass unchanged.
struct TransformersTokenizerLoader : TokenizerLoader {
    QCoro::Task<std::shared_ptr<const RuntimeTokenizer>> load(QString directory) const override;
};

} // namespace pellox
