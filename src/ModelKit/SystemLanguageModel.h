#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace pellox {

// The operating system's own on-device language model, as the platform
// framework offers it. Linux has no such model: the default model always
// reports itself unavailable and a session cannot answer. Callers reach it only
// through AppleIntelligence, which checks availability first.
class SystemLanguageModel {
public:
    enum class Availability {
        available,
        unavailable,
    };

    // The platform's default model; its availability is read anew on every call.
    static SystemLanguageModel defaultModel() { return {}; }
    // Whether the operating system is recent enough to carry the model at all.
    static bool isOperatingSystemSupported();

    Availability availability() const;

    // What one response may use; absent values are left to the platform.
    struct GenerationOptions {
        std::optional<double> temperature{};
        int maximumResponseTokens = 0;
    };

    // One complete response to `prompt` in a fresh session with no tools and
    // the given instructions. Throws the platform's error when the model cannot
    // answer (always, on Linux).
    QCoro::Task<QString> respond(std::optional<QString> instructions, QString prompt, GenerationOptions options) const;
};

} // namespace pellox
