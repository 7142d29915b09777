/*
 * Decodes the members of a JSON record into typed values and throws a DecodeError naming the
 * record when one is missing or malformed. The work is done over FieldValue: for strings, numbers,
 * booleans and arrays an optional reader fetches the member through present(), checks its type and
 * converts it, and the required reader calls the optional one and turns an empty result into
 * missing(). The QJsonObject overloads wrap their argument in a FieldValue and convert back where
 * the caller expects Qt's JSON types. The functions at the end compare texts and carry members a
 * record does not know from reading to writing. Nothing is kept between calls, so members may be
 * read in any order.
 */
#include "Support/RecordFields.h"

#include <algorithm>

#include "Support/Dates.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/Text.h"


namespace pellox::RecordFields {

using namespace Qt::StringLiterals;

namespace {

// Takes the key before the record, as the readers do, while invalid() and missing() take the
// record first. All of them are plain character pointers, so a swapped pair still compiles and
// only garbles the message.
[[noreturn]] void wrongType(const char *key, const char *record, const char *expected)
{
    invalid(record, key, QLatin1String(expected));
}

// The member's value, or nullopt when it is missing or null.
std::optional<FieldValue> present(const FieldValue &object, const char *key)
{
    FieldValue value = object.member(QLatin1StringView(key));
    // isAbsent() covers null as well as a missing member, unlike the isMissing() used in
    // unknownMembers(), where a null still counts as written.
    if (value.isAbsent())
        return std::nullopt;
    return value;
}

} // namespace

void missing(const char *record, const char *key)
{
    throw DecodeError(u"%1: missing \"%2\""_s.arg(QLatin1String(record), QLatin1String(key)));
}

void invalid(const char *record, const char *key, const QString &expected)
{
    // All three texts go into one arg() call, which substitutes them in a single pass. `expected`
    // may quote text from the record, and a "%1" inside that text is left as it is.
    throw DecodeError(u"%1: \"%2\" must be %3"_s.arg(QLatin1String(record), QLatin1String(key), expected));
}

FieldValue object(const FieldValue &json, const char *record)
{
    if (!json.isObject())
        throw DecodeError(u"%1: expected an object"_s.arg(QLatin1String(record)));
    return json;
}

FieldValue requiredValue(const FieldValue &object, const char *key, const char *record)
{
    const auto value = present(object, key);
    if (!value)
        missing(record, key);
    return *value;
}

std::optional<QString> optionalString(const FieldValue &object, const char *key, const char *record)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        wrongType(key, record, "a string");
    return value->toString();
}

QString requiredString(const FieldValue &object, const char *key, const char *record)
{
    auto value = optionalString(object, key, record);
    // missing() does not return, so the dereference below is reached only with a value. The other
    // required readers rely on the same thing.
    if (!value)
        missing(record, key);
    return *value;
}

std::optional<qint64> optionalInteger(const FieldValue &object, const char *key, const char *record)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    // The conversion is also the type check: an empty result means the member is there but is no
    // integer, and it throws. An empty optional from this reader therefore means only missing or
    // null.
    const auto number = value->toInteger();
    if (!number)
        wrongType(key, record, "an integer");
    return number;
}

qint64 requiredInteger(const FieldValue &object, const char *key, const char *record)
{
    auto value = optionalInteger(object, key, record);
    if (!value)
        missing(record, key);
    return *value;
}

std::optional<double> optionalDouble(const FieldValue &object, const char *key, const char *record)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isNumber())
        wrongType(key, record, "a number");
    return value->toDouble();
}

double requiredDouble(const FieldValue &object, const char *key, const char *record)
{
    auto value = optionalDouble(object, key, record);
    if (!value)
        missing(record, key);
    return *value;
}

std::optional<bool> optionalBool(const FieldValue &object, const char *key, const char *record)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isBool())
        wrongType(key, record, "a boolean");
    return value->toBool();
}

bool requiredBool(const FieldValue &object, const char *key, const char *record)
{
    auto value = optionalBool(object, key, record);
    if (!value)
        missing(record, key);
    return *value;
}

FieldValue requiredObject(const FieldValue &object, const char *key, const char *record)
{
    const FieldValue value = requiredValue(object, key, record);
    if (!value.isObject())
        wrongType(key, record, "an object");
    return value;
}

std::optional<FieldValue> optionalObject(const FieldValue &object, const char *key, const char *record)
{
    // Testing for absence first means requiredObject() can then fail only on the type: null gives
    // nullopt, while a number in the member throws.
    if (object.member(QLatin1StringView(key)).isAbsent())
        return std::nullopt;
    return requiredObject(object, key, record);
}

QUuid requiredUuid(const FieldValue &object, const char *key, const char *record)
{
    const QString text = requiredString(object, key, record);
    const auto uuid = Ids::parseUuid(text);
    // A member that is no string has already failed as "must be a string"; this failure is for a
    // string that does not parse, and it quotes the text.
    if (!uuid)
        invalid(record, key, u"a UUID, not \"%1\""_s.arg(text));
    return *uuid;
}

std::optional<QDateTime> optionalDate(const FieldValue &object, const char *key, const char *record)
{
    const auto text = optionalString(object, key, record);
    if (!text)
        return std::nullopt;
    const auto date = Dates::fromIso8601(*text);
    if (!date)
        invalid(record, key, u"an ISO 8601 date, not \"%1\""_s.arg(*text));
    return date;
}

QDateTime requiredDate(const FieldValue &object, const char *key, const char *record)
{
    (void)requiredValue(object, key, record);
    // The call above has thrown for a missing or null member, the one case in which optionalDate()
    // returns nothing, so the dereference always finds a date.
    return *optionalDate(object, key, record);
}

std::optional<QList<FieldValue>> optionalArray(const FieldValue &object, const char *key, const char *record)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isArray())
        wrongType(key, record, "an array");
    // An empty array gives an empty list, which callers can tell from the nullopt of a missing
    // member.
    return value->elements();
}

QList<FieldValue> requiredArray(const FieldValue &object, const char *key, const char *record)
{
    auto value = optionalArray(object, key, record);
    if (!value)
        missing(record, key);
    return *value;
}

std::optional<QStringList> optionalStringList(const FieldValue &object, const char *key, const char *record)
{
    const auto array = optionalArray(object, key, record);
    if (!array)
        return std::nullopt;
    QStringList texts;
    texts.reserve(array->size());
    for (const FieldValue &element : *array) {
        // One element of another type fails the whole list, so ["a", 5] throws instead of giving a
        // shortened list. The error names the member, not the element's position.
        if (!element.isString())
            wrongType(key, record, "an array of strings");
        texts.append(element.toString());
    }
    return texts;
}

QStringList requiredStringList(const FieldValue &object, const char *key, const char *record)
{
    auto texts = optionalStringList(object, key, record);
    if (!texts)
        missing(record, key);
    return *texts;
}

FieldValue objectElement(const FieldValue &value, const char *key, qsizetype index, const char *record)
{
    // `index` is printed as passed; recordList() counts from 0, so in [{}, 5] the 5 is reported as
    // element 1.
    if (!value.isObject()) {
        throw DecodeError(u"%1: element %2 of \"%3\" must be an object"_s
                              .arg(QLatin1String(record))
                              .arg(index)
                              .arg(QLatin1String(key)));
    }
    return value;
}

// The readers of Qt's JSON are the ones above.

QJsonObject object(const QJsonValue &json, const char *record)
{
    // The explicit FieldValue selects the overload that does the work; passing `json` as it stands
    // would call this function again without end. The other wrappers below depend on the same
    // conversion.
    return object(FieldValue(json), record).toJson().toObject();
}

QJsonValue requiredValue(const QJsonObject &object, const char *key, const char *record)
{
    return requiredValue(FieldValue(object), key, record).toJson();
}

std::optional<QString> optionalString(const QJsonObject &object, const char *key, const char *record)
{
    return optionalString(FieldValue(object), key, record);
}

QString requiredString(const QJsonObject &object, const char *key, const char *record)
{
    return requiredString(FieldValue(object), key, record);
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const char *key, const char *record)
{
    return optionalInteger(FieldValue(object), key, record);
}

qint64 requiredInteger(const QJsonObject &object, const char *key, const char *record)
{
    return requiredInteger(FieldValue(object), key, record);
}

std::optional<double> optionalDouble(const QJsonObject &object, const char *key, const char *record)
{
    return optionalDouble(FieldValue(object), key, record);
}

double requiredDouble(const QJsonObject &object, const char *key, const char *record)
{
    return requiredDouble(FieldValue(object), key, record);
}

std::optional<bool> optionalBool(const QJsonObject &object, const char *key, const char *record)
{
    return optionalBool(FieldValue(object), key, record);
}

bool requiredBool(const QJsonObject &object, const char *key, const char *record)
{
    return requiredBool(FieldValue(object), key, record);
}

QJsonObject requiredObject(const QJsonObject &object, const char *key, const char *record)
{
    return requiredObject(FieldValue(object), key, record).toJson().toObject();
}

QUuid requiredUuid(const QJsonObject &object, const char *key, const char *record)
{
    return requiredUuid(FieldValue(object), key, record);
}

std::optional<QDateTime> optionalDate(const QJsonObject &object, const char *key, const char *record)
{
    return optionalDate(FieldValue(object), key, record);
}

QDateTime requiredDate(const QJsonObject &object, const char *key, const char *record)
{
    return requiredDate(FieldValue(object), key, record);
}

std::optional<QJsonArray> optionalArray(const QJsonObject &object, const char *key, const char *record)
{
    // Repeats the FieldValue reader's checks because that one returns a list of separate elements,
    // while this one hands the array back whole as a QJsonArray.
    const auto value = present(FieldValue(object), key);
    if (!value)
        return std::nullopt;
    if (!value->isArray())
        wrongType(key, record, "an array");
    return value->toJson().toArray();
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
    return optionalStringList(FieldValue(object), key, record);
}

QStringList requiredStringList(const QJsonObject &object, const char *key, const char *record)
{
    return requiredStringList(FieldValue(object), key, record);
}

QJsonObject objectElement(const QJsonValue &value, const char *key, qsizetype index, const char *record)
{
    return objectElement(FieldValue(value), key, index, record).toJson().toObject();
}

bool sameText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Past the test above both are set or both are empty, so `b` may be dereferenced whenever `a`
    // is set. Two absent texts are equal; an absent text and an empty one are not.
    return !a || Text::canonicallyEqual(*a, *b);
}

bool sameTexts(const QStringList &a, const QStringList &b)
{
    // Equal sizes keep b.at(i) within range below. Order counts: "a", "b" differs from "b", "a".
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
    // An absent list differs from an empty one, as the test above has already decided; the
    // dereferenced lists go to the overload for plain lists.
    return !a || sameTexts(*a, *b);
}

QJsonObject unknownMembers(const FieldValue &object, std::initializer_list<const char *> known)
{
    QJsonObject unknown;
    // Most records hold only known members: counting first spares listing them.
    qsizetype present = 0;
    // The names in `known` must be distinct, since a repeated one is counted twice and could hide
    // an unknown member. With id and note known, {"id": 1, "note": null} counts 2 of 2 and returns
    // at once, while {"id": 1, "x": 5} counts 1 of 2 and goes on to the listing.
    for (const char *key : known)
        present += object.member(QLatin1StringView(key)).isMissing() ? 0 : 1;
    if (present == object.size())
        return unknown;
    for (const auto &[key, value] : object.members()) {
        const bool isKnown = std::any_of(known.begin(), known.end(),
                                         [&key](const char *name) { return key == QLatin1StringView(name); });
        if (!isKnown)
            unknown.insert(key, value.toJson());
    }
    return unknown;
}

QJsonObject withUnknownMembers(QJsonObject json, const QJsonObject &unknown)
{
    for (auto it = unknown.begin(); it != unknown.end(); ++it) {
        // Insert would overwrite an existing member, hence the test: {"a": 1} with unknown {"a":
        // 2, "b": 3} becomes {"a": 1, "b": 3}.
        if (!json.contains(it.key()))
            json.insert(it.key(), it.value());
    }
    return json;
}

} // namespace pellox::RecordFields
