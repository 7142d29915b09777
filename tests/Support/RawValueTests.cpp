/*
 * Maps enum cases to texts and back through one table per enum, and checks that plain texts, JSON
 * values and JSON sets all follow that table. The probe enum supplies its table through a
 * rawValues() function in its own namespace, while the last test passes a table directly. Failed
 * reads surface as DecodeError, whose description is compared word for word.
 */
#include "Support/RawValue.h"

#include <QJsonArray>
#include <QSet>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace probe {

enum class Weather { sunny, rainy, foggy };

// Argument-dependent lookup finds this through the enum's namespace, so it has to stay beside
// Weather; the parameter has no use but to select the overload. Two texts differ from their
// enumerator names, "rain" for rainy and "fog" for foggy, which shows that the table decides.
constexpr pellox::CaseTexts<Weather, 3> rawValues(Weather)
{
    return {{{Weather::sunny, u"sunny"}, {Weather::rainy, u"rain"}, {Weather::foggy, u"fog"}}};
}

} // namespace probe

using probe::Weather;
using namespace pellox;

namespace {

// Turns a DecodeError into its text and a read that succeeds into "no error", so both compare as
// strings. Other exceptions pass through and fail the test.
QString failure(auto read)
{
    try {
        read();
    } catch (const DecodeError &error) {
        return error.description();
    }
    return u"no error"_s;
}

} // namespace

TEST(RawValue, OneTableGivesTextsCasesAndJson)
{
    const struct {
        Weather value;
        QString raw;
    } cases[] = {{Weather::sunny, u"sunny"_s}, {Weather::rainy, u"rain"_s}, {Weather::foggy, u"fog"_s}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        EXPECT_EQ(toString(c.value), c.raw);
        EXPECT_EQ(RawValue::find<Weather>(c.raw), c.value);
        EXPECT_EQ(toJson(c.value), QJsonValue(c.raw));
        EXPECT_EQ(RawValue::fromJson<Weather>(QJsonValue(c.raw), "weather"), c.value);
    }
    EXPECT_EQ(RawValue::all<Weather>(), (QList<Weather>{Weather::sunny, Weather::rainy, Weather::foggy}));
    // Near misses: other capitals, the enumerator's name instead of its text, a leading space, and
    // nothing at all. Matching is exact.
    for (const QString &other : {u"Sunny"_s, u"rainy"_s, u" fog"_s, u""_s})
        EXPECT_EQ(RawValue::find<Weather>(other), std::nullopt) << other.toStdString();
}

TEST(RawValue, SetsWriteInDeclarationOrderAndHashAsTheirCases)
{
    // Foggy is listed first here, yet sunny has to be written first, since a QSet has no order of
    // its own to rely on.
    const QSet<Weather> set{Weather::foggy, Weather::sunny};
    EXPECT_EQ(toJson(set), QJsonValue(QJsonArray{u"sunny"_s, u"fog"_s}));
    // The repeated "fog" collapses into one element and is no error.
    EXPECT_EQ(RawValue::setFromJson<Weather>(QJsonArray{u"fog"_s, u"sunny"_s, u"fog"_s}, "weather", "a forecast"), set);
    EXPECT_EQ(toJson(QSet<Weather>{}), QJsonValue(QJsonArray{}));
    // Rainy is the second enumerator, value 1, so with the same seed it has to hash like the
    // integer 1.
    EXPECT_EQ(qHash(Weather::rainy, 7), qHash(1, 7));
}

// Reading a set takes two names: one for a single element, as in "unknown weather", and one for
// the whole, as in "a forecast must be an array".
TEST(RawValue, UnreadableJsonFailsNamingTheKind)
{
    const struct {
        const char *what;
        std::function<void()> read;
        QString description;
    } cases[] = {
        {"not a string", [] { RawValue::fromJson<Weather>(QJsonValue(3), "weather"); }, u"a weather must be a string"_s},
        {"unknown text", [] { RawValue::fromJson<Weather>(QJsonValue(u"hail"_s), "weather"); }, u"unknown weather \"hail\""_s},
        {"set not an array", [] { RawValue::setFromJson<Weather>(QJsonValue(u"fog"_s), "weather", "a forecast"); },
         u"a forecast must be an array"_s},
        {"unknown element", [] { RawValue::setFromJson<Weather>(QJsonArray{u"fog"_s, u"snow"_s}, "weather", "a forecast"); },
         u"unknown weather \"snow\""_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failure(c.read), c.description) << c.what;
}

TEST(RawValue, TablesOfShownTextsReadTheSameWay)
{
    // A second table for the same enum, with other texts. It is handed over as an argument, so the
    // texts of rawValues() play no part in these lookups.
    constexpr CaseTexts<Weather, 3> labels{{{Weather::sunny, u"Sunny"}, {Weather::rainy, u"Rain"}, {Weather::foggy, u"Fog"}}};
    EXPECT_EQ(RawValue::textOf(labels, Weather::rainy).toString(), u"Rain"_s);
    EXPECT_EQ(RawValue::caseOf(labels, u"Fog"), Weather::foggy);
    EXPECT_EQ(RawValue::caseOf(labels, u"fog"), std::nullopt);
    EXPECT_EQ(RawValue::casesOf(labels), RawValue::all<Weather>());
}
