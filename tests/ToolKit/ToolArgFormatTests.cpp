/*
 * Checks how a tool call's JSON arguments become rows for display. Text that is not a JSON object
 * gives one raw block without a key, and an object gives one row per key, short values ahead of
 * blocks. The edge cases are the 80-character limit and the sorting of keys.
 */
#include "ToolKit/ToolArgFormat.h"

#include <gtest/gtest.h>
#include <vector>

using namespace pellox;

namespace {

using ToolArgFormat::Row;

TEST(ToolArgFormat, RowsPutShortValuesFirstAndLongOrStructuredOnesAsBlocks)
{
    const QString eighty(80, QLatin1Char('a'));
    const QString eightyOne(81, QLatin1Char('b'));
    // 80 user-perceived characters, each a letter with a combining mark (160 UTF-16 units).
    QString eightyAccented;
    // Each round adds two UTF-16 units but one visible character. The result has to count as 80
    // and stay inline; counted in units it would be 160 and become a block.
    for (int i = 0; i < 80; ++i)
        eightyAccented += QString::fromUtf8("e\u0301");

    struct Case {
        const char *what;
        QString arguments;
        QList<Row> expected;
    };
    // Keys are sorted within the inline rows and again within the blocks. For v, w, x and y below,
    // v and x are short and come first, then w, which is a block for its line break alone, and y
    // with 81 characters.
    const std::vector<Case> cases = {
        {"empty text shows nothing", "", {}},
        {"empty object shows nothing", "{}", {}},
        {"array is shown raw", "[1,2]", {Row{"", "[1,2]", true}}},
        {"bare number is shown raw", "42", {Row{"", "42", true}}},
        {"broken JSON is shown raw", "{\"path\":", {Row{"", "{\"path\":", true}}},
        {"scalars by key, text without quotes",
         R"({"z":"x","b":true,"a":null,"n":3,"f":1.5,"off":false})",
         {Row{"a", "null"}, Row{"b", "1"}, Row{"f", "1.5"}, Row{"n", "3"}, Row{"off", "0"}, Row{"z", "x"}}},
        {"a number's key comes before a long text's key whatever the names",
         QStringLiteral(R"({"aaa":"%1","zzz":7})").arg(eightyOne),
         {Row{"zzz", "7"}, Row{"aaa", eightyOne, true}}},
        {"80 characters inline, 81 a block, two short lines a block",
         QStringLiteral(R"({"x":"%1","y":"%2","w":"ab\ncd","v":"%3"})").arg(eighty, eightyOne, eightyAccented),
         {Row{"v", eightyAccented}, Row{"x", eighty}, Row{"w", "ab\ncd", true}, Row{"y", eightyOne, true}}},
        {"structured values are indented JSON with sorted keys",
         R"({"obj":{"b":1,"a":[2]},"list":[]})",
         {Row{"list", "[\n]", true}, Row{"obj", "{\n    \"a\": [\n        2\n    ],\n    \"b\": 1\n}", true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QList<Row> rows = ToolArgFormat::rows(c.arguments);
        // Stops on a different row count, since the loop below indexes both lists by the same i.
        ASSERT_EQ(rows.size(), c.expected.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].key.toStdString(), c.expected[i].key.toStdString());
            EXPECT_EQ(rows[i].value.toStdString(), c.expected[i].value.toStdString());
            EXPECT_EQ(rows[i].isBlock, c.expected[i].isBlock) << rows[i].key.toStdString();
        }
    }
}

TEST(ToolArgFormat, KeysSortByCodePointsNotUtf16Units)
{
    // U+FF21 (fullwidth A) sorts before U+1F600 by code point, after it by UTF-16 unit.
    const QString wide = QString::fromUtf8("\uff21");
    // Stored as the surrogate pair D83D DE00. Its first unit is below FF21, so a plain QString
    // comparison would put the emoji first.
    const QString emoji = QString::fromUtf8("\U0001F600");
    const QJsonObject object{{emoji, 1}, {wide, 2}};
    EXPECT_EQ(ToolArgFormat::orderedKeys(object), (QStringList{wide, emoji}));
    // A key holding null is kept; a dropped key would read as Undefined, which does not equal
    // Null.
    EXPECT_EQ(ToolArgFormat::parseJSONObject(R"({"a":null})")->value("a"), QJsonValue(QJsonValue::Null));
}

} // namespace
