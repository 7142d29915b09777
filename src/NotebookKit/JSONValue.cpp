#include "NotebookKit/JSONValue.h"

#include "Support/Error.h"
#include "Support/Text.h"
#include "Support/TextBuffer.h"

#include <QJsonArray>

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

const QString unsupportedValue = u"Unsupported JSON value"_s;

QString tooDeep()
{
    return u"JSON value nested deeper than %1 levels"_s.arg(JSONValue::maxDepth);
}

// What StrictScanner finds in sound text that simdjson refuses.
struct ScanFindings {
    std::vector<qsizetype> longIntegerEnds;  // after each integer of 19 or more digits
    std::vector<std::pair<qsizetype, qsizetype>> underflows;  // [start, end) of nonzero numbers that read as 0
    bool unpairedSurrogates = false;  // a \u escape of a surrogate without its partner
};

// simdjson reads the text and says only what kind of fault it met. This
// pass runs when it fails: it holds the text to the JSON grammar without
// recursing and names the first fault and its offset, including nesting
// beyond maxDepth, bad UTF-8 and numbers too large for a double. When the
// text is sound, it says what made simdjson refuse it: integers wider than
// 64 bits or escapes of unpaired surrogates, both of which JSON allows.
class StrictScanner {
public:
    explicit StrictScanner(QByteArrayView text) : m_begin(text.data()), m_p(text.data()), m_end(text.data() + text.size()) {}

    ScanFindings scan()
    {
        std::vector<char> open;  // '[' or '{' for each enclosing container
        for (;;) {
            // At the start of a value.
            skipSpace();
            if (atEnd())
                fail(u"unexpected end of text"_s);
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
                        fail(u"unexpected text after the value"_s);
                    return std::move(m_findings);
                }
                if (atEnd())
                    fail(u"unexpected end of text"_s);
                const char closer = open.back() == '[' ? ']' : '}';
                if (*m_p == closer) {
                    ++m_p;
                    open.pop_back();
                    continue;
                }
                if (*m_p != ',')
                    fail(u"expected ',' or '%1'"_s.arg(QLatin1Char(closer)));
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
        throw DecodeError(u"Invalid JSON at offset %1: %2"_s.arg(m_p - m_begin).arg(what));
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
            fail(u"expected a member name"_s);
        string();
        skipSpace();
        if (atEnd() || *m_p != ':')
            fail(u"expected ':'"_s);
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
            fail(u"unexpected character"_s);
        m_p += word.size();
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    void digits()
    {
        if (atEnd() || !isDigit(*m_p))
            fail(u"malformed number"_s);
        while (!atEnd() && isDigit(*m_p))
            ++m_p;
    }

    void number()
    {
        const char *start = m_p;
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        if (atEnd() || !isDigit(*m_p))
            fail(atEnd() || negative ? u"malformed number"_s : u"unexpected character"_s);
        const char *integerStart = m_p;
        if (*m_p == '0')
            ++m_p;
        else
            digits();
        const auto integerDigits = m_p - integerStart;
        bool integral = true;
        if (!atEnd() && *m_p == '.') {
            ++m_p;
            digits();
            integral = false;
        }
        if (!atEnd() && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (!atEnd() && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            digits();
            integral = false;
        }
        const double value = toDouble(start, m_p);
        if (std::isinf(value)) {
            m_p = start;
            fail(u"number out of range"_s);
        }
        if (value == 0 && std::any_of(start, std::find_if(start, m_p, [](char c) { return c == 'e' || c == 'E'; }),
                                      [](char c) { return c >= '1' && c <= '9'; }))
            m_findings.underflows.emplace_back(start - m_begin, m_p - m_begin);
        if (integral && integerDigits >= 19)
            m_findings.longIntegerEnds.push_back(m_p - m_begin);
    }

    // strtod in the C locale: the application's locale may use a decimal comma.
    static double toDouble(const char *begin, const char *end)
    {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        const std::string token(begin, end);
        return strtod_l(token.c_str(), nullptr, cLocale);
    }

    unsigned hexQuad()
    {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i, ++m_p) {
            if (atEnd() || !isHex(*m_p))
                fail(u"invalid \\u escape"_s);
            value = value * 16 + hexDigit(*m_p);
        }
        return value;
    }

    static unsigned hexDigit(char c) { return unsigned(isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10); }

    // After a backslash and 'u'. A high surrogate pairs only with the escape
    // of a low one straight after it; anything else leaves it unpaired.
    void unicodeEscape()
    {
        const unsigned unit = hexQuad();
        if (unit < 0xd800 || unit > 0xdfff)
            return;
        if (unit <= 0xdbff && m_end - m_p >= 6 && m_p[0] == '\\' && m_p[1] == 'u'
            && std::all_of(m_p + 2, m_p + 6, isHex)) {
            unsigned low = 0;
            for (int i = 2; i < 6; ++i)
                low = low * 16 + hexDigit(m_p[i]);
            if (low >= 0xdc00 && low <= 0xdfff) {
                m_p += 6;
                return;
            }
        }
        m_findings.unpairedSurrogates = true;
    }

    // One UTF-8 sequence whose lead byte is at m_p (not ASCII): no overlong
    // forms, no surrogates, nothing above U+10FFFF.
    void utf8Sequence()
    {
        const auto byte = [this](qsizetype i) { return m_end - m_p > i ? static_cast<unsigned char>(m_p[i]) : 0u; };
        const unsigned lead = byte(0);
        unsigned length = 0;
        unsigned low = 0x80;
        unsigned high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        } else {
            fail(u"invalid UTF-8"_s);
        }
        for (unsigned i = 1; i < length; ++i) {
            const unsigned next = byte(i);
            if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf))
                fail(u"invalid UTF-8"_s);
        }
        m_p += length;
    }

    void string()
    {
        ++m_p;  // the opening quote
        for (;;) {
            if (atEnd())
                fail(u"unterminated string"_s);
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return;
            }
            if (c < 0x20)
                fail(u"control character in string"_s);
            if (c >= 0x80) {
                utf8Sequence();
                continue;
            }
            if (c != '\\') {
                ++m_p;
                continue;
            }
            ++m_p;
            if (atEnd())
                fail(u"unterminated string"_s);
            const char escape = *m_p++;
            if (escape == 'u') {
                unicodeEscape();
            } else if (!QByteArrayView("\"\\/bfnrt").contains(escape)) {
                --m_p;
                fail(u"invalid escape"_s);
            }
        }
    }

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    ScanFindings m_findings;
};

// The text with ".0" after each integer that ends at one of `ends`.
std::string withFractions(QByteArrayView text, const std::vector<qsizetype> &ends)
{
    std::string widened;
    widened.reserve(size_t(text.size()) + 2 * ends.size());
    qsizetype from = 0;
    for (const auto end : ends) {
        widened.append(text.data() + from, size_t(end - from));
        widened.append(".0");
        from = end;
    }
    widened.append(text.data() + from, size_t(text.size() - from));
    return widened;
}

// Builds our values from simdjson's document. Keys repeat across the objects
// of one document ("id", "role", ...): each distinct key becomes a QString
// once and every object holding it shares that text. In a large text whole
// key sequences repeat too (every message has the same members in the same
// order), so there the key order of each distinct sequence is worked out
// once, and its objects' members are built straight into their places.
class TreeBuilder {
public:
    explicit TreeBuilder(bool reuseKeyOrders) : m_reuseKeyOrders(reuseKeyOrders) {}

    JSONValue build(simdjson::dom::element element, int depth)
    {
        using Type = simdjson::dom::element_type;
        switch (element.type()) {
        case Type::ARRAY: {
            if (depth >= JSONValue::maxDepth)
                throw DecodeError(tooDeep());
            const auto array = element.get_array().value_unsafe();
            JSONValue::Array elements;
            elements.reserve(qsizetype(array.size()));
            for (const auto child : array)
                elements.append(build(child, depth + 1));
            return JSONValue::array(std::move(elements));
        }
        case Type::OBJECT: {
            if (depth >= JSONValue::maxDepth)
                throw DecodeError(tooDeep());
            const auto object = element.get_object().value_unsafe();
            if (!m_reuseKeyOrders) {
                std::vector<JSONValue::Object::Member> members;
                members.reserve(object.size());
                for (const auto field : object) {
                    QString key = m_keyTexts[keyIndex(field.key)];  // a copy: building the value may add keys
                    members.emplace_back(std::move(key), build(field.value, depth + 1));
                }
                return JSONValue::object(JSONValue::Object::fromMembers(std::move(members)));
            }
            // The fields in the text's order, above those of the enclosing
            // objects still being built.
            const size_t first = m_fields.size();
            for (const auto field : object)
                m_fields.push_back({keyIndex(field.key), field.value});
            const auto &order = keyOrder(first);
            std::vector<JSONValue::Object::Member> members;
            members.reserve(order.size());
            for (const auto at : order) {
                // Copies: building the value may grow both tables.
                const Field field = m_fields[first + at];
                QString key = m_keyTexts[field.key];
                members.emplace_back(std::move(key), build(field.value, depth + 1));
            }
            m_fields.resize(first);
            return JSONValue::object(JSONValue::Object::fromMembers(std::move(members)));
        }
        case Type::INT64:
            return JSONValue::number(double(element.get_int64().value_unsafe()));
        case Type::UINT64:
            return JSONValue::number(double(element.get_uint64().value_unsafe()));
        case Type::DOUBLE:
            return JSONValue::number(element.get_double().value_unsafe());
        case Type::STRING: {
            const std::string_view bytes = element.get_string().value_unsafe();
            auto text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
            // Room was made for one code unit per byte; text outside ASCII needs fewer.
            if (text.capacity() > text.size())
                text.squeeze();
            return JSONValue::string(std::move(text));
        }
        case Type::BOOL:
            return JSONValue::boolean(element.get_bool().value_unsafe());
        case Type::NULL_VALUE:
            return JSONValue::null();
        }
        throw DecodeError(unsupportedValue);
    }

private:
    struct Field {
        uint32_t key;  // index into m_keyTexts
        simdjson::dom::element value;
    };

    // A distinct key sequence and the order in which its fields become
    // members: sorted by key, and of a key given twice only the last.
    struct Shape {
        std::vector<uint32_t> keys;
        std::vector<uint32_t> order;  // indexes into the sequence
    };

    // Keys are few and short: an open table with a plain hash, grown at
    // half full, finds them for less than a general map.
    uint32_t keyIndex(std::string_view bytes)
    {
        uint64_t hash = 0xcbf29ce484222325ULL;
        for (const char c : bytes)
            hash = (hash ^ uint8_t(c)) * 0x100000001b3ULL;
        if (m_keySlots.empty())
            m_keySlots.resize(16);  // made on the first key: most small texts hold few or none
        for (size_t slot = hash & (m_keySlots.size() - 1);; slot = (slot + 1) & (m_keySlots.size() - 1)) {
            auto &entry = m_keySlots[slot];
            if (entry.index == noKey)
                break;
            if (entry.hash == hash && entry.bytes == bytes)
                return entry.index;
        }
        const auto index = uint32_t(m_keyTexts.size());
        m_keyTexts.push_back(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
        if (2 * m_keyTexts.size() > m_keySlots.size()) {
            std::vector<KeySlot> grown(2 * m_keySlots.size());
            for (const auto &entry : m_keySlots) {
                if (entry.index != noKey)
                    place(grown, entry);
            }
            m_keySlots = std::move(grown);
        }
        place(m_keySlots, {bytes, hash, index});
        return index;
    }

    struct KeySlot {
        std::string_view bytes;  // a view into the parser's document
        uint64_t hash = 0;
        uint32_t index = noKey;
    };
    static constexpr uint32_t noKey = ~uint32_t(0);

    static void place(std::vector<KeySlot> &table, const KeySlot &entry)
    {
        size_t slot = entry.hash & (table.size() - 1);
        while (table[slot].index != noKey)
            slot = (slot + 1) & (table.size() - 1);
        table[slot] = entry;
    }

    // The member order for the fields from m_fields[first] on.
    const std::vector<uint32_t> &keyOrder(size_t first)
    {
        static const std::vector<uint32_t> trivialOrders[] = {{}, {0}};
        if (m_fields.size() - first < std::size(trivialOrders))
            return trivialOrders[m_fields.size() - first];
        const auto begin = m_fields.cbegin() + qsizetype(first);
        const auto end = m_fields.cend();
        uint64_t hash = 0xcbf29ce484222325ULL;
        for (auto field = begin; field != end; ++field)
            hash = (hash ^ field->key) * 0x100000001b3ULL;
        auto &shapes = m_shapes[hash];
        for (const Shape *shape : shapes) {
            if (std::equal(shape->keys.cbegin(), shape->keys.cend(), begin, end,
                           [](uint32_t key, const Field &field) { return key == field.key; }))
                return shape->order;
        }
        Shape &shape = *m_shapeStore.emplace_back(std::make_unique<Shape>());
        for (auto field = begin; field != end; ++field)
            shape.keys.push_back(field->key);
        for (uint32_t at = 0; at < shape.keys.size(); ++at)
            shape.order.push_back(at);
        // Stable, so that of equal keys the last given stays last.
        std::stable_sort(shape.order.begin(), shape.order.end(),
                         [&](uint32_t a, uint32_t b) { return m_keyTexts[shape.keys[a]] < m_keyTexts[shape.keys[b]]; });
        const auto kept = std::unique(shape.order.rbegin(), shape.order.rend(),
                                      [&](uint32_t a, uint32_t b) { return shape.keys[a] == shape.keys[b]; });
        shape.order.erase(shape.order.begin(), kept.base());
        shapes.push_back(&shape);
        return shape.order;
    }

    const bool m_reuseKeyOrders;
    std::vector<KeySlot> m_keySlots;  // a power of two in size
    std::vector<QString> m_keyTexts;
    std::vector<Field> m_fields;
    // Each in place for good: orders are in use while more are added.
    std::vector<std::unique_ptr<Shape>> m_shapeStore;
    std::unordered_map<uint64_t, std::vector<const Shape *>> m_shapes;  // by a hash of the key sequence
};

// Small texts (messages, events, tool arguments) are the common case: they
// share one parser per thread, whose buffers stay allocated between calls.
// A larger text gets a parser of its own, so its buffers go with it.
constexpr qsizetype sharedParserLimit = 64 * 1024;

// A large text's parser is its own and new: it is sized for the text, and
// its string buffer, which the parse fills with nearly every byte of the
// text, gets huge pages before it is touched. (The tape and the structural
// indexes fill a small part of what they reserve: huge pages there would
// only round their resident size up.) The members named here are public, if
// undocumented.
simdjson::error_code sizeForLargeText(simdjson::dom::parser &parser, size_t size)
{
    if (parser.capacity() >= size && parser.doc.capacity() >= size)
        return simdjson::SUCCESS;
    if (const auto error = parser.allocate(size))
        return error;
    if (const auto error = parser.doc.allocate(size))
        return error;
    // Within the 5/3 bytes per byte of text that simdjson reserves.
    HugePages::advise(parser.doc.string_buf.get(), 5 * size / 3);
    return simdjson::SUCCESS;
}

// simdjson reads a copy of the text padded for its wide loads. A large text's
// copy is our own and goes as soon as the parse is done (the document holds
// its strings apart from the text), so it is not held while values are built.
simdjson::error_code parseInto(simdjson::dom::parser &parser, std::string_view text, simdjson::dom::element &root)
{
    if (text.size() <= size_t(sharedParserLimit))
        return parser.parse(text.empty() ? "" : text.data(), text.size()).get(root);
    if (const auto error = sizeForLargeText(parser, text.size()))
        return error;
    TextBuffer padded;
    char *copy = padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(copy, text.data(), text.size());
    std::memset(copy + text.size(), 0, simdjson::SIMDJSON_PADDING);
    return parser.parse(copy, text.size(), false).get(root);
}

// simdjson refuses escapes of unpaired surrogates, which JavaScript and
// Python write for strings holding them. Qt's reader keeps them as lone
// UTF-16 code units, and its writer writes them back as the same escapes, so
// such texts (rare, and known sound by now) are read by Qt. Qt refuses
// numbers that underflow: those become a 0 padded with spaces.
JSONValue decodeWithQt(QByteArrayView text, const ScanFindings &findings)
{
    QByteArray source = text.toByteArray();
    for (const auto &[start, end] : findings.underflows)
        source.replace(start, end - start, QByteArray("0").leftJustified(end - start, ' '));
    qsizetype start = 0;
    while (start < source.size() && QByteArrayView(" \t\n\r").contains(source[start]))
        ++start;
    const bool container = source[start] == '[' || source[start] == '{';
    // A document holds only arrays and objects: a scalar is read as the one
    // element of an array.
    if (!container)
        source = '[' + source + ']';
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(source, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(u"Invalid JSON: %1"_s.arg(error.errorString()));
    if (!container)
        return JSONValue::fromJson(document.array().at(0));
    return document.isArray() ? JSONValue::fromJson(document.array()) : JSONValue::fromJson(document.object());
}

// simdjson's own depth limit (1024 by default) lies beyond ours: TreeBuilder
// enforces maxDepth, and deeper texts fail in simdjson and are reported by
// StrictScanner, both with the same message.
JSONValue decodeWith(simdjson::dom::parser &parser, QByteArrayView text)
{
    simdjson::dom::element root;
    auto error = parseInto(parser, std::string_view(text.data(), size_t(text.size())), root);
    if (error) {
        const auto findings = StrictScanner(text).scan();  // throws naming the fault, if the text has one
        if (findings.unpairedSurrogates)
            return decodeWithQt(text, findings);
        // simdjson reads integers only as far as 64 bits: have the wider ones
        // read as decimals, the same double rounded once.
        if (error == simdjson::NUMBER_ERROR && !findings.longIntegerEnds.empty())
            error = parseInto(parser, withFractions(text, findings.longIntegerEnds), root);
        if (error)
            throw DecodeError(u"Invalid JSON: %1"_s.arg(QString::fromUtf8(simdjson::error_message(error))));
    }
    return TreeBuilder(text.size() > sharedParserLimit).build(root, 0);
}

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
        std::vector<JSONValue::Object::Member> members;
        members.reserve(size_t(object.size()));
        for (auto it = object.begin(); it != object.end(); ++it)
            members.emplace_back(it.key(), convert(it.value(), depth + 1));
        return JSONValue::object(JSONValue::Object::fromMembers(std::move(members)));
    }
    case QJsonValue::Undefined:
        break;
    }
    throw DecodeError(unsupportedValue);
}

// The same walk over a record's member, whichever parser read it.
JSONValue convert(const FieldValue &json, int depth)
{
    switch (json.type()) {
    case FieldValue::Type::null:
        return JSONValue::null();
    case FieldValue::Type::boolean:
        return JSONValue::boolean(json.toBool());
    case FieldValue::Type::number:
        return JSONValue::number(json.toDouble());
    case FieldValue::Type::string:
        return JSONValue::string(json.toString());
    case FieldValue::Type::array: {
        if (depth >= JSONValue::maxDepth)
            throw DecodeError(tooDeep());
        const QList<FieldValue> array = json.elements();
        JSONValue::Array elements;
        elements.reserve(array.size());
        for (const FieldValue &element : array)
            elements.append(convert(element, depth + 1));
        return JSONValue::array(std::move(elements));
    }
    case FieldValue::Type::object: {
        if (depth >= JSONValue::maxDepth)
            throw DecodeError(tooDeep());
        const auto object = json.members();
        std::vector<JSONValue::Object::Member> members;
        members.reserve(size_t(object.size()));
        for (const auto &[key, value] : object)
            members.emplace_back(key, convert(value, depth + 1));
        return JSONValue::object(JSONValue::Object::fromMembers(std::move(members)));
    }
    case FieldValue::Type::missing:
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

JSONValue JSONValue::fromJson(const FieldValue &json)
{
    return convert(json, 0);
}

JSONValue::Object JSONValue::objectFromJson(const FieldValue &json)
{
    if (!json.isObject())
        throw DecodeError(unsupportedValue);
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
    if (text.size() > sharedParserLimit) {
        simdjson::dom::parser parser;
        return decodeWith(parser, text);
    }
    thread_local simdjson::dom::parser shared;
    return decodeWith(shared, text);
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

JSONValue::Object::Object(std::initializer_list<Member> members)
    : Object(fromMembers(std::vector<Member>(members)))
{
}

JSONValue::Object JSONValue::Object::fromMembers(std::vector<Member> members)
{
    const auto keyLess = [](const Member &a, const Member &b) { return a.first < b.first; };
    const auto notAscending = [](const Member &a, const Member &b) { return !(a.first < b.first); };
    if (std::adjacent_find(members.begin(), members.end(), notAscending) != members.end()) {
        // Stable, so that of equal keys the last given stays last.
        if (members.size() <= 16) {
            for (auto it = members.begin() + 1; it != members.end(); ++it) {
                for (auto at = it; at != members.begin() && keyLess(*at, *(at - 1)); --at)
                    std::iter_swap(at, at - 1);
            }
        } else {
            std::stable_sort(members.begin(), members.end(), keyLess);
        }
        auto kept = members.begin();
        for (auto it = members.begin(); it != members.end(); ++it) {
            const auto next = it + 1;
            if (next != members.end() && next->first == it->first)
                continue;  // a later value for this key holds
            if (kept != it)
                *kept = std::move(*it);
            ++kept;
        }
        members.erase(kept, members.end());
    }
    Object object;
    object.m_members = std::move(members);
    return object;
}

size_t JSONValue::Object::lowerBound(const QString &key) const
{
    const auto found = std::lower_bound(m_members.begin(), m_members.end(), key,
                                        [](const Member &member, const QString &k) { return member.first < k; });
    return size_t(found - m_members.begin());
}

JSONValue::Object::const_iterator JSONValue::Object::find(const QString &key) const
{
    const auto at = lowerBound(key);
    if (at < m_members.size() && m_members[at].first == key)
        return const_iterator(m_members.data() + at);
    return end();
}

JSONValue JSONValue::Object::value(const QString &key) const
{
    const auto found = find(key);
    return found == end() ? JSONValue() : found.value();
}

QStringList JSONValue::Object::keys() const
{
    QStringList keys;
    keys.reserve(size());
    for (const auto &member : m_members)
        keys.append(member.first);
    return keys;
}

void JSONValue::Object::insert(const QString &key, JSONValue value)
{
    const auto at = lowerBound(key);
    if (at < m_members.size() && m_members[at].first == key)
        m_members[at].second = std::move(value);
    else
        m_members.emplace(m_members.begin() + qsizetype(at), key, std::move(value));
}

qsizetype JSONValue::Object::remove(const QString &key)
{
    const auto at = lowerBound(key);
    if (at >= m_members.size() || m_members[at].first != key)
        return 0;
    m_members.erase(m_members.begin() + qsizetype(at));
    return 1;
}

bool operator==(const JSONValue::Object &a, const JSONValue::Object &b)
{
    return objectsEqual(a, b);
}

size_t qHash(const JSONValue &value, size_t seed) noexcept
{
    Hasher hasher{seed};
    feed(hasher, value);
    return hasher.finish();
}

} // namespace pellox
