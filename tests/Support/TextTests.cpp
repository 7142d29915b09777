/*
 * Covers text operations whose results go wrong when characters are taken for single code units:
 * counting and cutting by grapheme or by UTF-8 byte limit, comparing by canonical form or code
 * point, reading numbers and trimming blanks. Each test runs a table of inputs through one or two
 * functions that keep no state between calls. Several cases also check a rule that has to hold for
 * any input, such as a cut that survives decoding.
 */
#include "Support/Text.h"

#include <QList>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

struct GraphemeCase {
    const char *name;
    QString text;
    qsizetype count;
    QString firstTwo;
};

} // namespace

TEST(Text, GraphemeCountAndTruncationKeepClustersWhole)
{
    // Three emoji of two UTF-16 units each and two joiners make 8 units, but a reader sees one
    // character.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // ZWJ sequence
    const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");                     // regional indicators
    const QString thumbs = QString::fromUtf8("\U0001F44D\U0001F3FD");                   // skin-tone modifier
    const QString eAcute = QStringLiteral("e\u0301");                                   // combining mark
    const QString stacked = QStringLiteral("a\u0301\u0323\u0302");                       // several marks

    // Flags are the delicate case: six regional indicators in a row have to be paired from the
    // start, giving 3 flags and not 6 characters.
    const std::vector<GraphemeCase> cases = {
        {"empty", QString(), 0, QString()},
        {"ascii", QStringLiteral("hello"), 5, QStringLiteral("he")},
        {"zwj family", family + QStringLiteral("x") + family, 3, family + QStringLiteral("x")},
        {"flags", flag + flag + flag, 3, flag + flag},
        {"skin tone", thumbs + QStringLiteral("!"), 2, thumbs + QStringLiteral("!")},
        {"combining", eAcute + eAcute + QStringLiteral("z"), 3, eAcute + eAcute},
        {"stacked marks", stacked + QStringLiteral("b"), 2, stacked + QStringLiteral("b")},
        {"crlf is one", QStringLiteral("\r\nx"), 2, QStringLiteral("\r\nx")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text::graphemeCount(c.text), c.count);
        EXPECT_EQ(Text::leftGraphemes(c.text, 2), c.firstTwo);
        // A limit above the length returns the whole text.
        EXPECT_EQ(Text::leftGraphemes(c.text, 100), c.text);
        EXPECT_EQ(Text::leftGraphemes(c.text, 0), QString());
    }
    // Cutting from the end has to find where the last cluster begins: the joined family stays
    // whole, and the accent keeps its letter.
    EXPECT_EQ(Text::rightGraphemes(family + QStringLiteral("x") + family, 1), family);
    EXPECT_EQ(Text::rightGraphemes(QStringLiteral("ab") + eAcute, 1), eAcute);
}

TEST(Text, CanonicalEquivalenceComparesNfcForms)
{
    // Canonical equivalence treats a precomposed letter and its decomposed spelling as the same
    // text.
    EXPECT_TRUE(Text::canonicallyEqual(QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301")));
    EXPECT_TRUE(Text::canonicallyEqual(QStringLiteral("\u212B"), QStringLiteral("\u00C5"))); // angstrom sign
    EXPECT_FALSE(Text::canonicallyEqual(QStringLiteral("cafe"), QStringLiteral("caf\u00e9")));
    EXPECT_FALSE(Text::canonicallyEqual(QStringLiteral("\uFB01"), QStringLiteral("fi"))); // compatibility only
}

TEST(Text, Utf8CutsNeverSplitACharacter)
{
    // The characters end at bytes 1, 3, 6, 10 and 11, which are the only places where a prefix may
    // stop.
    const QByteArray text = QStringLiteral("a\u00e9\u20AC\U0001F600z").toUtf8(); // 1+2+3+4+1 bytes
    struct Cut { qsizetype max; QByteArray prefix; QByteArray suffix; };
    // A limit inside a character gives up that whole character. With 5 bytes the prefix stops at
    // 3, because the euro sign ends at 6, while the suffix takes the emoji and z, 4+1 bytes. With
    // 9 the prefix is 6 bytes and the suffix is 3+4+1 = 8.
    const std::vector<Cut> cuts = {
        {0, "", ""},
        {1, "a", "z"},
        {2, "a", "z"},
        {3, text.left(3), "z"},
        {5, text.left(3), text.right(5)},
        {6, text.left(6), text.right(5)},
        {9, text.left(6), text.right(8)},
        {10, text.left(10), text.right(10)},
        {11, text, text},
        {50, text, text},
    };
    for (const auto &cut : cuts) {
        SCOPED_TRACE(cut.max);
        EXPECT_EQ(Text::utf8Prefix(text, cut.max), cut.prefix);
        EXPECT_EQ(Text::utf8Suffix(text, cut.max), cut.suffix);
        // Decoding a split character would put in a replacement character, and the bytes would no
        // longer match on the way back.
        EXPECT_TRUE(QString::fromUtf8(Text::utf8Prefix(text, cut.max)).toUtf8() == Text::utf8Prefix(text, cut.max));
    }
}

TEST(Text, CDoublesAreWholeTextsInTheCSyntax)
{
    struct Case {
        QString text;
        std::optional<double> value;
    };
    // The hexadecimal form 0x1p-2 means 1 times 2 to the power -2, so 0.25. Blanks are refused at
    // both ends, even though C's strtod() skips leading ones. The two texts with a null character
    // matter because a C string ends there, so "1" plus a null could pass for a plain 1.
    const QList<Case> cases{
        {u"0.00003"_s, 0.00003},
        {u"-1.5e-3"_s, -0.0015},
        {u"+.5"_s, 0.5},
        {u"0x1p-2"_s, 0.25},
        {u"1E2"_s, 100.0},
        {u"inf"_s, std::numeric_limits<double>::infinity()},
        {u"-Infinity"_s, -std::numeric_limits<double>::infinity()},
        {u""_s, std::nullopt},
        {u" 1"_s, std::nullopt},
        {u"\t1"_s, std::nullopt},
        {u"\n1"_s, std::nullopt},
        {u"1 "_s, std::nullopt},
        {u"1,5"_s, std::nullopt},
        {u"1e"_s, std::nullopt},
        {QString(QChar(0)) + u"1"_s, std::nullopt},
        {u"1"_s + QChar(0), std::nullopt},
        {u"0.5\u00a0"_s, std::nullopt},
        {u"free"_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Text::parseCDouble(c.text), c.value) << c.text.toStdString();
    // Checked apart from the table because NaN does not equal itself, so comparing the optionals
    // would fail.
    const std::optional<double> nan = Text::parseCDouble(u"nan"_s);
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(Text, CodePointOrderPutsCharactersBeyondTheBasicPlaneLast)
{
    struct Case {
        QString a;
        QString b;
        std::strong_ordering order;
    };
    const QList<Case> cases{
        {u""_s, u""_s, std::strong_ordering::equal},
        {u""_s, u"a"_s, std::strong_ordering::less},
        {u"ab"_s, u"a"_s, std::strong_ordering::greater},
        {u"B"_s, u"a"_s, std::strong_ordering::less},
        // UTF-16 puts U+1F600 (a surrogate pair) before U+FFFD and U+E000.
        {u"\uFFFD"_s, u"\U0001F600"_s, std::strong_ordering::less},
        {u"\U0001F600"_s, u"\uE000"_s, std::strong_ordering::greater},
        {u"x\U0001F600"_s, u"x\U0001F601"_s, std::strong_ordering::less},
        {u"\U00010000"_s, u"\U0001F600"_s, std::strong_ordering::less},
        {u"\U0001F600"_s, u"\U0001F600"_s, std::strong_ordering::equal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " vs " + c.b.toStdString());
        // Uses EXPECT_TRUE with ==, so a failure shows no values; the trace above names the two
        // texts.
        EXPECT_TRUE(Text::compareCodePoints(c.a, c.b) == c.order);
        // Swapping the texts has to reverse the result. The operator <=> binds tighter than ==, so
        // the right side is 0 <=> result, which turns less into greater and leaves equal as it is.
        EXPECT_TRUE(Text::compareCodePoints(c.b, c.a) == 0 <=> Text::compareCodePoints(c.a, c.b));
        // Cross-checks against UTF-32, where each element is one code point and comparing the
        // lists gives code point order directly.
        EXPECT_EQ(Text::compareCodePoints(c.a, c.b) < 0, c.a.toUcs4() < c.b.toUcs4());
    }
}

TEST(Text, TrimBlanksKeepsLineBreaks)
{
    // Trimming stops at the first character that is not a blank, and a line break is not one. In
    // "\n x \n" the inner spaces are therefore kept. A text of blanks alone becomes empty.
    const std::pair<QString, QString> cases[] = {
        {u" \t a b \t "_s, u"a b"_s},
        {u"\u00A0\u2003x\u3000"_s, u"x"_s}, // no-break, em and ideographic spaces are blanks
        {u"\n x \n"_s, u"\n x \n"_s},
        {u" \t "_s, QString()},
        {QString(), QString()},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(Text::trimBlanks(text), expected);
    }
}
