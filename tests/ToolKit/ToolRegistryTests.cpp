#include "ToolKit/TodoWriteTool.h"
#include "ToolKit/ToolArgFormat.h"
#include "ToolKit/ToolRegistry.h"
#include "support/RunTask.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace pellox;

namespace {

// A tool that answers with its own label, so the test can tell which of two
// same-named tools the registry kept.
class LabelTool : public Tool {
public:
    LabelTool(QString name, QString label)
        : m_name(std::move(name))
        , m_label(std::move(label))
    {
    }
    QString name() const override { return m_name; }
    QString description() const override { return "answers " + m_label; }
    SafetyClass safetyClass() const override { return SafetyClass::gated; }
    QString parametersJSONSchema() const override { return R"({"type":"object","properties":{}})"; }
    QCoro::Task<ToolResult> execute(QString, ToolContext) override { co_return ToolResult::text(m_label); }

private:
    QString m_name;
    QString m_label;
};

TEST(ToolRegistry, ALaterToolWithTheSameNameReplacesTheEarlierOne)
{
    const ToolRegistry registry({std::make_shared<LabelTool>("bash", "first"), std::make_shared<TodoWriteTool>(nullptr),
                                 std::make_shared<LabelTool>("bash", "second")});
    ASSERT_EQ(registry.names().size(), 2);
    const auto bash = registry.tool("bash");
    ASSERT_TRUE(bash);
    EXPECT_EQ(test::runTask(bash->execute("{}", ToolContext("/tmp"))).modelFacingText, "second");
    EXPECT_EQ(bash->description(), "answers second");
    EXPECT_FALSE(registry.tool("Bash")) << "lookup is case-sensitive";
    EXPECT_FALSE(registry.tool("todo"));

    const auto all = registry.all();
    const auto names = registry.names();
    ASSERT_EQ(all.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(all[i]->name(), names[i]);
}

TEST(ToolRegistry, EmptyRegistryHasNothing)
{
    const ToolRegistry registry;
    EXPECT_FALSE(registry.tool("bash"));
    EXPECT_TRUE(registry.all().isEmpty());
    EXPECT_TRUE(registry.names().isEmpty());
}

TEST(ToolContract, DefaultsAnswerTheStandingDeclaration)
{
    const LabelTool tool("move_file", "x");
    EXPECT_FALSE(tool.isEdit());
    EXPECT_EQ(tool.safety(R"({"anything":1})"), SafetyClass::gated);
    EXPECT_EQ(tool.changePreview("{}", ToolContext("/tmp")), std::nullopt);
    EXPECT_EQ(tool.approvalSummary("{}"), std::nullopt);
    EXPECT_EQ(tool.spec(), (ToolSpec{"move_file", "answers x", R"({"type":"object","properties":{}})"}));
}

TEST(ToolResult, EqualWhenEveryFieldIsEqualAsUnicodeText)
{
    const QString nfc = QString::fromUtf8("caf\u00e9");
    const QString nfd = QString::fromUtf8("cafe\u0301");
    const auto result = [](QString text, QStringList images, QMap<QString, QString> detail) {
        ToolResult made = ToolResult::text(std::move(text));
        made.images = std::move(images);
        made.logDetail = std::move(detail);
        return made;
    };
    const ToolResult base = result(nfc, {"data:image/png;base64," + nfc}, {{nfc, nfc}});

    struct Case {
        const char *what;
        ToolResult other;
        bool equal;
    };
    ToolResult flagged = base;
    flagged.isRecoverableError = true;
    ToolResult withoutImages = base;
    withoutImages.images.reset();
    ToolResult withPreview = base;
    withPreview.preview = ChangePreview(nfd, ChangePreview::Kind::create, QString(), nfd);
    const std::vector<Case> cases = {
        {"the same values", base, true},
        {"canonically equivalent texts, image URLs and log keys and values",
         result(nfd, {"data:image/png;base64," + nfd}, {{nfd, nfd}}), true},
        {"another text", result("cafe", {"data:image/png;base64," + nfc}, {{nfc, nfc}}), false},
        {"another log value", result(nfc, {"data:image/png;base64," + nfc}, {{nfc, "x"}}), false},
        {"a flag differs", flagged, false},
        {"images absent", withoutImages, false},
        {"a preview present", withPreview, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(base == c.other, c.equal);
        EXPECT_EQ(c.other == base, c.equal);
    }
}

using ToolArgFormat::Row;

TEST(ToolArgFormat, RowsPutShortValuesFirstAndLongOrStructuredOnesAsBlocks)
{
    const QString eighty(80, QLatin1Char('a'));
    const QString eightyOne(81, QLatin1Char('b'));
    // 80 user-perceived characters, each a letter with a combining mark (160 UTF-16 units).
    QString eightyAccented;
    for (int i = 0; i < 80; ++i)
        eightyAccented += QString::fromUtf8("e\u0301");

    struct Case {
        const char *what;
        QString arguments;
        QList<Row> expected;
    };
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
    const QString emoji = QString::fromUtf8("\U0001F600");
    const QJsonObject object{{emoji, 1}, {wide, 2}};
    EXPECT_EQ(ToolArgFormat::orderedKeys(object), (QStringList{wide, emoji}));
    EXPECT_EQ(ToolArgFormat::parseJSONObject(R"({"a":null})")->value("a"), QJsonValue(QJsonValue::Null));
}

} // namespace
