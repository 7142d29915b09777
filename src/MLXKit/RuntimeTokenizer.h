#pragma once

#include "MLXKit/ChatTemplate.h"
#include "MLXKit/Tokenizer.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace pellox {

// The tokenizer as the runtime uses it: chat template to ids, text to ids
// and back, and the model's named tokens.
class RuntimeTokenizer {
public:
    virtual ~RuntimeTokenizer() = default;

    // Throws RuntimeError (missingChatTemplate) when the model has no template.
    virtual QList<int> applyChatTemplate(const QList<ChatTemplateMessage> &messages,
                                         const ChatTemplateOptions &options) const = 0;
    virtual QList<int> encode(const QString &text, SpecialTokens special) const = 0;
    virtual QString decode(const QList<int> &ids, SpecialTokens special) const = 0;
    virtual std::optional<int> convertTokenToId(const QString &token) const = 0;
    virtual std::optional<QString> convertIdToToken(int id) const = 0;
    virtual std::optional<QString> bosToken() const = 0;
    virtual std::optional<QString> eosToken() const = 0;
    virtual std::optional<QString> unknownToken() const = 0;
};

// Loads the tokenizer of a model folder for the runtime.
class TokenizerLoader {
public:
    virtual ~TokenizerLoader() = default;
    virtual QCoro::Task<std::shared_ptr<const RuntimeTokenizer>> load(QString directory) const = 0;
};

} // namespace pellox
