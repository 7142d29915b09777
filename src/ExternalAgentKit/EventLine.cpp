/*
 * Reads agents' output leniently: a line that is not a JSON object or a value that is not a usable
 * number gives an empty answer instead of an exception. The object function turns a line into
 * members, and counters applies integer to each member of a value.
 */
#include "ExternalAgentKit/EventLine.h"

#include "Support/Text.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox::EventLine {

QString trimSpacesAndTabs(QStringView text)
{
    return Text::trimCharacters(text, u" \t");
}

QString trimBlankEnds(QStringView text)
{
    return Text::trimCharacters(text, u" \t\n\r");
}

std::optional<QJsonObject> object(const QString &line)
{
    const QString trimmed = trimSpacesAndTabs(line);
    // Plain text, blank lines and arrays are turned away here without running the JSON parser.
    if (!trimmed.startsWith(u'{'))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger answers its default for anything but a whole qint64; two
    // defaults tell that apart from a genuine 0 or 1.
    const qint64 whole = value.toInteger(0);
    // A genuine 0 gives 0 for both defaults and is returned. For 2.7 the answers are 0 and then 1,
    // so it goes on to be truncated to 2.
    if (whole != 0 || value.toInteger(1) == 0)
        return whole;
    const double truncated = std::trunc(value.toDouble());
    // 2^63 is exactly representable; everything below it in magnitude fits.
    constexpr double limit = 9223372036854775808.0;
    // The bounds differ because -2^63 fits in qint64 and 2^63 does not. They are tested before the
    // cast, which is undefined for a value out of range.
    if (!std::isfinite(truncated) || truncated >= limit || truncated < -limit)
        return std::nullopt;
    return qint64(truncated);
}

QMap<QString, qint64> counters(const QJsonValue &value)
{
    QMap<QString, qint64> counts;
    if (!value.isObject())
        return counts;
    const QJsonObject members = value.toObject();
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (const auto count = integer(it.value()))
            counts.insert(it.key(), *count);
    }
    return counts;
}

} // namespace pellox::EventLine
