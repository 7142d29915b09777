/*
 * Checks that JSON text and Qt's JSON values turn into JSONValue, and back into text, without
 * losing or altering what they hold. The tests mostly run the same loop over a table of cases:
 * decode the text, compare with a value built in code, and often encode and decode again. Failures
 * are compared by the description carried in the DecodeError, including the offset at which
 * reading stopped. Further tests cover equality, hashing, key order and the nesting limit, and
 * several use Qt's own reader or writer as the reference. The tests share no state, so they can
 * run in any order; only the first one needs files from the test data folder.
 */
#include "NotebookKit/JSONValue.h"

#include "NotebookKit/OutputPrinters.h"
#include "Support/Error.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_set>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// The text ends at its first null unit, so a string with U+0000 inside cannot be built this way.
JSONValue str(const char16_t *text)
{
    return JSONValue::string(QString::fromUtf16(text));
}

JSONValue num(double value)
{
    return JSONValue::number(value);
}

// Turns the outcome of decoding into one string that a test can compare. Text that decodes yields
// "(decoded)", which matches no expected message, so wrongly accepted input shows up as an
// ordinary mismatch. Only DecodeError is caught; another exception type leaves the helper and
// fails the test.
QString decodeFailure(QByteArrayView text)
{
    try {
        JSONValue::decode(text);
    } catch (const DecodeError &error) {
        return error.description();
    }
    return QStringLiteral("(decoded)");
}

} // namespace

TEST(JSONValueTest, TestSuiteFilesAreAcceptedOrRejectedAsMarked)
{
    const QDir folder(test::testData(QStringLiteral("json-test-suite/test_parsing")));
    const auto names = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    // Without this check a missing or empty folder would run the loop zero times and the test
    // would pass.
    ASSERT_FALSE(names.isEmpty()) << folder.path().toStdString();
    for (const auto &name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto text = file.readAll();
        // Stays empty when decoding throws, so one variable records both the outcome and the value
        // for the checks below.
        std::optional<JSONValue> decoded;
        try {
            decoded = JSONValue::decode(text);
        } catch (const DecodeError &) {
            // rejected with our own error type, never anything else
        }
        // The first letter of the file name gives the verdict: y must decode, n must not. Under
        // other letters either outcome passes, but a text that does decode still has to survive
        // the comparisons below.
        if (name.startsWith(u'y')) {
            ASSERT_TRUE(decoded.has_value()) << "must be accepted";
        }
        if (name.startsWith(u'n')) {
            EXPECT_FALSE(decoded.has_value()) << "must be rejected";
        }
        if (decoded) {
            // Qt's reader agrees wherever it reads the text as a document.
            const auto qtDocument = QJsonDocument::fromJson(text);
            // A text Qt cannot parse gives a document that is neither object nor array, so both
            // comparisons are skipped. Top-level scalars are left to the round trip alone.
            if (qtDocument.isObject()) {
                EXPECT_EQ(*decoded, JSONValue::fromJson(qtDocument.object()));
            }
            if (qtDocument.isArray()) {
                EXPECT_EQ(*decoded, JSONValue::fromJson(qtDocument.array()));
            }
            // What was read is written and read back equal.
            EXPECT_EQ(JSONValue::decode(decoded->encode()), *decoded);
            EXPECT_EQ(JSONValue::decode(decoded->encode(QJsonDocument::Indented)), *decoded);
        }
    }
}

TEST(JSONValueTest, NestingBeyondTheLimitIsAClearError)
{
    const auto repeat = [](const char *piece, int times) { return QByteArray(piece).repeated(times); };
    // This message carries no offset, which lets the same text be expected from decode and from
    // fromJson.
    const auto tooDeep = QStringLiteral("JSON value nested deeper than 512 levels");
    struct Case {
        const char *name;
        QByteArray text;
    };
    // Arrays and objects count towards one depth. In the mixed case 256 repeats of an array
    // holding an object open 512 levels, and the inner [] is level 513. The brackets that are
    // never closed must report the depth, not the end of the text, so the limit has to apply while
    // descending.
    const std::vector<Case> cases{
        {"100000 open brackets", repeat("[", 100000)},
        {"100000 closed arrays", repeat("[", 100000) + repeat("]", 100000)},
        {"objects", repeat("{\"a\":", 20000) + "1" + repeat("}", 20000)},
        {"one past the limit", repeat("[", 513) + repeat("]", 513)},
        {"mixed, one past the limit", repeat("[{\"k\":", 256) + "[]" + repeat("}]", 256)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeFailure(c.text), tooDeep);
    }

    // Exactly 512 levels is still accepted; together with the 513 case above this fixes the limit
    // from both sides.
    const auto atLimit = JSONValue::decode(repeat("[", 512) + repeat("]", 512));
    int depth = 0;
    // Each step moves to the first element and counts one level. The innermost array is empty, so
    // it is counted and then replaced by a default JSONValue, which is not an array and ends the
    // loop. Calling first() on that empty array would be invalid.
    for (auto value = atLimit; value.asArray(); value = value.asArray()->isEmpty() ? JSONValue() : value.asArray()->first())
        ++depth;
    EXPECT_EQ(depth, 512);

    // Qt's own values built in code meet the same limit.
    QJsonValue deep = QJsonArray{};
    // One empty array wrapped 600 times makes 601 levels, well past the limit.
    for (int i = 0; i < 600; ++i)
        deep = QJsonArray{deep};
    try {
        JSONValue::fromJson(deep);
        // If nothing is thrown the catch block does not run, so without this line the test would
        // pass silently.
        ADD_FAILURE() << "expected a DecodeError";
    } catch (const DecodeError &error) {
        EXPECT_EQ(error.description(), tooDeep);
    }
}

TEST(JSONValueTest, DecodesEachJsonValueToItsOneCase)
{
    // Built by insertion so that the null is stored as a real member; an object without "a" would
    // be a different value.
    JSONValue::Object withNull;
    withNull.insert(QStringLiteral("a"), JSONValue::null());
    struct Case {
        const char *text;
        JSONValue expected;
    };
    // 9007199254740993 is 2^53 + 1, halfway between the doubles 2^53 and 2^53 + 2. The tie goes to
    // the even neighbour, hence the expected ...992.
    const std::vector<Case> cases{
        {"null", JSONValue::null()},
        {" true ", JSONValue::boolean(true)},
        {"false", JSONValue::boolean(false)},
        {"1", num(1)},
        {"1.0", num(1)},
        {"-2.5e3", num(-2500)},
        {"9007199254740993", num(9007199254740992.0)},  // above 2^53: the nearest double
        {"\"caf\\u00e9\"", str(u"café")},
        {"[]", JSONValue::array({})},
        {"{}", JSONValue::object({})},
        {"[1, \"1\", true, null]", JSONValue::array({num(1), str(u"1"), JSONValue::boolean(true), JSONValue::null()})},
        {"{\"a\": null}", JSONValue::object(withNull)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = JSONValue::decode(c.text);
        // The kind is compared on its own so that a wrong case, such as a boolean read as a
        // number, is reported even if the equality operator were to let it through.
        EXPECT_EQ(decoded.kind(), c.expected.kind());
        EXPECT_EQ(decoded, c.expected);
    }

    // A member holding null stays and is written back.
    EXPECT_EQ(JSONValue::object(withNull).encode(), "{\"a\":null}");
    // Compares the plain double, so this check does not depend on how JSONValue defines equality.
    EXPECT_EQ(*JSONValue::decode("9007199254740993").asNumber(), 9007199254740992.0);
}

TEST(JSONValueTest, ScalarsAndNumbersSurviveEncoding)
{
    // The numbers sit at the edges of what a double can hold: the smallest positive value, the
    // largest, and whole numbers above 2^53. 123456789012345678 is stored as 123456789012345680,
    // because doubles of that size are 16 apart; the encoder must write enough digits to find that
    // same double again.
    const std::vector<JSONValue> values{
        JSONValue::null(),
        JSONValue::boolean(false),
        num(0.1),
        num(-1.5e-300),
        num(1e300),
        num(std::numeric_limits<double>::denorm_min()),
        num(std::numeric_limits<double>::max()),
        num(123456789012345678.0),
        str(u"line\nbreak \"quoted\" \\ \u0001 \U0001F600"),
        JSONValue::array({num(1), JSONValue::array({num(2)}), JSONValue::object({{QStringLiteral("k"), str(u"v")}})}),
    };
    for (const auto &value : values) {
        const auto text = value.encode();
        SCOPED_TRACE(text.toStdString());
        const auto back = JSONValue::decode(text);
        EXPECT_EQ(back, value);
        if (value.asNumber()) {  // bit for bit, not merely close
            // Comparing bits also tells 0.0 from -0.0, which the equality operator treats as the
            // same.
            EXPECT_EQ(std::bit_cast<quint64>(*back.asNumber()), std::bit_cast<quint64>(*value.asNumber()));
        }
    }
    // JSON cannot express these; they come out as null rather than as broken text.
    EXPECT_EQ(num(std::nan("")).encode(), "null");
    EXPECT_EQ(num(-std::numeric_limits<double>::infinity()).encode(), "null");
}

TEST(JSONValueTest, RejectsWhatJsonDoesNotAllowWithTheOffset)
{
    struct Case {
        const char *text;
        const char *expectedStart;
    };
    const std::vector<Case> cases{
        {"", "Invalid JSON at offset 0: unexpected end of text"},
        {"[1,]", "Invalid JSON at offset 3: unexpected character"},
        {"[1] x", "Invalid JSON at offset 4: unexpected text after the value"},
        {"[2.]", "Invalid JSON at offset 3: malformed number"},
        {"{\"a\" 1}", "Invalid JSON at offset 5: expected ':'"},
        {"[\"\\x\"]", "Invalid JSON at offset 3: invalid escape"},
        {"1e400", "Invalid JSON at offset 0: number out of range"},
        {"[\"\\uD800\\u12\"]", "Invalid JSON at offset 12: invalid \\u escape"},
        {"[\"ok\", \"caf\xc3\"]", "Invalid JSON at offset 11: invalid UTF-8"},
        {"\"\xed\xa0\x80\"", "Invalid JSON at offset 1: invalid UTF-8"},  // an encoded surrogate
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Only the start of the message is compared, so a description may carry more detail after
        // the listed text.
        EXPECT_TRUE(decodeFailure(c.text).startsWith(QLatin1String(c.expectedStart))) << decodeFailure(c.text).toStdString();
    }

    // A stray first character is reported without reading before the text:
    // each buffer below holds exactly its bytes, nothing ahead of them.
    for (const std::string text : {"x", "x1", "+1", "]"}) {
        SCOPED_TRACE(text);
        // A vector also leaves out the terminating null that std::string keeps after its text, so
        // reading past the end finds nothing to stop at.
        const std::vector<char> exact(text.begin(), text.end());
        EXPECT_EQ(decodeFailure(QByteArrayView(exact.data(), qsizetype(exact.size()))),
                  QStringLiteral("Invalid JSON at offset 0: unexpected character"));
    }

    try {
        // Undefined is a state of QJsonValue that JSON has no counterpart for. As there is no text
        // to point into, the message has no offset.
        JSONValue::fromJson(QJsonValue(QJsonValue::Undefined));
        ADD_FAILURE() << "expected a DecodeError";
    } catch (const DecodeError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Unsupported JSON value"));
    }
}

TEST(JSONValueTest, EqualityAndHashingAgree)
{
    // The same visible word in two spellings: the first ends in the single unit U+00E9, the second
    // in a plain e followed by the combining accent U+0301. They differ in length and units, yet
    // must compare and hash as equal.
    const auto nfcKey = QString::fromUtf16(u"caf\u00e9");
    const auto nfdKey = QString::fromUtf16(u"cafe\u0301");
    struct Case {
        const char *name;
        JSONValue a;
        JSONValue b;
        bool equal;
    };
    // Several unequal pairs are built from the same parts, to expose a hash that mixes too
    // loosely. Adding key and value hashes together would give {"a":"b"} and {"b":"a"} the same
    // result, and hashing only the leaves in order would make [[1],2] and [1,[2]] look alike.
    const std::vector<Case> cases{
        {"1 and 1.0", JSONValue::decode("1"), JSONValue::decode("1.0"), true},
        {"0 and -0", num(0.0), num(-0.0), true},
        {"decoded -0.0 and 0", JSONValue::decode("-0.0"), JSONValue::decode("0"), true},
        {"member order", JSONValue::decode(R"({"a":1,"b":[true,null]})"), JSONValue::decode(R"({"b":[true,null],"a":1})"), true},
        {"canonically equal texts", str(u"caf\u00e9"), str(u"cafe\u0301"), true},
        {"canonically equal keys", JSONValue::object({{nfcKey, num(1)}}), JSONValue::object({{nfdKey, num(1)}}), true},
        {"true is not 1", JSONValue::boolean(true), num(1), false},
        {"\"1\" is not 1", str(u"1"), num(1), false},
        {"empty array is not empty object", JSONValue::array({}), JSONValue::object({}), false},
        {"null is not empty text", JSONValue::null(), str(u""), false},
        {"array order", JSONValue::decode("[1,2]"), JSONValue::decode("[2,1]"), false},
        {"values swapped between keys", JSONValue::decode(R"({"a":1,"b":2})"), JSONValue::decode(R"({"a":2,"b":1})"), false},
        {"key moved into value", JSONValue::decode(R"({"a":"b"})"), JSONValue::decode(R"({"b":"a"})"), false},
        {"member count", JSONValue::decode(R"({"a":null})"), JSONValue::decode("{}"), false},
        {"nesting", JSONValue::decode("[[1],2]"), JSONValue::decode("[1,[2]]"), false},
        {"true and false", JSONValue::boolean(true), JSONValue::boolean(false), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Checked in both directions because equality has to be symmetric.
        EXPECT_EQ(c.b == c.a, c.equal);
        if (c.equal) {
            EXPECT_EQ(qHash(c.a), qHash(c.b));
            // Equal values must agree under a non-default seed too, since QSet hashes with a seed
            // of its own.
            EXPECT_EQ(qHash(c.a, 42), qHash(c.b, 42));
        } else {
            // Hashes of unequal values may collide in general, so this asks more than a container
            // needs and holds only for the pairs listed. A changed hash function could fail here
            // by chance.
            EXPECT_NE(qHash(c.a), qHash(c.b));
        }
    }
}

TEST(JSONValueTest, NaNEqualsNothingNotEvenItself)
{
    const auto nan = num(std::nan(""));
    const auto array = JSONValue::array({nan});
    const auto copy = array;  // shares storage
    EXPECT_FALSE(nan == nan);
    // Both arrays hold the same storage, so a comparison that returned early on identical storage
    // would wrongly call them equal. The elements have to be compared, and NaN then makes the
    // result false.
    EXPECT_FALSE(array == copy);
    EXPECT_FALSE(JSONValue::object({{QStringLiteral("x"), nan}}) == JSONValue::object({{QStringLiteral("x"), nan}}));
}

TEST(JSONValueTest, ServesAsSetMemberAndMapKey)
{
    const std::vector<JSONValue> inputs{
        JSONValue::decode(R"({"x":[1,2],"y":null})"),
        JSONValue::decode(R"({"y":null,"x":[1.0,2e0]})"),
        num(0.0),
        num(-0.0),
        str(u"caf\u00e9"),
        str(u"cafe\u0301"),
        JSONValue::decode("[]"),
        JSONValue::decode("{}"),
    };
    QSet<JSONValue> qtSet;
    std::unordered_set<JSONValue> stdSet;
    for (const auto &value : inputs) {
        qtSet.insert(value);
        stdSet.insert(value);
    }
    // Eight inputs leave five values: the two objects, the two zeros and the two spellings of the
    // accented word each merge into one, while [] and {} stay apart.
    EXPECT_EQ(qtSet.size(), 5);
    EXPECT_EQ(stdSet.size(), 5u);
    EXPECT_TRUE(qtSet.contains(JSONValue::decode(R"({"x":[1,2],"y":null})")));
    EXPECT_FALSE(qtSet.contains(JSONValue::decode(R"({"x":[2,1],"y":null})")));
}

TEST(JSONValueTest, NumbersBeyondADoubleUnderflowToZeroAndOverflowFails)
{
    struct Readable {
        const char *text;
        JSONValue expected;
    };
    // Results too small for a double become zero instead of an error. "-1e-400" is compared with
    // 0, which accepts zero of either sign. 18446744073709551615 is 2^64 - 1 and has no exact
    // double, so it reads as 2^64.
    const std::vector<Readable> readable{
        {"1e-400", num(0)},
        {"-1e-400", num(0)},
        {"[1e-400, 2]", JSONValue::array({num(0), num(2)})},
        {"0.0000000000000000000000000000001e-330", num(0)},
        {"4.9e-324", num(std::numeric_limits<double>::denorm_min())},
        {"1.7976931348623157e308", num(std::numeric_limits<double>::max())},
        // Integers wider than 64 bits are valid JSON and read as the nearest double.
        {"123456789012345678901234567890", num(123456789012345678901234567890.0)},
        {"[-123456789012345678901234567890, 18446744073709551616]",
         JSONValue::array({num(-123456789012345678901234567890.0), num(18446744073709551616.0)})},
        {"{\"id\": 99999999999999999999, \"n\": 1.5}",
         JSONValue::object({{u"id"_s, num(99999999999999999999.0)}, {u"n"_s, num(1.5)}})},
        {"18446744073709551615", num(18446744073709551615.0)},
        {"-9223372036854775808", num(-9223372036854775808.0)},
    };
    for (const auto &c : readable) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JSONValue::decode(c.text), c.expected);
    }

    struct Failing {
        const char *name;
        QByteArray text;
        QString expected;
    };
    // 1.7976931348623159e308 lies nearer to 2^1024 than to the largest double, so it rounds out of
    // range, while the value ending in 157 above still fits. The offset is that of the number's
    // first character, its minus sign included: 4 in "[1, -1e400]", and 33 after a bracket, 30
    // digits, a comma and a space.
    const std::vector<Failing> failing{
        {"exponent", "1e400", u"Invalid JSON at offset 0: number out of range"_s},
        {"negative, in an array", "[1, -1e400]", u"Invalid JSON at offset 4: number out of range"_s},
        {"just past the largest double", "{\"a\": 1.7976931348623159e308}", u"Invalid JSON at offset 6: number out of range"_s},
        {"an integer of 400 digits", "[\"x\", 1" + QByteArray(399, '0') + "]", u"Invalid JSON at offset 6: number out of range"_s},
        {"after a wide integer", "[123456789012345678901234567890, 1e999]", u"Invalid JSON at offset 33: number out of range"_s},
    };
    for (const auto &c : failing) {
        SCOPED_TRACE(c.name);
        // Here the whole message is compared, not only its start.
        EXPECT_EQ(decodeFailure(c.text), c.expected);
    }
}

TEST(JSONValueTest, ObjectMembersAreLookedUpAndWalkedInKeyOrder)
{
    JSONValue::Object object{{u"b"_s, num(2)}, {u"a"_s, num(1)}, {u"c"_s, JSONValue::null()}};
    EXPECT_EQ(object.keys(), QStringList({u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_EQ(object.size(), 3);
    EXPECT_EQ(object.constFind(u"b"_s).value(), num(2));
    EXPECT_EQ(object.constFind(u"B"_s), object.constEnd());  // keys are exact texts
    EXPECT_TRUE(object.contains(u"c"_s));  // a null member stays a member
    // A missing key and a member holding null give the same value, so only contains() or
    // constFind() can tell them apart.
    EXPECT_EQ(object.value(u"missing"_s), JSONValue::null());

    object.insert(u"b"_s, str(u"two"));  // replaces
    object.insert(u"aa"_s, num(11));     // lands in key order
    EXPECT_EQ(object.remove(u"c"_s), 1);
    // remove() returns how many members it took out, so a second call for the same key gives 0 and
    // is not an error.
    EXPECT_EQ(object.remove(u"c"_s), 0);
    QStringList walked;
    // The values are encoded, which is why the text member shows up with its quotes as b="two".
    for (auto it = object.begin(); it != object.end(); ++it)
        walked.append(it.key() + u'=' + QString::fromUtf8(it.value().encode()));
    EXPECT_EQ(walked, QStringList({u"a=1"_s, u"aa=11"_s, u"b=\"two\""_s}));
    QStringList bound;
    for (const auto &[key, value] : object.members())
        bound.append(key);
    EXPECT_EQ(bound, object.keys());

    // A key given twice: the last value holds, whether decoded or built.
    const auto decoded = JSONValue::decode(R"({"k":1,"z":0,"k":2})");
    EXPECT_EQ(decoded.asObject()->value(u"k"_s), num(2));
    EXPECT_EQ(decoded.asObject()->size(), 2);
    // The outer parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ((JSONValue::Object{{u"k"_s, num(1)}, {u"k"_s, num(2)}}), (JSONValue::Object{{u"k"_s, num(2)}}));

    // Objects compare as values: insertion order does not matter, canonically equal keys match.
    JSONValue::Object built;
    built.insert(u"z"_s, num(0));
    built.insert(u"k"_s, num(2));
    EXPECT_EQ(built, *decoded.asObject());
    EXPECT_EQ((JSONValue::Object{{u"caf\u00e9"_s, num(1)}}), (JSONValue::Object{{u"cafe\u0301"_s, num(1)}}));
    // The NaN rule holds for Object itself, not only for a JSONValue wrapping one.
    EXPECT_FALSE((JSONValue::Object{{u"x"_s, num(std::nan(""))}}) == (JSONValue::Object{{u"x"_s, num(std::nan(""))}}));
}

TEST(JSONValueTest, ObjectsOfOneKeySequenceReadAlikeWhereverTheyStand)
{
    // Each object read alone, then many of them in one large document,
    // repeated, interleaved and nested: every copy has the same members in
    // the same key order as the object read alone.
    const std::vector<QByteArray> objects{
        R"({"b":1,"a":2})",
        R"({"a":1,"b":2})",
        R"({"a":1,"b":2,"c":3})",
        R"({"k":1,"z":0,"k":2})",
        R"({"k":1,"k":2,"k":3})",
        R"({"z":0,"k":1,"z":2,"k":3})",
        R"({"k":[{"k":1,"k":{"k":2,"j":3}}],"j":0})",
        R"({})",
        R"({"\u00e9":1,"e":2,"\ud83d\ude00":3,"\uffff":4,"E":5})",
    };
    // Only for values that are objects, since asObject() is dereferenced without a check.
    const auto keysOf = [](const JSONValue &value) { return value.asObject()->keys(); };
    QByteArray document = "[";
    qsizetype rounds = 0;
    // Each round adds every object twice, once bare and once inside an array of its own, until the
    // text reaches 256 KiB. The rounds are counted so that the expected number of elements can be
    // worked out afterwards.
    for (; document.size() < 256 * 1024; ++rounds) {
        for (const auto &object : objects)
            document += object + ",[" + object + "],";
    }
    // Every round ends with a comma, so this last element can follow directly; it also closes the
    // outer array.
    document += R"({"nested":)" + objects[3] + "}]";
    const auto decoded = JSONValue::decode(document);
    const auto &elements = *decoded.asArray();
    ASSERT_EQ(elements.size(), 2 * rounds * qsizetype(objects.size()) + 1);
    // Elements come in pairs, bare object first and wrapped copy second, so i / 2 is the running
    // object number. With nine objects, i = 20 gives 10 % 9 = 1, the second object in its second
    // round. The total is odd, and the loop condition leaves out the nested element at the end.
    for (qsizetype i = 0; i + 1 < elements.size(); i += 2) {
        const auto &text = objects[size_t(i / 2) % objects.size()];
        SCOPED_TRACE(text.toStdString());
        const auto alone = JSONValue::decode(text);
        EXPECT_EQ(elements[i], alone);
        EXPECT_EQ(keysOf(elements[i]), keysOf(alone));
        // Equality ignores member order, so the encoded text is compared as well to catch a
        // difference in order.
        EXPECT_EQ(elements[i].encode(), alone.encode());
        EXPECT_EQ(elements[i + 1].asArray()->at(0).encode(), alone.encode());
        QStringList sorted = keysOf(alone);
        // QString sorts by UTF-16 unit. The last object shows the effect: the emoji key begins
        // with the unit 0xD83D and so comes before U+FFFF, although its code point is higher.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(keysOf(alone), sorted);
    }
    // The last value of a repeated key wins, but its place follows from key order, not from where
    // it appeared in the text.
    EXPECT_EQ(JSONValue::decode(objects[3]).encode(), QByteArray(R"({"k":2,"z":0})"));
    EXPECT_EQ(JSONValue::decode(objects[5]).encode(), QByteArray(R"({"k":3,"z":2})"));
    EXPECT_EQ(elements.back().asObject()->value(u"nested"_s), JSONValue::decode(objects[3]));
}

TEST(JSONValueTest, EncodingWritesSortedKeysWhateverTheInputOrder)
{
    const auto value = JSONValue::decode(R"({"b":1,"a":[true,{"d":null,"c":"x\u00e9"}],"B":-0.5})");
    EXPECT_EQ(value.encode(), QByteArray(R"({"B":-0.5,"a":[true,{"c":"x)" "\xc3\xa9" R"(","d":null}],"b":1})"));
    // The indented layout has to match Qt's byte for byte, so spacing and line breaks follow Qt's
    // writer.
    EXPECT_EQ(value.encode(QJsonDocument::Indented), QJsonDocument(value.toJson().toObject()).toJson(QJsonDocument::Indented));
}

TEST(JSONValueTest, LargeDocumentsReadAsQtReadsThem)
{
    // A session-shaped document well beyond the size a thread's shared parser
    // keeps, with keys repeated across objects and text in several scripts.
    QJsonArray messages;
    // Each message mixes text, nested arrays, booleans, whole numbers and fractions such as i /
    // 7.0, whose digits must come out exactly as Qt writes them.
    for (int i = 0; i < 3000; ++i) {
        messages.append(QJsonObject{
            {u"id"_s, u"msg-%1"_s.arg(i)},
            {u"role"_s, i % 2 ? u"assistant"_s : u"user"_s},
            {u"createdAt"_s, 1767000000000.0 + i * 1371},
            {u"content"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, u"naïve café Zürich 日本語 😀 \"q\" \\ line %1\n"_s.arg(i)}}}},
            {u"usage"_s, QJsonObject{{u"input"_s, i * 7}, {u"cached"_s, i % 3 == 0}, {u"ratio"_s, i / 7.0}}},
        });
    }
    const QJsonObject session{{u"version"_s, 3}, {u"messages"_s, messages}, {u"settings"_s, QJsonObject{{u"tools"_s, QJsonArray{}}}}};
    for (const auto format : {QJsonDocument::Compact, QJsonDocument::Indented}) {
        const auto text = QJsonDocument(session).toJson(format);
        // Guards the premise of the test: if the messages were cut down, the document could drop
        // below the intended size and the large case would go untested.
        ASSERT_GT(text.size(), 256 * 1024);
        const auto decoded = JSONValue::decode(text);
        EXPECT_EQ(decoded, JSONValue::fromJson(session));
        // This holds because Qt also writes object keys in sorted order, so both the order and the
        // formatting of numbers have to agree.
        EXPECT_EQ(decoded.encode(format), text);
    }
}

TEST(JSONValueTest, EscapedLoneSurrogatesAreKeptAsTheyCame)
{
    // JavaScript and Python write a string holding half of a surrogate pair
    // with the escape of that half; such text reads back unchanged.
    const auto units = [](std::initializer_list<char16_t> codeUnits) {
        // Copies the units one by one with an explicit length. No conversion takes place that
        // could replace a lone surrogate, which is not valid UTF-16 by itself.
        return JSONValue::string(QString(reinterpret_cast<const QChar *>(std::data(codeUnits)), qsizetype(codeUnits.size())));
    };
    struct Case {
        const char *text;
        JSONValue expected;
    };
    const std::vector<Case> cases{
        {R"("a\ud800b")", units({u'a', 0xd800, u'b'})},
        {R"(["\udc00"])", JSONValue::array({units({0xdc00})})},
        {R"("\ud800\ud83d\ude00")", units({0xd800, 0xd83d, 0xde00})},  // a lone half, then a pair
        {R"("\ude00\ud83d")", units({0xde00, 0xd83d})},                 // a pair in the wrong order
        {R"({"k\udfff": [1e-400, 123456789012345678901234567890, -1e-320]})",
         JSONValue::object({{u"k"_s + QChar(0xdfff), JSONValue::array({num(0), num(123456789012345678901234567890.0), num(-1e-320)})}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = JSONValue::decode(c.text);
        EXPECT_EQ(decoded, c.expected);
        EXPECT_EQ(JSONValue::decode(decoded.encode()), decoded);
    }
    // A lone half has no valid UTF-8 form, so the encoder has to write it as an escape; the
    // ordinary letters around it stay as they are.
    EXPECT_EQ(JSONValue::decode(R"("a\ud800b")").encode(), QByteArray(R"("a\ud800b")"));
    // The offset counts the source text, not the decoded string: the escape takes six characters,
    // which puts the number at 11.
    EXPECT_EQ(decodeFailure(R"(["\ud800", 1e400])"), u"Invalid JSON at offset 11: number out of range"_s);
}
