#pragma once

#include "ModelKit/ChatMessage.h"
#include "ModelKit/ModelProvider.h"
#include "Support/Error.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <utility>

// The operating system's own on-device helper model, tried first for small
// side tasks (tier rating, status answers) where a platform offers one. Linux
// has none: readyProvider() answers "unavailable", and callers go straight to
// their other helper models or to the heuristics, never waiting for it.
namespace pellox::AppleIntelligence {

// The model name paired with this provider in requests.
inline constexpr QStringView modelName = u"apple-intelligence";
// The largest prompt, instructions included, sent to the system model.
inline constexpr int maxPromptChars = 9000;

// Why a request to the system model was refused.
class RequestError : public Error {
public:
    enum class Kind {
        promptTooLarge,
        toolsUnsupported,
        modelUnavailable,
    };

    static RequestError promptTooLarge(int chars);
    static RequestError toolsUnsupported();
    static RequestError modelUnavailable();

    Kind kind() const { return m_kind; }
    // promptTooLarge only.
    int chars() const { return m_chars; }

    friend bool operator==(const RequestError &a, const RequestError &b)
    {
        return a.m_kind == b.m_kind && a.m_chars == b.m_chars;
    }

private:
    RequestError(Kind kind, QString description, int chars = 0)
        : Error(std::move(description)), m_kind(kind), m_chars(chars) {}

    Kind m_kind;
    int m_chars = 0;
};

// The system model's provider when it is available now; evaluated anew on
// every call, and always null on Linux.
std::shared_ptr<const ModelProvider> readyProvider();

struct RenderedPrompt {
    // The system messages' contents; absent when they give no text.
    std::optional<QString> instructions{};
    QString prompt;
};

// The system messages become the instructions; the other messages the prompt:
// one message alone, several labelled with their roles.
RenderedPrompt renderPrompt(const QList<ChatMessage> &messages);

// The response-token limit sent for a request's output limit.
int maximumResponseTokens(std::optional<int> requestMaxTokens);

} // namespace pellox::AppleIntelligence
