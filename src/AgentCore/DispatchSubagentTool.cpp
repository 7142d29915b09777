/*
 * Turns a model's JSON arguments into sub-agent runs and folds their results into one tool answer.
 * execute() parses the requests, looks the catalog up once, applies the per-call cap and awaits
 * runDispatches(). There, worker coroutines claim indexes from a shared counter, call runOne() for
 * known names and store each result in its request's slot, so digest() reports in request order
 * whichever run ends first. The counter, the slots and the run numbering have no lock, so all of
 * this must stay on one thread.
 */
#include "AgentCore/DispatchSubagentTool.h"

#include "Support/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>


using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Other keys are ignored and empty strings pass: {"agent":"","task":"x"} is a well-formed request
// here, and its name is only checked against the catalog in worker().
std::optional<DispatchSubagentTool::DispatchRequest> requestOf(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue agent = object.value(u"agent"_s);
    const QJsonValue task = object.value(u"task"_s);
    // toObject() yields an empty object for any other JSON type, so the lookups above are harmless
    // before this test.
    if (!value.isObject() || !agent.isString() || !task.isString())
        return std::nullopt;
    return DispatchSubagentTool::DispatchRequest{agent.toString(), task.toString()};
}

QString agentsLine(const QStringList &available)
{
    return available.isEmpty() ? u"(none)"_s : available.join(u", "_s);
}

// Puts a wrong name into a result of its own instead of failing the whole call, so the other
// requests still run. The summary lists the names that exist, which lets the model retry with one
// of them.
SubagentResult unknownAgent(const QString &runID, const QString &name, const QString &task, const QStringList &available)
{
    SubagentResult result;
    result.runID = runID;
    result.name = name;
    result.task = task;
    result.report = SubagentReport{.status = SubagentReport::Status::failed,
                                   .summary = u"No sub-agent named “"_s + name + u"”. Available: "_s
                                       + agentsLine(available) + u'.',
                                   .findings = {},
                                   .followups = {}};
    result.hardErrors = {u"unknown sub-agent: "_s + name};
    return result;
}

} // namespace

// A maxConcurrent below 1 is raised to 1: with 0 or -3 there is still one lane to run requests.
DispatchSubagentTool::DispatchSubagentTool(Catalog catalog, ToolRegistry parentTools, MakeProvider makeProvider,
                                           Agent::Approver approver, ApprovalPolicy approvalPolicy, Escalator escalator,
                                           std::optional<ContextCompactor> compactor,
                                           std::shared_ptr<WorktreeIsolation> isolation, int maxConcurrent,
                                           OnProgress onProgress)
    : m_catalog(std::move(catalog))
    , m_parentTools(std::move(parentTools))
    , m_makeProvider(std::move(makeProvider))
    , m_approver(std::move(approver))
    , m_approvalPolicy(approvalPolicy)
    , m_escalator(std::move(escalator))
    , m_compactor(std::move(compactor))
    , m_isolation(std::move(isolation))
    , m_maxConcurrent(std::max(1, maxConcurrent))
    , m_onProgress(std::move(onProgress))
    , m_shared(std::make_shared<Shared>())
{
}

// The clock sits in the shared state, so this changes it for every copy of the tool. It is stored
// as given: an empty function replaces the default rather than restoring it.
void DispatchSubagentTool::setClock(Clock clock)
{
    m_shared->clock = std::move(clock);
}

QString DispatchSubagentTool::name() const
{
    return toolName.toString();
}

// Built from the catalog on each call, so the list of sub-agents follows the catalog as it is at
// that moment.
QString DispatchSubagentTool::description() const
{
    QString text = u"Delegate focused work to specialised sub-agents that run independently and report back. For one "
                   "sub-agent (the common case) pass `agent` and `task`, e.g. {\"agent\":\"explore\",\"task\":\"Find "
                   "where sessions are saved and how\"}. To run several in parallel (up to "_s
        + QString::number(m_maxConcurrent)
        + u") pass `dispatches` instead: a list of objects with `agent` and `task`. Each sub-agent starts fresh and "
          "does not see this conversation, so every task must be self-contained. Review each returned report before "
          "acting on it. Available sub-agents:"_s;
    for (const SubagentDefinition &definition : m_catalog())
        text += u"\n- "_s + definition.name + u": "_s
            + (definition.description.isEmpty() ? u"(no description)"_s : definition.description);
    return text;
}

SafetyClass DispatchSubagentTool::safetyClass() const
{
    return SafetyClass::gated;
}

// Neither argument form is marked as required, because either will do; `minProperties` only rules
// out an empty object. The schema is thus looser than parseDispatches(): {"agent":"explore"}
// satisfies it but is rejected there for want of a task.
QString DispatchSubagentTool::parametersJSONSchema() const
{
    QJsonArray names;
    for (const SubagentDefinition &definition : m_catalog())
        names.append(definition.name);
    const auto agentProperty = [&](const QString &description) {
        QJsonObject property{{u"type"_s, u"string"_s}, {u"description"_s, description}};
        // An empty `enum` would admit no value at all, so with an empty catalog the property stays
        // a plain string.
        if (!names.isEmpty())
            property.insert(u"enum"_s, names);
        return property;
    };
    const QJsonObject item{
        {u"type"_s, u"object"_s},
        {u"properties"_s,
         QJsonObject{{u"agent"_s, agentProperty(u"Which sub-agent to dispatch."_s)},
                     {u"task"_s, QJsonObject{{u"type"_s, u"string"_s},
                                             {u"description"_s, u"A clear, self-contained instruction (the sub-agent "
                                                                "does not see this conversation)."_s}}}}},
        {u"required"_s, QJsonArray{u"agent"_s, u"task"_s}},
    };
    const QJsonObject properties{
        {u"agent"_s, agentProperty(u"For a SINGLE dispatch (the common case): which sub-agent to run. Pair with `task`."_s)},
        {u"task"_s, QJsonObject{{u"type"_s, u"string"_s},
                                {u"description"_s, u"For a single dispatch: a clear, self-contained instruction (the "
                                                   "sub-agent does not see this conversation)."_s}}},
        {u"dispatches"_s, QJsonObject{{u"type"_s, u"array"_s},
                                      {u"minItems"_s, 1},
                                      {u"description"_s, u"ONLY for running SEVERAL sub-agents in parallel. Omit for a "
                                                         "single dispatch (use `agent`+`task`)."_s},
                                      {u"items"_s, item}}},
    };
    const QJsonObject schema{{u"type"_s, u"object"_s}, {u"minProperties"_s, 1}, {u"properties"_s, properties}};
    return QString::fromUtf8(QJsonDocument(schema).toJson(QJsonDocument::Compact));
}

// Uses the same parser as execute(), so the user is asked about the requests that a run would see.
// Arguments that do not parse still get a general text, not an empty optional.
std::optional<QString> DispatchSubagentTool::approvalSummary(const QString &argumentsJSON) const
{
    const auto requests = parseDispatches(argumentsJSON);
    if (!requests || requests->isEmpty())
        return u"Dispatch sub-agents"_s;
    // The task is cut by graphemes, so the limit of 100 never splits an accented letter or a
    // joined emoji.
    if (requests->size() == 1)
        return u"Dispatch sub-agent “"_s + requests->first().agent + u"”: "_s
            + Text::leftGraphemes(requests->first().task, 100);
    QStringList agents;
    for (const DispatchRequest &request : *requests)
        agents.append(request.agent);
    return u"Dispatch "_s + QString::number(requests->size()) + u" sub-agents: "_s + agents.join(u", "_s);
}

// The list form is tried first and wins when both forms are present. One bad item discards the
// whole list, and the top-level pair is tried next:
// {"dispatches":[{"agent":"a"}],"agent":"b","task":"t"} gives the single request for b. An empty
// list falls through in the same way, so a returned list holds at least one request.
std::optional<QList<DispatchSubagentTool::DispatchRequest>> DispatchSubagentTool::parseDispatches(
    const QString &argumentsJSON)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(argumentsJSON.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (const QJsonValue list = object.value(u"dispatches"_s); list.isArray() && !list.toArray().isEmpty()) {
        QList<DispatchRequest> requests;
        bool valid = true;
        for (const QJsonValue item : list.toArray()) {
            const auto request = requestOf(item);
            if (!request) {
                valid = false;
                break;
            }
            requests.append(*request);
        }
        if (valid)
            return requests;
    }
    if (const auto single = requestOf(object))
        return QList<DispatchRequest>{*single};
    return std::nullopt;
}

// Const, yet it advances the shared counter through the pointer. Counting starts at 1 and the
// agent's name does not reset it: two runs of "explore" become "sub1-explore" and "sub2-explore".
QString DispatchSubagentTool::nextRunID(const QString &agent) const
{
    // Numbered across the turn's calls, so one turn never retains two runs under one id.
    return u"sub"_s + QString::number(++m_shared->runs) + u'-' + agent;
}

// The parameters are taken by value because the coroutine outlives the call that starts it. Bad
// arguments come back as an error result that shows the expected form, so the model can correct
// itself.
QCoro::Task<ToolResult> DispatchSubagentTool::execute(QString argumentsJSON, ToolContext context)
{
    auto requests = parseDispatches(argumentsJSON);
    if (!requests || requests->isEmpty())
        co_return ToolResult::text(u"dispatch_subagent: no valid dispatches. Expected "
                                   "{\"dispatches\":[{\"agent\":\"…\",\"task\":\"…\"}]}."_s,
                                   {.isError = true});
    QHash<QString, SubagentDefinition> byName;
    QStringList available;
    for (const SubagentDefinition &definition : m_catalog()) {
        // The first definition wins when two share a name; insert() alone would keep the last.
        if (!byName.contains(definition.name))
            byName.insert(definition.name, definition);
        available.append(definition.name);
    }
    std::optional<QString> note;
    // The note must be composed before the resize, while size() still tells what was asked for: 15
    // requests give a note that names 15 and 12, and the last 3 are dropped.
    if (requests->size() > maxDispatchesPerCall) {
        note = u"Note: "_s + QString::number(requests->size()) + u" dispatches requested; ran the first "_s
            + QString::number(maxDispatchesPerCall) + u" (per-call cap). Re-dispatch the rest if needed."_s;
        requests->resize(maxDispatchesPerCall);
    }
    const QList<SubagentResult> results = co_await runDispatches(*requests, context, byName, available);
    co_return digest(results, note);
}

namespace {

// Shared by all lanes of one call. `next` is the lowest index not yet claimed; `results` must have
// its full size before a lane starts, since lanes write by index.
struct Slots {
    QList<SubagentResult> results;
    qsizetype next = 0;
};

// One lane of the pool: takes the next request in order until none is left.
QCoro::Task<> worker(const DispatchSubagentTool *tool, std::shared_ptr<Slots> slots,
                     QList<DispatchSubagentTool::DispatchRequest> requests, QStringList runIDs, ToolContext context,
                     QHash<QString, SubagentDefinition> byName, QStringList available)
{
    while (slots->next < requests.size()) {
        // The index is claimed before any suspension, so two lanes on one thread cannot take the
        // same request. With 3 requests and 2 lanes, the lanes start on 0 and 1, and the first to
        // finish takes 2.
        const qsizetype index = slots->next++;
        // This reference and the iterator below point into the lane's own copies of the list and
        // the hash, so they stay valid while the run is suspended.
        const auto &request = requests[index];
        const auto definition = byName.constFind(request.agent);
        if (definition == byName.constEnd())
            slots->results[index] = unknownAgent(runIDs[index], request.agent, request.task, available);
        else
            slots->results[index] = co_await tool->runOne(*definition, request.task, runIDs[index], context);
    }
}

} // namespace

QCoro::Task<QList<SubagentResult>> DispatchSubagentTool::runDispatches(QList<DispatchRequest> requests,
                                                                       ToolContext context,
                                                                       QHash<QString, SubagentDefinition> byName,
                                                                       QStringList available) const
{
    // Ids are drawn for all requests up front, so their numbers follow request order and not the
    // order in which lanes get to them. Unknown names use up a number too.
    QStringList runIDs;
    for (const DispatchRequest &request : requests)
        runIDs.append(nextRunID(request.agent));
    auto slots = std::make_shared<Slots>();
    slots->results.resize(requests.size());
    if (requests.size() == 1) {
        // One request runs on the calling coroutine itself.
        co_await worker(this, slots, requests, runIDs, context, byName, available);
        co_return slots->results;
    }
    // 5 requests with a limit of 3 give 3 lanes, 2 requests give 2. An empty list gives one lane
    // that ends at once, and so an empty result.
    const qsizetype width = std::max<qsizetype>(1, std::min<qsizetype>(requests.size(), m_maxConcurrent));
    std::vector<QCoro::Task<>> workers;
    for (qsizetype i = 0; i < width; ++i)
        workers.push_back(worker(this, slots, requests, runIDs, context, byName, available));
    // A QCoro::Task starts running when it is created, so the lanes are already under way here.
    // Awaiting them in turn only waits for the last to end and holds none back.
    for (QCoro::Task<> &running : workers)
        co_await std::move(running);
    co_return slots->results;
}

ToolResult DispatchSubagentTool::digest(const QList<SubagentResult> &results, const std::optional<QString> &note)
{
    if (results.isEmpty())
        return ToolResult::text(u"No sub-agents ran."_s, {.isError = true});
    // Success and failure are tested separately, and nothing here makes the two counts add up to
    // the total.
    const auto completed = std::count_if(results.cbegin(), results.cend(),
                                         [](const SubagentResult &result) { return result.succeeded(); });
    const auto failed = std::count_if(results.cbegin(), results.cend(), [](const SubagentResult &result) {
        return result.status() == SubagentReport::Status::failed;
    });
    QString text = u"Dispatched "_s + QString::number(results.size()) + u" sub-agent(s): "_s
        + QString::number(completed) + u" completed"_s;
    if (failed > 0)
        text += u", "_s + QString::number(failed) + u" failed"_s;
    text += u".\n"_s;
    if (note)
        text += *note + u'\n';
    text += u'\n';
    QStringList reports;
    QList<Output> outputs;
    for (const SubagentResult &result : results) {
        // Each report is clipped by itself, so a long one cannot crowd out the others.
        reports.append(clippedMiddle(result.digestText(), 8000));
        outputs += result.outputs;
    }
    text += reports.join(u"\n\n"_s);
    // An error only when every run failed: 2 failures out of 3 still make a normal result, whose
    // first line counts them.
    ToolResult tool = ToolResult::text(text, {.isError = failed == results.size()});
    // Without outputs from the runs, the field keeps what ToolResult::text() gave it.
    if (!outputs.isEmpty())
        tool.outputs = outputs;
    return tool;
}

// Keeps the start and the end of a long text, counted in graphemes. For 10000 graphemes and a max
// of 8000, the tail is 2000, the head 6000, and the marker reports 2000 omitted. The marker comes
// on top of max, so the answer is somewhat longer than max.
QString DispatchSubagentTool::clippedMiddle(const QString &text, qsizetype max)
{
    const qsizetype length = Text::graphemeCount(text);
    if (max >= length)
        return text;
    const qsizetype tail = max / 4;
    // Taken by subtraction, so head and tail add up to max even when the division rounds: a max of
    // 10 gives 2 and 8.
    const qsizetype head = max - tail;
    return Text::leftGraphemes(text, head) + u"\n… ["_s + QString::number(length - max)
        + u" chars of this report omitted] …\n"_s + Text::rightGraphemes(text, tail);
}

// Maps a name written in a definition to the tools that take its place. The name itself is then
// not looked up.
const QMap<QString, QStringList> &DispatchSubagentTool::legacyToolAliases()
{
    static const QMap<QString, QStringList> aliases = {{u"browse"_s, {u"web_fetch"_s, u"web_search"_s}}};
    return aliases;
}

// Picks from the parent's tools, so apart from the report tool a sub-agent cannot get one that its
// parent lacks; such names are skipped silently.
ToolRegistry DispatchSubagentTool::subagentTools(const SubagentDefinition &definition, const ToolRegistry &parent,
                                                 std::shared_ptr<ReportBox> box)
{
    static const QStringList sharedDefaults = {u"read_file"_s, u"list_dir"_s, u"glob"_s, u"search"_s};
    static const QStringList writerDefaults = {u"read_file"_s, u"list_dir"_s,  u"glob"_s, u"search"_s,
                                               u"write_file"_s, u"edit_file"_s, u"bash"_s};
    // The defaults apply only when no list is given. A list that is present but empty leaves the
    // report tool alone.
    const QStringList names = definition.allowedTools.value_or(
        definition.isolation == SubagentDefinition::Isolation::worktree ? writerDefaults : sharedDefaults);
    QList<std::shared_ptr<Tool>> tools;
    QSet<QString> seen;
    for (const QString &written : names) {
        QStringView name = written;
        while (!name.isEmpty() && (name.front() == u' ' || name.front() == u'\t'))
            name = name.sliced(1);
        while (!name.isEmpty() && (name.back() == u' ' || name.back() == u'\t'))
            name.chop(1);
        // A listed dispatch tool is dropped, which keeps sub-agents from dispatching further, and
        // the report tool is added below with this run's box. The test precedes the alias lookup,
        // so an alias must not lead to either name.
        if (name.isEmpty() || name == toolName || name == ReportTool::toolName)
            continue;
        // A name without an alias stands for itself.
        const QStringList targets = legacyToolAliases().value(name.toString(), {name.toString()});
        for (const QString &target : targets) {
            // Overlaps collapse here: "browse" followed by "web_fetch" yields web_fetch and
            // web_search once each.
            if (seen.contains(target))
                continue;
            seen.insert(target);
            if (auto tool = parent.tool(target))
                tools.append(std::move(tool));
        }
    }
    tools.append(std::make_shared<ReportTool>(std::move(box)));
    return ToolRegistry(tools);
}

// Paths are compared as plain text, so "a.txt" and "./a.txt" count as two.
QStringList DispatchSubagentTool::changedPaths(const QList<ChangePreview> &previews)
{
    QStringList paths;
    for (const ChangePreview &preview : previews) {
        if (!paths.contains(preview.path))
            paths.append(preview.path);
    }
    return paths;
}

} // namespace pellox
