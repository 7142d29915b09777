#pragma once

#include "Support/Error.h"

#include <utility>

namespace pellox {

// Why a tokenizer could not be loaded or used.
class TokenizerError : public Error {
public:
    enum class Kind {
        // A file of the model folder is missing or unreadable.
        unreadable,
        // A file is not the JSON its format asks for.
        malformed,
        // The tokenizer uses a model, normaliser or step this library lacks.
        unsupported,
        // The model folder gives no chat template.
        missingChatTemplate,
    };

    TokenizerError(Kind kind, QString description) : Error(std::move(description)), m_kind(kind) {}

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace pellox
