/*
 * Pins the tool set that DefaultTools::all() returns and how it fits with its surroundings. The
 * first test walks the set and expectedSet() side by side, so order counts as well as content. The
 * others compare the tools with their declarations, look for clashing names, and put the set into
 * a ToolRegistry together with a later tool of the same name.
 */
#include "ToolKit/DefaultTools.h"

#include "ToolKit/DeleteFileTool.h"
#include "ToolKit/EditFileTool.h"
#include "ToolKit/MoveFileTool.h"
#include "ToolKit/MultiEditTool.h"
#include "ToolKit/ToolDeclarations.h"
#include "ToolKit/ToolRegistry.h"
#include "ToolKit/WriteFileTool.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// One row of the expected set. The trailing fields have defaults, so a row states them only where
// a tool gives an answer of its own.
struct Expected {
    QString name;
    SafetyClass safetyClass = SafetyClass::gated;
    bool isEdit = false;
    // One call's arguments, for the contract's optional answers.
    QString sampleArguments;
    // True for the three tools that write or edit content; deleting and moving answer with an
    // approval summary instead.
    bool ownChangePreview = false;
    bool ownApprovalSummary = false;
};

// The rows stand in the order the tools must have, because they are matched by index.
const QList<Expected> &expectedSet()
{
    // The arguments fit a notes.txt that holds "alpha\n", so the edits find the text they want to
    // replace and can show a change.
    static const QList<Expected> set{
        {u"read_file"_s, SafetyClass::auto_, false, uR"({"path":"notes.txt"})"_s},
        {u"list_dir"_s, SafetyClass::auto_, false, uR"({"path":"."})"_s},
        {u"glob"_s, SafetyClass::auto_, false, uR"({"pattern":"*.txt"})"_s},
        {u"search"_s, SafetyClass::auto_, false, uR"({"query":"alpha"})"_s},
        {u"write_file"_s, SafetyClass::gated, true, uR"({"path":"notes.txt","content":"beta\n"})"_s, true},
        {u"edit_file"_s, SafetyClass::gated, true,
         uR"({"path":"notes.txt","old_string":"alpha","new_string":"beta"})"_s, true},
        {u"multi_edit"_s, SafetyClass::gated, true,
         uR"({"path":"notes.txt","edits":[{"old_string":"alpha","new_string":"beta"}]})"_s, true},
        {u"delete_file"_s, SafetyClass::gated, true, uR"({"path":"notes.txt"})"_s, false, true},
        {u"move_file"_s, SafetyClass::gated, true, uR"({"from":"notes.txt","to":"moved.txt"})"_s, false, true},
        {u"bash"_s, SafetyClass::gated, false, uR"({"command":"rm notes.txt"})"_s},
        {u"install_packages"_s, SafetyClass::gated, false, uR"({"packages":["plotly"]})"_s},
    };
    return set;
}

} // namespace

TEST(DefaultTools, ElevenToolsInTheFixedOrderWithTheirFaces)
{
    TempWorkspace ws;
    ws.write(u"notes.txt"_s, "alpha\n");
    const ToolContext context(ws.root());

    const QList<std::shared_ptr<Tool>> tools = DefaultTools::all();
    // Must stop the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(tools.size(), expectedSet().size());
    for (qsizetype i = 0; i < tools.size(); ++i) {
        const Tool &tool = *tools[i];
        const Expected &expected = expectedSet()[i];
        SCOPED_TRACE(expected.name.toStdString());
        EXPECT_EQ(tool.name(), expected.name);
        EXPECT_EQ(tool.safetyClass(), expected.safetyClass);
        EXPECT_EQ(tool.isEdit(), expected.isEdit);
        EXPECT_FALSE(tool.description().isEmpty());

        // Every schema is a JSON object schema the model can be offered.
        QJsonParseError error;
        // Parsing from UTF-8 bytes also yields an error text, which is printed if a schema is not
        // valid JSON.
        const QJsonDocument schema = QJsonDocument::fromJson(tool.parametersJSONSchema().toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        EXPECT_EQ(schema.object().value(u"type"_s).toString(), u"object"_s);

        // Only the tools the set names answer the contract's optional questions.
        EXPECT_EQ(tool.changePreview(expected.sampleArguments, context).has_value(), expected.ownChangePreview);
        EXPECT_EQ(tool.approvalSummary(expected.sampleArguments).has_value(), expected.ownApprovalSummary);
        // (bash's depends on the classifier and on whether its sandbox can start here)
        if (expected.name != u"bash"_s) {
            // Asks about a concrete call, so a tool whose answer moved away from its fixed class
            // for these arguments would fail.
            EXPECT_EQ(tool.safety(expected.sampleArguments), expected.safetyClass);
        }
    }
    // The queries above changed nothing.
    EXPECT_EQ(ws.read(u"notes.txt"_s), "alpha\n");
}

TEST(DefaultTools, FacesMatchTheirDeclarations)
{
    const QList<std::shared_ptr<Tool>> tools = DefaultTools::all();
    // The first five declarations come from the tool classes themselves, the last from the shared
    // ToolDeclarations.
    const QList<ToolDeclaration> declared{
        WriteFileTool::declaration(), EditFileTool::declaration(),     MultiEditTool::declaration(),
        DeleteFileTool::declaration(), MoveFileTool::declaration(), ToolDeclarations::installPackages(),
    };
    for (const ToolDeclaration &declaration : declared) {
        // Looks the tool up by name, so this test does not depend on the order of the set.
        const auto found = std::find_if(tools.cbegin(), tools.cend(),
                                        [&](const std::shared_ptr<Tool> &tool) { return tool->name() == declaration.name; });
        // Ends the test if the name is absent, because the end iterator must not be dereferenced
        // below.
        ASSERT_NE(found, tools.cend()) << declaration.name.toStdString();
        const Tool &tool = **found;
        // Builds a declaration from what the tool answers and compares it as a whole, so a
        // difference in a single field, such as the schema, is enough to fail.
        EXPECT_EQ((ToolDeclaration{tool.name(), tool.description(), tool.safetyClass(), tool.parametersJSONSchema(),
                                   tool.isEdit()}),
                  declaration);
    }
    // The other modules' declarations never shadow a workspace tool, except the
    // package installer, which is declared there and made here.
    QSet<QString> names;
    // A set drops duplicates, so its size equals that of the list only if all names differ.
    for (const std::shared_ptr<Tool> &tool : tools)
        names.insert(tool->name());
    EXPECT_EQ(names.size(), tools.size()) << "two default tools share a name";
    for (const ToolDeclaration &declaration : ToolDeclarations::all()) {
        if (declaration.name != u"install_packages"_s) {
            EXPECT_FALSE(names.contains(declaration.name)) << declaration.name.toStdString();
        }
    }
}

TEST(DefaultTools, EachCallMakesNewValuesAndALaterToolReplacesADefault)
{
    const QList<std::shared_ptr<Tool>> first = DefaultTools::all();
    const QList<std::shared_ptr<Tool>> second = DefaultTools::all();
    // Both lists are still alive here, so equal addresses could only mean a shared object, not
    // memory that was used again.
    for (qsizetype i = 0; i < first.size(); ++i)
        EXPECT_NE(first[i].get(), second[i].get());

    // Another module's tool named "bash", listed after the defaults.
    class OtherBash : public Tool {
    public:
        QString name() const override { return u"bash"_s; }
        QString description() const override { return u"another shell"_s; }
        SafetyClass safetyClass() const override { return SafetyClass::gated; }
        QString parametersJSONSchema() const override { return uR"({"type":"object","properties":{}})"_s; }
        QCoro::Task<ToolResult> execute(QString, ToolContext) override { co_return ToolResult::text(u"other"_s); }
    };
    QList<std::shared_ptr<Tool>> tools = DefaultTools::all();
    const auto other = std::make_shared<OtherBash>();
    // The position matters: of two tools with the same name, the registry keeps the later one.
    tools.append(other);
    const ToolRegistry registry(tools);
    // Twelve tools go in and eleven names come out, since the two named "bash" share one entry.
    EXPECT_EQ(registry.names().size(), 11);
    // Compares the pointers, so it has to be this very object and not just a tool with the same
    // name.
    EXPECT_EQ(registry.tool(u"bash"_s), other);
    // Running it confirms the replacement from the outside: the text "other" comes from OtherBash,
    // which looks at neither its arguments nor its context.
    EXPECT_EQ(runTask(registry.tool(u"bash"_s)->execute(u"{}"_s, ToolContext(u"/tmp"_s))).modelFacingText, u"other"_s);
}
