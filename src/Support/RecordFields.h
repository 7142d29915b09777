#pragma once

#include "Support/FieldValue.h"
#include "Support/RawValue.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// Readers of stored records' members and the text equality they use. Readers
// treat a missing member and a null alike, and throw DecodeError naming the
// record and the key when a member is missing or of the wrong JSON type.
//
// Every reader takes the record's object as a FieldValue, which Qt's JSON and
// simdjson's documents both give, so that a record has one decoder for both;
// the readers of a QJsonObject are the same readers, for records read from
// Qt's JSON only.
namespace pellox::RecordFields {

// The failure of a member that is present but unreadable, in the words every
// record uses: `<record>: "<key>" must be <expected>`.
[[noreturn]] void invalid(const char *record, const char *key, const QString &expected);

// The failure of a required member that is missing: `<record>: missing "<key>"`.
[[noreturn]] void missing(const char *record, const char *key);

// `json` as the record's object; else fails with `<record>: expected an object`.
QJsonObject object(const QJsonValue &json, const char *record);

// Any JSON value but null; for members whose type the caller decides.
QJsonValue requiredValue(const QJsonObject &object, const char *key, const char *record);

QString requiredString(const QJsonObject &object, const char *key, const char *record);
std::optional<QString> optionalString(const QJsonObject &object, const char *key, const char *record);

// Integers must be whole numbers; 1.5 for a token count is a type error.
qint64 requiredInteger(const QJsonObject &object, const char *key, const char *record);
std::optional<qint64> optionalInteger(const QJsonObject &object, const char *key, const char *record);

double requiredDouble(const QJsonObject &object, const char *key, const char *record);
std::optional<double> optionalDouble(const QJsonObject &object, const char *key, const char *record);

bool requiredBool(const QJsonObject &object, const char *key, const char *record);
std::optional<bool> optionalBool(const QJsonObject &object, const char *key, const char *record);

QJsonObject requiredObject(const QJsonObject &object, const char *key, const char *record);

// A UUID and a date are stored as text (Ids' and Dates' forms); other text
// fails with `<record>: "<key>" must be a UUID, not "x"` (or an ISO 8601 date).
QUuid requiredUuid(const QJsonObject &object, const char *key, const char *record);
QDateTime requiredDate(const QJsonObject &object, const char *key, const char *record);
std::optional<QDateTime> optionalDate(const QJsonObject &object, const char *key, const char *record);

std::optional<QJsonArray> optionalArray(const QJsonObject &object, const char *key, const char *record);
QJsonArray requiredArray(const QJsonObject &object, const char *key, const char *record);
QStringList requiredStringList(const QJsonObject &object, const char *key, const char *record);
std::optional<QStringList> optionalStringList(const QJsonObject &object, const char *key, const char *record);

// An element of an array member that must be an object (lists of records).
QJsonObject objectElement(const QJsonValue &value, const char *key, qsizetype index, const char *record);

// The same readers over a FieldValue holding the record's object.
FieldValue object(const FieldValue &json, const char *record);
FieldValue requiredValue(const FieldValue &object, const char *key, const char *record);
QString requiredString(const FieldValue &object, const char *key, const char *record);
std::optional<QString> optionalString(const FieldValue &object, const char *key, const char *record);
qint64 requiredInteger(const FieldValue &object, const char *key, const char *record);
std::optional<qint64> optionalInteger(const FieldValue &object, const char *key, const char *record);
double requiredDouble(const FieldValue &object, const char *key, const char *record);
std::optional<double> optionalDouble(const FieldValue &object, const char *key, const char *record);
bool requiredBool(const FieldValue &object, const char *key, const char *record);
std::optional<bool> optionalBool(const FieldValue &object, const char *key, const char *record);
FieldValue requiredObject(const FieldValue &object, const char *key, const char *record);
std::optional<FieldValue> optionalObject(const FieldValue &object, const char *key, const char *record);
QUuid requiredUuid(const FieldValue &object, const char *key, const char *record);
QDateTime requiredDate(const FieldValue &object, const char *key, const char *record);
std::optional<QDateTime> optionalDate(const FieldValue &object, const char *key, const char *record);
// An array member's elements.
std::optional<QList<FieldValue>> optionalArray(const FieldValue &object, const char *key, const char *record);
QList<FieldValue> requiredArray(const FieldValue &object, const char *key, const char *record);
QStringList requiredStringList(const FieldValue &object, const char *key, const char *record);
std::optional<QStringList> optionalStringList(const FieldValue &object, const char *key, const char *record);
FieldValue objectElement(const FieldValue &value, const char *key, qsizetype index, const char *record);

// A member holding the raw text of a case of E; any other text fails with
// `<record>: "<key>" must be one of "a", "b", not "x"`.
template<StoredAsText E>
std::optional<E> optionalCase(const FieldValue &object, const char *key, const char *record)
{
    const auto text = optionalString(object, key, record);
    if (!text)
        return std::nullopt;
    if (const auto value = RawValue::find<E>(*text))
        return value;
    invalid(record, key, QStringLiteral("one of %1, not \"%2\"").arg(RawValue::quotedTexts<E>(), *text));
}

template<StoredAsText E>
E requiredCase(const FieldValue &object, const char *key, const char *record)
{
    (void)requiredValue(object, key, record);
    return *optionalCase<E>(object, key, record);
}

template<StoredAsText E>
std::optional<E> optionalCase(const QJsonObject &object, const char *key, const char *record)
{
    return optionalCase<E>(FieldValue(object), key, record);
}

template<StoredAsText E>
E requiredCase(const QJsonObject &object, const char *key, const char *record)
{
    return requiredCase<E>(FieldValue(object), key, record);
}

// Each element of an array member decoded by `decode` (a record's decoder
// taking a FieldValue), failing as objectElement does for a non-object.
template<typename Decode>
auto recordList(const QList<FieldValue> &elements, const char *key, const char *record, Decode decode)
    -> QList<decltype(decode(FieldValue()))>
{
    QList<decltype(decode(FieldValue()))> records;
    records.reserve(elements.size());
    for (qsizetype i = 0; i < elements.size(); ++i)
        records.append(decode(objectElement(elements.at(i), key, i, record)));
    return records;
}

// The members of `object` not named in `known`, as written: a record keeps
// what a newer version wrote so that a save here gives it back.
QJsonObject unknownMembers(const FieldValue &object, std::initializer_list<const char *> known);
// `json` with the kept members added; a member the record writes itself wins.
QJsonObject withUnknownMembers(QJsonObject json, const QJsonObject &unknown);

// Texts are equal when canonically equivalent, in every record's equality.
bool sameText(const std::optional<QString> &a, const std::optional<QString> &b);
bool sameTexts(const QStringList &a, const QStringList &b);
bool sameTexts(const std::optional<QStringList> &a, const std::optional<QStringList> &b);

} // namespace pellox::RecordFields
