#include "Support/RecordFields.h"

#include "Support/Dates.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/Text.h"

#include <QVariant>
#include <cmath>

namespace pellox::RecordFields {

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void wrongType(const char *key, const char *record, const char *expected)
{
    invalid(record, key, QLatin1String(expected));
}

// The member's value, or nullopt when it is missing or null.
std::optional<QJsonValue> present(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

// Whole numbers within 64 bits.
constexpr double integerLimit = 9223372036854775808.0; // 2^63

} // namespace

void missing(const char *record, const char *key)
{
    throw DecodeError(u"%1: missing \"%2\""_s.arg(QLatin1String(record), QLatin1String(key)));
}

void invalid(const char *record, const char *key, const QString &expected)
{
    throw DecodeError(u"%1: \"%2\" must be %3"_s.arg(QLatin1String(record), QLatin1String(key), expected));
}

QJsonObject object(const QJsonValue &json, const char *record)
{
    if (!json.isObject())
        throw DecodeError(u"%1: expected an object"_s.arg(QLatin1String(record)));
    return json.toObject();
}

QJsonValue requiredValue(const QJsonObject &object, const char *key, const char *record)
{
    const auto value = present(object, key);
    if (!value)
        missing(record, key);
    return *value;
}

std::optional<QString> optionalString(const QJsonObject &object, const char *key, const char *record)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        wrongType(key, record, "a string");
    return value->toString();
}

QString requiredString(const QJsonObject &object, const char *key, const char *record)
{
    auto value = optionalString(object, key, record);
    if (!value)
        missing(record, key);
    return *value;
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const char *key, const char *record)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isDouble())
        wrongType(key, record, "an integer");
    // Qt keeps integer literals that fit in 64 bits exactly; others arrive as doubles.
    const QVariant exact = value->toVariant();
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    const double number = value->toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < -integerLimit || number >= integerLimit)
        wrongType(key, record, "an integer");
    return static_cast<qint64>(number);
}

qint64 requiredInteger(const QJsonObject &object, const char *key, const char *record)
{
    auto value = optionalInteger(object, key, record);
    if (!value)
        missing(record, key);
    return *value;
}

std::optional<double> optionalDouble(const QJsonObject &object, const char *key, const char *record)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isDouble())
        wrongType(key, record, "a number");
    return value->toDouble();
}

double requiredDouble(const QJsonObject &object, const char *key, const char *record)
{
    auto value = optionalDouble(object, key, record);
    if (!value)
        missing(record, key);
    return *value;
}

std::optional<bool> optionalBool(const QJsonObject &object, const char *key, const char *record)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isBool())
        wrongType(key, record, "a boolean");
    return value->toBool();
}

bool requiredBool(const QJsonObject &object, const char *key, const char *record)
{
    auto value = optionalBool(object, key, record);
    if (!value)
        missing(record, key);
    return *value;
}

QJsonObject requiredObject(const QJsonObject &object, const char *key, const char *record)
{
    const QJsonValue value = requiredValue(object, key, record);
    if (!value.isObject())
        wrongType(key, record, "an object");
    return value.toObject();
}

QUuid requiredUuid(const QJsonObject &object, const char *key, const char *record)
{
    const QString text = requiredString(object, key, record);
    const auto uuid = Ids::parseUuid(text);
    if (!uuid)
        invalid(record, key, u"a UUID, not \"%1\""_s.arg(text));
    return *uuid;
}

std::optional<QDateTime> optionalDate(const QJsonObject &object, const char *key, const char *record)
{
    const auto text = optionalString(object, key, record);
    if (!text)
        return std::nullopt;
    const auto date = Dates::fromIso8601(*text);
    if (!date)
        invalid(record, key, u"an ISO 8601 date, not \"%1\""_s.arg(*text));
    return date;
}

QDateTime requiredDate(const QJsonObject &object, const char *key, const char *record)
{
    (void)requiredValue(object, key, record);
    return *optionalDate(object, key, record);
}

std::optional<QJsonArray> optionalArray(const QJsonObject &object, const char *key, const char *record)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isArray())
        wrongType(key, record, "an array");
    return value->toArray();
}

QJsonArray requiredArray(const QJsonObject &object, const char *key, const char *record)
{
    auto value = optionalArray(object, key, record);
    if (!value)
        missing(record, key);
    return *value;
}

std::optional<QStringList> optionalStringList(const QJsonObject &object, const char *key, const char *record)
{
    const auto array = optionalArray(object, key, record);
    if (!array)
        return std::nullopt;
    QStringList texts;
    texts.reserve(array->size());
    for (const QJsonValue &element : *array) {
        if (!element.isString())
            wrongType(key, record, "an array of strings");
        texts.append(element.toString());
    }
    return texts;
}

QStringList requiredStringList(const QJsonObject &object, const char *key, const char *record)
{
    auto texts = optionalStringList(object, key, record);
    if (!texts)
        missing(record, key);
    return *texts;
}

QJsonObject objectElement(const QJsonValue &value, const char *key, qsizetype index, const char *record)
{
    if (!value.isObject()) {
        throw DecodeError(u"%1: element %2 of \"%3\" must be an object"_s
                              .arg(QLatin1String(record))
                              .arg(index)
                              .arg(QLatin1String(key)));
    }
    return value.toObject();
}

bool sameText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || Text::canonicallyEqual(*a, *b);
}

bool sameTexts(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!Text::canonicallyEqual(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

bool sameTexts(const std::optional<QStringList> &a, const std::optional<QStringList> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameTexts(*a, *b);
}

} // namespace pellox::RecordFields
