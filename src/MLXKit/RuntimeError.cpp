/*
 * Builds the runtime's failures, pairing each kind with its message, so that callers can branch on
 * the kind and show the text.
 */
#include "MLXKit/RuntimeError.h"

namespace pellox {

using namespace Qt::StringLiterals;

RuntimeError RuntimeError::noEngine()
{
    return RuntimeError(Kind::noEngine, u"the on-device runtime is not set up: it has no engine to load the model"_s);
}

RuntimeError RuntimeError::missingChatTemplate()
{
    return RuntimeError(Kind::missingChatTemplate, u"the model has no chat template"_s);
}

RuntimeError RuntimeError::promptTooLong(qsizetype tokens, int window)
{
    return RuntimeError(Kind::promptTooLong,
                        u"prompt of %1 tokens exceeds the model's context window of %2 tokens"_s.arg(tokens).arg(window));
}

RuntimeError RuntimeError::invalidModel(const QString &directory, const QString &reason)
{
    // Both texts go in through one arg() call, so a "%2" inside a folder's name stays as it is.
    return RuntimeError(Kind::invalidModel, u"cannot load the model at %1: %2"_s.arg(directory, reason));
}

} // namespace pellox
