// What a tool call leaves in the session: a step of the turn's activity row,
// rows for rich output and for each file change, notebook cells, edit-log
// entries, and the session's plan row.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/DispatchSubagentTool.h"
#include "NotebookKit/FileArtifact.h"
#include "ToolKit/TodoWriteTool.h"

#include <QDateTime>
#include <algorithm>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// Both the start and the result of a call are tested here, so a dispatch opens and closes the
// sub-agents card and never touches the activity row.
bool isDispatch(const QString &toolName)
{
    return toolName == DispatchSubagentTool::toolName;
}

// One data or interactive output is enough, and callers then keep the whole list, plain outputs
// included. An empty list gives false.
bool hasRichOutput(const QList<Output> &outputs)
{
    return std::any_of(outputs.cbegin(), outputs.cend(), [](const Output &output) {
        return output.kind() == Output::Kind::data || output.kind() == Output::Kind::interactive;
    });
}

// The kind is tested as well as the flag, so streamed output or a result never lands in a
// reasoning step.
bool isRunningTool(const ActivityStep &step)
{
    return step.kind == ActivityStep::Kind::tool && step.running;
}

// The running tool step of the row, the last one first; -1 when none runs.
qsizetype runningToolStep(const TranscriptItem &row)
{
    // The index is signed: an empty list starts at -1 and the loop body never runs.
    for (qsizetype i = row.steps.size() - 1; i >= 0; --i) {
        if (isRunningTool(row.steps[i]))
            return i;
    }
    return -1;
}

// Fills what deletions and moves have in common; the caller adds the hunks or the old path before
// appending the entry.
EditLogEntry agentEntry(QString file, EditLogEntry::Kind kind, QString note)
{
    EditLogEntry entry;
    entry.id = QUuid::createUuid();
    entry.file = std::move(file);
    entry.author = EditLogEntry::Author::agent;
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.kind = kind;
    entry.baseVersion = 0;
    entry.note = std::move(note);
    return entry;
}

} // namespace

// A dispatch returns before any step is made, which is why handleToolResult must not look for one
// to finish.
void AgentViewModel::handleToolCallStarted(const ToolCall &call)
{
    if (isDispatch(call.name)) {
        beginSubagentCard();
        return;
    }
    setCurrentToolActivity(Activity(call.name, call.argumentsJSON));
    trackToolRead(call.name, call.argumentsJSON);
    startToolStep(call.name, call.argumentsJSON);
}

// Closes the step or card first, then records notebook cells, the rich output row, and last the
// diffs and edit-log entries. The diffs must come in the order of the previews that aren't empty,
// one for each.
void AgentViewModel::handleToolResult(const ToolResult &result,
                                      const QList<std::shared_ptr<const LineDiff::CachedDiff>> &diffs)
{
    const std::optional<ToolCall> tool = m_openToolCall;
    const bool subagents = tool && isDispatch(tool->name);
    if (subagents)
        finalizeSubagentCard();
    else
        finishToolStep(result.modelFacingText, result.isError);
    const QList<Output> outputs = result.outputs.value_or(QList<Output>{});
    // Runs for dispatches too: their rich outputs become a notebook cell although the previews
    // below are passed over.
    recordArtifacts(tool, outputs);
    if (hasRichOutput(outputs)) {
        TranscriptItem row;
        row.kind = TranscriptItem::Kind::result;
        row.title = u"output"_s;
        row.outputs = outputs;
        append(std::move(row));
    }
    if (subagents)
        return;

    // A list of previews wins over the single one even when it is empty; the single one counts
    // only when there is no list.
    const QList<ChangePreview> previews = result.previews ? *result.previews
                                          : result.preview ? QList<ChangePreview>{*result.preview}
                                                           : QList<ChangePreview>{};
    // Without an open call this stays empty and equals none of the names below, so the move branch
    // can read the call's arguments without a further test.
    const std::optional<QString> toolName = tool ? std::optional<QString>(tool->name) : std::nullopt;
    // Counts only previews that aren't empty. With A, an empty one and B, A takes diff 0 and B
    // takes diff 1.
    qsizetype shown = 0;
    for (const ChangePreview &preview : previews) {
        if (preview.isEmpty())
            continue;
        // Computed off the GUI thread before the result came here.
        const std::shared_ptr<const LineDiff::CachedDiff> computed = diffs.value(shown++);
        // A missing diff, also one past the end of the list, skips the row and the log entry. The
        // count has already moved on, so later previews still meet their own diffs.
        if (!computed)
            continue;
        const LineDiff::CachedDiff &diff = *computed;
        append(diffItem(preview, diff));
        trackEdit(preview, diff.lines);
        if (toolName == u"delete_file"_s) {
            EditLogEntry entry = agentEntry(preview.path, EditLogEntry::Kind::delete_, u"delete_file"_s);
            entry.hunks = {EditHunk{.before = preview.before, .after = QString(), .startLine = 1}};
            appendEditLog(std::move(entry));
        } else {
            recordEdit(preview, EditLogEntry::Author::agent, toolName, diff.hunks);
        }
    }
    // The entry is filed under the new path and names the old one as its source. A failed move, or
    // arguments that don't parse, leaves no entry.
    if (toolName == u"move_file"_s && !result.isError) {
        if (const auto move = parseMoveArgs(tool->argumentsJSON)) {
            EditLogEntry entry = agentEntry(move->second, EditLogEntry::Kind::rename, u"move_file"_s);
            entry.renamedFrom = move->first;
            appendEditLog(std::move(entry));
        }
    }
}

qsizetype AgentViewModel::ensureActivity()
{
    return m_transcriptWriter->ensureActivity();
}

void AgentViewModel::startToolStep(const QString &name, const QString &args)
{
    const qsizetype row = ensureActivity();
    m_transcript->change(row, [&](TranscriptItem &item) {
        // A step still running when the next call starts has stopped; it keeps what it showed.
        for (ActivityStep &step : item.steps)
            step.running = false;
        // The result starts empty because streamToolOutput appends to it. The arguments stay in
        // the detail, from which finishActivity builds the row's summary.
        item.steps.append(ActivityStep{.kind = ActivityStep::Kind::tool,
                                       .title = name,
                                       .detail = args,
                                       .result = QString(),
                                       .isError = false,
                                       .running = true});
    });
}

void AgentViewModel::finishToolStep(const QString &result, bool isError)
{
    // Looks only for a row already open; unlike ensureActivity, a late result must not create one.
    const qsizetype row = openRow(OpenRow::activity);
    const qsizetype step = row < 0 ? -1 : runningToolStep(m_transcript->at(row));
    if (step < 0)
        return;
    // The whole text the model received replaces what was streamed.
    m_transcript->change(row, [&](TranscriptItem &item) {
        item.steps[step].result = result;
        item.steps[step].isError = isError;
        item.steps[step].running = false;
    });
}

void AgentViewModel::streamToolOutput(const QString &text)
{
    // A chunk after its tool finished goes to whatever step runs then, or nowhere.
    const qsizetype row = openRow(OpenRow::activity);
    const qsizetype step = row < 0 ? -1 : runningToolStep(m_transcript->at(row));
    if (step < 0)
        return;
    m_transcript->change(row, [&](TranscriptItem &item) { item.steps[step].result += text; });
}

// Folds the row into one line. One reasoning step and two tool calls give "thought · 2 tool
// calls", then a dash and the summary of the second call.
void AgentViewModel::finishActivity()
{
    const qsizetype row = openRow(OpenRow::activity);
    if (row < 0)
        return;
    m_transcript->change(row, [](TranscriptItem &item) {
        bool thought = false;
        qsizetype toolSteps = 0;
        const ActivityStep *lastTool = nullptr;
        for (ActivityStep &step : item.steps) {
            step.running = false;
            if (step.kind == ActivityStep::Kind::reasoning)
                thought = true;
            else {
                ++toolSteps;
                // The pointer stays good until the summary is built because nothing adds or
                // removes steps in between.
                lastTool = &step;
            }
        }
        QStringList parts;
        if (thought)
            parts.append(u"thought"_s);
        if (toolSteps > 0)
            parts.append(QString::number(toolSteps) + (toolSteps == 1 ? u" tool call"_s : u" tool calls"_s));
        // A row without steps still gets a text.
        QString line = parts.isEmpty() ? u"activity"_s : parts.join(u" · "_s);
        if (lastTool) {
            const QString summary = commandSummary(lastTool->title, lastTool->detail);
            if (!summary.isEmpty())
                line += u" — "_s + summary;
        }
        item.body = line;
    });
    // The next tool call of the turn opens a new activity row.
    m_transcriptWriter->closeRow(OpenRow::activity);
}

// Each result leaves at most one cell here. A code cell carries its own outputs, so they get no
// second cell; rich outputs of a file write go to the transcript alone.
void AgentViewModel::recordArtifacts(const std::optional<ToolCall> &tool, const QList<Output> &outputs)
{
    const QString name = tool ? tool->name : QString();
    if (tool && name == u"run_code"_s) {
        const std::optional<QString> code = extractCode(tool->argumentsJSON);
        // Code that can't be read from the arguments leaves no cell, even if there were outputs.
        if (!code)
            return;
        Cell cell;
        cell.id = QUuid::createUuid();
        cell.kind = CellKind::code();
        cell.source = *code;
        cell.language = Language::python;
        cell.outputs = outputs;
        appendCell(std::move(cell));
    } else if (tool && name == u"write_file"_s) {
        if (const std::optional<WriteArgs> write = extractWrite(tool->argumentsJSON))
            appendCell(FileArtifact::cell(write->path, write->content));
    } else if (hasRichOutput(outputs)) {
        Cell cell;
        cell.id = QUuid::createUuid();
        cell.kind = CellKind::richDoc();
        cell.outputs = outputs;
        appendCell(std::move(cell));
    }
}

// Returns the row for the caller to append, but appends the notebook cell itself, so a call is
// never just a conversion and must be made once per change.
TranscriptItem AgentViewModel::diffItem(const ChangePreview &preview, const LineDiff::CachedDiff &diff)
{
    // Any kind other than a creation reads as edited, deletions included. Three lines added and
    // one removed in a.txt give "✎ edited a.txt  +3 −1".
    const bool created = preview.kind == ChangePreview::Kind::create;
    TranscriptItem row;
    row.kind = TranscriptItem::Kind::diff;
    row.title = u"diff"_s;
    row.body = u"✎ "_s + (created ? u"created"_s : u"edited"_s) + u' ' + preview.path + u"  +"_s
        + QString::number(diff.adds) + u" −"_s + QString::number(diff.removes);
    row.preview = preview;
    row.cachedDiff = diff;

    Cell cell;
    cell.id = QUuid::createUuid();
    cell.kind = CellKind::diff();
    cell.source = preview.path;
    cell.metadata.insert(u"diff.path"_s, JSONValue::string(preview.path));
    cell.metadata.insert(u"diff.kind"_s, JSONValue::string(created ? u"create"_s : u"modify"_s));
    // The cell keeps both whole texts, while the computed diff goes only into the transcript row.
    cell.metadata.insert(u"diff.before"_s, JSONValue::string(preview.before));
    cell.metadata.insert(u"diff.after"_s, JSONValue::string(preview.after));
    appendCell(std::move(cell));
    return row;
}

void AgentViewModel::updateTodos(const QList<TodoItem> &todos)
{
    const QString text = TodoWriteTool::render(todos);
    // The session keeps one plan row across its turns.
    const QList<TranscriptItem> &rows = m_transcript->items();
    const auto it = std::find_if(rows.cbegin(), rows.cend(),
                                 [](const TranscriptItem &row) { return row.kind == TranscriptItem::Kind::todos; });
    // The row is changed where it stands, so the plan doesn't move down as it is updated. An empty
    // list also replaces the old plan.
    if (it != rows.cend()) {
        m_transcript->change(it - rows.cbegin(), [&](TranscriptItem &row) {
            row.todos = todos;
            row.body = text;
        });
        return;
    }
    TranscriptItem row;
    row.kind = TranscriptItem::Kind::todos;
    row.title = u"plan"_s;
    row.body = text;
    row.todos = todos;
    append(std::move(row));
}

// The creation time is set here, over whatever the caller put in. The cell is in the notebook
// before the signal and the callback, so both find it there.
void AgentViewModel::appendCell(Cell cell)
{
    cell.createdAt = QDateTime::currentDateTimeUtc();
    m_notebook.cells.append(std::move(cell));
    Q_EMIT notebookChanged();
    if (m_onArtifactsChange)
        m_onArtifactsChange();
}

} // namespace pellox
