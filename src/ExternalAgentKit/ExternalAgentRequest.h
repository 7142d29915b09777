#pragma once

#include <QString>
#include <optional>

namespace pellox {

// What one run of an external agent is asked to do.
struct ExternalAgentRequest {
    QString task{};             // as the agent receives it; the runners frame it with the needs-input preamble
    QString workingDirectory{}; // absolute
    std::optional<QString> resumeSessionID{};
    std::optional<QString> model{}; // absent: the agent's default

    bool operator==(const ExternalAgentRequest &) const = default;
};

} // namespace pellox
