#pragma once

#include <QMap>
#include <QString>
#include <optional>

namespace pellox {

// The outcome of one run of an external agent.
struct ExternalAgentResult {
    bool success = false;
    QString finalMessage{};
    std::optional<QString> sessionID{};     // pass as resumeSessionID to continue
    QMap<QString, qint64> usage{};          // keyed by the agent's own counter names
    std::optional<QString> failureDetail{};
    std::optional<QString> pendingQuestion{}; // present only when the agent stopped to ask

    bool operator==(const ExternalAgentResult &) const = default;
};

} // namespace pellox
