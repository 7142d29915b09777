/*
 * Runs the run_code, query_sql and package install tools against a live Python kernel and checks
 * both sides of their results: the text the model reads and the outputs a notebook shows. The
 * fixture makes a new workspace and kernel for each test, and tools built on that kernel see the
 * same Python variables. JSON arguments mostly go in through call, which waits for the tool to
 * end. The last test sends scripted model replies through Agent, so the same path is exercised
 * within a whole turn.
 */
#include "AgentCore/Agent.h"
#include "KernelKit/QuerySQLTool.h"
#include "KernelKit/RunCodeTool.h"
#include "KernelTestSupport.h"
#include "NotebookKit/MimeBundle.h"
#include "ToolKit/InstallPackagesTool.h"
#include "ToolKit/ToolDeclarations.h"
#include "ToolKit/KernelEnv.h"
#include "ToolKit/ToolError.h"
#include "support/PythonWheel.h"
#include "support/model/FakeProvider.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

QString argumentsJSON(const QJsonObject &arguments)
{
    return QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
}

// The one MIME type and value of each data output.
QList<std::pair<QString, QString>> dataOutputs(const ToolResult &result)
{
    QList<std::pair<QString, QString>> found;
    // Output that is not data, or that has several representations, becomes a marker entry, so it
    // still counts in the size and fails the type check instead of vanishing.
    for (const Output &output : result.outputs.value_or(QList<Output>{})) {
        const MimeBundle *bundle = output.asData();
        if (!bundle || bundle->representations.size() != 1) {
            found.append({u"(not one data representation)"_s, {}});
            continue;
        }
        const auto member = bundle->representations.begin();
        const QString *text = member.value().asString();
        found.append({member.key(), text ? *text : QString()});
    }
    return found;
}

// The KernelFixture base is built before the members, so the private data folder and workspace
// exist when the kernel is created, and they outlive this object's hold on it.
class KernelToolsTest : public ::testing::Test, protected KernelFixture {
protected:
    std::shared_ptr<PythonKernel> kernel = std::make_shared<PythonKernel>(ws.root());

    ToolResult call(Tool &tool, const QJsonObject &arguments) const
    {
        return runTask(tool.execute(argumentsJSON(arguments), ToolContext(ws.root())), kKernelWait);
    }

    // Python is shut down while the workspace and data folder still exist; they are removed when
    // the fixture is destroyed.
    void TearDown() override { runTask(kernel->shutdown(), kKernelWait); }
};

} // namespace

TEST_F(KernelToolsTest, RunCodeGivesTheModelTextAndTheNotebookOneDataOutputPerDisplay)
{
    QList<KernelStream> streamed;
    RunCodeTool tool(kernel, [&streamed](const KernelStream &chunk) { streamed.append(chunk); });
    EXPECT_EQ(tool.name(), u"run_code"_s);
    EXPECT_EQ(tool.safetyClass(), SafetyClass::gated);

    // The cell makes two matplotlib figures and ends in a plotly expression. The chart comes first
    // in the outputs, with the two figures after it, although the figures were drawn earlier.
    const ToolResult plotted = call(tool, {{u"code"_s, u"import matplotlib.pyplot as plt\nprint('drawing')\n"
                                                       u"plt.plot([1, 2])\nplt.figure()\nplt.plot([2, 1])\n"
                                                       u"import plotly.express as px\npx.bar(x=['a'], y=[1])"_s}});
    EXPECT_FALSE(plotted.isError) << plotted.modelFacingText.toStdString();
    EXPECT_EQ(plotted.modelFacingText,
              u"drawing\n[rendered application/vnd.pellox.chart+json]\n[rendered image/png]\n[rendered image/png]"_s);
    const auto outputs = dataOutputs(plotted);
    ASSERT_EQ(outputs.size(), 3);
    EXPECT_EQ(outputs[0].first, u"application/vnd.pellox.chart+json"_s);
    EXPECT_EQ(outputs[1].first, u"image/png"_s);
    EXPECT_EQ(outputs[2].first, u"image/png"_s);
    EXPECT_TRUE(QByteArray::fromBase64(outputs[1].second.toLatin1()).startsWith("\x89PNG"));
    ASSERT_FALSE(streamed.isEmpty());
    EXPECT_EQ(streamed.first().text, u"drawing\n"_s);

    // A failing cell: an error result whose text carries the traceback.
    const ToolResult failed = call(tool, {{u"code"_s, u"print('partial')\nraise KeyError('missing')"_s}});
    EXPECT_TRUE(failed.isError);
    EXPECT_TRUE(failed.modelFacingText.startsWith(u"partial\n[stderr]\nTraceback"_s)) << failed.modelFacingText.toStdString();
    EXPECT_TRUE(failed.modelFacingText.endsWith(u"KeyError: 'missing'\n"_s));
    // The error result has no outputs list at all, which is not the same as an empty one.
    EXPECT_FALSE(failed.outputs.has_value());

    EXPECT_EQ(call(tool, {{u"code"_s, u"x = 1"_s}}).modelFacingText, u"(no output)"_s);
    // A bad argument throws, whereas a cell that fails in Python comes back as an error result.
    EXPECT_THROW(call(tool, {{u"code"_s, u"1"_s}, {u"language"_s, u"r"_s}}), ToolError);
}

TEST_F(KernelToolsTest, RunCodeStopsItsCellWhenTheTurnIsStopped)
{
    // Copies of the token share one state: the callback cancels its own copy, and the tool sees
    // that through the copy in its context. Without the cancel the cell would sleep for an hour,
    // past the 120-second wait.
    CancelToken stop;
    // The turn is stopped once the cell is under way: it has printed its first line.
    RunCodeTool tool(kernel, [stop](const KernelStream &) { stop.cancel(); });
    const ToolResult result = runTask(
        tool.execute(argumentsJSON({{u"code"_s, u"import time\nprint('waiting', flush=True)\ntime.sleep(3600)"_s}}),
                     ToolContext(ws.root(), {.cancel = stop})),
        kKernelWait);
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(result.modelFacingText.endsWith(u"[interrupted]\n"_s)) << result.modelFacingText.toStdString();
    // Stopping interrupts the cell but leaves the kernel process alive for the next call.
    EXPECT_TRUE(kernel->isRunning());
}

TEST_F(KernelToolsTest, QuerySQLReadsDataFramesAndWorkspaceFiles)
{
    ws.write(u"data/sales.csv"_s, "region,amount\nnorth,10\nsouth,5\nnorth,7\n");
    ws.write(u"data/targets.tsv"_s, "region\ttarget\nnorth\t15\nsouth\t9\n");
    ws.write(u"data/people.json"_s, R"([{"region":"north","lead":"Ada"},{"region":"south","lead":"Grace"}])");
    RunCodeTool runCode(kernel);
    // regions lives on as a variable in the kernel, which is how the SQL tool, given the same
    // kernel, can join it as a table.
    call(runCode, {{u"code"_s, u"import pandas as pd\nregions = pd.DataFrame({'region': ['north', 'south'], "
                               u"'manager': ['Lin', 'Ola']})"_s}});

    QuerySQLTool sql(kernel);
    EXPECT_EQ(sql.name(), u"query_sql"_s);
    // File paths work as table names in single or double quotes, next to a DataFrame named by its
    // variable. The north total is 10 + 7 = 17, and south has its one row of 5.
    const ToolResult joined = call(
        sql, {{u"query"_s, u"SELECT s.region, SUM(s.amount) AS total, r.manager, t.target, p.lead "
                           u"FROM 'data/sales.csv' s JOIN regions r USING (region) "
                           u"JOIN 'data/targets.tsv' t USING (region) JOIN \"data/people.json\" p USING (region) "
                           u"GROUP BY s.region ORDER BY s.region"_s}});
    ASSERT_FALSE(joined.isError) << joined.modelFacingText.toStdString();
    EXPECT_EQ(joined.modelFacingText,
              u"engine: SQLite (Python's sqlite3; DuckDB is not available here)\n2 rows\n"
              u"region,total,manager,target,lead\nnorth,17,Lin,15,Ada\nsouth,5,Ola,9,Grace\n[rendered text/html]"_s);
    const auto outputs = dataOutputs(joined);
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_EQ(outputs[0].first, u"text/html"_s);
    EXPECT_TRUE(outputs[0].second.contains(u"pellox-data"_s));
    EXPECT_TRUE(outputs[0].second.contains(u"<td>Grace</td>"_s));

    // What the model is told of the tool is what runs: the engine it names and the example it gives.
    const QString described = ToolDeclarations::querySQL().description;
    EXPECT_TRUE(described.contains(u"SQLite"_s)) << described.toStdString();
    EXPECT_FALSE(described.contains(u"DuckDB"_s)) << described.toStdString();
    // The example sits between "e.g. " and the next spaced dash; + 5 skips the five characters of
    // the marker. If the marker were absent, indexOf's -1 would make the start 4, and the SELECT
    // check below would catch a wrong slice.
    const qsizetype exampleStart = described.indexOf(u"e.g. "_s) + 5;
    const QString example = described.mid(exampleStart, described.indexOf(u" — "_s, exampleStart) - exampleStart);
    ASSERT_TRUE(example.startsWith(u"SELECT "_s)) << described.toStdString();
    const ToolResult declared = call(sql, {{u"query"_s, example}});
    EXPECT_FALSE(declared.isError) << declared.modelFacingText.toStdString();
    EXPECT_TRUE(declared.modelFacingText.contains(u"north,17\n"_s)) << declared.modelFacingText.toStdString();

    // The limit cuts what is shown, not what is counted.
    const ToolResult limited = call(sql, {{u"query"_s, u"SELECT amount FROM 'data/sales.csv'"_s}, {u"limit"_s, 1}});
    EXPECT_TRUE(limited.modelFacingText.contains(u"3 rows, first 1 shown\namount\n10\n"_s))
        << limited.modelFacingText.toStdString();
}

TEST_F(KernelToolsTest, QuerySQLRefusesWhatItMustNotDo)
{
    ws.write(u"data/t.parquet"_s, "PAR1");
    // A real file in the data folder, apart from the workspace, so the refusal cannot come from
    // the file being absent.
    const QString outside = dataHome.path() + u"/outside.csv"_s;
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a\n1\n");
    }
    QuerySQLTool sql(kernel);
    struct Case {
        const char *name;
        QString query;
        QString message;
    };
    const Case cases[] = {
        {"a path outside the workspace", u"SELECT * FROM '"_s + outside + u"'"_s,
         u"query_sql: path is outside the workspace: "_s + outside},
        {"a path that climbs out", u"SELECT * FROM '../outside.csv'"_s, u"path is outside the workspace"_s},
        {"parquet", u"SELECT * FROM 'data/t.parquet'"_s, u"parquet files cannot be read here"_s},
        {"a missing file", u"SELECT * FROM 'data/none.csv'"_s, u"no such file in the workspace: data/none.csv"_s},
        {"writing a database file", u"ATTACH DATABASE 'written.db' AS w"_s, u"not authorized"_s},
        {"Python in the query", u"SELECT 1; __import__('os').system('touch ran-python')"_s,
         u"SQLite could not run the query"_s},
        {"a quote that tries to end the text", u"SELECT '\\'); open(\"ran-python\", \"w\")#'"_s, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolResult result = call(sql, {{u"query"_s, c.query}});
        // A case with no message leaves the outcome open; the file checks after the loop judge it.
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(result.isError);
            EXPECT_TRUE(result.modelFacingText.contains(c.message)) << result.modelFacingText.toStdString();
        }
    }
    // The queries name these files by relative path, so they are looked for in the workspace root,
    // the folder given to the kernel.
    EXPECT_FALSE(QFileInfo::exists(ws.path(u"ran-python"_s)));
    EXPECT_FALSE(QFileInfo::exists(ws.path(u"written.db"_s)));
    EXPECT_THROW(call(sql, {{u"query"_s, u"  "_s}}), ToolError);
}

TEST_F(KernelToolsTest, PackagesInstalledIntoTheProvisionedEnvironmentServeTheKernel)
{
    QTemporaryDir wheels;
    QProcess writer;
    writer.start(QString::fromLatin1(KernelEnv::systemPython),
                 {u"-c"_s, QString::fromUtf8(kWheelWriter), wheels.path(), u"pelloxkernelpkg"_s});
    ASSERT_TRUE(writer.waitForFinished(60'000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();

    // Holds because the fixture points XDG_DATA_HOME at a new folder, where no environment has
    // been made; until there is one, the system interpreter is used.
    ASSERT_FALSE(KernelEnv::isProvisioned());
    EXPECT_EQ(KernelEnv::python().executable, u"/usr/bin/python3"_s);
    runTask(KernelEnv::provision(), std::chrono::minutes(5));
    ASSERT_TRUE(KernelEnv::isProvisioned());
    EXPECT_EQ(KernelEnv::python().executable, KernelEnv::venvDirectory() + u"/bin/python3"_s);
    EXPECT_TRUE(KernelEnv::python().prefixArguments.isEmpty());
    runTask(KernelEnv::provision(), kKernelWait); // already there: nothing to do

    InstallPackagesTool install;
    // pip reads its options from PIP_ variables too: these two turn the index off and make the
    // wheel folder the place to find packages.
    const ToolContext offline(ws.root(), {.extraEnv = {{u"PIP_NO_INDEX"_s, u"1"_s},
                                                       {u"PIP_FIND_LINKS"_s, wheels.path()}}});
    const ToolResult installed = runTask(
        install.execute(argumentsJSON({{u"packages"_s, QJsonArray{u"pelloxkernelpkg"_s}}}), offline),
        std::chrono::minutes(5));
    ASSERT_FALSE(installed.isError) << installed.modelFacingText.toStdString();

    // The kernel runs the environment's interpreter, which sees both the new
    // package and Debian's own.
    const ExecResult result = run(*kernel, u"import sys, pelloxkernelpkg, pandas\n"
                                           u"print(pelloxkernelpkg.VALUE, sys.prefix)"_s);
    ASSERT_FALSE(result.isError) << result.stderrText.toStdString();
    EXPECT_EQ(result.stdoutText, u"42 "_s + KernelEnv::venvDirectory() + u"\n"_s);
}

// A whole turn: the model asks for a cell, the agent runs it in the kernel,
// and the turn's tool result carries the cell's displays as notebook outputs.
TEST_F(KernelToolsTest, ATurnRunsACellAndReceivesItsOutputs)
{
    const QString code = u"import matplotlib.pyplot as plt\nplt.plot([1, 4, 9])\nprint('squares')"_s;
    // The script for the model: the first reply asks for run_code, and once the tool result is in,
    // the second is plain text, which ends the turn.
    auto provider = std::make_shared<FakeProvider>(QList<FakeProvider::Reply>{
        FakeProvider::Reply::toolCalls({ToolCallRequest{u"c1"_s, u"run_code"_s, argumentsJSON({{u"code"_s, code}})}}),
        FakeProvider::Reply::text(u"Plotted."_s)});
    QList<KernelStream> streamed;
    // run_code is a gated tool, so the turn approves everything automatically; no one is there to
    // answer a prompt.
    Agent agent(Agent::Setup{
        .provider = provider,
        .model = u"model-a"_s,
        .tools = ToolRegistry({std::make_shared<RunCodeTool>(
            kernel, [&streamed](const KernelStream &chunk) { streamed.append(chunk); })}),
        .context = ToolContext(ws.root()),
        .approvalPolicy = ApprovalPolicy::autoApproveAll,
    });
    const QList<SessionEvent> events = runTask(agent.run(u"plot the squares"_s).collect(), kKernelWait);

    // Points into events, so that list must stay alive and unchanged; after the loop it is the
    // last tool result.
    const ToolResult *result = nullptr;
    for (const SessionEvent &event : events) {
        if (const auto *toolResult = event.as<SessionEvent::ToolResultEvent>())
            result = &toolResult->result;
    }
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->isError) << result->modelFacingText.toStdString();
    const auto outputs = dataOutputs(*result);
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_EQ(outputs[0].first, u"image/png"_s);
    ASSERT_EQ(streamed.size(), 1);
    EXPECT_EQ(streamed.first().text, u"squares\n"_s);
    ASSERT_TRUE(events.last().is<SessionEvent::TurnComplete>());
    // The model read the printed text and a note of the image, not the image itself.
    const QList<ChatMessage> history = agent.conversationHistory();
    // Index 2 is the tool message, after the user's prompt and the model's tool call, so at least
    // three entries are needed.
    ASSERT_GE(history.size(), 3);
    EXPECT_EQ(history.at(2).content, u"squares\n[rendered image/png]"_s);
}
