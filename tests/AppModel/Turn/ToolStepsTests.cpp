// What tool calls leave in a session: activity steps and their summary, the
// output and change rows, notebook cells, edit-log entries and the plan row.
// File changes come from the real file tools in a temporary folder.
#include "AppModel/Session/AgentViewModel.h"

#include "NotebookKit/FileArtifact.h"
#include "ToolKit/DeleteFileTool.h"
#include "ToolKit/EditFileTool.h"
#include "ToolKit/MoveFileTool.h"
#include "ToolKit/ReadFileTool.h"
#include "ToolKit/TodoWriteTool.h"
#include "ToolKit/WriteFileTool.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "TurnEventsFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// Builds the arguments through Qt's JSON writer, so line breaks and quotes in file contents are
// escaped correctly.
QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

class ToolStepsTest : public TurnEventsTest {
protected:
    // Starts the call, runs the real tool on the session's folder and reports its result.
    ToolResult run(Tool &tool, const QString &name, const QString &args)
    {
        // The call event comes first because it opens the step that the result event then fills.
        // In between, the tool really changes the folder, so the file on disk is already in its
        // new state when the session sees the result.
        feed({call(name, args)});
        const ToolResult done = runTask(tool.execute(args, ToolContext(m_folder.root())));
        feed({SessionEvent::toolResult(done)});
        return done;
    }

    const QList<Cell> &cells() const { return model->notebook().cells; }
    const QList<EditLogEntry> &log() const { return model->editLog(); }
};

TEST_F(ToolStepsTest, StepsRunOneAtATimeAndTheActivityIsSummed)
{
    // No result is fed for this call. The next call alone has to stop its step.
    feed({call(u"read_file"_s, uR"({"path":"a.txt"})"_s)});
    feed({call(u"bash"_s, uR"({"command":"npm test","path":"x"})"_s)});
    const TranscriptItem &open = model->transcript()->at(0);
    ASSERT_EQ(open.steps.size(), 2);
    EXPECT_FALSE(open.steps[0].running);
    EXPECT_TRUE(open.steps[1].running);
    EXPECT_EQ(open.steps[1].title, u"bash"_s);
    // The activity follows the running step and its command: "npm test" counts as testing, not as
    // a plain shell command or as the earlier read.
    EXPECT_EQ(model->currentToolActivity(), Activity::testing);
    feed({result(u"ok"_s), SessionEvent::turnComplete()});
    // The summary counts all steps but names only the last one. For bash it shows the command,
    // although these arguments also hold a path.
    EXPECT_EQ(rows(), (QList<Row>{{Kind::activity, u"activity"_s, u"2 tool calls — bash npm test"_s}}));
    EXPECT_EQ(model->activityIndex(), std::nullopt);
    // The first step stopped when the second began; it has no result of its own.
    EXPECT_EQ(model->transcript()->at(0).steps[0].result, QString());
    EXPECT_EQ(model->transcript()->at(0).steps[1].result, u"ok"_s);
    // The next call opens a new activity row.
    feed({call(u"glob"_s, u"{}"_s)});
    EXPECT_EQ(model->transcript()->size(), 2);
}

TEST_F(ToolStepsTest, RunCodeStreamsIntoItsStepAndLeavesACodeCell)
{
    // The raw string needs the extra j delimiter because the code ends in a parenthesis followed
    // by a quote, which would close a plain raw string too early.
    const QString args = uR"j({"code":"for i in range(2): print(i)"})j"_s;
    feed({call(u"run_code"_s, args)});
    model->streamToolOutput(u"0\n"_s);
    model->streamToolOutput(u"1\n"_s);
    // A copy, so it still shows the running step after the result below has changed the one in the
    // transcript.
    const ActivityStep streaming = model->transcript()->at(0).steps[0];
    EXPECT_EQ(streaming.result, u"0\n1\n"_s);
    EXPECT_TRUE(streaming.running);

    ToolResult done = ToolResult::text(u"0\n1\n"_s);
    done.outputs = QList<Output>{Output(Stream{.text = u"0\n1\n"_s})};
    feed({SessionEvent::toolResult(done)});
    const ActivityStep finished = model->transcript()->at(0).steps[0];
    // The result text replaces what was streamed. Appending it would show both lines twice.
    EXPECT_EQ(finished.result, u"0\n1\n"_s);
    EXPECT_FALSE(finished.running);
    // Output after the tool finished goes nowhere.
    model->streamToolOutput(u"late"_s);
    EXPECT_EQ(model->transcript()->at(0).steps[0].result, u"0\n1\n"_s);

    // The cell takes its source from the call's "code" argument and its outputs from the result.
    // The language is Python although the arguments name none.
    ASSERT_EQ(cells().size(), 1);
    EXPECT_EQ(cells()[0].kind, CellKind::code());
    EXPECT_EQ(cells()[0].source, u"for i in range(2): print(i)"_s);
    EXPECT_EQ(cells()[0].language, Language::python);
    EXPECT_EQ(cells()[0].outputs, *done.outputs);
    // Stream output alone makes no output row.
    EXPECT_EQ(model->transcript()->size(), 1);
}

TEST_F(ToolStepsTest, OutputsMakeRowsAndCellsByTool)
{
    const Output image = dataOutput(u"image/png"_s, u"iVBORw0KGgo="_s);
    const Output text = Output(Stream{.text = u"hi"_s});
    struct Case {
        const char *name;
        QString tool;
        QString args;
        QList<Output> outputs;
        bool outputRow;
        std::optional<CellKind> cell;
    };
    // Text from a stream already shows in the step, so only richer output earns a row of its own.
    // The cell also depends on the tool: bash with an image leaves a rich document, while run_code
    // leaves none here because its argument is called "source" and not "code". Arguments that do
    // not parse must still leave the step and its result.
    const QList<Case> cases{
        {"bash with stream output only", u"bash"_s, uR"({"command":"echo hi"})"_s, {text}, false, std::nullopt},
        {"bash with an image", u"bash"_s, uR"({"command":"plot"})"_s, {text, image}, true, CellKind::richDoc()},
        {"run_code without code", u"run_code"_s, uR"({"source":"1"})"_s, {image}, true, std::nullopt},
        {"write_file whose arguments do not decode", u"write_file"_s, u"not json"_s, {}, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one session, so rows and cells of the previous case are cleared before a
        // new turn begins. Otherwise the counts below would add up across cases.
        model->transcript()->reset();
        model->setNotebook({});
        model->beginTurnEvents(u"local"_s);
        ToolResult done = ToolResult::text(u"done"_s);
        done.outputs = c.outputs;
        feed({call(c.tool, c.args), SessionEvent::toolResult(done)});
        // The activity row is there in each case; the output row, if any, comes second.
        ASSERT_EQ(model->transcript()->size(), c.outputRow ? 2 : 1);
        EXPECT_EQ(model->transcript()->at(0).steps.at(0).result, u"done"_s);
        if (c.outputRow) {
            EXPECT_EQ(rows().last(), (Row{Kind::result, u"output"_s, QString()}));
            // The row keeps the whole list, so the stream text stays next to the image that caused
            // the row.
            EXPECT_EQ(model->transcript()->at(1).outputs, c.outputs);
        }
        ASSERT_EQ(cells().size(), c.cell ? 1 : 0);
        if (c.cell) {
            EXPECT_EQ(cells()[0].kind, *c.cell);
            EXPECT_EQ(cells()[0].outputs, c.outputs);
        }
    }
}

TEST_F(ToolStepsTest, AnEditLeavesADiffRowACellAndALogEntry)
{
    m_folder.write(u"src/a.py"_s, "one\ntwo\nthree\n");
    EditFileTool tool;
    // One line, "two", is replaced by three, which gives the +3 −1 in the diff row.
    run(tool, u"edit_file"_s,
        json({{u"path"_s, u"src/a.py"_s}, {u"old_string"_s, u"two\n"_s}, {u"new_string"_s, u"2\n2b\n2c\n"_s}}));

    ASSERT_EQ(model->transcript()->size(), 2);
    const TranscriptItem &diff = model->transcript()->at(1);
    EXPECT_EQ(rows().last(), (Row{Kind::diff, u"diff"_s, u"✎ edited src/a.py  +3 −1"_s}));
    // The row carries both the change and its finished diff. The checks below read through both,
    // so stop here if either is missing.
    ASSERT_TRUE(diff.preview && diff.cachedDiff);
    EXPECT_EQ(diff.cachedDiff->adds, 3);
    EXPECT_EQ(diff.preview->after, u"one\n2\n2b\n2c\nthree\n"_s);

    ASSERT_EQ(cells().size(), 1);
    EXPECT_EQ(cells()[0].kind, CellKind::diff());
    EXPECT_EQ(cells()[0].source, u"src/a.py"_s);
    EXPECT_EQ(*cells()[0].metadataString(u"diff.kind"_s), u"modify"_s);
    EXPECT_EQ(*cells()[0].metadataString(u"diff.before"_s), u"one\ntwo\nthree\n"_s);
    EXPECT_EQ(*cells()[0].metadataString(u"diff.after"_s), u"one\n2\n2b\n2c\nthree\n"_s);

    ASSERT_EQ(log().size(), 1);
    EXPECT_EQ(log()[0].kind, EditLogEntry::Kind::modify);
    EXPECT_EQ(log()[0].author, EditLogEntry::Author::agent);
    EXPECT_EQ(log()[0].note, u"edit_file"_s);
    // The log entry has the same hunks as the row's diff, so the two views of one edit cannot
    // disagree.
    EXPECT_EQ(log()[0].hunks, diff.cachedDiff->hunks);
    // Versions and the current file are keyed by absolute path, whereas the row, the cell and the
    // tool's arguments use the path relative to the workspace.
    const QString path = model->absoluteWorkspacePath(u"src/a.py"_s);
    EXPECT_EQ(model->fileVersions().value(path), 1);
    EXPECT_EQ(model->currentFile(), path);
}

TEST_F(ToolStepsTest, AChangeIsDiffedOffTheGuiThreadAndTheEventsAfterItWaitInOrder)
{
    // Large enough that its diff is not done by the time the event returns.
    QString before;
    QString after;
    // No line of one text occurs in the other, since one set starts with "line" and the other with
    // "row". The diff therefore has to remove and add all 3000 lines.
    for (int i = 0; i < 3000; ++i) {
        before += u"line "_s + QString::number(i) + u'\n';
        after += u"row "_s + QString::number(i * 7) + u'\n';
    }
    feed({call(u"write_file"_s, uR"({"path":"big.txt"})"_s)});
    ToolResult done = ToolResult::text(u"written"_s);
    // The change is made by hand and no file is written: the diff row comes from the preview
    // attached to the result, not from the disk.
    done.preview = ChangePreview(u"big.txt"_s, ChangePreview::Kind::modify, before, after);
    // The events are applied directly, one after another, so that the state before the diff is
    // finished can be checked below.
    for (const SessionEvent &event : {SessionEvent::toolResult(done), SessionEvent::token(u"All done."_s),
                                      SessionEvent::turnComplete()})
        model->applySessionEvent(event);
    // The result returned before its diff: its row, and the answer after it, wait.
    EXPECT_TRUE(model->eventsWaiting());
    // Only the activity row is there. If the token overtook the waiting result, the answer would
    // end up above the diff it follows.
    EXPECT_EQ(model->transcript()->size(), 1);

    ASSERT_TRUE(eventually([&] { return !model->eventsWaiting(); }));
    EXPECT_EQ(rows(), (QList<Row>{{Kind::activity, u"activity"_s, u"1 tool call — write_file big.txt"_s},
                                  {Kind::diff, u"diff"_s, u"✎ edited big.txt  +3000 −3000"_s},
                                  {Kind::assistant, u"pellox"_s, u"All done."_s}}));
    EXPECT_EQ(model->transcript()->at(1).cachedDiff->adds, 3000);
    EXPECT_EQ(log().size(), 1);
}

TEST_F(ToolStepsTest, AWrittenFileIsCreatedWithItsFileCell)
{
    WriteFileTool tool;
    const QString args = json({{u"path"_s, u"notes.md"_s}, {u"content"_s, u"# Notes\nfirst\n"_s}});
    run(tool, u"write_file"_s, args);
    // Both lines of the new file count as added, and nothing is removed.
    EXPECT_EQ(rows().last(), (Row{Kind::diff, u"diff"_s, u"✎ created notes.md  +2 −0"_s}));
    ASSERT_EQ(cells().size(), 2);
    // The file cell first (the tool's artifact), marked by the edit log, then the change.
    const Cell artifact = FileArtifact::cell(u"notes.md"_s, u"# Notes\nfirst\n"_s);
    EXPECT_EQ(cells()[0].kind, artifact.kind);
    EXPECT_EQ(cells()[0].source, artifact.source);
    EXPECT_EQ(cells()[0].outputs, artifact.outputs);
    // A missing key gives a null pointer, so this must hold before the value is read on the next
    // line.
    ASSERT_TRUE(cells()[0].metadataString(u"lastEditor"_s));
    EXPECT_EQ(*cells()[0].metadataString(u"lastEditor"_s), u"agent"_s);
    EXPECT_EQ(*cells()[1].metadataString(u"diff.kind"_s), u"create"_s);
    ASSERT_EQ(log().size(), 1);
    EXPECT_EQ(log()[0].kind, EditLogEntry::Kind::create);
    EXPECT_EQ(log()[0].note, u"write_file"_s);
}

TEST_F(ToolStepsTest, DeletesAndMovesGoToTheEditLog)
{
    m_folder.write(u"old.txt"_s, "gone\n");
    m_folder.write(u"a.txt"_s, "kept\n");
    DeleteFileTool deleter;
    run(deleter, u"delete_file"_s, json({{u"path"_s, u"old.txt"_s}}));
    ASSERT_EQ(log().size(), 1);
    EXPECT_EQ(log()[0].kind, EditLogEntry::Kind::delete_);
    EXPECT_EQ(log()[0].file, u"old.txt"_s);
    EXPECT_EQ(log()[0].note, u"delete_file"_s);
    // Deleting keeps the whole former content in a single hunk with nothing after it, so the log
    // still holds the text that is gone from the disk.
    EXPECT_EQ(log()[0].hunks, (QList<EditHunk>{EditHunk{.before = u"gone\n"_s, .after = QString(), .startLine = 1}}));
    EXPECT_EQ(rows().last().kind, Kind::diff);

    MoveFileTool mover;
    run(mover, u"move_file"_s, json({{u"from"_s, u"a.txt"_s}, {u"to"_s, u"b.txt"_s}}));
    ASSERT_EQ(log().size(), 2);
    EXPECT_EQ(log()[1].kind, EditLogEntry::Kind::rename);
    // The entry is filed under the new name and keeps the old one separately. A move changes no
    // content, hence no hunks.
    EXPECT_EQ(log()[1].file, u"b.txt"_s);
    EXPECT_EQ(log()[1].renamedFrom, u"a.txt"_s);
    EXPECT_TRUE(log()[1].hunks.isEmpty());
    EXPECT_EQ(log()[1].note, u"move_file"_s);

    // A failed move writes no rename.
    feed({call(u"move_file"_s, json({{u"from"_s, u"missing.txt"_s}, {u"to"_s, u"c.txt"_s}})),
          SessionEvent::toolResult(ToolResult::text(u"no such file"_s, {.isError = true}))});
    EXPECT_EQ(log().size(), 2);
    // All three calls sit in the first row: the turn has not completed, and the change rows in
    // between do not close the activity. The failed call is therefore the last step of row 0.
    EXPECT_TRUE(model->transcript()->at(0).steps.last().isError);
}

TEST_F(ToolStepsTest, TheSessionKeepsOnePlanRow)
{
    const QList<TodoItem> first{{.content = u"Read the code"_s, .status = TodoItem::Status::inProgress},
                                {.content = u"Fix the bug"_s}};
    model->updateTodos(first);
    EXPECT_EQ(rows(), (QList<Row>{{Kind::todos, u"plan"_s, TodoWriteTool::render(first)}}));

    // A later turn updates the earlier turn's row in place.
    model->transcript()->append(test::transcriptRow(Kind::user, u"next"_s));
    model->beginTurnEvents(u"local"_s);
    QList<TodoItem> second = first;
    second[0].status = TodoItem::Status::completed;
    model->updateTodos(second);
    // The plan row and the user's message. The plan stays at index 0, above the message of the
    // later turn, because it is changed where it stands and not added again.
    ASSERT_EQ(model->transcript()->size(), 2);
    EXPECT_EQ(model->transcript()->at(0).todos, second);
    EXPECT_EQ(model->transcript()->at(0).body, TodoWriteTool::render(second));
}

TEST_F(ToolStepsTest, ASubagentDispatchMakesNoStepAndNoChangeRows)
{
    // Only the sub-agents card shows the dispatch.
    feed({call(u"dispatch_subagent"_s, uR"({"task":"look"})"_s)});
    EXPECT_EQ(rows(), (QList<Row>{{Kind::subagents, u"sub-agents"_s, u"Dispatching…"_s}}));
    ToolResult done = ToolResult::text(u"digest"_s);
    // For other tools a preview like this leaves a diff row and a log entry. Here it must leave
    // neither.
    done.preview = ChangePreview(u"a.txt"_s, ChangePreview::Kind::create, QString(), u"x\n"_s);
    feed({SessionEvent::toolResult(done)});
    // No sub-agent ever reported a start, so the card closes with no lanes and the tally reads
    // zero for both counts.
    EXPECT_EQ(rows(), (QList<Row>{{Kind::subagents, u"sub-agents"_s, u"0 sub-agents · 0 completed"_s}}));
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(ToolStepsTest, AWholeTurnLeavesItsRowsInOrder)
{
    m_folder.write(u"a.txt"_s, "one\n");
    model->transcript()->append(test::transcriptRow(Kind::user, u"Fix a.txt"_s));
    model->recordConversationCell(u"user"_s, u"Fix a.txt"_s);
    // Text that arrives before a tool call is not yet the answer. It joins the reasoning row after
    // a blank line, as checked below, and makes no assistant row or cell of its own.
    feed({SessionEvent::reasoning(u"Look first."_s), SessionEvent::token(u"Reading a.txt."_s)});
    ReadFileTool reader;
    run(reader, u"read_file"_s, json({{u"path"_s, u"a.txt"_s}}));
    EditFileTool editor;
    run(editor, u"edit_file"_s, json({{u"path"_s, u"a.txt"_s}, {u"old_string"_s, u"one"_s}, {u"new_string"_s, u"1"_s}}));
    feed({call(u"run_code"_s, uR"j({"code":"print(1)"})j"_s)});
    model->streamToolOutput(u"1\n"_s);
    feed({result(u"1\n"_s), call(u"todo_write"_s, u"{}"_s)});
    model->updateTodos({TodoItem{.content = u"Fix a.txt"_s, .status = TodoItem::Status::completed}});
    feed({result(u"ok"_s), SessionEvent::token(u"Done: "_s), SessionEvent::token(u"a.txt says 1."_s),
          SessionEvent::usage(Usage{.promptTokens = 900, .completionTokens = 40, .costUSD = 0.01}),
          SessionEvent::turnComplete()});

    QList<Kind> kinds;
    for (const Row &row : rows())
        kinds.append(row.kind);
    // The four calls share one activity row, placed where the first of them began, although the
    // diff row appeared after the second.
    EXPECT_EQ(kinds, (QList<Kind>{Kind::user, Kind::reasoning, Kind::activity, Kind::diff, Kind::todos, Kind::assistant}));
    EXPECT_EQ(rows()[1].body, u"Look first.\n\nReading a.txt."_s);
    EXPECT_EQ(rows()[2].body, u"4 tool calls — todo_write {}"_s);
    EXPECT_EQ(rows()[5], (Row{Kind::assistant, u"pellox"_s, u"Done: a.txt says 1."_s}));
    EXPECT_EQ(model->transcript()->at(2).steps.size(), 4);
    QStringList sources;
    for (const Cell &cell : cells())
        sources.append(cell.source);
    // The user's message, the diff cell named after its file, the code cell and the answer.
    // Reading a file, updating the plan and reasoning leave no cells.
    EXPECT_EQ(sources, (QStringList{u"Fix a.txt"_s, u"a.txt"_s, u"print(1)"_s, u"Done: a.txt says 1."_s}));
    EXPECT_EQ(log().size(), 1);
    // This does not count tool calls: the turn made four of them and the value is still 1.
    EXPECT_EQ(model->turnSteps(), 1);
    EXPECT_TRUE(model->sawTurnComplete());
    EXPECT_EQ(m_folder.read(u"a.txt"_s), "1\n");
}

} // namespace
