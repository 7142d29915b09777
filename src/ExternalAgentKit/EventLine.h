#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringView>
#include <optional>

namespace pellox {

// What both agents' event-line readers share.
namespace EventLine {

// Spaces and tabs off both ends; line breaks and other white space stay.
QString trimSpacesAndTabs(QStringView text);

// Spaces, tabs and line breaks off both ends.
QString trimBlankEnds(QStringView text);

// One output line read as a JSON object: trimmed of spaces and tabs, it must
// begin with "{" and be a whole JSON object; anything else gives none.
std::optional<QJsonObject> object(const QString &line);

// A JSON number as an integer: a whole number as it is, a fractional one
// truncated toward zero. Anything else, and a number beyond a 64-bit integer
// or not finite, gives none.
std::optional<qint64> integer(const QJsonValue &value);

// Every member of a JSON object that `integer` reads, under its own key;
// nested objects, arrays, texts and nulls are left out. Not an object: empty.
QMap<QString, qint64> counters(const QJsonValue &value);

} // namespace EventLine
} // namespace pellox
