/*
 * Recognises a ChatML template by its markers, then writes that form with fixed code. fromText is
 * the only way to get an instance, so render can rely on the check having passed; the template's
 * text itself is not kept.
 */
#include "MLXKit/ChatTemplate.h"

#include "MLXKit/TokenizerError.h"

namespace pellox {

using namespace Qt::StringLiterals;

ChatTemplate ChatTemplate::fromText(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        throw TokenizerError(TokenizerError::Kind::missingChatTemplate, u"the tokenizer has no chat template"_s);
    // All four markers must be present; the last is the variable with which a template decides
    // whether to open the assistant's turn.
    const bool chatML = text->contains(u"<|im_start|>"_s) && text->contains(u"<|im_end|>"_s)
        && text->contains(u"<|im_start|>assistant"_s) && text->contains(u"add_generation_prompt"_s);
    if (!chatML)
        throw TokenizerError(TokenizerError::Kind::unsupported,
                             u"unsupported chat template: only the ChatML form (<|im_start|>role … <|im_end|>) is handled"_s);
    return ChatTemplate();
}

QString ChatTemplate::render(const QList<Message> &messages, const Options &options) const
{
    if (!options.tools.isEmpty())
        throw TokenizerError(TokenizerError::Kind::unsupported, u"tool declarations in the chat template are not supported"_s);
    if (!options.context.isEmpty())
        throw TokenizerError(TokenizerError::Kind::unsupported, u"extra chat template variables are not supported"_s);
    QString out;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const Message &message = messages.at(i);
        // Content goes in as it is, without trimming.
        if (message.role == u"system" || message.role == u"user" || message.role == u"assistant") {
            out += u"<|im_start|>"_s + message.role + u'\n' + message.content + u"<|im_end|>\n"_s;
        } else if (message.role == u"tool") {
            // A run of tool results is one user turn, each result in its own block.
            if (i == 0 || messages.at(i - 1).role != u"tool")
                out += u"<|im_start|>user"_s;
            out += u"\n<tool_response>\n"_s + message.content + u"\n</tool_response>"_s;
            // Looks ahead as the opening looked back, so the turn closes once per run: for user,
            // tool, tool, assistant it opens at index 1 and closes at index 2.
            if (i == messages.size() - 1 || messages.at(i + 1).role != u"tool")
                out += u"<|im_end|>\n"_s;
        } else {
            throw TokenizerError(TokenizerError::Kind::unsupported, u"the chat template has no role \"%1\""_s.arg(message.role));
        }
    }
    // Left open on purpose: the model's reply continues this turn.
    if (options.addGenerationPrompt)
        out += u"<|im_start|>assistant\n"_s;
    return out;
}

} // namespace pellox
