/*
 * Adapts a shared, read-only library tokenizer to the runtime's interface; the plain forwards are
 * inline, while the chat template call, which has an error to translate, is defined out of line.
 */
#pragma once

#include "MLXKit/RuntimeTokenizer.h"
#include "MLXKit/Tokenizer.h"

#include <memory>

namespace pellox {

// The tokenizer library's tokenizer behind the runtime's tokenizer interface.
// Every operation forwards to `upstream`; only the library's
// missing-chat-template error becomes the runtime's own.
struct TransformersTokenizerBridge : RuntimeTokenizer {
    // Must not be null, since the forwards dereference it without a check. Shared ownership keeps
    // the tokenizer alive for as long as the bridge, and const leaves just its const methods
    // callable.
    std::shared_ptr<const Tokenizer> upstream;

    explicit TransformersTokenizerBridge(std::shared_ptr<const Tokenizer> tokenizer) : upstream(std::move(tokenizer)) {}

    QList<int> applyChatTemplate(const QList<ChatTemplateMessage> &messages,
                                 const ChatTemplateOptions &options) const override;
    QList<int> encode(const QString &text, SpecialTokens special) const override { return upstream->encode(text, special); }
    QString decode(const QList<int> &ids, SpecialTokens special) const override { return upstream->decode(ids, special); }
    std::optional<int> convertTokenToId(const QString &token) const override { return upstream->tokenToId(token); }
    std::optional<QString> convertIdToToken(int id) const override { return upstream->idToToken(id); }
    std::optional<QString> bosToken() const override { return upstream->bosToken(); }
    std::optional<QString> eosToken() const override { return upstream->eosToken(); }
    std::optional<QString> unknownToken() const override { return upstream->unknownToken(); }
};

} // namespace pellox
