#include "AgentCore/UseSkillTool.h"
#include "support/RunTask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::runTask;

namespace {

SkillDefinition skill(const QString &name, const QString &description, const QString &instructions)
{
    return SkillDefinition{.name = name, .description = description, .instructions = instructions};
}

ToolResult call(UseSkillTool &tool, const QString &arguments)
{
    return runTask(tool.execute(arguments, ToolContext(u"/tmp"_s)));
}

TEST(UseSkillTool, LoadsASkillByNameIgnoringCaseAndPadding)
{
    const QList<SkillDefinition> skills = {skill(u"data-report"_s, u"Reports"_s, u"Sum the columns."_s),
                                           skill(u"DATA-REPORT"_s, u""_s, u"second"_s),
                                           skill(u"empty"_s, u""_s, u""_s)};
    UseSkillTool tool([skills] { return skills; });
    EXPECT_EQ(tool.name(), u"use_skill"_s);
    EXPECT_EQ(tool.safety(u"{}"_s), SafetyClass::auto_);

    EXPECT_EQ(call(tool, uR"({"name":"  Data-Report \n","other":1})"_s),
              ToolResult::text(u"Loaded skill `data-report`. Follow these instructions:\n\nSum the columns."_s));
    EXPECT_EQ(call(tool, uR"({"name":"empty"})"_s).modelFacingText,
              u"Loaded skill `empty`. Follow these instructions:\n\n(this skill has no instructions)"_s);

    const ToolResult missing = call(tool, uR"({"name":" nope "})"_s);
    EXPECT_EQ(missing, ToolResult::text(u"No skill named `nope`. Available skills: data-report, DATA-REPORT, empty."_s,
                                        {.isError = true, .isRecoverableError = false}));
    for (const QString &bad : {u"not json"_s, u"{}"_s, uR"({"name":7})"_s, u"[]"_s}) {
        EXPECT_EQ(call(tool, bad).modelFacingText,
                  u"No skill name was provided. Available skills: data-report, DATA-REPORT, empty."_s)
            << bad.toStdString();
    }

    EXPECT_TRUE(tool.description().startsWith(u"Load a skill's full instructions."_s));
    EXPECT_TRUE(tool.description().endsWith(
        u"Available skills:\n- data-report: Reports\n- DATA-REPORT: (no description)\n- empty: (no description)"_s));
}

TEST(UseSkillTool, SchemaIsExactAndValidForAnyName)
{
    const QList<SkillDefinition> skills = {skill(u"a\"b"_s, {}, {}), skill(u"c\\d"_s, {}, {})};
    const UseSkillTool tool([skills] { return skills; });
    const QString schema = tool.parametersJSONSchema();
    EXPECT_EQ(schema, uR"({"type":"object","properties":{
  "name":{"type":"string","description":"The skill to load, by name","enum":["a\"b","c\\d"]}
},"required":["name"]})"_s);
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(schema.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(parsed.object()[u"properties"_s][u"name"_s][u"enum"_s][0].toString(), u"a\"b"_s);
}

TEST(UseSkillTool, EmptyCatalogStillMakesAValidTool)
{
    UseSkillTool tool([] { return QList<SkillDefinition>{}; });
    EXPECT_TRUE(tool.description().endsWith(u"Available skills:\n(none configured for this session)"_s));
    EXPECT_EQ(tool.parametersJSONSchema(), uR"({"type":"object","properties":{
  "name":{"type":"string","description":"The skill to load, by name"}
},"required":["name"]})"_s);
    EXPECT_EQ(call(tool, uR"({"name":"x"})"_s).modelFacingText,
              u"No skill named `x`. Available skills: (none configured)."_s);
}

} // namespace
