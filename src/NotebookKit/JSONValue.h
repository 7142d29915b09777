#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <variant>

namespace pellox {

// Any JSON document or fragment, held in memory as a plain value. It is read
// and written as the bare JSON value (no envelope of its own), compares by
// value and hashes consistently with that, so it can be a set member or a map
// key. Copies share their storage; nothing in a value can change once built.
class JSONValue {
public:
    using Array = QList<JSONValue>;
    using Object = QHash<QString, JSONValue>;  // unordered; a null member stays a member

    // The cases in declaration order; the order fixes the indexes hashing feeds.
    enum class Kind { null, boolean, number, string, array, object };

    // Arrays and objects may nest this deep. Decoding anything deeper fails
    // with a DecodeError rather than running the stack dry.
    static constexpr int maxDepth = 512;

    JSONValue() noexcept = default;  // null

    static JSONValue null() { return {}; }
    static JSONValue boolean(bool value);
    static JSONValue number(double value);  // there is no integer case
    static JSONValue string(QString value);
    static JSONValue array(Array elements);
    static JSONValue object(Object members);

    Kind kind() const noexcept { return static_cast<Kind>(m_value.index()); }
    bool isNull() const noexcept { return kind() == Kind::null; }

    // Matching on the case: the case's data, or nullptr for any other case.
    // The pointers live as long as this value.
    const bool *asBool() const noexcept { return std::get_if<bool>(&m_value); }
    const double *asNumber() const noexcept { return std::get_if<double>(&m_value); }
    const QString *asString() const noexcept { return std::get_if<QString>(&m_value); }
    const Array *asArray() const noexcept;
    const Object *asObject() const noexcept;

    // The value as Qt's JSON value. Numbers that are not finite come out as
    // null, since JSON has no form for them (they only arise from code).
    QJsonValue toJson() const;
    static QJsonObject toJson(const Object &members);

    // Throws DecodeError with "Unsupported JSON value" when `json` (or
    // anything inside it) is undefined, or when it nests deeper than maxDepth.
    static JSONValue fromJson(const QJsonValue &json);
    static Object objectFromJson(const QJsonObject &json);

    // JSON text of the value; objects are written with sorted keys.
    QByteArray encode(QJsonDocument::JsonFormat format = QJsonDocument::Compact) const;

    // Reads exactly one JSON value from `text` (RFC 8259, UTF-8, any value at
    // the top level, surrounding white space allowed). Text that is not
    // strictly JSON fails with a DecodeError naming the offset, and so does
    // nesting deeper than maxDepth.
    static JSONValue decode(QByteArrayView text);

    // By value: numbers as doubles (0 == -0, NaN equals nothing), texts and
    // keys by canonical equivalence, object member order ignored.
    friend bool operator==(const JSONValue &a, const JSONValue &b);

private:
    using Storage = std::variant<std::monostate, bool, double, QString,
                                 std::shared_ptr<const Array>, std::shared_ptr<const Object>>;
    explicit JSONValue(Storage value) : m_value(std::move(value)) {}

    Storage m_value;
};

size_t qHash(const JSONValue &value, size_t seed = 0) noexcept;

} // namespace pellox

template <>
struct std::hash<pellox::JSONValue> {
    size_t operator()(const pellox::JSONValue &value) const noexcept { return pellox::qHash(value); }
};
