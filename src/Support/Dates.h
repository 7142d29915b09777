#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace pellox::Dates {

// ISO-8601 in UTC to the second: "2026-12-17T07:14:05Z".
QString toIso8601(const QDateTime &when);

// Accepts ISO-8601 with "Z" or an offset, with or without fractional seconds.
std::optional<QDateTime> fromIso8601(const QString &text);

} // namespace pellox::Dates
