/*
 * Checks how ToolRegistry resolves names and what a Tool answers when it overrides only the
 * basics. LabelTool serves both purposes: its label shows which instance was kept, and its lack of
 * further overrides exposes the defaults of the base class.
 */
#include "ToolKit/TodoWriteTool.h"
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
    // Ignores the arguments and the context, so the result depends on the label alone.
    QCoro::Task<ToolResult> execute(QString, ToolContext) override { co_return ToolResult::text(m_label); }

private:
    QString m_name;
    QString m_label;
};

TEST(ToolRegistry, ALaterToolWithTheSameNameReplacesTheEarlierOne)
{
    const ToolRegistry registry({std::make_shared<LabelTool>("bash", "first"), std::make_shared<TodoWriteTool>(nullptr),
                                 std::make_shared<LabelTool>("bash", "second")});
    // Three tools go in under two distinct names, so two remain.
    ASSERT_EQ(registry.names().size(), 2);
    const auto bash = registry.tool("bash");
    // A failed lookup gives a null pointer, which the lines below would dereference.
    ASSERT_TRUE(bash);
    EXPECT_EQ(test::runTask(bash->execute("{}", ToolContext("/tmp"))).modelFacingText, "second");
    EXPECT_EQ(bash->description(), "answers second");
    EXPECT_FALSE(registry.tool("Bash")) << "lookup is case-sensitive";
    EXPECT_FALSE(registry.tool("todo"));

    const auto all = registry.all();
    const auto names = registry.names();
    // Equal sizes must be certain before the loop indexes one list by the other's length. The loop
    // then shows that both lists share one order.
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
    // LabelTool overrides none of the optional methods asked below, so the answers come from Tool
    // itself.
    const LabelTool tool("move_file", "x");
    EXPECT_FALSE(tool.isEdit());
    // The per-call safety falls back to safetyClass() whatever the arguments hold.
    EXPECT_EQ(tool.safety(R"({"anything":1})"), SafetyClass::gated);
    EXPECT_EQ(tool.changePreview("{}", ToolContext("/tmp")), std::nullopt);
    EXPECT_EQ(tool.approvalSummary("{}"), std::nullopt);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(tool.spec(), (ToolSpec{"move_file", "answers x", R"({"type":"object","properties":{}})"}));
}

} // namespace
