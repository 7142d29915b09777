/*
 * Checks that a tool built on DeclaredTool takes its answers from its ToolDeclaration. A minimal
 * subclass is run over every entry of ToolDeclarations::all(), and a real tool then shows that
 * instances share one declaration object.
 */
#include "ToolKit/DeclaredTool.h"
#include "ToolKit/TodoWriteTool.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// The least a declared tool needs: its declaration and a call.
class Declared : public DeclaredTool {
public:
    explicit Declared(const ToolDeclaration &declaration) : DeclaredTool(declaration) {}
    QCoro::Task<ToolResult> execute(QString, ToolContext) override { co_return ToolResult::text(u"ok"_s); }
};

} // namespace

TEST(DeclaredTool, AnswersEveryQuestionOfItsFaceFromItsDeclaration)
{
    for (const ToolDeclaration &declaration : ToolDeclarations::all()) {
        SCOPED_TRACE(declaration.name.toStdString());
        const Declared tool(declaration);
        EXPECT_EQ(tool.spec(), (ToolSpec{declaration.name, declaration.description, declaration.parametersJSONSchema}));
        EXPECT_EQ(tool.safetyClass(), declaration.safetyClass);
        // The answer for a given call equals the fixed class as long as a tool does not override
        // it.
        EXPECT_EQ(tool.safety(u"{}"_s), declaration.safetyClass);
        EXPECT_EQ(tool.isEdit(), declaration.isEdit);
        EXPECT_EQ(tool.declaration(), declaration);
    }
}

TEST(DeclaredTool, ToolsShareTheOneDeclarationMadeForTheProgram)
{
    // A null argument is enough, since these tools are only asked for their declaration and never
    // executed.
    const TodoWriteTool first(nullptr);
    const TodoWriteTool second(nullptr);
    // Compares addresses, because equal copies would pass a comparison by value.
    EXPECT_EQ(&first.declaration(), &ToolDeclarations::todoWrite());
    EXPECT_EQ(&second.declaration(), &first.declaration());
    EXPECT_EQ(&ToolDeclarations::undoEdits(), &ToolDeclarations::undoEdits());
}
