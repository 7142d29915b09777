/*
 * Answers the same questions about one JSON value whether it sits in Qt's tree or in a document
 * that simdjson parsed. The accessors look at what m_value holds: a QJsonValue is answered by Qt,
 * an Element is unpacked into simdjson's type and asked there, and the empty state falls through
 * to the answer for a missing value. Children taken from an Element are wrapped again without
 * copying their content, so they still point into the parsed document, while strings and toJson()
 * results are copies of their own.
 */
#include "Support/FieldValue.h"

#include <QVariant>

#include <simdjson.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

namespace pellox {

namespace {

using SimdElement = simdjson::dom::element;

static_assert(std::is_trivially_copyable_v<SimdElement>, "simdjson's element is kept as bytes");

// Whole numbers within 64 bits.
constexpr double integerLimit = 9223372036854775808.0; // 2^63

// Converts only when nothing is lost: 3.0 gives 3, while 2.5, NaN and the infinities give none.
std::optional<qint64> wholeNumber(double number)
{
    // The range is half open because -2^63 fits a qint64 and 2^63 does not. The cast below would
    // be undefined for a double outside it.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -integerLimit || number >= integerLimit)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Copies the bytes, so the result outlives the document they lie in. The length is passed along
// because a JSON string may hold an escaped NUL, where a C string would end.
QString text(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Rebuilds the element and everything below it, one recursive call per child; the nesting limit
// FieldDocument gives the parser bounds the depth. The value_unsafe() calls skip simdjson's error
// check, which is sound only because each case has just established the type it reads.
QJsonValue toQt(SimdElement element)
{
    using Kind = simdjson::dom::element_type;
    switch (element.type()) {
    case Kind::ARRAY: {
        // A copy: the result object that get_array() returns is a temporary.
        const simdjson::dom::array children = element.get_array().value_unsafe();
        QJsonArray array;
        for (const SimdElement child : children)
            array.append(toQt(child));
        return array;
    }
    case Kind::OBJECT: {
        const simdjson::dom::object members = element.get_object().value_unsafe();
        // insert() replaces an earlier value of the same key, so {"a":1,"a":2} ends with 2, the
        // answer memberUtf8() gives as well.
        QJsonObject object;
        for (const auto field : members)
            object.insert(text(field.key), toQt(field.value));
        return object;
    }
    case Kind::INT64:
        return QJsonValue(qint64(element.get_int64().value_unsafe()));
    // simdjson reports this kind only for integers above the signed 64-bit range, so precision can
    // be lost here: 18446744073709551615 becomes 18446744073709551616.
    case Kind::UINT64:
        return QJsonValue(double(element.get_uint64().value_unsafe()));
    case Kind::DOUBLE:
        return QJsonValue(element.get_double().value_unsafe());
    case Kind::STRING:
        return QJsonValue(text(element.get_string().value_unsafe()));
    case Kind::BOOL:
        return QJsonValue(element.get_bool().value_unsafe());
    case Kind::NULL_VALUE:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

} // namespace

// The element's bytes, copied in and out: the type is trivially copyable and
// fits FieldValue::Element.
static SimdElement unpack(const unsigned char *bytes)
{
    // wrap() copies this many bytes into Element's 16, so a larger element must stop the build
    // rather than overrun the array.
    static_assert(sizeof(SimdElement) <= 16);
    SimdElement element;
    std::memcpy(static_cast<void *>(&element), bytes, sizeof(SimdElement));
    return element;
}

FieldValue::FieldValue(const QJsonValue &value)
{
    // Undefined is left as the empty state, so a member that Qt does not find reads as missing.
    if (!value.isUndefined())
        m_value = value;
}

FieldValue::FieldValue(const QJsonObject &object) : m_value(QJsonValue(object)) {}

FieldValue::FieldValue(const QJsonArray &array) : m_value(QJsonValue(array)) {}

FieldValue::Type FieldValue::type() const
{
    if (const auto *json = std::get_if<QJsonValue>(&m_value)) {
        switch (json->type()) {
        case QJsonValue::Null:
            return Type::null;
        case QJsonValue::Bool:
            return Type::boolean;
        case QJsonValue::Double:
            return Type::number;
        case QJsonValue::String:
            return Type::string;
        case QJsonValue::Array:
            return Type::array;
        case QJsonValue::Object:
            return Type::object;
        case QJsonValue::Undefined:
            break;
        }
        return Type::missing;
    }
    if (const auto *element = std::get_if<FieldValue::Element>(&m_value)) {
        using Kind = simdjson::dom::element_type;
        switch (unpack(element->bytes).type()) {
        case Kind::ARRAY:
            return Type::array;
        case Kind::OBJECT:
            return Type::object;
        // simdjson tells three kinds of number apart and Qt one; callers see a single type and use
        // toInteger() to learn whether the value is whole.
        case Kind::INT64:
        case Kind::UINT64:
        case Kind::DOUBLE:
            return Type::number;
        case Kind::STRING:
            return Type::string;
        case Kind::BOOL:
            return Type::boolean;
        case Kind::NULL_VALUE:
            return Type::null;
        }
    }
    return Type::missing;
}

bool FieldValue::isAbsent() const
{
    const Type t = type();
    return t == Type::missing || t == Type::null;
}

bool FieldValue::toBool() const
{
    if (const auto *json = std::get_if<QJsonValue>(&m_value))
        return json->toBool();
    if (const auto *element = std::get_if<FieldValue::Element>(&m_value)) {
        bool value = false;
        // get() fails for an element of another type, so the number 1 gives false here: nothing is
        // converted.
        if (unpack(element->bytes).get_bool().get(value) == simdjson::SUCCESS)
            return value;
    }
    return false;
}

double FieldValue::toDouble() const
{
    if (const auto *json = std::get_if<QJsonValue>(&m_value))
        return json->toDouble();
    if (const auto *element = std::get_if<FieldValue::Element>(&m_value)) {
        // get_double converts integers too.
        double value = 0;
        if (unpack(element->bytes).get_double().get(value) == simdjson::SUCCESS)
            return value;
    }
    return 0;
}

QString FieldValue::toString() const
{
    if (const auto *json = std::get_if<QJsonValue>(&m_value))
        return json->toString();
    if (const auto *element = std::get_if<FieldValue::Element>(&m_value)) {
        std::string_view bytes;
        if (unpack(element->bytes).get_string().get(bytes) == simdjson::SUCCESS)
            return text(bytes);
    }
    return {};
}

std::optional<qint64> FieldValue::toInteger() const
{
    if (const auto *json = std::get_if<QJsonValue>(&m_value)) {
        if (!json->isDouble())
            return std::nullopt;
        // Qt keeps integer literals that fit in 64 bits exactly; others arrive as doubles.
        const QVariant exact = json->toVariant();
        if (exact.typeId() == QMetaType::LongLong)
            return exact.toLongLong();
        return wholeNumber(json->toDouble());
    }
    if (const auto *element = std::get_if<FieldValue::Element>(&m_value)) {
        using Kind = simdjson::dom::element_type;
        const SimdElement value = unpack(element->bytes);
        switch (value.type()) {
        case Kind::INT64:
            return value.get_int64().value_unsafe();
        case Kind::UINT64:
            // The smallest value of this kind is 2^63, which wholeNumber() already refuses, so the
            // answer is none, as for the same number read by Qt.
            return wholeNumber(double(value.get_uint64().value_unsafe()));
        case Kind::DOUBLE:
            // A whole number written with a fraction or an exponent still counts: 1e3 gives 1000,
            // 1.5 gives none.
            return wholeNumber(value.get_double().value_unsafe());
        default:
            break;
        }
    }
    return std::nullopt;
}

FieldValue FieldValue::wrap(const void *simdElement)
{
    // Only the handle is copied, not what it refers to. The caller's element may therefore be a
    // local or a loop variable, but the document must outlive the result.
    FieldValue::Element bytes{};
    std::memcpy(bytes.bytes, simdElement, sizeof(simdjson::dom::element));
    return FieldValue(bytes);
}

FieldValue FieldValue::memberUtf8(const char *key, qsizetype size) const
{
    // Both member() overloads answer Qt values themselves, so anything but an Element holding an
    // object is missing here.
    const auto *element = std::get_if<FieldValue::Element>(&m_value);
    simdjson::dom::object object;
    if (!element || unpack(element->bytes).get_object().get(object) != simdjson::SUCCESS)
        return {};
    // The last of a key given twice holds, as in Qt's reading.
    const std::string_view wanted(key, size_t(size));
    // The scan runs to the end instead of stopping at the first match: for {"a":1,"a":2} it holds
    // 1, then 2. Each lookup thus costs a pass over the object's members.
    std::optional<SimdElement> found;
    for (const auto field : object) {
        if (field.key == wanted)
            found = field.value;
    }
    if (!found)
        return {};
    return wrap(&*found);
}

FieldValue FieldValue::member(QLatin1StringView key) const
{
    // Qt gives Undefined for a key that is not there, which the constructor turns into missing.
    if (const auto *json = std::get_if<QJsonValue>(&m_value))
        return json->isObject() ? FieldValue((*json)[key]) : FieldValue();
    // Keys are ASCII in every record (Latin-1 beyond that would need converting).
    return memberUtf8(key.data(), key.size());
}

FieldValue FieldValue::member(QStringView key) const
{
    if (const auto *json = std::get_if<QJsonValue>(&m_value))
        return json->isObject() ? FieldValue((*json)[key]) : FieldValue();
    // simdjson keeps keys as UTF-8, so the key is converted before the byte comparison. The array
    // is named because memberUtf8() only borrows its bytes.
    const QByteArray utf8 = key.toUtf8();
    return memberUtf8(utf8.constData(), utf8.size());
}

qsizetype FieldValue::size() const
{
    if (const auto *json = std::get_if<QJsonValue>(&m_value)) {
        if (json->isArray())
            return json->toArray().size();
        if (json->isObject())
            return json->toObject().size();
        return 0;
    }
    if (const auto *element = std::get_if<FieldValue::Element>(&m_value)) {
        const SimdElement value = unpack(element->bytes);
        simdjson::dom::array array;
        // Failure only means that the element is no array; it is then tried as an object, and a
        // scalar falls through to 0.
        if (value.get_array().get(array) == simdjson::SUCCESS)
            return qsizetype(array.size());
        simdjson::dom::object object;
        if (value.get_object().get(object) == simdjson::SUCCESS)
            return qsizetype(object.size());
    }
    return 0;
}

QList<FieldValue> FieldValue::elements() const
{
    QList<FieldValue> result;
    if (const auto *json = std::get_if<QJsonValue>(&m_value)) {
        if (!json->isArray())
            return result;
        const QJsonArray array = json->toArray();
        result.reserve(array.size());
        for (const QJsonValue &element : array)
            result.append(FieldValue(element));
        return result;
    }
    if (const auto *element = std::get_if<FieldValue::Element>(&m_value)) {
        simdjson::dom::array array;
        if (unpack(element->bytes).get_array().get(array) != simdjson::SUCCESS)
            return result;
        result.reserve(qsizetype(array.size()));
        for (const SimdElement child : array)
            result.append(wrap(&child));
    }
    return result;
}

QList<std::pair<QString, FieldValue>> FieldValue::members() const
{
    QList<std::pair<QString, FieldValue>> result;
    if (const auto *json = std::get_if<QJsonValue>(&m_value)) {
        if (!json->isObject())
            return result;
        // Held in one local because begin() and end() must come from the same object, which two
        // toObject() calls would not give.
        const QJsonObject object = json->toObject();
        result.reserve(object.size());
        for (auto it = object.begin(); it != object.end(); ++it)
            result.append({it.key(), FieldValue(it.value())});
        return result;
    }
    if (const auto *element = std::get_if<FieldValue::Element>(&m_value)) {
        simdjson::dom::object object;
        if (unpack(element->bytes).get_object().get(object) != simdjson::SUCCESS)
            return result;
        result.reserve(qsizetype(object.size()));
        for (const auto field : object)
            result.append({text(field.key), wrap(&field.value)});
    }
    return result;
}

QJsonValue FieldValue::toJson() const
{
    if (const auto *json = std::get_if<QJsonValue>(&m_value))
        return *json;
    if (const auto *element = std::get_if<FieldValue::Element>(&m_value))
        return toQt(unpack(element->bytes));
    // Undefined rather than null keeps the two apart: inserting Undefined into a QJsonObject
    // leaves the key out, while null would be written.
    return QJsonValue(QJsonValue::Undefined);
}

} // namespace pellox
