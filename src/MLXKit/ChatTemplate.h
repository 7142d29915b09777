#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace pellox {

struct ChatTemplateMessage {
    // "system", "user", "assistant" or "tool".
    QString role;
    QString content;
};

struct ChatTemplateOptions {
    bool addGenerationPrompt = true;
    // Tool declarations; refused when not empty.
    QJsonArray tools{};
    // Further template variables; refused when not empty.
    QJsonObject context{};
};

// A model's chat template, as its tokenizer_config.json gives it. Only the
// ChatML form of the Qwen family is understood: each message between
// "<|im_start|>role\n" and "<|im_end|>\n", tool results gathered into one user
// turn, and "<|im_start|>assistant\n" as the generation prompt. The template is
// recognised by those markers rather than run: the system passes no tools or
// template variables through it (its tool protocol lives in the prompt text).
class ChatTemplate {
public:
    using Message = ChatTemplateMessage;
    using Options = ChatTemplateOptions;

    // Throws TokenizerError: missingChatTemplate for none or an empty text,
    // unsupported for a template of another form.
    static ChatTemplate fromText(const std::optional<QString> &text);

    // Throws TokenizerError (unsupported) for tools, template variables or an
    // unknown role.
    QString render(const QList<Message> &messages, const Options &options = {}) const;

private:
    ChatTemplate() = default;
};

} // namespace pellox
