/*
 * Takes SemDataTool through whole calls, from JSON arguments to a stored DataFrame, with a live
 * Python kernel and a fake helper model. Rows are read in the kernel through the bridge, handed to
 * SemanticBatch by the Ops callbacks and answered by FakeProvider; the outcome is stored in the
 * kernel as a new frame, which the tests read back with python(). The fake model works by parsing
 * the prompts it is sent, so the prompt wording in SemanticBatch and the helpers here have to
 * change together. The provider also keeps its requests, which is how batch sizes and the data
 * sent are checked.
 */
#include "KernelKit/KernelSemDataBridge.h"
#include "KernelKit/PythonKernel.h"
#include "KernelKit/SemDataTool.h"
#include "ModelKit/SemanticBatch.h"
#include "NotebookKit/MimeBundle.h"
#include "ToolKit/ToolContainmentError.h"
#include "KernelKit/KernelTestSupport.h"
#include "support/model/FakeProvider.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeProvider;

namespace {

const QString helperModel = u"fake-helper"_s;

// The numbered rows (or items) of a SemanticBatch prompt, in order.
QStringList promptRows(const ModelRequest &request)
{
    const QString prompt = request.messages.last().content;
    // lastIndexOf() gives -1 for the heading that is absent, so qMax picks the one present. The
    // last occurrence is used because the instruction, which may hold the same word, can come
    // earlier.
    const qsizetype start = qMax(prompt.lastIndexOf(u"Rows:\n"_s), prompt.lastIndexOf(u"Items:\n"_s));
    // Section 1 onwards drops the heading line itself.
    QString list = prompt.mid(start).section(u'\n', 1);
    // A retry adds a paragraph after the list; without one, section 0 is the whole list.
    list = list.section(u"\n\nIMPORTANT:"_s, 0, 0);
    QStringList rows;
    // "3. text: meh item 3" is captured as "text: meh item 3"; lines without a number are left
    // out.
    static const QRegularExpression numbered(u"^\\d+\\. (.*)$"_s);
    for (const QString &line : list.split(u'\n')) {
        const auto match = numbered.match(line);
        if (match.hasMatch())
            rows.append(match.captured(1));
    }
    return rows;
}

bool isRetry(const ModelRequest &request)
{
    // Only the stricter second request carries this sentence, so a responder can tell the two
    // apart.
    return request.messages.last().content.contains(u"IMPORTANT: your reply MUST contain exactly"_s);
}

// A helper model that reads what it is asked: a row is positive when it
// says "love" or "great"; a transform upper-cases the row's value; a
// combination counts its items.
FakeProvider::Reply answer(const ModelRequest &request)
{
    const QString prompt = request.messages.last().content;
    const QStringList rows = promptRows(request);
    QStringList lines;
    // The think block is there to be removed: the tests expect answers that begin with the count
    // itself.
    if (prompt.startsWith(u"Combine"_s))
        return FakeProvider::Reply::text(u"<think>hm</think>"_s + QString::number(rows.size()) + u" items about code"_s);
    // Answers are numbered from 1, like the rows in the prompt, since the reply has to cover each
    // row by its number.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString value = rows.at(i).section(u": "_s, 1);
        if (prompt.startsWith(u"You evaluate"_s))
            lines.append(QString::number(i + 1) + u". "_s
                         + (value.contains(u"love"_s) || value.contains(u"great"_s) ? u"yes"_s : u"no"_s));
        else
            lines.append(QString::number(i + 1) + u". "_s + value.toUpper());
    }
    return FakeProvider::Reply::text(lines.join(u'\n'));
}

// Each callback holds its own shared pointer to the provider, so the Ops stay usable for as long
// as a tool keeps them.
SemDataTool::Ops opsOver(std::shared_ptr<FakeProvider> provider)
{
    return SemDataTool::Ops{
        .judge = [provider](QStringList rows, QString instruction) {
            return SemanticBatch::judge(std::move(rows), std::move(instruction), provider, helperModel);
        },
        .transform = [provider](QStringList rows, QString instruction) {
            return SemanticBatch::transform(std::move(rows), std::move(instruction), provider, helperModel);
        },
        .reduce = [provider](QStringList chunks, QString instruction) {
            return SemanticBatch::reduce(std::move(chunks), std::move(instruction), provider, helperModel);
        },
        .modelLabel = helperModel,
    };
}

class SemDataToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString csv = u"id,text,stars\n"_s;
        // Every third row says "love", which gives ids 3, 6, 9, 12, 15 and 18: six of the 20 rows
        // are positive. The stars column exists so that a test can see that it is not sent.
        for (int i = 1; i <= 20; ++i)
            csv += QString::number(i) + u","_s
                + (i % 3 == 0 ? u"I love this item %1"_s.arg(i) : u"meh item %1"_s.arg(i)) + u","_s
                + QString::number(i % 5) + u"\n"_s;
        workspace.write(u"data/reviews.csv"_s, csv.toUtf8());
        kernel = std::make_shared<PythonKernel>(workspace.root());
        bridge = std::make_shared<KernelSemDataBridge>(kernel);
        // This is only the default; a test that needs bad replies replaces it before it runs the
        // tool.
        provider->setResponder(answer);
    }

    // Waits until the kernel's process has ended, while the workspace it runs in still exists: the
    // fixture member is destroyed only after TearDown().
    void TearDown() override { test::runTask(kernel->shutdown(), test::kKernelWait); }

    // The arguments are turned into JSON text first, which is the form execute() takes them in.
    ToolResult run(SemDataTool &tool, const QJsonObject &arguments)
    {
        return test::runTask(
            tool.execute(QString::fromUtf8(QJsonDocument(arguments).toJson()), ToolContext(workspace.root())),
            test::kKernelWait);
    }

    // What the kernel prints for `code`.
    QString python(const QString &code)
    {
        // Uses the same kernel as the bridge, so the code sees the frames that the tool stored. A
        // cell that fails is reported with its traceback.
        const ExecResult result = fixture.run(*kernel, code);
        EXPECT_FALSE(result.isError) << result.stderrText.toStdString();
        return result.stdoutText.trimmed();
    }

    // Declared before the kernel, so it is set before any interpreter starts and is restored only
    // after the kernel is gone. Agg draws without a screen.
    test::ScopedEnv backend{"MPLBACKEND", "Agg"};
    test::KernelFixture fixture;
    // Refers into fixture and therefore has to be declared after it, as members are initialised in
    // the order of declaration.
    const test::TempWorkspace &workspace = fixture.ws;
    std::shared_ptr<PythonKernel> kernel;
    std::shared_ptr<KernelSemDataBridge> bridge;
    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
};

TEST_F(SemDataToolTest, FilterOverACsvFileKeepsTheMatchingRowsInBatches)
{
    // Small batches, two at a time: 20 rows make five requests.
    SemDataTool tool(bridge, opsOver(provider), 4, 2);

    // No output name is given, so it is made from the file and the op: reviews.csv and filter give
    // reviews_filter.
    const ToolResult result = run(tool, {{u"op"_s, u"filter"_s},
                                         {u"input"_s, u"data/reviews.csv"_s},
                                         {u"instruction"_s, u"the review {text} is positive"_s}});

    ASSERT_FALSE(result.isError) << result.modelFacingText.toStdString();
    EXPECT_EQ(python(u"print(reviews_filter['id'].tolist())"_s), u"[3, 6, 9, 12, 15, 18]"_s);
    EXPECT_TRUE(result.modelFacingText.contains(u"6 of 20 rows kept"_s)) << result.modelFacingText.toStdString();
    // Six rows with the file's three columns: a filter adds no column of its own.
    EXPECT_TRUE(result.modelFacingText.contains(u"`reviews_filter`, shape (6, 3)"_s));
    EXPECT_TRUE(result.modelFacingText.contains(u"I love this item 18"_s)); // the head
    EXPECT_TRUE(result.modelFacingText.contains(u"[rendered text/html]"_s));
    // Stops the test before the optional outputs are read below.
    ASSERT_TRUE(result.outputs);
    EXPECT_TRUE(result.outputs->first().asData()->representation(u"text/html"_s)->asString()->contains(u"pellox-data"_s));

    // Only the column the instruction names went to the helper, every row once.
    const QList<ModelRequest> requests = provider->requests();
    ASSERT_EQ(requests.size(), 5);
    QStringList sent;
    for (const ModelRequest &request : requests)
        sent += promptRows(request);
    // Two requests run at a time, so the order they were recorded in is not relied on; the rows
    // are compared as a sorted set.
    sent.sort();
    EXPECT_EQ(sent.size(), 20);
    EXPECT_TRUE(sent.first().startsWith(u"text: "_s));
    EXPECT_FALSE(sent.join(u'\n').contains(u"stars"_s));
}

TEST_F(SemDataToolTest, MapAndAggOverADataFrameMadeInAnEarlierCell)
{
    // The frame exists only inside the interpreter, so the input below is found by its variable
    // name and not as a file.
    python(u"import pandas as pd\npeople = pd.DataFrame({'name': ['ada', 'grace', 'linus'], 'year': [1815, 1906, 1969]})"_s);
    SemDataTool tool(bridge, opsOver(provider));

    const ToolResult mapped = run(tool, {{u"op"_s, u"map"_s}, {u"input"_s, u"people"_s},
                                         {u"instruction"_s, u"Write {name} in capitals"_s}});
    ASSERT_FALSE(mapped.isError) << mapped.modelFacingText.toStdString();
    // Map keeps the input's columns and puts its answers, in row order, in a new one called
    // result.
    EXPECT_EQ(python(u"print(people_map['result'].tolist(), list(people_map.columns))"_s),
              u"['ADA', 'GRACE', 'LINUS'] ['name', 'year', 'result']"_s);
    EXPECT_TRUE(mapped.modelFacingText.contains(u"shape (3, 3)"_s)) << mapped.modelFacingText.toStdString();
    EXPECT_EQ(python(u"print(list(people.columns))"_s), u"['name', 'year']"_s); // the input is left alone

    // Here the output name is given, so the frame is called summary instead of people_agg.
    const ToolResult combined = run(tool, {{u"op"_s, u"agg"_s}, {u"input"_s, u"people"_s},
                                           {u"instruction"_s, u"summarise who these people are"_s},
                                           {u"output"_s, u"summary"_s}});
    ASSERT_FALSE(combined.isError) << combined.modelFacingText.toStdString();
    EXPECT_TRUE(combined.modelFacingText.contains(u"Answer:\n3 items about code"_s))
        << combined.modelFacingText.toStdString();
    // The answer is also stored as a frame, in a column named answer, so later cells can use it.
    EXPECT_EQ(python(u"print(summary['answer'][0])"_s), u"3 items about code"_s);
    // No column named in the instruction: every column went to the helper.
    EXPECT_EQ(promptRows(provider->requests().last()).first(), u"name: ada | year: 1815"_s);
}

TEST_F(SemDataToolTest, AggOverManyRowsCombinesPartialAnswers)
{
    // 150 rows: three combining requests of at most 64 items, then one over their answers.
    python(u"import pandas as pd\nbig = pd.DataFrame({'n': range(150)})"_s);
    SemDataTool tool(bridge, opsOver(provider));

    const ToolResult result = run(tool, {{u"op"_s, u"agg"_s}, {u"input"_s, u"big"_s},
                                         {u"instruction"_s, u"what are these about"_s}});

    ASSERT_FALSE(result.isError) << result.modelFacingText.toStdString();
    EXPECT_TRUE(result.modelFacingText.contains(u"combined in 2 rounds. Answer:\n3 items about code"_s))
        << result.modelFacingText.toStdString();
    const QList<ModelRequest> requests = provider->requests();
    // 150 rows split into 64 + 64 + 22 make three requests, and their three answers fit into one
    // more.
    ASSERT_EQ(requests.size(), 4);
    qsizetype firstRound = 0;
    for (qsizetype i = 0; i < 3; ++i)
        firstRound += promptRows(requests.at(i)).size();
    EXPECT_EQ(firstRound, 150);
    // The partial answers arrive in the order of the rows they cover, not in the order they were
    // finished; the short batch of 22 comes last. Having three items, this request is answered
    // with "3 items about code".
    EXPECT_EQ(promptRows(requests.last()),
              (QStringList{u"64 items about code"_s, u"64 items about code"_s, u"22 items about code"_s}));
    EXPECT_EQ(python(u"print(big_agg.shape)"_s), u"(1, 1)"_s);
}

TEST_F(SemDataToolTest, AReplyThatMissesRowsIsAskedAgainThenRefused)
{
    // First answers cover one row only; the stricter retry gets a full answer.
    provider->setResponder([](const ModelRequest &request) {
        return isRetry(request) ? answer(request) : FakeProvider::Reply::text(u"1. yes"_s);
    });
    SemDataTool tool(bridge, opsOver(provider));
    const ToolResult retried = run(tool, {{u"op"_s, u"filter"_s}, {u"input"_s, u"data/reviews.csv"_s},
                                          {u"instruction"_s, u"{text} is positive"_s}});
    ASSERT_FALSE(retried.isError) << retried.modelFacingText.toStdString();
    EXPECT_EQ(python(u"print(len(reviews_filter))"_s), u"6"_s);

    // A helper that never covers every row: a clear failure, and nothing stored.
    provider->setResponder([](const ModelRequest &) { return FakeProvider::Reply::text(u"1. yes\n2. no"_s); });
    const ToolResult refused = run(tool, {{u"op"_s, u"map"_s}, {u"input"_s, u"data/reviews.csv"_s},
                                          {u"instruction"_s, u"translate {text}"_s}});
    EXPECT_TRUE(refused.isError);
    EXPECT_TRUE(refused.modelFacingText.contains(u"the helper model's reply did not cover all 16 rows"_s))
        << refused.modelFacingText.toStdString();
    EXPECT_TRUE(refused.modelFacingText.contains(u"nothing was stored"_s));
    // Looks for the result under its public name and in the bridge's internal dictionary. The
    // get() default keeps the cell working if that dictionary was never made.
    EXPECT_EQ(python(u"print('reviews_map' in globals(), len(globals().get('__pellox_sem_data_frames', {})))"_s),
              u"False 0"_s);
}

TEST_F(SemDataToolTest, BadInputsAreRefusedClearlyAndNamesStayData)
{
    // Both files exist, so the refusals below are about their kind and not about a missing file.
    workspace.write(u"table.parquet"_s, "PAR1");
    workspace.write(u"notes.txt"_s, "x");
    SemDataTool tool(bridge, opsOver(provider));
    // The name is printed when a case fails; expected is a part of the message that the model gets
    // to read.
    struct Case {
        const char *name;
        QJsonObject arguments;
        QString expected;
    };
    // Each case is wrong in one respect only, so the message shows which check refused it. The
    // last one puts Python code where a frame name belongs.
    const QList<Case> cases{
        {"parquet", {{u"op"_s, u"filter"_s}, {u"input"_s, u"table.parquet"_s}, {u"instruction"_s, u"x"_s}},
         u"parquet files cannot be read here"_s},
        {"no such frame", {{u"op"_s, u"filter"_s}, {u"input"_s, u"nosuch"_s}, {u"instruction"_s, u"x"_s}},
         u"no DataFrame named 'nosuch'"_s},
        {"other file kind", {{u"op"_s, u"map"_s}, {u"input"_s, u"notes.txt"_s}, {u"instruction"_s, u"x"_s}},
         u"reads CSV, TSV, JSON and JSON Lines files"_s},
        {"unknown column",
         {{u"op"_s, u"map"_s}, {u"input"_s, u"data/reviews.csv"_s}, {u"instruction"_s, u"x"_s},
          {u"columns"_s, QJsonArray{u"body"_s}}},
         u"no column 'body' in data/reviews.csv; its columns are: id, text, stars"_s},
        {"unknown op", {{u"op"_s, u"sort"_s}, {u"input"_s, u"data/reviews.csv"_s}, {u"instruction"_s, u"x"_s}},
         u"unknown op 'sort'"_s},
        {"output not a name",
         {{u"op"_s, u"map"_s}, {u"input"_s, u"data/reviews.csv"_s}, {u"instruction"_s, u"x"_s},
          {u"output"_s, u"x; import os"_s}},
         u"output must be a plain Python name"_s},
        {"code as a name",
         {{u"op"_s, u"filter"_s}, {u"input"_s, u"x'); open('pwned', 'w'); ('"_s}, {u"instruction"_s, u"x"_s}},
         u"no DataFrame named"_s},
    };
    for (const Case &c : cases) {
        const ToolResult result = run(tool, c.arguments);
        EXPECT_TRUE(result.isError) << c.name;
        EXPECT_TRUE(result.modelFacingText.contains(c.expected)) << c.name << ": " << result.modelFacingText.toStdString();
    }
    // The kernel's working folder is the workspace, so this file would appear if the input had
    // been run as code instead of being looked up as a name.
    EXPECT_FALSE(QFile::exists(workspace.path(u"pwned"_s)));
    // The inputs are refused before the helper model is asked, so a bad call costs no requests.
    EXPECT_TRUE(provider->requests().isEmpty());

    // A file outside the workspace is not read at all.
    EXPECT_THROW(run(tool, {{u"op"_s, u"filter"_s}, {u"input"_s, u"../outside.csv"_s}, {u"instruction"_s, u"x"_s}}),
                 ToolContainmentError);
}

TEST(SemDataToolNames, DefaultOutputNamesArePythonNames)
{
    EXPECT_EQ(SemDataTool::defaultOutputName(u"df"_s, u"map"_s), u"df_map"_s);
    // The folder and the last suffix are dropped; the space and the remaining dot become
    // underscores.
    EXPECT_EQ(SemDataTool::defaultOutputName(u"data/customer reviews.v2.csv"_s, u"filter"_s),
              u"customer_reviews_v2_filter"_s);
    // A Python name cannot begin with a digit, so df_ is put in front, and the hyphen becomes an
    // underscore.
    EXPECT_EQ(SemDataTool::defaultOutputName(u"2024-sales.json"_s, u"agg"_s), u"df_2024_sales_agg"_s);
}

TEST(SemDataToolNames, AnIdentifierIsTheWholeName)
{
    EXPECT_TRUE(isPythonIdentifier(u"_frame2"_s));
    // "frame\n" is there because a pattern that ends in $ can also match before a final newline.
    // The name with an umlaut is legal in Python itself but is refused here.
    for (const QString &name : {u""_s, u"2frame"_s, u"frame\n"_s, u"frame name"_s, u"fr\u00e4me"_s})
        EXPECT_FALSE(isPythonIdentifier(name)) << name.toStdString();
}

} // namespace
