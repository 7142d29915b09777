#pragma once

#include "Support/Error.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <initializer_list>
#include <optional>

// Enumerations stored as their raw text: finding a case by its text, and the
// JSON forms of one case and of a set of cases. `all` lists the cases in
// declaration order; a case's raw text is `toString(value)`, found next to
// the enumeration.
namespace pellox::RawValue {

// The case whose raw text is exactly `raw` (case-sensitive), else none.
template<typename E, typename Cases>
std::optional<E> find(const Cases &all, const QString &raw)
{
    for (E value : all) {
        if (toString(value) == raw)
            return value;
    }
    return std::nullopt;
}

template<typename E>
std::optional<E> find(std::initializer_list<E> all, const QString &raw)
{
    return find<E, std::initializer_list<E>>(all, raw);
}

// A JSON string naming a case; `what` names the kind in errors ("a model
// strength must be a string", "unknown model strength \"x\"").
template<typename E, typename Cases>
E fromJson(const QJsonValue &json, const Cases &all, const char *what)
{
    if (!json.isString())
        throw DecodeError(QStringLiteral("a %1 must be a string").arg(QLatin1String(what)));
    if (auto value = find<E>(all, json.toString()))
        return *value;
    throw DecodeError(QStringLiteral("unknown %1 \"%2\"").arg(QLatin1String(what), json.toString()));
}

// A set as an array of raw texts in declaration order, so equal sets write the same text.
template<typename E, typename Cases>
QJsonValue setToJson(const QSet<E> &set, const Cases &all)
{
    QJsonArray array;
    for (E value : all) {
        if (set.contains(value))
            array.append(toString(value));
    }
    return array;
}

// `whatSet` names the set in the error ("a set of modalities must be an array").
template<typename E, typename ReadOne>
QSet<E> setFromJson(const QJsonValue &json, ReadOne readOne, const char *whatSet)
{
    if (!json.isArray())
        throw DecodeError(QStringLiteral("%1 must be an array").arg(QLatin1String(whatSet)));
    QSet<E> set;
    for (const QJsonValue &element : json.toArray())
        set.insert(readOne(element));
    return set;
}

} // namespace pellox::RawValue
