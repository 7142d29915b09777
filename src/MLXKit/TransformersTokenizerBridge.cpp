/*
 * Runs the chat template on the wrapped tokenizer and translates one library error into the
 * runtime's own.
 */
#include "MLXKit/TransformersTokenizerBridge.h"

#include "MLXKit/RuntimeError.h"
#include "MLXKit/TokenizerError.h"

namespace pellox {

QList<int> TransformersTokenizerBridge::applyChatTemplate(const QList<ChatTemplateMessage> &messages,
                                                          const ChatTemplateOptions &options) const
{
    try {
        return upstream->applyChatTemplate(messages, options);
    } catch (const TokenizerError &error) {
        if (error.kind() == TokenizerError::Kind::missingChatTemplate)
            throw RuntimeError::missingChatTemplate();
        // A bare throw passes on the same exception object, with its type and kind intact.
        throw;
    }
}

} // namespace pellox
