#pragma once

#include "Support/Error.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>

// Enumerations and the texts that stand for their cases.
//
// Each enumeration keeps one table of (case, text) pairs in declaration order.
// An enumeration stored as text declares its table next to it as a constexpr
// function that argument-dependent lookup finds:
//
//     constexpr CaseTexts<Modality, 4> rawValues(Modality)
//     {
//         return {{{Modality::text, u"text"}, {Modality::image, u"image"}, ...}};
//     }
//
// and gets from this header `toString`, `toJson` of one case and of a set,
// `qHash`, and the readers in RawValue. Texts that are shown rather than stored
// (labels, symbols) use the same tables through `RawValue::textOf` and `caseOf`.
namespace pellox {

template<typename E>
struct CaseText {
    E value;
    QStringView text;
};

template<typename E, std::size_t N>
using CaseTexts = std::array<CaseText<E>, N>;

// An enumeration with a table of stored raw texts.
template<typename E>
concept StoredAsText = std::is_enum_v<E> && requires(E value) { rawValues(value); };

// Every enumeration of the system hashes as its underlying integer.
template<typename E>
    requires std::is_enum_v<E>
constexpr size_t qHash(E value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<std::underlying_type_t<E>>(value), seed);
}

namespace RawValue {

// The text of `value` in `table`; every case has a row.
template<typename E, std::size_t N>
constexpr QStringView textOf(const CaseTexts<E, N> &table, E value)
{
    for (const CaseText<E> &row : table) {
        if (row.value == value)
            return row.text;
    }
    return {};
}

// The case whose text is exactly `text` (case-sensitive), else none.
template<typename E, std::size_t N>
std::optional<E> caseOf(const CaseTexts<E, N> &table, QStringView text)
{
    for (const CaseText<E> &row : table) {
        if (row.text == text)
            return row.value;
    }
    return std::nullopt;
}

// The cases of `table` in declaration order.
template<typename E, std::size_t N>
QList<E> casesOf(const CaseTexts<E, N> &table)
{
    QList<E> cases;
    cases.reserve(qsizetype(N));
    for (const CaseText<E> &row : table)
        cases.append(row.value);
    return cases;
}

template<StoredAsText E>
constexpr auto table()
{
    return rawValues(E{});
}

// Every case of a stored enumeration, in declaration order.
template<StoredAsText E>
const QList<E> &all()
{
    static const QList<E> cases = casesOf(table<E>());
    return cases;
}

// The raw texts, quoted and joined for error messages: "\"a\", \"b\"".
template<StoredAsText E>
QString quotedTexts()
{
    QStringList quoted;
    for (const CaseText<E> &row : table<E>())
        quoted.append(u'"' + row.text.toString() + u'"');
    return quoted.join(u", ");
}

// The case whose raw text is exactly `raw`, else none.
template<StoredAsText E>
std::optional<E> find(QStringView raw)
{
    return caseOf(table<E>(), raw);
}

// A JSON string naming a case; `what` names the kind in errors ("a model
// strength must be a string", "unknown model strength \"x\"").
template<StoredAsText E>
E fromJson(const QJsonValue &json, const char *what)
{
    if (!json.isString())
        throw DecodeError(QStringLiteral("a %1 must be a string").arg(QLatin1String(what)));
    if (auto value = find<E>(json.toString()))
        return *value;
    throw DecodeError(QStringLiteral("unknown %1 \"%2\"").arg(QLatin1String(what), json.toString()));
}

// An array of raw texts; `whatSet` names the set in the error ("a set of
// modalities must be an array"), `what` one element as in fromJson.
template<StoredAsText E>
QSet<E> setFromJson(const QJsonValue &json, const char *what, const char *whatSet)
{
    if (!json.isArray())
        throw DecodeError(QStringLiteral("%1 must be an array").arg(QLatin1String(whatSet)));
    QSet<E> set;
    for (const QJsonValue &element : json.toArray())
        set.insert(fromJson<E>(element, what));
    return set;
}

} // namespace RawValue

// The case's raw text: its stored form.
template<StoredAsText E>
QString toString(E value)
{
    return RawValue::textOf(rawValues(value), value).toString();
}

// The JSON form of a case is its raw text as a JSON string.
template<StoredAsText E>
QJsonValue toJson(E value)
{
    return toString(value);
}

// A set as an array of raw texts in declaration order, so equal sets write the same text.
template<StoredAsText E>
QJsonValue toJson(const QSet<E> &set)
{
    QJsonArray array;
    for (const CaseText<E> &row : RawValue::table<E>()) {
        if (set.contains(row.value))
            array.append(row.text.toString());
    }
    return array;
}

} // namespace pellox
