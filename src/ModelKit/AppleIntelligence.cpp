#include "ModelKit/AppleIntelligence.h"

#include "ModelKit/FoundationModelsProvider.h"
#include "ModelKit/SystemLanguageModel.h"

#include <QStringList>
#include <algorithm>

namespace pellox::AppleIntelligence {

using namespace Qt::StringLiterals;

RequestError RequestError::promptTooLarge(int chars)
{
    return RequestError(Kind::promptTooLarge,
                        u"prompt of %1 chars exceeds the on-device window (max %2)"_s.arg(chars).arg(maxPromptChars),
                        chars);
}

RequestError RequestError::toolsUnsupported()
{
    return RequestError(Kind::toolsUnsupported, u"Apple Intelligence helper does not support tool calling"_s);
}

RequestError RequestError::modelUnavailable()
{
    return RequestError(Kind::modelUnavailable, u"the on-device model became unavailable"_s);
}

std::shared_ptr<const ModelProvider> readyProvider()
{
    if (!SystemLanguageModel::isOperatingSystemSupported())
        return nullptr;
    if (SystemLanguageModel::defaultModel().availability() != SystemLanguageModel::Availability::available)
        return nullptr;
    return std::make_shared<const FoundationModelsProvider>();
}

RenderedPrompt renderPrompt(const QList<ChatMessage> &messages)
{
    QStringList system;
    QList<const ChatMessage *> others;
    for (const ChatMessage &message : messages) {
        if (message.role == ChatMessage::Role::system)
            system.append(message.content);
        else
            others.append(&message);
    }
    RenderedPrompt rendered;
    const QString instructions = system.join(u"\n\n"_s);
    if (!instructions.isEmpty())
        rendered.instructions = instructions;
    if (others.size() == 1) {
        rendered.prompt = others.first()->content;
    } else {
        QStringList parts;
        for (const ChatMessage *message : others)
            parts.append(toString(message->role) + u": "_s + message->content);
        rendered.prompt = parts.join(u"\n\n"_s);
    }
    return rendered;
}

int maximumResponseTokens(std::optional<int> requestMaxTokens)
{
    return requestMaxTokens ? std::min(*requestMaxTokens, 2048) : 1024;
}

} // namespace pellox::AppleIntelligence
