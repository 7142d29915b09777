#pragma once

#include "MLXKit/GenerateParameters.h"
#include "MLXKit/RuntimeTokenizer.h"
#include "Support/EventStream.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace pellox {

// A loaded model with its tokenizer: what an engine gives the runtime. The
// weights live as long as the container.
class ModelContainer {
public:
    virtual ~ModelContainer() = default;

    virtual std::shared_ptr<const RuntimeTokenizer> tokenizer() const = 0;
    // The model's context window in tokens, when its configuration gives one.
    virtual std::optional<int> contextWindow() const = 0;
    // The text generated after `promptIds`, in pieces as it comes; ends at the
    // end-of-sequence token or the parameters' token cap. Dropping the stream
    // stops the generation.
    virtual EventStream<QString> generate(QList<int> promptIds, GenerateParameters parameters) const = 0;
};

// The engine's loader: builds a container from a model folder, its tokenizer
// through `tokenizers`.
class ModelFactory {
public:
    virtual ~ModelFactory() = default;
    virtual QCoro::Task<std::shared_ptr<ModelContainer>> load(QString directory,
                                                              std::shared_ptr<const TokenizerLoader> tokenizers) const = 0;
};

} // namespace pellox
