/*
 * Holds the tool declarations to fixed expectations from two sides. The first test walks the list
 * from all() and compares each description and schema with fixture files found by the
 * declaration's name. The second calls the factory functions one by one and checks what the texts
 * mean: safety class, edit flag and required arguments, read by parsing the schema as JSON. A
 * deliberate change of wording therefore needs its fixture changed too, and a change of arguments
 * needs the table changed as well.
 */
#include "ToolKit/ToolDeclarations.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>
#include "support/TempWorkspace.h"

using namespace pellox;
using pellox::test::testData;

namespace {

// ADD_FAILURE records the failure without returning, so a fixture that can't be opened yields an
// empty array and the caller's comparison still runs.
QByteArray fixture(const QString &name)
{
    QFile file(testData(QStringLiteral("ToolKit/declarations/") + name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

TEST(ToolDeclarations, TextsAreExactlyTheOnesModelsAreShown)
{
    const auto declarations = ToolDeclarations::all();
    QSet<QString> names;
    for (const ToolDeclaration &declaration : declarations) {
        // Adds the tool's name to failure messages, since the same checks run for every
        // declaration.
        SCOPED_TRACE(declaration.name.toStdString());
        names.insert(declaration.name);
        // Byte for byte, line feeds and indentation included.
        EXPECT_EQ(declaration.description.toUtf8(), fixture(declaration.name + ".description.txt"));
        EXPECT_EQ(declaration.parametersJSONSchema.toUtf8(), fixture(declaration.name + ".schema.json"));
        // Together with the comparison above, this means a description fixture can't end in a line
        // feed: an editor that adds one on saving breaks the test.
        EXPECT_FALSE(declaration.description.contains(QLatin1Char('\n')));
    }
    // A set drops repeats, so two declarations sharing a name would leave it smaller than the
    // list.
    EXPECT_EQ(names.size(), declarations.size()) << "one declaration per name";
}

TEST(ToolDeclarations, SafetyEditFlagAndRequiredArguments)
{
    struct Case {
        ToolDeclaration declaration;
        const char *name;
        SafetyClass safety;
        bool isEdit;
        // Order counts, because the lists are compared element by element: sem_data must give op,
        // input, instruction in that sequence.
        QStringList required; // empty: the schema has no top-level "required"
    };
    const std::vector<Case> cases = {
        {ToolDeclarations::analyzeImage(), "analyze_image", SafetyClass::auto_, false, {"question"}},
        {ToolDeclarations::askUser(), "ask_user", SafetyClass::auto_, false, {}},
        {ToolDeclarations::browse(), "browse", SafetyClass::gated, false, {"action"}},
        {ToolDeclarations::webFetch(), "web_fetch", SafetyClass::gated, false, {"target"}},
        {ToolDeclarations::webSearch(), "web_search", SafetyClass::gated, false, {"query"}},
        {ToolDeclarations::browser(), "browser", SafetyClass::gated, false, {"action"}},
        {ToolDeclarations::browserSession(), "browser_session", SafetyClass::gated, false, {"action"}},
        {ToolDeclarations::computer(), "computer", SafetyClass::gated, false, {"action"}},
        {ToolDeclarations::querySQL(), "query_sql", SafetyClass::gated, false, {"query"}},
        {ToolDeclarations::runCode(), "run_code", SafetyClass::gated, false, {"code"}},
        {ToolDeclarations::installPackages(), "install_packages", SafetyClass::gated, false, {"packages"}},
        {ToolDeclarations::semData(), "sem_data", SafetyClass::gated, false, {"op", "input", "instruction"}},
        {ToolDeclarations::todoWrite(), "todo_write", SafetyClass::auto_, false, {"todos"}},
        {ToolDeclarations::undoEdits(), "undo_edits", SafetyClass::gated, true, {"count"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.declaration.name, c.name);
        EXPECT_EQ(c.declaration.safetyClass, c.safety);
        EXPECT_EQ(c.declaration.isEdit, c.isEdit);
        QJsonParseError error;
        const QJsonObject schema = QJsonDocument::fromJson(c.declaration.parametersJSONSchema.toUtf8(), &error).object();
        // Stops the whole test on bad JSON, because the failed parse gives an empty object and the
        // checks below would only report misleading follow-on errors.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        EXPECT_EQ(schema.value("type"), "object");
        QStringList required;
        // A missing "required" reads as an empty array, so ask_user ends with an empty list and
        // matches its {} in the table.
        for (const auto &key : schema.value("required").toArray())
            required.append(key.toString());
        EXPECT_EQ(required, c.required);
        // A required key must also be described under "properties".
        for (const QString &key : required)
            EXPECT_TRUE(schema.value("properties").toObject().contains(key)) << key.toStdString();
        // Only the desktop-control schema refuses keys beyond those it lists.
        EXPECT_EQ(schema.contains("additionalProperties"), c.declaration.name == "computer");
    }
    // The loop only shows that the key is present; this pins its value. An absent key would read
    // as undefined, which is not equal to false.
    EXPECT_EQ(QJsonDocument::fromJson(ToolDeclarations::computer().parametersJSONSchema.toUtf8())
                  .object()
                  .value("additionalProperties"),
              QJsonValue(false));
}

} // namespace
