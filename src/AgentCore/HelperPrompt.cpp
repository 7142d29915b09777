/*
 * Puts one question to a model and offers two checks for cleaning and judging the text that comes
 * back.
 */
#include "AgentCore/HelperPrompt.h"

#include "ModelKit/HelperReply.h"
#include "Support/Text.h"

using namespace Qt::StringLiterals;

namespace pellox::HelperPrompt {

QCoro::Task<std::optional<QString>> ask(std::shared_ptr<const ModelProvider> provider, QString model, QString prompt,
                                        std::chrono::milliseconds timeout)
{
    ModelRequest request{
        .model = std::move(model),
        .messages = {ChatMessage{.role = ChatMessage::Role::user, .content = std::move(prompt)}},
    };
    // A failed reply may already hold some text, so failure is tested before the text is used.
    HelperReply reply = co_await HelperReply::read(std::move(provider), std::move(request), timeout);
    if (reply.failed())
        co_return std::nullopt;
    co_return std::move(reply.text);
}

QString withoutFenceMarkers(QString text, std::initializer_list<QStringView> words)
{
    // Tagged fences must go first: removing the bare marks from "```markdown" would leave the word
    // "markdown" in the text.
    for (QStringView word : words)
        text.remove(u"```"_s + word.toString());
    text.remove(u"```"_s);
    return text;
}

bool opensWithRefusal(const QString &text)
{
    if (text.isEmpty())
        return true;
    // Only the opening counts, so a longer answer that quotes such a phrase further down is not
    // taken for a refusal.
    const QString opening = Text::leftGraphemes(text, 160).toLower();
    for (const QString &refusal : {u"i can't"_s, u"i cannot"_s, u"i'm sorry"_s, u"i am sorry"_s, u"as an ai"_s}) {
        if (opening.contains(refusal))
            return true;
    }
    return false;
}

} // namespace pellox::HelperPrompt
