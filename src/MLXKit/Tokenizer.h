#pragma once

#include "MLXKit/ChatTemplate.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace pellox {

namespace detail {
struct TokenizerData;
}

// Whether an encoding gets the special tokens the tokenizer's post-processor
// adds, and whether a decoding keeps the special tokens of its ids.
enum class SpecialTokens {
    include,
    exclude,
};

// A byte-level BPE tokenizer read from a model folder's tokenizer.json (and
// tokenizer_config.json for the named tokens and the chat template): added
// tokens are cut out first, the rest is NFC-normalised, split by the
// pre-tokenizer's pattern, mapped to byte-level characters and merged by rank.
// Tokenizers of other kinds are refused when loaded. Immutable once built;
// safe to share between threads.
class Tokenizer {
public:
    // Throws TokenizerError.
    static Tokenizer fromFolder(const QString &directory);
    static Tokenizer fromJson(const QJsonObject &tokenizer, const QJsonObject &config = {});

    QList<int> encode(const QString &text, SpecialTokens special = SpecialTokens::include) const;
    QString decode(const QList<int> &ids, SpecialTokens special = SpecialTokens::include) const;

    std::optional<int> tokenToId(const QString &token) const;
    std::optional<QString> idToToken(int id) const;

    const std::optional<QString> &bosToken() const { return m_bosToken; }
    const std::optional<QString> &eosToken() const { return m_eosToken; }
    const std::optional<QString> &unknownToken() const { return m_unknownToken; }

    // The model's chat template; throws TokenizerError (missingChatTemplate)
    // when the folder gives none and (unsupported) for a form not handled here.
    ChatTemplate chatTemplate() const;
    // The chat template applied to `messages`, then encoded as it stands (the
    // template writes the special tokens itself).
    QList<int> applyChatTemplate(const QList<ChatTemplate::Message> &messages,
                                 ChatTemplate::Options options = {}) const;

private:
    Tokenizer() = default;

    std::shared_ptr<const detail::TokenizerData> m_data;
    std::optional<QString> m_bosToken;
    std::optional<QString> m_eosToken;
    std::optional<QString> m_unknownToken;
};

} // namespace pellox
