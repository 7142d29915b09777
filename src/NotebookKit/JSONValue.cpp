#include "NotebookKit/JSONValue.h"

#include "Support/Error.h"
#include "Support/Text.h"

#include <QJsonArray>

#include <bit>
#include <cstdint>
#include <vector>

namespace pellox {

namespace {

const QString unsupportedValue = QStringLiteral("Unsupported JSON value");

QString tooDeep()
{
    return QStringLiteral("JSON value nested deeper than %1 levels").arg(JSONValue::maxDepth);
}

// Qt's reader takes numbers such as "2." or ".5", invalid escapes and raw
// control characters in strings. This pass holds text to the JSON grammar
// before Qt reads it, and it refuses nesting beyond maxDepth without
// recursing, so no input can run the stack dry.
class StrictScanner {
public:
    explicit StrictScanner(QByteArrayView text) : m_begin(text.data()), m_p(text.data()), m_end(text.data() + text.size()) {}

    void scan()
    {
        std::vector<char> open;  // '[' or '{' for each enclosing container
        for (;;) {
            // At the start of a value.
            skipSpace();
            if (atEnd())
                fail(QStringLiteral("unexpected end of text"));
            bool closedEmpty = false;
            if (*m_p == '[' || *m_p == '{') {
                if (open.size() >= size_t(JSONValue::maxDepth))
                    throw DecodeError(tooDeep());
                const char opener = *m_p++;
                open.push_back(opener);
                skipSpace();
                if (!atEnd() && *m_p == (opener == '[' ? ']' : '}')) {
                    ++m_p;
                    open.pop_back();
                    closedEmpty = true;
                } else if (opener == '[') {
                    continue;
                } else {
                    memberName();
                    continue;
                }
            }
            if (!closedEmpty)
                scalar();

            // A value is complete: close containers or move to the next element.
            for (;;) {
                skipSpace();
                if (open.empty()) {
                    if (!atEnd())
                        fail(QStringLiteral("unexpected text after the value"));
                    return;
                }
                if (atEnd())
                    fail(QStringLiteral("unexpected end of text"));
                const char closer = open.back() == '[' ? ']' : '}';
                if (*m_p == closer) {
                    ++m_p;
                    open.pop_back();
                    continue;
                }
                if (*m_p != ',')
                    fail(QStringLiteral("expected ',' or '%1'").arg(QLatin1Char(closer)));
                ++m_p;
                if (open.back() == '{')
                    memberName();
                break;
            }
        }
    }

private:
    bool atEnd() const { return m_p == m_end; }

    [[noreturn]] void fail(const QString &what) const
    {
        throw DecodeError(QStringLiteral("Invalid JSON at offset %1: %2").arg(m_p - m_begin).arg(what));
    }

    void skipSpace()
    {
        while (!atEnd() && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    void memberName()
    {
        skipSpace();
        if (atEnd() || *m_p != '"')
            fail(QStringLiteral("expected a member name"));
        string();
        skipSpace();
        if (atEnd() || *m_p != ':')
            fail(QStringLiteral("expected ':'"));
        ++m_p;
    }

    void scalar()
    {
        switch (*m_p) {
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    void literal(QByteArrayView word)
    {
        if (m_end - m_p < word.size() || QByteArrayView(m_p, word.size()) != word)
            fail(QStringLiteral("unexpected character"));
        m_p += word.size();
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    void digits()
    {
        if (atEnd() || !isDigit(*m_p))
            fail(QStringLiteral("malformed number"));
        while (!atEnd() && isDigit(*m_p))
            ++m_p;
    }

    void number()
    {
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        if (atEnd() || !isDigit(*m_p))
            fail(atEnd() || negative ? QStringLiteral("malformed number") : QStringLiteral("unexpected character"));
        if (*m_p == '0')
            ++m_p;
        else
            digits();
        if (!atEnd() && *m_p == '.') {
            ++m_p;
            digits();
        }
        if (!atEnd() && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (!atEnd() && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            digits();
        }
    }

    // The bytes of a string are left to Qt's reader, which checks UTF-8.
    void string()
    {
        ++m_p;  // the opening quote
        for (;;) {
            if (atEnd())
                fail(QStringLiteral("unterminated string"));
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return;
            }
            if (c < 0x20)
                fail(QStringLiteral("control character in string"));
            if (c != '\\') {
                ++m_p;
                continue;
            }
            ++m_p;
            if (atEnd())
                fail(QStringLiteral("unterminated string"));
            const char escape = *m_p++;
            if (escape == 'u') {
                for (int i = 0; i < 4; ++i, ++m_p) {
                    if (atEnd() || !isHex(*m_p))
                        fail(QStringLiteral("invalid \\u escape"));
                }
            } else if (!QByteArrayView("\"\\/bfnrt").contains(escape)) {
                --m_p;
                fail(QStringLiteral("invalid escape"));
            }
        }
    }

    const char *m_begin;
    const char *m_p;
    const char *m_end;
};

JSONValue convert(const QJsonValue &json, int depth)
{
    switch (json.type()) {
    case QJsonValue::Null:
        return JSONValue::null();
    case QJsonValue::Bool:
        return JSONValue::boolean(json.toBool());
    case QJsonValue::Double:
        return JSONValue::number(json.toDouble());
    case QJsonValue::String:
        return JSONValue::string(json.toString());
    case QJsonValue::Array: {
        if (depth >= JSONValue::maxDepth)
            throw DecodeError(tooDeep());
        const auto array = json.toArray();
        JSONValue::Array elements;
        elements.reserve(array.size());
        for (const auto &element : array)
            elements.append(convert(element, depth + 1));
        return JSONValue::array(std::move(elements));
    }
    case QJsonValue::Object: {
        if (depth >= JSONValue::maxDepth)
            throw DecodeError(tooDeep());
        const auto object = json.toObject();
        JSONValue::Object members;
        members.reserve(object.size());
        for (auto it = object.begin(); it != object.end(); ++it)
            members.insert(it.key(), convert(it.value(), depth + 1));
        return JSONValue::object(std::move(members));
    }
    case QJsonValue::Undefined:
        break;
    }
    throw DecodeError(unsupportedValue);
}

// Boost's combining step; only needs to spread well, hashes stay in memory.
struct Hasher {
    size_t state;

    void combine(size_t value) { state ^= value + 0x9e3779b97f4a7c15ULL + (state << 6) + (state >> 2); }

    size_t finish() const
    {
        // The finaliser of splitmix64, so the object members' results mix well under xor.
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return size_t(z ^ (z >> 31));
    }
};

size_t textHash(const QString &text)
{
    // Canonically equivalent texts are equal, so they must hash alike.
    return qHash(Text::nfc(text), 0);
}

void feed(Hasher &hasher, const JSONValue &value)
{
    hasher.combine(size_t(value.kind()));
    switch (value.kind()) {
    case JSONValue::Kind::null:
        return;
    case JSONValue::Kind::boolean:
        hasher.combine(*value.asBool() ? 1 : 0);
        return;
    case JSONValue::Kind::number: {
        auto bits = std::bit_cast<uint64_t>(*value.asNumber());
        if ((bits & ~(uint64_t(1) << 63)) == 0)
            bits = 0;  // -0 equals 0
        hasher.combine(size_t(bits));
        return;
    }
    case JSONValue::Kind::string:
        hasher.combine(textHash(*value.asString()));
        return;
    case JSONValue::Kind::array: {
        const auto &elements = *value.asArray();
        hasher.combine(size_t(elements.size()));
        for (const auto &element : elements)
            feed(hasher, element);
        return;
    }
    case JSONValue::Kind::object: {
        // Member order is not part of the value: combine per-member results with xor.
        size_t combined = 0;
        const auto &members = *value.asObject();
        for (auto it = members.begin(); it != members.end(); ++it) {
            Hasher member = hasher;
            member.combine(textHash(it.key()));
            feed(member, it.value());
            combined ^= member.finish();
        }
        hasher.combine(combined);
        return;
    }
    }
}

// Element by element, with no shortcut for shared storage: a NaN inside
// must keep the array unequal even to itself.
bool arraysEqual(const JSONValue::Array &a, const JSONValue::Array &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}

bool objectsEqual(const JSONValue::Object &a, const JSONValue::Object &b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
        const auto found = b.constFind(it.key());
        if (found != b.constEnd()) {
            if (!(found.value() == it.value()))
                return false;
            continue;
        }
        // The other side may spell the key in another normal form.
        bool matched = false;
        for (auto other = b.begin(); other != b.end() && !matched; ++other)
            matched = Text::canonicallyEqual(other.key(), it.key()) && other.value() == it.value();
        if (!matched)
            return false;
    }
    return true;
}

} // namespace

JSONValue JSONValue::boolean(bool value)
{
    return JSONValue(Storage(std::in_place_type<bool>, value));
}

JSONValue JSONValue::number(double value)
{
    return JSONValue(Storage(std::in_place_type<double>, value));
}

JSONValue JSONValue::string(QString value)
{
    return JSONValue(Storage(std::in_place_type<QString>, std::move(value)));
}

JSONValue JSONValue::array(Array elements)
{
    return JSONValue(Storage(std::make_shared<const Array>(std::move(elements))));
}

JSONValue JSONValue::object(Object members)
{
    return JSONValue(Storage(std::make_shared<const Object>(std::move(members))));
}

const JSONValue::Array *JSONValue::asArray() const noexcept
{
    const auto *array = std::get_if<std::shared_ptr<const Array>>(&m_value);
    return array ? array->get() : nullptr;
}

const JSONValue::Object *JSONValue::asObject() const noexcept
{
    const auto *object = std::get_if<std::shared_ptr<const Object>>(&m_value);
    return object ? object->get() : nullptr;
}

QJsonValue JSONValue::toJson() const
{
    switch (kind()) {
    case Kind::null:
        return QJsonValue(QJsonValue::Null);
    case Kind::boolean:
        return QJsonValue(*asBool());
    case Kind::number:
        return QJsonValue(*asNumber());
    case Kind::string:
        return QJsonValue(*asString());
    case Kind::array: {
        QJsonArray array;
        for (const auto &element : *asArray())
            array.append(element.toJson());
        return array;
    }
    case Kind::object:
        return toJson(*asObject());
    }
    return QJsonValue(QJsonValue::Null);
}

QJsonObject JSONValue::toJson(const Object &members)
{
    QJsonObject object;
    for (auto it = members.begin(); it != members.end(); ++it)
        object.insert(it.key(), it.value().toJson());
    return object;
}

JSONValue JSONValue::fromJson(const QJsonValue &json)
{
    return convert(json, 0);
}

JSONValue::Object JSONValue::objectFromJson(const QJsonObject &json)
{
    return *convert(json, 0).asObject();
}

QByteArray JSONValue::encode(QJsonDocument::JsonFormat format) const
{
    if (asArray())
        return QJsonDocument(toJson().toArray()).toJson(format);
    if (const auto *object = asObject())
        return QJsonDocument(toJson(*object)).toJson(format);
    // A document holds only arrays and objects: write a one-element array and
    // take its element.
    const auto wrapped = QJsonDocument(QJsonArray{toJson()}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

JSONValue JSONValue::decode(QByteArrayView text)
{
    StrictScanner(text).scan();

    qsizetype start = 0;
    while (start < text.size() && QByteArrayView(" \t\n\r").contains(text[start]))
        ++start;
    const bool container = start < text.size() && (text[start] == '[' || text[start] == '{');

    // Qt's document holds only arrays and objects; a scalar is read as the
    // one element of an array (safe: the text is known to be one value).
    const QByteArray source = container ? QByteArray::fromRawData(text.data(), text.size())
                                        : '[' + text.toByteArray() + ']';
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(source, &error);
    if (error.error != QJsonParseError::NoError) {
        const auto offset = container ? error.offset : qMax(0, error.offset - 1);
        throw DecodeError(QStringLiteral("Invalid JSON at offset %1: %2").arg(offset).arg(error.errorString()));
    }
    if (container)
        return document.isArray() ? fromJson(document.array()) : fromJson(document.object());
    return fromJson(document.array().at(0));
}

bool operator==(const JSONValue &a, const JSONValue &b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case JSONValue::Kind::null:
        return true;
    case JSONValue::Kind::boolean:
        return *a.asBool() == *b.asBool();
    case JSONValue::Kind::number:
        return *a.asNumber() == *b.asNumber();
    case JSONValue::Kind::string:
        return Text::canonicallyEqual(*a.asString(), *b.asString());
    case JSONValue::Kind::array:
        return arraysEqual(*a.asArray(), *b.asArray());
    case JSONValue::Kind::object:
        return objectsEqual(*a.asObject(), *b.asObject());
    }
    return false;
}

size_t qHash(const JSONValue &value, size_t seed) noexcept
{
    Hasher hasher{seed};
    feed(hasher, value);
    return hasher.finish();
}

} // namespace pellox
