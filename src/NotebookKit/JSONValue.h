#pragma once

#include "Support/FieldValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace pellox {

// Any JSON document or fragment, held in memory as a plain value. It is read
// and written as the bare JSON value (no envelope of its own), compares by
// value and hashes consistently with that, so it can be a set member or a map
// key. Copies share their storage; nothing in a value can change once built.
class JSONValue {
public:
    using Array = QList<JSONValue>;
    class Object;  // unordered as a value; a null member stays a member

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
    // The same from a record's member, whichever parser read it. A missing
    // value is unsupported; an object is required of objectFromJson.
    static JSONValue fromJson(const FieldValue &json);
    static Object objectFromJson(const FieldValue &json);

    // JSON text of the value; objects are written with sorted keys.
    QByteArray encode(QJsonDocument::JsonFormat format = QJsonDocument::Compact) const;

    // Reads exactly one JSON value from `text` (RFC 8259, UTF-8, any value at
    // the top level, surrounding white space allowed). Text that is not
    // strictly JSON fails with a DecodeError naming the offset, and so do
    // nesting deeper than maxDepth and a number too large for a double; a
    // number too small for one reads as 0. For a key given twice in one
    // object the last value holds.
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

// The members of an object, held as one array sorted by key: lookups by
// binary search, iteration in key order (stable for equal contents), and no
// hash table per object, so a small object costs little more than its
// members. Keys are exact texts here; only equality of values treats
// canonically equivalent keys as the same.
class JSONValue::Object {
public:
    using Member = std::pair<QString, JSONValue>;

    // Walks the members in key order. Like a Qt map's iterator, it has
    // key() and value(), and dereferences to the value.
    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = JSONValue;
        using pointer = const JSONValue *;
        using reference = const JSONValue &;

        const_iterator() = default;

        const QString &key() const { return m_member->first; }
        const JSONValue &value() const { return m_member->second; }
        const JSONValue &operator*() const { return m_member->second; }
        const JSONValue *operator->() const { return &m_member->second; }

        const_iterator &operator++() { ++m_member; return *this; }
        const_iterator operator++(int) { auto before = *this; ++m_member; return before; }
        const_iterator &operator--() { --m_member; return *this; }
        const_iterator operator--(int) { auto before = *this; --m_member; return before; }
        friend bool operator==(const_iterator a, const_iterator b) = default;

    private:
        friend class Object;
        explicit const_iterator(const Member *member) : m_member(member) {}
        const Member *m_member = nullptr;
    };
    using iterator = const_iterator;

    Object() = default;
    // For a key given more than once the last value holds.
    Object(std::initializer_list<Member> members);
    static Object fromMembers(std::vector<Member> members);

    qsizetype size() const noexcept { return qsizetype(m_members.size()); }
    qsizetype count() const noexcept { return size(); }
    bool isEmpty() const noexcept { return m_members.empty(); }

    const_iterator begin() const noexcept { return const_iterator(m_members.data()); }
    const_iterator end() const noexcept { return const_iterator(m_members.data() + m_members.size()); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    const_iterator constBegin() const noexcept { return begin(); }
    const_iterator constEnd() const noexcept { return end(); }
    // The members as (key, value) pairs in key order, for structured bindings.
    std::span<const Member> members() const noexcept { return m_members; }

    // Exact key lookups; end() when absent.
    const_iterator find(const QString &key) const;
    const_iterator constFind(const QString &key) const { return find(key); }
    bool contains(const QString &key) const { return find(key) != end(); }
    JSONValue value(const QString &key) const;  // null when absent
    QStringList keys() const;

    // Adds the member or replaces the value of the one with this exact key.
    void insert(const QString &key, JSONValue value);
    // Removes the member with this exact key; returns how many went (0 or 1).
    qsizetype remove(const QString &key);

    // As object values: member order plays no part, keys and texts compare by
    // canonical equivalence, a NaN equals nothing.
    friend bool operator==(const Object &a, const Object &b);

private:
    // Index of the first member whose key is not less than `key`.
    size_t lowerBound(const QString &key) const;

    std::vector<Member> m_members;  // sorted by key, keys unique
};

size_t qHash(const JSONValue &value, size_t seed = 0) noexcept;

} // namespace pellox

template <>
struct std::hash<pellox::JSONValue> {
    size_t operator()(const pellox::JSONValue &value) const noexcept { return pellox::qHash(value); }
};
