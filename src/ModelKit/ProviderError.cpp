#include "ModelKit/ProviderError.h"

#include "Support/Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

using namespace Qt::StringLiterals;

namespace pellox {

ProviderError ProviderError::notImplemented(int phase)
{
    ProviderError error(Kind::notImplemented, u"not implemented (phase %1)"_s.arg(phase));
    error.m_phase = phase;
    return error;
}

ProviderError ProviderError::http(int status, QString body, std::optional<double> retryAfter)
{
    ProviderError error(Kind::http, u"HTTP "_s + QString::number(status) + u": "_s + concise(body));
    error.m_status = status;
    error.m_body = std::move(body);
    if (retryAfter)
        error.m_retryAfter = std::max(0.0, *retryAfter);
    return error;
}

ProviderError ProviderError::badResponse()
{
    return ProviderError(Kind::badResponse, u"no HTTP response"_s);
}

QString ProviderError::concise(const QString &body)
{
    QString text = body.trimmed();
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isObject()) {
        const QJsonValue message = document.object().value("error"_L1).toObject().value("message"_L1);
        if (message.isString() && !message.toString().isEmpty())
            text = message.toString();
    }
    if (text.isEmpty())
        return u"(empty response body)"_s;
    const QString head = Text::leftGraphemes(text, conciseLimit);
    return head.size() < text.size() ? head + u"…"_s : text;
}

namespace {

// The whole text as the C library reads a floating-point number in the C
// locale: a sign, a fraction and an exponent, hexadecimal, "inf" and "nan"
// included; none when any of it is left over or it starts with white space.
std::optional<double> cNumber(const QByteArray &text)
{
    if (text.isEmpty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const char *begin = text.constData();
    char *end = nullptr;
    const double value = strtod_l(begin, &end, cLocale);
    if (end != begin + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> ProviderError::retryAfter(const std::optional<QByteArray> &headerValue, const QDateTime &now)
{
    if (!headerValue)
        return std::nullopt;
    // Spaces and tabs only: a line break left in the value makes it neither a number nor a date.
    QByteArray trimmed = *headerValue;
    while (!trimmed.isEmpty() && (trimmed.front() == ' ' || trimmed.front() == '\t'))
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
        trimmed.chop(1);
    if (trimmed.isEmpty())
        return std::nullopt;
    if (const std::optional<double> seconds = cNumber(trimmed))
        return std::isnan(*seconds) || *seconds < 0 ? 0.0 : *seconds;
    const QString value = QString::fromLatin1(trimmed);
    // HTTP dates are English and always GMT, whatever the machine's locale.
    QDateTime date = QLocale::c().toDateTime(value, u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s);
    if (!date.isValid())
        return std::nullopt;
    date.setTimeZone(QTimeZone::utc());
    return std::max(0.0, double(now.msecsTo(date)) / 1000.0);
}

} // namespace pellox
