#pragma once

#include "Support/Error.h"

#include <utility>

namespace pellox {

// A failure of the on-device language-model runtime.
class RuntimeError : public Error {
public:
    enum class Kind {
        // No engine is plugged into the runtime, so no model can be loaded.
        noEngine,
        // The model folder gives no chat template.
        missingChatTemplate,
        // The rendered prompt does not fit the model's context window.
        promptTooLong,
        // The model folder cannot be loaded: files missing, malformed or of
        // an architecture or format the engine does not run.
        invalidModel,
    };

    static RuntimeError noEngine();
    static RuntimeError missingChatTemplate();
    static RuntimeError promptTooLong(qsizetype tokens, int window);
    static RuntimeError invalidModel(const QString &directory, const QString &reason);

    Kind kind() const { return m_kind; }

private:
    RuntimeError(Kind kind, QString description) : Error(std::move(description)), m_kind(kind) {}

    Kind m_kind;
};

} // namespace pellox
