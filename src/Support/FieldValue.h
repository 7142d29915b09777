#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <variant>

namespace pellox {

// One JSON value as a record's decoder reads it, wherever it came from: Qt's
// JSON, or a document that simdjson parsed (FieldDocument) and that is never
// turned into Qt's tree. Records decode from this one interface, so each has
// a single decoder whichever parser read the text. Cheap to copy; a value
// from a FieldDocument is valid while that document lives.
class FieldValue {
public:
    enum class Type { missing, null, boolean, number, string, array, object };

    FieldValue() = default;  // missing
    explicit FieldValue(const QJsonValue &value);
    explicit FieldValue(const QJsonObject &object);
    explicit FieldValue(const QJsonArray &array);

    Type type() const;
    bool isMissing() const { return type() == Type::missing; }
    // Missing or null, both of which mean "no value" in a stored record.
    bool isAbsent() const;
    bool isNull() const { return type() == Type::null; }
    bool isBool() const { return type() == Type::boolean; }
    bool isNumber() const { return type() == Type::number; }
    bool isString() const { return type() == Type::string; }
    bool isArray() const { return type() == Type::array; }
    bool isObject() const { return type() == Type::object; }

    // Each reads its own type and gives false, 0 or the empty text for any other.
    bool toBool() const;
    double toDouble() const;
    QString toString() const;
    // A whole number within 64 bits, written as an integer or not; none otherwise.
    std::optional<qint64> toInteger() const;

    // The member named `key` of an object; missing when there is none or
    // this is no object.
    FieldValue member(QLatin1StringView key) const;
    FieldValue member(QStringView key) const;
    bool contains(QStringView key) const { return !member(key).isMissing(); }
    // Members of an object, elements of an array; 0 for anything else.
    qsizetype size() const;
    // An array's elements in order; empty for anything else.
    QList<FieldValue> elements() const;
    // An object's members in the order written; empty for anything else.
    QList<std::pair<QString, FieldValue>> members() const;

    // As Qt's JSON value, for members kept as written. Missing gives Undefined.
    QJsonValue toJson() const;

private:
    friend class FieldDocument;
    // simdjson's element (a document pointer and a tape index), kept as
    // bytes so that its header stays out of ours.
    struct Element {
        alignas(8) unsigned char bytes[16];
    };
    explicit FieldValue(Element element) : m_value(element) {}
    // Wraps a simdjson element given by address (a FieldDocument's or a child of one).
    static FieldValue wrap(const void *simdElement);
    FieldValue memberUtf8(const char *key, qsizetype size) const;

    std::variant<std::monostate, QJsonValue, Element> m_value;
};

} // namespace pellox
