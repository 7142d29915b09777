// The notebook export of the selected session: the proposed names, every
// notice, a kernel-made notebook written as Jupyter (validated by Debian's
// nbformat and read back) and as the sorted JSON record with numeric dates.
#include "AppModel/Notebook/NotebookCommands.h"
#include "AppModel/Notebook/NotebookExporter.h"
#include "KernelKit/PythonKernel.h"
#include "NotebookKit/IpynbInterop.h"

#include "support/Printers.h"
#include "support/Processes.h"
#include "support/RunTask.h"
#include "support/app/WorkspaceFixture.h"

#include <QJsonArray>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::runTask;
using pellox::test::waitFor;

namespace {

// Longest wait passed to runTask for kernel work, the reruns and the shutdown alike. It is a limit
// in seconds, not a delay.
constexpr auto kernelWait = std::chrono::seconds(120);

// Makes an unrun Python cell with a fresh id and no outputs. The id matters because rerunCodeCell
// is told which cell to run by it.
Cell codeCell(QString source)
{
    Cell made;
    made.id = QUuid::createUuid();
    made.kind = CellKind::code();
    made.language = Language::python;
    made.source = std::move(source);
    // A fixed UTC time, not the current one: the JSON test works out the exported number from this
    // same date and time, so the two must change together.
    made.createdAt = QDateTime(QDate(2026, 12, 17), QTime(7, 14, 5), Qt::UTC);
    return made;
}

TEST(NotebookExporter, TheProposedFileName)
{
    struct Case {
        QString title;
        ExportFormat format;
        QString name;
    };
    // Slash and colon each turn into a dash while inner spaces stay, so "Sales/Q3: draft" gives
    // "Sales-Q3- draft". Outer blanks and newlines are trimmed, and a title with nothing left
    // falls back to "pellox-notebook". The title is cut at 80 before the extension is added. One
    // flag is two code points and four UTF-16 units, so the kept 80 flags are 320 units long; a
    // cut by units or code points would keep fewer.
    const Case cases[] = {
        {u"Sales/Q3: draft"_s, ExportFormat::jupyter, u"Sales-Q3- draft.ipynb"_s},
        {u"   "_s, ExportFormat::json, u"pellox-notebook.json"_s},
        {u"\n  Plot \n"_s, ExportFormat::json, u"Plot.json"_s},
        {QString(100, u'a'), ExportFormat::jupyter, QString(80, u'a') + u".ipynb"_s},
        // Characters, not UTF-16 units: 81 flags (two units each) keep 80.
        {QString(u"\U0001F1E9\U0001F1EA"_s).repeated(81), ExportFormat::json,
         QString(u"\U0001F1E9\U0001F1EA"_s).repeated(80) + u".json"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NotebookExporter::defaultFileName(c.title, c.format), c.name) << c.title.toStdString();
}

// Gives each test its own workspace with a titled session, plus a temporary folder for the
// exported files. The tests talk to the exporter through exportAs, which stands in for the save
// dialog.
class NotebookExportTest : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        make();
        session = workspace->selectedSession();
        // A fatal failure here leaves SetUp before the pointer is used. TearDown still runs after
        // that, which is why it tests session for null.
        ASSERT_NE(session, nullptr);
        session->setSessionTitle(u"Sales/Q3: draft"_s);
    }
    void TearDown() override
    {
        // Tests that ran no code may have no kernel, so the pointer is checked. The shutdown is
        // awaited here, while the workspace and the session still exist.
        if (session && session->kernel())
            runTask(session->kernel()->shutdown(), kernelWait);
    }

    // Exports with a dialog that answers `answer` (none: cancel); the notice shown.
    std::optional<QString> exportAs(ExportFormat format, std::optional<QString> answer)
    {
        // Clearing both first ties the results to this call: a notice seen afterwards is new, and
        // a value in asked means that this export opened the dialog.
        workspace->dismissNotice();
        asked.reset();
        NotebookExporter::exportNotebook(format, *workspace, [&](const NotebookExporter::SaveRequest &request,
                                                                 std::function<void(std::optional<QString>)> done) {
            asked = request;
            done(answer);
        });
        // A cancelled export posts no notice, so waiting for one would only run into the time
        // limit. With an answer, the notice may come later than the call.
        if (answer)
            waitFor([this] { return workspace->notice().has_value(); });
        return workspace->notice();
    }

    AgentViewModel *session = nullptr;
    std::optional<NotebookExporter::SaveRequest> asked;
    test::TempWorkspace out;
};

// The steps share one session and build on each other: an empty notebook, one cell, a repository
// folder, a failed write, then no selection. Moving a step changes what the later ones see.
TEST_F(NotebookExportTest, EveryOutcomeIsOneNotice)
{
    // An empty notebook asks nothing.
    EXPECT_EQ(exportAs(ExportFormat::jupyter, out.path(u"x.ipynb"_s)),
              u"This notebook is empty — nothing to export yet."_s);
    EXPECT_FALSE(asked.has_value());

    // A lone conversation cell still exports; the dialog starts in the working folder.
    Cell reply;
    reply.id = QUuid::createUuid();
    reply.kind = CellKind::markdown();
    reply.source = u"Hello"_s;
    reply.metadata.insert(u"role"_s, JSONValue::string(u"assistant"_s));
    Notebook notebook = session->notebook();
    notebook.cells = {reply};
    session->setNotebook(notebook);
    EXPECT_EQ(exportAs(ExportFormat::jupyter, out.path(u"first.ipynb"_s)), u"Exported first.ipynb"_s);
    // Fatal, because the next lines read through the optional.
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->fileName, u"Sales-Q3- draft.ipynb"_s);
    EXPECT_EQ(asked->folder, session->workingDirectory().toLocalFile());
    EXPECT_EQ(asked->extension, u"ipynb"_s);
    // With a repository folder the dialog starts there.
    session->setRepoHome(QUrl::fromLocalFile(out.root()));
    // The comparison is on the notice. The dialog was still opened, so asked holds the request
    // that the next two lines check.
    EXPECT_EQ(exportAs(ExportFormat::json, std::nullopt), std::nullopt); // cancelled: nothing at all
    EXPECT_EQ(asked->folder, out.root());
    EXPECT_EQ(asked->fileName, u"Sales-Q3- draft.json"_s);

    // A failed write says why and leaves what was there: a folder in the way
    // of the file cannot be replaced (as root too).
    out.mkdir(u"kept.json"_s);
    // The file inside gives the last check of this step something to read: it must still hold
    // "old" after the failed export.
    out.write(u"kept.json/inside"_s, "old");
    const std::optional<QString> failed = exportAs(ExportFormat::json, out.path(u"kept.json"_s));
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->startsWith(u"Export failed: "_s)) << failed->toStdString();
    EXPECT_EQ(out.read(u"kept.json/inside"_s), "old");

    // No session selected.
    workspace->setSelectedID(QUuid::createUuid());
    // A random id matches no session, so the export stops before the dialog and the path given as
    // answer goes unused.
    EXPECT_EQ(exportAs(ExportFormat::json, out.path(u"y.json"_s)), u"Open a session to export its notebook."_s);
    EXPECT_FALSE(asked.has_value());
}

TEST_F(NotebookExportTest, TheMenuItemsFollowTheSelection)
{
    // Collects the flags in menu order. Comparing whole lists also fixes the number of items at
    // two.
    const auto enabled = [](bool selected) {
        QList<bool> states;
        for (const MenuItem &item : NotebookCommands::items(selected))
            states << item.enabled;
        return states;
    };
    EXPECT_EQ(enabled(false), (QList<bool>{false, false}));
    EXPECT_EQ(enabled(true), (QList<bool>{true, true}));
    EXPECT_EQ(NotebookCommands::items().at(0).key, QKeySequence(u"Ctrl+Shift+E"_s));
    workspace->dismissNotice();
    workspace->setSelectedID(QUuid::createUuid());
    // The result tells whether the command belongs to this menu, not whether an export took place:
    // it is true here although only a notice follows, and false for quit. Without a session the
    // dialog is never reached, so the empty third argument is enough.
    EXPECT_TRUE(NotebookCommands::perform(MenuCommand::exportNotebookAsJSON, *workspace, {}));
    EXPECT_EQ(workspace->notice(), u"Open a session to export its notebook."_s);
    EXPECT_FALSE(NotebookCommands::perform(MenuCommand::quit, *workspace, {}));
}

// Runs three cells in a real kernel to get a chart, a printed line with an image, and a table,
// then exports the same session in both formats.
TEST_F(NotebookExportTest, AKernelMadeNotebookExportsToValidJupyterAndToSortedJSON)
{
    session->setSandboxDisabled(true);
    Notebook notebook = session->notebook();
    notebook.cells = {
        codeCell(u"import plotly.express as px\npx.bar(x=['a', 'b'], y=[2, 3], title='Sold')"_s),
        codeCell(u"import matplotlib.pyplot as plt\nprint('drawing')\n_ = plt.plot([1, 2])"_s),
        codeCell(u"import pandas as pd\npd.DataFrame({'fruit': ['apples'], 'sold': [3]})"_s),
    };
    session->setNotebook(notebook);
    // The local notebook is a copy taken before the runs. It serves for ids and sources only;
    // outputs have to be read from session->notebook() afresh, as the next loop does.
    for (const Cell &made : notebook.cells)
        EXPECT_TRUE(runTask(session->rerunCodeCell(made.id, made.source, false), kernelWait));
    for (const Cell &ran : session->notebook().cells)
        EXPECT_FALSE(ran.outputs.isEmpty()) << ran.source.toStdString();

    // Jupyter: nbformat validates it with every output in place, and it reads
    // back (sources and streams: the import keeps no other output).
    const QString ipynb = out.path(u"sales.ipynb"_s);
    EXPECT_EQ(exportAs(ExportFormat::jupyter, ipynb), u"Exported sales.ipynb"_s);
    QProcess validate;
    // The script prints two lines: the number of outputs of each cell, such as "1 2 1", and the
    // sorted MIME types found in them. Streams have no data member, hence the empty default. A
    // validation error is an uncaught exception, which makes the exit code non-zero.
    validate.start(u"/usr/bin/python3"_s, {u"-c"_s, u"import nbformat, sys\n"
                                                      "nb = nbformat.read(sys.argv[1], as_version=4)\n"
                                                      "nbformat.validate(nb)\n"
                                                      "print(' '.join(str(len(c.outputs)) for c in nb.cells))\n"
                                                      "print(' '.join(sorted({k for c in nb.cells for o in c.outputs"
                                                      " for k in o.get('data', {})})))"_s,
                                           ipynb});
    ASSERT_TRUE(validate.waitForFinished(60'000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardError().toStdString();
    QStringList counts;
    for (const Cell &ran : session->notebook().cells)
        counts << QString::number(ran.outputs.size());
    const QStringList printed = QString::fromUtf8(validate.readAllStandardOutput()).trimmed().split(u'\n');
    // Guards the indexing below. If no output had a MIME type, the second line would be empty,
    // trimming would remove it and this would fail.
    ASSERT_EQ(printed.size(), 2);
    EXPECT_EQ(printed[0], counts.join(u' '));
    EXPECT_TRUE(printed[1].contains(u"application/vnd.pellox.chart+json"_s)) << printed[1].toStdString();
    EXPECT_TRUE(printed[1].contains(u"image/png"_s)) << printed[1].toStdString();
    const Notebook back = IpynbInterop::importNotebook(out.read(u"sales.ipynb"_s));
    ASSERT_EQ(back.cells.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back.cells[i].source, notebook.cells[i].source);
    // The second cell printed and drew, but only the stream survives the import, so one output is
    // left of what was exported.
    ASSERT_EQ(back.cells[1].outputs.size(), 1);
    EXPECT_EQ(back.cells[1].outputs[0].asStream()->text, u"drawing\n"_s);

    // JSON: the record pretty-printed, keys sorted at every level, dates in seconds since 2001.
    EXPECT_EQ(exportAs(ExportFormat::json, out.path(u"sales.json"_s)), u"Exported sales.json"_s);
    const QByteArray json = out.read(u"sales.json"_s);
    EXPECT_TRUE(json.contains("\n    \"cells\": [")) << json.left(200).toStdString();
    const QJsonObject record = QJsonDocument::fromJson(json).object();
    // A std::function rather than a plain lambda, because it calls itself by name for every member
    // and element.
    std::function<void(const QJsonValue &)> sorted = [&](const QJsonValue &value) {
        if (value.isObject()) {
            const QStringList keys = value.toObject().keys();
            QStringList ordered = keys;
            std::sort(ordered.begin(), ordered.end());
            EXPECT_EQ(keys, ordered);
            for (const QJsonValue &member : value.toObject())
                sorted(member);
        } else if (value.isArray()) {
            for (const QJsonValue &member : value.toArray())
                sorted(member);
        }
    };
    sorted(record);
    // The file's text has the same order as the parsed keys.
    EXPECT_LT(json.indexOf("\"cells\""), json.indexOf("\"id\""));
    const QJsonValue createdAt = record[u"cells"_s][0][u"createdAt"_s];
    ASSERT_TRUE(createdAt.isDouble());
    // From 2001-01-01 to 2026-12-17 are 9481 days, or 819158400 s; 07:14:05 adds 26045 s, so the
    // record should hold 819184445.
    EXPECT_DOUBLE_EQ(createdAt.toDouble(),
                     double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)
                                .secsTo(QDateTime(QDate(2026, 12, 17), QTime(7, 14, 5), Qt::UTC))));
    EXPECT_EQ(record[u"cells"_s].toArray().size(), 3);
}

} // namespace
