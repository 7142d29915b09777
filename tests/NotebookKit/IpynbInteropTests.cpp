/*
 * Checks the conversion of notebooks to and from Jupyter's ipynb format. Export tests build
 * notebooks with small helpers, call exportNotebook and compare the parsed JSON, and some also
 * write the bytes to a workspace and let Jupyter's nbformat validate them through jupyterProblems.
 * Import tests pass literals, fixtures or installed notebooks to importNotebook and compare the
 * cells with expectCells, and one test ties the two directions together. Python is started through
 * run, which reports a failed start, a timeout or a crash as exit code -1, so none of these passes
 * for success.
 */
#include "NotebookKit/IpynbInterop.h"

#include "NotebookKit/OutputPrinters.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "support/JsonText.h"
#include "support/Printers.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace pellox;
using namespace pellox::IpynbInterop;
using namespace Qt::StringLiterals;

using pellox::test::jsonObject;
using pellox::test::testData;

namespace {

// Debian's Python, which has nbformat; another python3 may come first on PATH.
const QString kPython = u"/usr/bin/python3"_s;

// Jupyter's own reader and validator, with every warning (a missing cell id
// among them) counted as a problem. Prints one line per file that fails.
const QString kValidateScript = uR"j(
import sys, warnings
import nbformat
problems = []
for path in sys.argv[1:]:
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            nbformat.validate(nbformat.read(path, as_version=4))
    except Exception as error:
        problems.append("%s: %s: %s" % (path, type(error).__name__, error))
print("\n".join(problems))
sys.exit(1 if problems else 0)
)j"_s;

// What Jupyter's reader sees in each notebook, in the terms the import keeps:
// whether a cell is markdown, its source, and the text streams of the others.
const QString kSummaryScript = uR"j(
import json, sys, warnings
import nbformat
warnings.simplefilter("ignore")
summary = {}
for path in sys.argv[1:]:
    nb = nbformat.read(path, as_version=4)
    cells = []
    for cell in nb.cells:
        markdown = cell.cell_type == "markdown"
        streams = []
        if not markdown:
            for output in cell.get("outputs", []):
                if output.get("output_type") == "stream":
                    streams.append({"stderr": output.get("name") == "stderr", "text": output.get("text", "")})
        cells.append({"markdown": markdown, "source": cell.source, "streams": streams})
    title = nb.metadata.get("title")
    summary[path] = {"title": title if isinstance(title, str) else None, "cells": cells}
json.dump(summary, sys.stdout)
)j"_s;

// An exitCode of -1 means there was no normal exit, and errors then holds a reason or whatever the
// program wrote before it died.
struct Finished {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Starts a program, waits for it to end and returns what it wrote. The call blocks, for at most
// about 30 seconds until the start and 180 seconds until the end.
Finished run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that is not installed ends up here. It has no error output of its own, so
    // QProcess's message takes that place.
    if (!process.waitForStarted(30000))
        return {-1, {}, process.errorString().toUtf8()};
    // Closes the child's standard input, so a program that reads from it sees the end of the input
    // at once and doesn't wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(180000)) {
        process.kill();
        // Waits for the killed process to be gone, because a QProcess must not be destroyed while
        // its program still runs.
        process.waitForFinished();
        return {-1, {}, "timed out"};
    }
    // exitCode means something only after a normal exit. A crash is mapped to -1 so that callers
    // who test for 0 don't take it for success.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// Empty when Jupyter reads and validates every file without a warning.
QString jupyterProblems(const QStringList &paths)
{
    // With -c the script is an argument, and the paths after it become sys.argv[1:]. An empty list
    // of paths gives an empty result too, as the script then has nothing to fail on, so callers
    // have to make sure that they pass some.
    const Finished finished = run(kPython, QStringList{u"-c"_s, kValidateScript} + paths);
    if (finished.exitCode == 0)
        return {};
    // Adds the exit code, so the result is not empty even when Python failed without writing a
    // word. Standard error is included because a missing nbformat shows up there and not among the
    // listed problems.
    return QString::fromUtf8(finished.output + finished.errors).trimmed() + u" (exit "_s
        + QString::number(finished.exitCode) + u')';
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // Throws so that a missing file fails the running test with its path, instead of being
    // imported as empty bytes.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

QString fixture(const QString &name)
{
    return testData(u"NotebookKit/ipynb/"_s + name);
}

// Language and creation time are left unset, and a test that needs them sets them afterwards. The
// id is new for each call, so expected JSON has to take it from the cell.
Cell cellOf(CellKind kind, QString source, QList<Output> outputs = {}, JSONValue::Object metadata = {})
{
    return Cell{QUuid::createUuid(), std::move(kind), std::move(source), std::nullopt, std::move(outputs),
                std::move(metadata), std::nullopt};
}

Output stdoutText(const QString &text)
{
    // The Stream converts to an Output on return.
    return Stream{Stream::Channel::standardOutput, text};
}

Output stderrText(const QString &text)
{
    return Stream{Stream::Channel::standardError, text};
}

MimeBundle bundle(const QString &mimeType, JSONValue value)
{
    MimeBundle result;
    result.setRepresentation(mimeType, std::move(value));
    return result;
}

// An argument without a value leaves its key out, which is not the same as an empty text: with
// after set to "" the key exists but holds nothing. The old text under "diff.before" is there in
// every case, and no expected export shows it.
JSONValue::Object diffMetadata(std::optional<QString> path, std::optional<QString> kind, std::optional<QString> after)
{
    JSONValue::Object metadata{{u"diff.before"_s, JSONValue::string(u"old\n"_s)}};
    if (path)
        metadata.insert(u"diff.path"_s, JSONValue::string(*path));
    if (kind)
        metadata.insert(u"diff.kind"_s, JSONValue::string(*kind));
    if (after)
        metadata.insert(u"diff.after"_s, JSONValue::string(*after));
    return metadata;
}

// A session's notebook with every kind of cell and output the system makes.
Notebook sessionNotebook()
{
    // Used in two cells of the notebook. The format has no place for it in the export, so both
    // cells lose this output.
    const Output interactive = InteractivePayload{u"plotly"_s, InteractiveContent::inlineHTML(u"<div></div>"_s), 300.0};
    // One bundle with four types, as a rich result has them. The chart value is a string holding
    // JSON text, while application/json holds a real object with a number, a boolean, a null and a
    // non-ASCII text.
    MimeBundle figure = bundle(u"image/png"_s, JSONValue::string(u"iVBORw0KGgo="_s));
    figure.setRepresentation(u"text/html"_s, JSONValue::string(u"<img>"_s));
    figure.setRepresentation(u"application/vnd.pellox.chart+json"_s,
                             JSONValue::string(uR"j({"chart":"<div></div>","table":"<p>none</p>","title":"Sales"})j"_s));
    figure.setRepresentation(u"application/json"_s,
                             JSONValue::object({{u"values"_s, JSONValue::array({JSONValue::number(1), JSONValue::boolean(true),
                                                                               JSONValue::null(), JSONValue::string(u"é"_s)})}}));

    Cell code = cellOf(CellKind::code(), u"import pandas as pd\ndf.plot()"_s,
                       {stdoutText(u"loaded\n"_s), stderrText(u"warning\n"_s),
                        ExecError{u"ValueError"_s, u"bad value"_s, {u"Traceback (most recent call last):"_s, u"ValueError"_s}},
                        figure, interactive});
    // Set so that the round trip has something to lose: the creation time must be gone after
    // import, while Python is the language that imported code gets.
    code.language = Language::python;
    code.createdAt = QDateTime::currentDateTimeUtc();

    // Tests refer to these cells by position: 1 is the code cell whose outputs get replaced, 3 the
    // diff and 4 the sub-agents cell without source. Adding or moving a cell means adjusting those
    // indexes.
    return Notebook{
        QUuid::createUuid(),
        NotebookMetadata{1, u"Sales \"review\" — Q4"_s, u"python3"_s},
        {
            cellOf(CellKind::markdown(), u"Plot the *sales*"_s, {}, {{u"role"_s, JSONValue::string(u"user"_s)}}),
            code,
            cellOf(CellKind::richDoc(), u"reports/summary.md"_s,
                   {bundle(u"text/markdown"_s, JSONValue::string(u"# Summary\n"_s))}),
            cellOf(CellKind::diff(), u"src/app.py"_s, {},
                   diffMetadata(u"src/app.py"_s, u"modify"_s, u"x = 2\n"_s)),
            cellOf(CellKind::subagents(), u""_s),
            cellOf(CellKind::custom(u"whiteboard"_s), u"sketch"_s, {interactive}),
            cellOf(CellKind::code(), u""_s),
        },
    };
}

TEST(IpynbExport, EmptyNotebookHoldsOnlyTheFormatAndSchemaVersion)
{
    // Title and the third metadata field are absent, so the expected metadata holds just the
    // schema version and no null entries.
    const Notebook empty{QUuid::createUuid(), NotebookMetadata{1, std::nullopt, std::nullopt}, {}};
    const QByteArray bytes = exportNotebook(empty);
    // Both sides are parsed first, so key order and spacing in the exported bytes don't matter.
    EXPECT_EQ(jsonObject(bytes), jsonObject(uR"j({"cells":[],"metadata":{"pellox":{"schemaVersion":1}},
                                          "nbformat":4,"nbformat_minor":5})j"_s));

    const test::TempWorkspace workspace;
    EXPECT_EQ(jupyterProblems({workspace.write(u"empty.ipynb"_s, bytes)}), QString());
}

TEST(IpynbExport, EachCellKindBecomesACodeOrMarkdownCell)
{
    // Interactive outputs are left out of the export. In the row with every output kind five
    // outputs go in and four come out, and a cell with nothing else exports an empty list.
    const Output interactive = InteractivePayload{u"viewer"_s, InteractiveContent::bundleRef(u"ref-1"_s), std::nullopt};
    struct Case {
        const char *name;
        Cell cell;
        QString exported;  // the cell as exported, without its "id"
    };
    // Markdown, diff and sub-agents cells export as markdown, the others as code. A diff says
    // Created for the kind "create" and Edited otherwise, also when the kind is missing or not
    // text, and falls back to the cell's source when the path is not text. Empty new content gives
    // no fenced block. Content ending in a line feed shows a blank line before the closing fence,
    // as "x = 2\n" gets one more. The path with %1 must come out literally, not be taken as a
    // QString::arg placeholder.
    const std::vector<Case> cases = {
        {"markdown keeps its source", cellOf(CellKind::markdown(), u"# Hello\nworld"_s),
         uR"j({"cell_type":"markdown","metadata":{},"source":"# Hello\nworld"})j"_s},
        {"sub-agents without source", cellOf(CellKind::subagents(), u""_s),
         uR"j({"cell_type":"markdown","metadata":{},"source":"Sub-agents"})j"_s},
        {"sub-agents with source", cellOf(CellKind::subagents(), u"3 agents done"_s),
         uR"j({"cell_type":"markdown","metadata":{},"source":"3 agents done"})j"_s},
        {"created file with content",
         cellOf(CellKind::diff(), u"ignored.py"_s, {}, diffMetadata(u"src/a.py"_s, u"create"_s, u"print(1)"_s)),
         uR"j({"cell_type":"markdown","metadata":{},"source":"**Created** `src/a.py`\n\n```\nprint(1)\n```"})j"_s},
        {"created file without content",
         cellOf(CellKind::diff(), u"src/a.py"_s, {}, diffMetadata(u"src/a.py"_s, u"create"_s, std::nullopt)),
         uR"j({"cell_type":"markdown","metadata":{},"source":"**Created** `src/a.py`"})j"_s},
        {"edit with empty new content",
         cellOf(CellKind::diff(), u"src/a.py"_s, {}, diffMetadata(u"src/a.py"_s, u"modify"_s, u""_s)),
         uR"j({"cell_type":"markdown","metadata":{},"source":"**Edited** `src/a.py`"})j"_s},
        {"edit of an existing file",
         cellOf(CellKind::diff(), u"src/a.py"_s, {}, diffMetadata(u"src/a.py"_s, u"modify"_s, u"x = 2\n"_s)),
         uR"j({"cell_type":"markdown","metadata":{},"source":"**Edited** `src/a.py`\n\n```\nx = 2\n\n```"})j"_s},
        {"diff without a kind is an edit", cellOf(CellKind::diff(), u"b.txt"_s, {}, diffMetadata(u"b.txt"_s, std::nullopt, std::nullopt)),
         uR"j({"cell_type":"markdown","metadata":{},"source":"**Edited** `b.txt`"})j"_s},
        {"diff without a path names its source", cellOf(CellKind::diff(), u"notes/%1.md"_s, {}, diffMetadata(std::nullopt, u"create"_s, std::nullopt)),
         uR"j({"cell_type":"markdown","metadata":{},"source":"**Created** `notes/%1.md`"})j"_s},
        {"diff whose path is not text names its source",
         cellOf(CellKind::diff(), u"c.py"_s, {}, {{u"diff.path"_s, JSONValue::number(3)}, {u"diff.kind"_s, JSONValue::boolean(true)}}),
         uR"j({"cell_type":"markdown","metadata":{},"source":"**Edited** `c.py`"})j"_s},
        {"code with every output kind",
         cellOf(CellKind::code(), u"run()"_s,
                {stdoutText(u"out\n"_s), stderrText(u"err\n"_s),
                 ExecError{u"KeyError"_s, u"'a'"_s, {u"line 1"_s, u"KeyError: 'a'"_s}},
                 bundle(u"text/plain"_s, JSONValue::string(u"42"_s)), interactive}),
         uR"j({"cell_type":"code","metadata":{},"execution_count":null,"source":"run()","outputs":[
               {"output_type":"stream","name":"stdout","text":"out\n"},
               {"output_type":"stream","name":"stderr","text":"err\n"},
               {"output_type":"error","ename":"KeyError","evalue":"'a'","traceback":["line 1","KeyError: 'a'"]},
               {"output_type":"execute_result","metadata":{},"execution_count":null,"data":{"text/plain":"42"}}]})j"_s},
        {"error with an empty traceback", cellOf(CellKind::code(), u"x"_s, {ExecError{u"E"_s, u""_s, {}}}),
         uR"j({"cell_type":"code","metadata":{},"execution_count":null,"source":"x","outputs":[
               {"output_type":"error","ename":"E","evalue":"","traceback":[]}]})j"_s},
        {"only an interactive output", cellOf(CellKind::code(), u"show()"_s, {interactive}),
         uR"j({"cell_type":"code","metadata":{},"execution_count":null,"source":"show()","outputs":[]})j"_s},
        {"file artifact",
         cellOf(CellKind::richDoc(), u"out/report.md"_s, {bundle(u"text/markdown"_s, JSONValue::string(u"# Report"_s))}),
         uR"j({"cell_type":"code","metadata":{},"execution_count":null,"source":"out/report.md","outputs":[
               {"output_type":"execute_result","metadata":{},"execution_count":null,"data":{"text/markdown":"# Report"}}]})j"_s},
        {"custom kind", cellOf(CellKind::custom(u"board"_s), u"todo"_s),
         uR"j({"cell_type":"code","metadata":{},"execution_count":null,"source":"todo","outputs":[]})j"_s},
        {"data of every JSON case",
         cellOf(CellKind::code(), u""_s,
                {bundle(u"application/json"_s,
                        JSONValue::object({{u"a"_s, JSONValue::array({JSONValue::number(1.5), JSONValue::null(),
                                                                     JSONValue::boolean(false), JSONValue::string(u"s"_s)})},
                                           {u"b"_s, JSONValue::object({})}}))}),
         uR"j({"cell_type":"code","metadata":{},"execution_count":null,"source":"","outputs":[
               {"output_type":"execute_result","metadata":{},"execution_count":null,
                "data":{"application/json":{"a":[1.5,null,false,"s"],"b":{}}}}]})j"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Notebook notebook{QUuid::createUuid(), NotebookMetadata{1, std::nullopt, std::nullopt}, {c.cell}};
        const QJsonArray cells = jsonObject(exportNotebook(notebook)).value(u"cells"_s).toArray();
        // Stops this test if the count is wrong, because first() below needs an element.
        ASSERT_EQ(cells.size(), 1);
        QJsonObject expected = jsonObject(c.exported);
        // Ids are random for each run, so the expected object gets the id of this very cell just
        // before the comparison.
        expected.insert(u"id"_s, Ids::uuidText(c.cell.id));
        EXPECT_EQ(cells.first().toObject(), expected);
    }
}

TEST(IpynbExport, DiffMarkdownOpensWithTheVerbAndPath)
{
    const Cell created = cellOf(CellKind::diff(), u"src/a.py"_s, {}, diffMetadata(u"src/a.py"_s, u"create"_s, u"print(1)"_s));
    // Split into lines to show the layout: heading, blank line, opening fence, content, closing
    // fence.
    const QStringList lines = diffMarkdown(created).split(u'\n');
    EXPECT_EQ(lines, (QStringList{u"**Created** `src/a.py`"_s, u""_s, u"```"_s, u"print(1)"_s, u"```"_s}));
}

// The fence is longer than every run of backticks in the content, so a line of
// three backticks in the file (a markdown file's own code block) stays inside.
TEST(IpynbExport, DiffMarkdownFenceOutrunsBackticksInTheContent)
{
    // The fence is three backticks or one more than the longest run in the content, whichever is
    // longer. A run of two in ``y`` still allows three, a run of three needs four, and five need
    // six. The last row has its run at the very end of the text, where a count that is taken only
    // when another character follows would miss it.
    const struct {
        const char *name;
        QString after;
        QString fence;
    } cases[] = {
        {"no backticks", u"print(1)"_s, u"```"_s},
        {"inline code", u"use `x` and ``y``"_s, u"```"_s},
        {"a fenced block of its own", u"# Notes\n```sh\nmake\n```\n"_s, u"````"_s},
        {"a longer fence inside", u"`````\nx\n`````"_s, u"``````"_s},
        {"backticks at the very end", u"tail ```"_s, u"````"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Cell cell = cellOf(CellKind::diff(), u"notes.md"_s, {}, diffMetadata(u"notes.md"_s, u"modify"_s, c.after));
        // The content goes in unchanged with one line feed after it, so the closing fence starts
        // its own line even if the text doesn't end in a line feed.
        EXPECT_EQ(diffMarkdown(cell), u"**Edited** `notes.md`\n\n"_s + c.fence + u'\n' + c.after + u'\n' + c.fence);
    }
}

// Under a type that is not JSON, nbformat takes only a string or a list of
// strings; any other value is written as its compact JSON text. JSON types
// (application/json and application/…+json) keep the value itself.
TEST(IpynbExport, BundleValuesUnderTextTypesAreAlwaysText)
{
    // The number 42 and the string "42" export alike under text/plain, so the difference is lost
    // there. A list stays a list if all its members are strings, which includes the empty list,
    // but one number among them turns the whole list into the text ["a",1]. The suffix +json
    // counts only after application/, so text/x-config+json gets text.
    const struct {
        const char *name;
        QString mimeType;
        JSONValue value;
        QString exported;  // the value in the exported "data", as JSON
    } cases[] = {
        {"number as plain text", u"text/plain"_s, JSONValue::number(42), uR"j("42")j"_s},
        {"object as plain text", u"text/plain"_s,
         JSONValue::object({{u"a"_s, JSONValue::array({JSONValue::number(1.5), JSONValue::boolean(true)})}}),
         uR"j("{\"a\":[1.5,true]}")j"_s},
        {"null as HTML", u"text/html"_s, JSONValue::null(), uR"j("null")j"_s},
        {"boolean as an image", u"image/png"_s, JSONValue::boolean(false), uR"j("false")j"_s},
        {"list with a number", u"text/plain"_s, JSONValue::array({JSONValue::string(u"a"_s), JSONValue::number(1)}),
         uR"j("[\"a\",1]")j"_s},
        {"list of strings stays a list", u"text/plain"_s,
         JSONValue::array({JSONValue::string(u"a\n"_s), JSONValue::string(u"b"_s)}), uR"j(["a\n","b"])j"_s},
        {"empty list stays a list", u"text/markdown"_s, JSONValue::array({}), uR"j([])j"_s},
        {"string stays a string", u"text/plain"_s, JSONValue::string(u"42"_s), uR"j("42")j"_s},
        {"text type ending in +json", u"text/x-config+json"_s, JSONValue::object({}), uR"j("{}")j"_s},
        {"application/json-seq is not JSON", u"application/json-seq"_s, JSONValue::number(1), uR"j("1")j"_s},
        {"application/json keeps a number", u"application/json"_s, JSONValue::number(3), uR"j(3)j"_s},
        {"chart type keeps an object", u"application/vnd.pellox.chart+json"_s,
         JSONValue::object({{u"title"_s, JSONValue::string(u"Sales"_s)}}), uR"j({"title":"Sales"})j"_s},
        {"+json keeps an array", u"application/geo+json"_s, JSONValue::array({JSONValue::null()}), uR"j([null])j"_s},
    };
    const test::TempWorkspace workspace;
    QStringList paths;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Notebook notebook{QUuid::createUuid(), NotebookMetadata{1, std::nullopt, std::nullopt},
                                {cellOf(CellKind::code(), u""_s, {bundle(c.mimeType, c.value)})}};
        const QByteArray bytes = exportNotebook(notebook);
        // Indexing a QJsonValue with a missing key or position gives an undefined value, and
        // toObject then gives an empty object. A cell or output that wasn't exported therefore
        // shows up as a mismatch in the next line and not as a crash.
        const QJsonObject data = jsonObject(bytes).value(u"cells"_s)[0][u"outputs"_s][0][u"data"_s].toObject();
        // Builds the expected object as text, with the MIME type as key and the row's JSON as
        // value.
        EXPECT_EQ(data, jsonObject(u"{\""_s + c.mimeType + u"\":"_s + c.exported + u'}'));
        // The files are named by the current length of the list, 0.ipynb, 1.ipynb and so on, so no
        // row overwrites another's file.
        paths.append(workspace.write(QString::number(paths.size()) + u".ipynb"_s, bytes));
    }
    // One Python run validates all the files, and a problem is reported with the path of the file
    // it belongs to.
    EXPECT_EQ(jupyterProblems(paths), QString());

    // All of them in one bundle beside each other, as a kernel's result has them.
    MimeBundle mixed = bundle(u"text/plain"_s, JSONValue::number(7));
    mixed.setRepresentation(u"text/html"_s, JSONValue::array({JSONValue::string(u"<b>7</b>"_s)}));
    mixed.setRepresentation(u"application/json"_s, JSONValue::object({{u"n"_s, JSONValue::number(7)}}));
    const Notebook notebook{QUuid::createUuid(), NotebookMetadata{1, std::nullopt, std::nullopt},
                            {cellOf(CellKind::code(), u""_s, {mixed})}};
    const QByteArray bytes = exportNotebook(notebook);
    // Each type is treated by its own rule even within one bundle: the number becomes text, the
    // list of strings stays a list and the JSON object stays an object.
    EXPECT_EQ(jsonObject(bytes).value(u"cells"_s)[0][u"outputs"_s][0][u"data"_s].toObject(),
              jsonObject(uR"j({"text/plain":"7","text/html":["<b>7</b>"],"application/json":{"n":7}})j"_s));
    EXPECT_EQ(jupyterProblems({workspace.write(u"mixed.ipynb"_s, bytes)}), QString());
}

TEST(IpynbExport, JupyterValidatesTheExportWithoutWarnings)
{
    const test::TempWorkspace workspace;
    // Not const, because the outputs of one cell are replaced further down for a second export.
    Notebook notebook = sessionNotebook();
    const QByteArray bytes = exportNotebook(notebook);
    EXPECT_EQ(jupyterProblems({workspace.write(u"session.ipynb"_s, bytes)}), QString());

    // Every cell carries its own id, which nbformat 4.5 requires.
    const QJsonObject exported = jsonObject(bytes);
    EXPECT_EQ(exported.value(u"nbformat"_s), 4);
    EXPECT_EQ(exported.value(u"nbformat_minor"_s), 5);
    const QJsonArray cells = exported.value(u"cells"_s).toArray();
    // The loop below indexes both lists with the same number, so their sizes must agree before it
    // starts.
    ASSERT_EQ(cells.size(), notebook.cells.size());
    for (qsizetype i = 0; i < cells.size(); ++i)
        EXPECT_EQ(cells[i].toObject().value(u"id"_s).toString(), Ids::uuidText(notebook.cells[i].id)) << "cell " << i;
    // The title keeps its quotes and its dash. The "python3" in the notebook's metadata has no
    // counterpart in the exported metadata.
    EXPECT_EQ(exported.value(u"metadata"_s).toObject(),
              jsonObject(uR"j({"pellox":{"schemaVersion":1},"title":"Sales \"review\" — Q4"})j"_s));

    // Numbers JSON cannot express come out as null in a file that still validates.
    notebook.cells[1].outputs = {bundle(u"application/json"_s,
                                        JSONValue::array({JSONValue::number(std::numeric_limits<double>::quiet_NaN()),
                                                          JSONValue::number(std::numeric_limits<double>::infinity()),
                                                          JSONValue::number(2)}))};
    const QByteArray withNaN = exportNotebook(notebook);
    const QJsonValue data = jsonObject(withNaN).value(u"cells"_s)[1][u"outputs"_s][0][u"data"_s][u"application/json"_s];
    // NaN and infinity become null and keep their places, so the 2 is still the third element.
    EXPECT_EQ(data, (QJsonArray{QJsonValue::Null, QJsonValue::Null, 2}));
    EXPECT_EQ(jupyterProblems({workspace.write(u"not-finite.ipynb"_s, withNaN)}), QString());
}

TEST(IpynbInterop, ExportThenImportKeepsCodeMarkdownAndStreams)
{
    Notebook original = sessionNotebook();
    // A version other than 1 shows that import doesn't take the number over from the file: the
    // notebook read back has version 1.
    original.metadata.schemaVersion = 3;
    const Notebook back = importNotebook(exportNotebook(original));

    EXPECT_NE(back.id, original.id);
    EXPECT_EQ(back.metadata, (NotebookMetadata{1, original.metadata.title, std::nullopt}));
    ASSERT_EQ(back.cells.size(), original.cells.size());
    // Collects the new ids. A set drops duplicates, so its size equals the number of cells only if
    // all the ids differ.
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < back.cells.size(); ++i) {
        SCOPED_TRACE(i);
        const Cell &was = original.cells[i];
        const Cell &is = back.cells[i];
        ids.insert(is.id);
        EXPECT_FALSE(is.id.isNull());
        EXPECT_NE(is.id, was.id);
        EXPECT_TRUE(is.metadata.isEmpty());
        EXPECT_FALSE(is.createdAt.has_value());

        // These three kinds are exported as markdown and come back as such. The rest come back as
        // code, so a richDoc or custom cell loses its kind on the way.
        const bool markdown = was.kind.kind() == CellKind::Kind::markdown || was.kind.kind() == CellKind::Kind::diff
            || was.kind.kind() == CellKind::Kind::subagents;
        EXPECT_EQ(is.kind, markdown ? CellKind::markdown() : CellKind::code());
        // Imported code cells get Python as language even where the original cell had none, as the
        // richDoc and custom cells here.
        EXPECT_EQ(is.language, markdown ? std::nullopt : std::optional(Language::python));
        // For diff and sub-agents cells the export writes generated text in place of the source,
        // so two of them are checked by index after the loop.
        if (was.kind.kind() == CellKind::Kind::markdown || !markdown) {
            EXPECT_EQ(is.source, was.source);
        }

        // Streams are the one output kind that import keeps. Errors, data and interactive outputs
        // are gone, and the remaining streams must be in their old order.
        QList<Output> streams;
        for (const Output &output : was.outputs) {
            if (output.kind() == Output::Kind::stream)
                streams.append(output);
        }
        EXPECT_EQ(is.outputs, streams);
    }
    EXPECT_EQ(ids.size(), back.cells.size());
    // The diff comes back as the markdown generated for it, with path and new content now just
    // text inside the source.
    EXPECT_EQ(back.cells[3].source, diffMarkdown(original.cells[3]));
    EXPECT_EQ(back.cells[4].source, u"Sub-agents"_s);

    // Without a title the import gives none.
    original.metadata.title.reset();
    // With no title in the exported metadata, the result is an absent title, not an empty one.
    EXPECT_EQ(importNotebook(exportNotebook(original)).metadata.title, std::nullopt);
}

// Holds the parts of an imported cell that differ between cases. Language, metadata and creation
// time follow from the kind or are fixed, so expectCells checks them without a field here.
struct ImportedCell {
    CellKind kind;
    QString source;
    QList<Output> outputs = {};
};

// Compares the cells one by one in order. It checks neither the notebook's id nor its title, which
// is left to the callers.
void expectCells(const Notebook &notebook, const std::vector<ImportedCell> &expected)
{
    // A failed ASSERT in a helper returns from the helper only, so the calling test goes on after
    // a wrong cell count. Within this function it keeps the loop from indexing past the last cell.
    ASSERT_EQ(notebook.cells.size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("cell " + std::to_string(i));
        const Cell &cell = notebook.cells[qsizetype(i)];
        EXPECT_EQ(cell.kind, expected[i].kind);
        EXPECT_EQ(cell.source, expected[i].source);
        EXPECT_EQ(cell.language, expected[i].kind == CellKind::markdown() ? std::nullopt : std::optional(Language::python));
        EXPECT_EQ(cell.outputs, expected[i].outputs);
        EXPECT_TRUE(cell.metadata.isEmpty());
        EXPECT_FALSE(cell.createdAt.has_value());
    }
}

TEST(IpynbImport, NotebookFilesWithAndWithoutCellIds)
{
    struct Case {
        QString file;
        std::optional<QString> title;
        std::vector<ImportedCell> cells;
    };
    // A cell with raw text is expected as a code cell with that text as its source, and an image
    // reference to a cell attachment stays in the markdown as it was written.
    const std::vector<Case> cases = {
        {u"every-output-kind.ipynb"_s,
         u"Quarterly sales"_s,
         {
             {CellKind::markdown(), u"# Loading the data\n\nReads *sales.csv* and plots it."_s},
             // display_data, execute_result and error are dropped; streams stay in order.
             {CellKind::code(), u"import pandas as pd\ndf = pd.read_csv('sales.csv')\nprint('rows:', len(df))"_s,
              {stdoutText(u"rows: 120\ncolumns: 4\n"_s), stderrText(u"DeprecationWarning: use read_csv\n"_s)}},
             {CellKind::code(), u".. note:: raw text stays as it is"_s},
             {CellKind::code(), u""_s},
         }},
        {u"with-cell-ids.ipynb"_s,
         std::nullopt,
         {
             {CellKind::markdown(), u"Notes with **ids**"_s},
             {CellKind::code(), u"print('héllo wörld')\n42"_s, {stdoutText(u"héllo wörld\n"_s)}},
             {CellKind::markdown(), u"![a](attachment:a.png)"_s},
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const Notebook notebook = importNotebook(fileBytes(fixture(c.file)));
        // The third metadata field stays empty for both files, and the version is 1, as for other
        // imports.
        EXPECT_EQ(notebook.metadata, (NotebookMetadata{1, c.title, std::nullopt}));
        EXPECT_FALSE(notebook.id.isNull());
        expectCells(notebook, c.cells);
    }
}

TEST(IpynbImport, ReadsLenientlyBelowTheCellList)
{
    struct Case {
        const char *name;
        QString cell;  // one element of "cells"
        ImportedCell expected;
    };
    // Damage is contained at the level where it occurs. A source that is neither text nor a list
    // of texts reads as empty, even if just one line is a number, and one output that isn't an
    // object drops the cell's whole list. Unusable output objects are skipped singly. Only the
    // exact name "stderr" selects the error stream, so "STDERR" and a missing name count as
    // standard output, and a stream without usable text is kept with an empty one. In the long
    // row, twelve outputs leave five streams.
    const std::vector<Case> cases = {
        {"no cell type is code", uR"j({"source":"x = 1"})j"_s, {CellKind::code(), u"x = 1"_s}},
        {"a cell type that is not text is code", uR"j({"cell_type":3,"source":"x"})j"_s, {CellKind::code(), u"x"_s}},
        {"an unknown cell type is code", uR"j({"cell_type":"heading","source":"Title"})j"_s, {CellKind::code(), u"Title"_s}},
        {"cell type compared exactly", uR"j({"cell_type":"Markdown","source":"# T"})j"_s, {CellKind::code(), u"# T"_s}},
        {"markdown lines joined as they stand", uR"j({"cell_type":"markdown","source":["a\n","b","c\n"]})j"_s,
         {CellKind::markdown(), u"a\nbc\n"_s}},
        {"markdown ignores outputs",
         uR"j({"cell_type":"markdown","source":"m","outputs":[{"output_type":"stream","name":"stdout","text":"x"}]})j"_s,
         {CellKind::markdown(), u"m"_s}},
        {"source missing", uR"j({"cell_type":"code"})j"_s, {CellKind::code(), u""_s}},
        {"source a number", uR"j({"cell_type":"markdown","source":12})j"_s, {CellKind::markdown(), u""_s}},
        {"source lines with a number among them", uR"j({"source":["a\n",2]})j"_s, {CellKind::code(), u""_s}},
        {"source null", uR"j({"source":null})j"_s, {CellKind::code(), u""_s}},
        {"outputs not a list", uR"j({"source":"s","outputs":{"output_type":"stream","text":"x"}})j"_s, {CellKind::code(), u"s"_s}},
        {"one output not an object drops them all",
         uR"j({"source":"s","outputs":[{"output_type":"stream","name":"stdout","text":"kept?\n"},"stream"]})j"_s,
         {CellKind::code(), u"s"_s}},
        {"unusable outputs are skipped",
         uR"j({"source":"s","outputs":[{},{"name":"stdout","text":"no type"},{"output_type":1,"text":"x"},
              {"output_type":"Stream","text":"x"},{"output_type":"display_data","data":{"text/plain":"d"}},
              {"output_type":"stream","name":"stderr","text":["warn","ing\n"]},
              {"output_type":"execute_result","data":{"text/plain":"1"},"execution_count":1},
              {"output_type":"error","ename":"E","evalue":"v","traceback":[]},
              {"output_type":"stream","text":"no name\n"},
              {"output_type":"stream","name":"STDERR","text":"capitals\n"},
              {"output_type":"stream","name":"stdout","text":[1]},
              {"output_type":"stream","name":"stderr"}]})j"_s,
         {CellKind::code(), u"s"_s,
          {stderrText(u"warning\n"_s), stdoutText(u"no name\n"_s), stdoutText(u"capitals\n"_s), stdoutText(u""_s),
           stderrText(u""_s)}}},
        {"raw cells read their outputs like code",
         uR"j({"cell_type":"raw","source":"r","outputs":[{"output_type":"stream","name":"stdout","text":"o"}]})j"_s,
         {CellKind::code(), u"r"_s, {stdoutText(u"o"_s)}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Wraps the cell in the smallest file that imports, with no metadata and no format number,
        // so these rows also show that neither is required.
        const QByteArray bytes = u"{\"cells\":["_s.toUtf8() + c.cell.toUtf8() + "]}";
        const Notebook notebook = importNotebook(bytes);
        expectCells(notebook, {c.expected});
    }

    // Titles are read only as text directly under the notebook's metadata.
    const std::vector<std::pair<QString, std::optional<QString>>> titles = {
        {uR"j({"cells":[],"metadata":{"title":"Report"}})j"_s, u"Report"_s},
        {uR"j({"cells":[],"metadata":{"title":""}})j"_s, u""_s},
        {uR"j({"cells":[],"metadata":{"title":7}})j"_s, std::nullopt},
        {uR"j({"cells":[],"metadata":{"pellox":{"title":"inner"}}})j"_s, std::nullopt},
        {uR"j({"cells":[],"metadata":"title"})j"_s, std::nullopt},
        {uR"j({"cells":[],"title":"top level"})j"_s, std::nullopt},
    };
    // An empty title is still a title and comes back as "", while a number, a nested title or
    // metadata that is text give none.
    for (const auto &[json, title] : titles) {
        SCOPED_TRACE(json.toStdString());
        EXPECT_EQ(importNotebook(json.toUtf8()).metadata, (NotebookMetadata{1, title, std::nullopt}));
    }
}

TEST(IpynbImport, FailsWithoutAListOfCellObjects)
{
    // At this level nothing is repaired: one element that isn't an object fails the whole import,
    // even next to a good cell, whereas a bad output merely costs its cell the outputs.
    const std::vector<std::pair<const char *, QByteArray>> malformed = {
        {"no cells", R"j({"metadata":{},"nbformat":4})j"},
        {"cells an object", R"j({"cells":{"0":{"cell_type":"code"}}})j"},
        {"cells null", R"j({"cells":null})j"},
        {"a cell that is text", R"j({"cells":[{"cell_type":"code"},"print(1)"]})j"},
        {"a cell that is null", R"j({"cells":[null]})j"},
        {"a top-level array", R"j([{"cells":[]}])j"},
        {"the old worksheets layout", R"j({"worksheets":[{"cells":[]}],"nbformat":3})j"},
    };
    for (const auto &[name, bytes] : malformed) {
        SCOPED_TRACE(name);
        try {
            importNotebook(bytes);
            ADD_FAILURE() << "imported without error";
        } catch (const InteropError &error) {
            EXPECT_EQ(error.kind(), InteropError::Kind::malformed);
            // All the rows share one message, including those where "cells" exists but has the
            // wrong type or holds a wrong element.
            EXPECT_EQ(error.description(), u"malformed notebook: missing cells"_s);
        }
    }

    // Bytes that are not JSON fail with the reader's error, not as a malformed notebook.
    const std::vector<std::pair<const char *, QByteArray>> notJson = {
        {"empty", ""},
        {"truncated", R"j({"cells":[{"cell_type":"code")j"},
        {"text", "print('hello')j"},
        {"a bare number", "4"},
    };
    // The bare number belongs here and not in the table above: a top-level array counts as a
    // malformed notebook, but a lone 4 is already turned down by the JSON reader.
    for (const auto &[name, bytes] : notJson) {
        SCOPED_TRACE(name);
        try {
            importNotebook(bytes);
            ADD_FAILURE() << "imported without error";
        } catch (const InteropError &error) {
            // An InteropError is the wrong type here and is recorded as a failure, while a
            // DecodeError is the expected end of the row and needs no further check.
            ADD_FAILURE() << "reported as malformed: " << error.what();
        } catch (const DecodeError &) {
        }
    }
}

// The notebooks Debian ships with nbsphinx's documentation: real files from
// several Jupyter versions, some gzip-compressed.
const QString kRealNotebooks = u"/usr/share/doc/python-nbsphinx/html"_s;

// Gives the plain notebook bytes for both kinds of file, so the rest of the test need not know
// which ones were compressed.
QByteArray realNotebookBytes(const QString &path)
{
    if (!path.endsWith(u".gz"_s))
        return fileBytes(path);
    // With -dc gzip writes the unpacked data to standard output, and the installed file is left as
    // it is.
    const Finished gunzip = run(u"gzip"_s, {u"-dc"_s, path});
    // Covers a gzip that is missing or timed out as well, since run gives -1 for both.
    if (gunzip.exitCode != 0)
        throw std::runtime_error("gzip failed on " + path.toStdString() + ": " + gunzip.errors.toStdString());
    return gunzip.output;
}

TEST(IpynbImport, RealNotebooksReadAsJupyterReadsThem)
{
    // Leaves the test here and marks it as skipped, so a machine without the documentation package
    // reports neither success nor failure.
    if (!QDir(kRealNotebooks).exists())
        GTEST_SKIP() << kRealNotebooks.toStdString() << " is missing (Debian package python-nbsphinx-doc)";

    const test::TempWorkspace workspace;
    QStringList sources;
    QDirIterator found(kRealNotebooks, {u"*.ipynb"_s, u"*.ipynb.gz"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext())
        sources.append(found.next());
    // The order of a directory walk is not specified. Sorting gives a notebook the same number on
    // every run with the same files, so the names of the copies stay stable.
    sources.sort();
    // A folder without notebooks would leave the loops nothing to compare, and the test would pass
    // without having read a file.
    ASSERT_FALSE(sources.isEmpty());

    // Jupyter reads the same bytes as the import does.
    QStringList copies;
    // sources, copies and contents run in parallel: index n means the same notebook in all three,
    // which the comparison loop relies on.
    QList<QByteArray> contents;
    for (const QString &source : sources) {
        contents.append(realNotebookBytes(source));
        // The name takes the list's length before the append, so the first copy is real/0.ipynb.
        // Writing the unpacked bytes also gives Jupyter a plain file where the original was
        // compressed.
        copies.append(workspace.write(u"real/%1.ipynb"_s.arg(copies.size()), contents.last()));
    }
    // One run reads all the copies and returns a single JSON object, keyed by the paths exactly as
    // they were passed in.
    const Finished summary = run(kPython, QStringList{u"-c"_s, kSummaryScript} + copies);
    // Without a summary there is nothing to compare with, so the test stops here and shows
    // Python's error output.
    ASSERT_EQ(summary.exitCode, 0) << summary.errors.toStdString();
    const QJsonObject jupyter = jsonObject(summary.output);

    QStringList exports;
    bool sawStreams = false;
    for (qsizetype n = 0; n < sources.size(); ++n) {
        SCOPED_TRACE(sources[n].toStdString());
        const Notebook notebook = importNotebook(contents[n]);
        const QJsonObject expected = jupyter.value(copies[n]).toObject();
        // The script writes null when the title is missing or not text. isString is false for
        // that, so the expected title is absent, the same rule that import follows.
        EXPECT_EQ(notebook.metadata.title, expected.value(u"title"_s).isString()
                                               ? std::optional(expected.value(u"title"_s).toString())
                                               : std::nullopt);

        std::vector<ImportedCell> cells;
        for (const QJsonValue &cell : expected.value(u"cells"_s).toArray()) {
            const bool markdown = cell[u"markdown"_s].toBool();
            // The script marks a cell as markdown or not, so raw cells fall under code here, as
            // they do on import. Its source is already one joined text, which also checks how
            // import joins lists of lines.
            ImportedCell imported{markdown ? CellKind::markdown() : CellKind::code(), cell[u"source"_s].toString()};
            for (const QJsonValue &stream : cell[u"streams"_s].toArray()) {
                const QString text = stream[u"text"_s].toString();
                // The script sets "stderr" only for that exact name, so a stream with another name
                // or none is expected as standard output.
                imported.outputs.append(stream[u"stderr"_s].toBool() ? stderrText(text) : stdoutText(text));
                sawStreams = true;
            }
            cells.push_back(imported);
        }
        // The expected cells come from Jupyter's reader and the actual ones from importNotebook,
        // two separate readings of the same bytes.
        expectCells(notebook, cells);

        // Exports the imported notebook under the same number as its copy. The files are gathered
        // first and validated together in one run at the end.
        exports.append(workspace.write(u"exported/%1.ipynb"_s.arg(n), exportNotebook(notebook)));
    }
    // Guards against a set of notebooks without streams, for which the comparison of outputs would
    // hold with nothing but empty lists.
    EXPECT_TRUE(sawStreams) << "no notebook held a stream output";

    // What the import made exports to files Jupyter accepts.
    EXPECT_EQ(jupyterProblems(exports), QString());
}

} // namespace
