/*
 * Converts times to and from ISO-8601 text, normalising to UTC.
 */
#include "Support/Dates.h"

namespace pellox::Dates {

QString toIso8601(const QDateTime &when)
{
    // The quoted Z is literal text, so toUTC() must come first.
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> fromIso8601(const QString &text)
{
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    // Text without an offset was parsed as local time.
    return parsed.toUTC();
}

} // namespace pellox::Dates
