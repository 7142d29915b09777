#pragma once

#include "Support/Error.h"

#include <QString>
#include <optional>

namespace pellox {

// The cloud clients' failure, ending a provider's stream. The agent turn loop
// reads the HTTP status and the retry delay when it decides on retries.
class ProviderError : public Error {
public:
    enum class Kind {
        notImplemented,
        http,
        badResponse,
    };

    static ProviderError notImplemented(int phase);
    // `retryAfter` in seconds, when the service asked for a delay.
    static ProviderError http(int status, QString body, std::optional<double> retryAfter = std::nullopt);
    static ProviderError badResponse();

    Kind kind() const { return m_kind; }
    // notImplemented only.
    int phase() const { return m_phase; }
    // http only.
    int status() const { return m_status; }
    const QString &body() const { return m_body; }
    std::optional<double> retryAfter() const { return m_retryAfter; }

private:
    ProviderError(Kind kind, QString description) : Error(std::move(description)), m_kind(kind) {}

    Kind m_kind;
    int m_phase = 0;
    int m_status = 0;
    QString m_body;
    std::optional<double> m_retryAfter;
};

} // namespace pellox
