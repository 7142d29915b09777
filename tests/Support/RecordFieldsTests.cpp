/*
 * Reads typed members out of JSON objects and checks both the values and the exact wording of the
 * errors. Each reader takes the object, the member's name and the record's name, and a failure
 * throws a DecodeError that starts with the record's name. The first two tests run every check on
 * a Qt object and on a parsed document, so the two sources have to agree. The last test covers the
 * comparison of texts that differ only in their Unicode form.
 */
#include "Support/Error.h"
#include "Support/FieldDocument.h"
#include "Support/RecordFields.h"
#include "support/JsonText.h"

#include <functional>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

// What counts is the number's value and not its spelling: 3.0 is accepted as 3, while 1.5 is
// refused. Strings and booleans are not converted.
TEST(RecordFields, IntegersAreWholeNumbersWithin64Bits)
{
    struct Case {
        const char *json;
        std::optional<qint64> value; // none: a type error
    };
    // The two ends of the range are not symmetric: 9223372036854775807 is the largest value and
    // one more is refused, but -9223372036854775808 still fits. A reader going through double
    // would turn 9007199254740993 into 9007199254740992.
    const std::vector<Case> cases = {
        {R"({"n":42})", 42},
        {R"({"n":-7})", -7},
        {R"({"n":3.0})", 3},
        {R"({"n":9007199254740993})", 9007199254740993LL}, // above 2^53, kept exactly
        {R"({"n":9223372036854775807})", std::numeric_limits<qint64>::max()},
        {R"({"n":1.5})", std::nullopt},
        {R"({"n":1e300})", std::nullopt},
        {R"({"n":"42"})", std::nullopt},
        {R"({"n":true})", std::nullopt},
        {R"({"n":9223372036854775808})", std::nullopt},
        {R"({"n":-9223372036854775808})", std::numeric_limits<qint64>::min()},
        {R"({"n":123456789012345678901234567890})", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        // Qt's tree and simdjson's document read alike.
        const FieldDocument document = FieldDocument::parse(c.json);
        for (const FieldValue &object : {FieldValue(test::jsonObject(c.json)), document.root()}) {
            if (c.value) {
                EXPECT_EQ(RecordFields::requiredInteger(object, "n", "Probe"), *c.value);
            } else {
                try {
                    RecordFields::requiredInteger(object, "n", "Probe");
                    // Reached only if the call above did not throw.
                    ADD_FAILURE() << "accepted";
                } catch (const DecodeError &e) {
                    // Fractions, wrong types and numbers out of range all give this one message.
                    EXPECT_EQ(e.description(), u"Probe: \"n\" must be an integer"_s);
                }
            }
        }
    }
}

TEST(RecordFields, MissingAndNullReadAlikeAndNameTheRecord)
{
    // "a" is present but null, while "zz" is not there at all; optional readers give nothing for
    // both.
    const char *text = R"({"a":null,"s":"x","list":["p",1]})";
    const FieldDocument document = FieldDocument::parse(text);
    for (const FieldValue &object : {FieldValue(test::jsonObject(text)), document.root()}) {
        EXPECT_FALSE(RecordFields::optionalString(object, "a", "Probe").has_value());
        EXPECT_FALSE(RecordFields::optionalString(object, "zz", "Probe").has_value());
        EXPECT_EQ(*RecordFields::optionalString(object, "s", "Probe"), u"x"_s);
        // Runs one read and returns its error text, or "no error" if it succeeds, so that a
        // missing exception shows up as a plain mismatch.
        const auto description = [&](auto read) {
            try {
                read();
            } catch (const DecodeError &e) {
                return e.description();
            }
            return u"no error"_s;
        };
        EXPECT_EQ(description([&] { RecordFields::requiredValue(object, "a", "Probe"); }), u"Probe: missing \"a\""_s);
        EXPECT_EQ(description([&] { RecordFields::requiredBool(object, "s", "Probe"); }), u"Probe: \"s\" must be a boolean"_s);
        // One element that is not a string spoils the whole list; "p" is not returned on its own.
        EXPECT_EQ(description([&] { RecordFields::requiredStringList(object, "list", "Probe"); }),
                  u"Probe: \"list\" must be an array of strings"_s);
    }
}

namespace probe {

enum class Channel { out, err };

// Supplies the texts that requiredCase() and optionalCase() accept for Channel. Their order is
// also the order in which the error message lists them.
constexpr pellox::CaseTexts<Channel, 2> rawValues(Channel)
{
    return {{{Channel::out, u"stdout"}, {Channel::err, u"stderr"}}};
}

} // namespace probe

TEST(RecordFields, TextMembersThatStandForValuesFailInTheRecordsWords)
{
    // Good members have a bad twin, such as "at" and "badAt". The name "none" is used below for a
    // member that is absent.
    const QJsonObject object = test::jsonObject(R"({
        "id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF", "badId":"x-1",
        "at":"2026-12-17T07:14:05Z", "badAt":"yesterday",
        "channel":"stderr", "badChannel":"STDOUT", "meta":{}, "list":[]})");
    const auto description = [](const std::function<void()> &read) {
        try {
            read();
        } catch (const DecodeError &e) {
            return e.description();
        }
        return u"no error"_s;
    };
    EXPECT_EQ(RecordFields::requiredUuid(object, "id", "Probe"), QUuid(u"6F9619FF-8B86-D011-B42D-00CF4FC964FF"_s));
    // The trailing Z makes this a UTC time, so the expected value is built in UTC as well and does
    // not depend on the machine's time zone.
    EXPECT_EQ(RecordFields::requiredDate(object, "at", "Probe"), QDateTime(QDate(2026, 12, 17), QTime(7, 14, 5), Qt::UTC));
    EXPECT_EQ(RecordFields::optionalDate(object, "none", "Probe"), std::nullopt);
    EXPECT_EQ(RecordFields::requiredCase<probe::Channel>(object, "channel", "Probe"), probe::Channel::err);
    EXPECT_EQ(RecordFields::optionalCase<probe::Channel>(object, "none", "Probe"), std::nullopt);
    // An empty object is a value like any other and does not count as missing.
    EXPECT_EQ(RecordFields::requiredObject(object, "meta", "Probe"), QJsonObject{});

    // A malformed text is quoted back in the message, whereas a wrong JSON type only gets the type
    // that was expected. optionalDate() forgives an absent member but not an unreadable one. The
    // last entry has no member to name, since it checks the value itself.
    const struct {
        std::function<void()> read;
        const char *description;
    } failures[] = {
        {[&] { RecordFields::requiredUuid(object, "badId", "Probe"); }, R"(Probe: "badId" must be a UUID, not "x-1")"},
        {[&] { RecordFields::requiredDate(object, "badAt", "Probe"); }, R"(Probe: "badAt" must be an ISO 8601 date, not "yesterday")"},
        {[&] { RecordFields::optionalDate(object, "badAt", "Probe"); }, R"(Probe: "badAt" must be an ISO 8601 date, not "yesterday")"},
        {[&] { RecordFields::requiredDate(object, "none", "Probe"); }, R"(Probe: missing "none")"},
        {[&] { RecordFields::requiredCase<probe::Channel>(object, "badChannel", "Probe"); },
         R"(Probe: "badChannel" must be one of "stdout", "stderr", not "STDOUT")"},
        {[&] { RecordFields::requiredCase<probe::Channel>(object, "none", "Probe"); }, R"(Probe: missing "none")"},
        {[&] { RecordFields::requiredObject(object, "list", "Probe"); }, R"(Probe: "list" must be an object)"},
        {[&] { RecordFields::object(QJsonValue(3), "Probe"); }, "Probe: expected an object"},
    };
    for (const auto &f : failures)
        EXPECT_EQ(description(f.read), QString::fromUtf8(f.description));
}

TEST(RecordFields, TextsCompareByCanonicalEquivalence)
{
    // The same word in two spellings: é as one code point, and e followed by a combining acute
    // accent. Comparing the QStrings directly would call them different.
    EXPECT_TRUE(RecordFields::sameText(u"caf\u00e9"_s, u"cafe\u0301"_s));
    // An absent text does not equal a present one.
    EXPECT_FALSE(RecordFields::sameText(u"x"_s, std::nullopt));
    EXPECT_TRUE(RecordFields::sameTexts(QStringList{u"\u00c5"_s}, QStringList{u"A\u030a"_s}));
    // The shared first element is not enough; the lengths have to match too.
    EXPECT_FALSE(RecordFields::sameTexts(QStringList{u"a"_s}, QStringList{u"a"_s, u"b"_s}));
}
