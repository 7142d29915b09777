#pragma once

#include "Support/Error.h"

#include <QByteArray>
#include <QDateTime>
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

    // The longest short text of a body, in characters, before "…".
    static constexpr qsizetype conciseLimit = 600;

    static ProviderError notImplemented(int phase);
    // `retryAfter` in seconds, when the service asked for a delay.
    static ProviderError http(int status, QString body, std::optional<double> retryAfter = std::nullopt);
    static ProviderError badResponse();

    // A response body as one short text: the JSON "error" object's non-empty
    // "message" when there is one, else the trimmed body; "(empty response
    // body)" for nothing; cut to conciseLimit characters and "…".
    static QString concise(const QString &body);

    // A "Retry-After" header value as seconds from `now`: a decimal number, or
    // an HTTP date (GMT). Negative results become 0; none when the value is
    // absent or unreadable.
    static std::optional<double> retryAfter(const std::optional<QByteArray> &headerValue,
                                            const QDateTime &now = QDateTime::currentDateTimeUtc());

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
