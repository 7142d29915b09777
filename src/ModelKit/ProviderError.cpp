#include "ModelKit/ProviderError.h"

#include "Support/Text.h"

namespace pellox {

namespace {

// Error pages can be whole HTML documents; the description carries their start.
constexpr qsizetype bodyPreviewLength = 300;

QString shortened(const QString &body)
{
    const QString text = body.simplified();
    const QString head = Text::leftGraphemes(text, bodyPreviewLength);
    return head.size() < text.size() ? head + QStringLiteral("…") : head;
}

} // namespace

ProviderError ProviderError::notImplemented(int phase)
{
    ProviderError error(Kind::notImplemented, QStringLiteral("not implemented (phase %1)").arg(phase));
    error.m_phase = phase;
    return error;
}

ProviderError ProviderError::http(int status, QString body, std::optional<double> retryAfter)
{
    const QString preview = shortened(body);
    QString description = QStringLiteral("HTTP %1").arg(status);
    if (!preview.isEmpty())
        description += QStringLiteral(": ") + preview;
    ProviderError error(Kind::http, description);
    error.m_status = status;
    error.m_body = std::move(body);
    error.m_retryAfter = retryAfter;
    return error;
}

ProviderError ProviderError::badResponse()
{
    return ProviderError(Kind::badResponse, QStringLiteral("bad response"));
}

} // namespace pellox
