/*
 * Tests the tool that hands a task to an external agent, from argument parsing to the text the
 * model gets back. The first tests call its descriptions, parser, run ids and digest without
 * running an agent. The DispatchTest ones use a real git repository and shell scripts in place of
 * the agents: the tool checks the request and the agent's status, obtains a worktree, runs the
 * agent there, scans and records the changes, and returns a digest. The fixture supplies those
 * steps as callbacks and keeps what they report, so tests can check which steps took place and in
 * what order progress arrived.
 */
#include "ExternalAgentKit/ClaudeCodeRunner.h"
#include "ExternalAgentKit/CodexRunner.h"
#include "ExternalAgentKit/DispatchExternalTool.h"
#include "ExternalAgentKit/ExternalAgentError.h"
#include "Orchestrator/WorktreeManager.h"
#include "ToolKit/UntrustedFraming.h"
#include "support/GitRepo.h"
#include "support/RunTask.h"
#include "support/external/AgentStandIns.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pellox {
namespace {

using Progress = ExternalDispatchProgress;

// The run id is taken by value because the coroutine may suspend, and a reference to the caller's
// string could then dangle. The manager is only pointed to and must outlive the task. An exception
// from either awaited call passes on to the tool.
QCoro::Task<QString> makeWorktree(const WorktreeManager *manager, QString runID)
{
    co_await manager->ensureRepo();
    const Worktree worktree = co_await manager->create(runID);
    co_return worktree.path;
}

// Finishes without suspending; co_return is what makes it a coroutine and so gives the tool a task
// to await. A second list for the same run id would replace the first.
QCoro::Task<> remember(QMap<QString, QStringList> *recorded, QString runID, QStringList paths)
{
    recorded->insert(runID, paths);
    co_return;
}

// What the session gives the tool: git worktrees of a real repository made
// and scanned by the worktree manager, changes recorded by run id, progress kept.
class DispatchTest : public ::testing::Test {
protected:
    // Declared first, so it is in place before the other members are built and is destroyed after
    // them.
    test::IsolatedGitConfig gitConfig;
    test::AgentStandIns agents;
    test::TempWorkspace ws;
    // Members are initialised in the order they are declared: repo needs ws, and manager needs
    // repo, so these three must keep their order.
    QString repo = ws.path(u"repo"_s);
    WorktreeManager manager{repo};
    QMap<QString, QStringList> recorded;
    QList<Progress> progress;

    // The manager already holds the path at this point, but the repository itself is created only
    // here, before each test body.
    void SetUp() override { test::initRepository(repo); }

    // The lambdas capture the fixture, so a tool built from them must not outlive it. Tests keep
    // their tools as locals, which are gone before the fixture is destroyed. Some tests replace a
    // single callback in the returned value.
    DispatchExternalTool::Callbacks callbacks()
    {
        return {.makeWorkspace = [this](QString runID) { return makeWorktree(&manager, runID); },
                .recordChanges = [this](QString runID, QStringList paths) { return remember(&recorded, runID, paths); },
                .scanChanges = [this](QString folder) { return manager.changedFiles(folder); },
                .onProgress = [this](Progress value) { progress << value; }};
    }
    DispatchExternalTool tool(QList<std::shared_ptr<ExternalAgentRunner>> runners)
    {
        return DispatchExternalTool(std::move(runners), callbacks());
    }
    // The order matters: messages about available agents list them as codex, claude. Both search
    // the environment of the same `agents`, so a test decides what is installed by the scripts it
    // writes.
    QList<std::shared_ptr<ExternalAgentRunner>> bothAgents() const
    {
        return {std::make_shared<CodexRunner>(agents.env()), std::make_shared<ClaudeCodeRunner>(agents.env())};
    }
    // Blocks until the tool has finished. The context carries the repository as workspace and the
    // token through which a test can cancel the turn.
    ToolResult call(DispatchExternalTool &tool, const QString &arguments, CancelToken cancel = {})
    {
        return test::runTask(tool.execute(arguments, ToolContext(repo, {.cancel = cancel})), 120s);
    }
};

// Comparing whole results with this checks the error flag along with the text.
ToolResult errorText(const QString &text)
{
    return ToolResult::text(text, {.isError = true});
}

// The text and schema are built from the runners passed in, so the model is offered just those
// agents.
TEST(DispatchExternalTool, DescriptionAndSchemaNameTheOfferedAgents)
{
    // Empty callbacks will do, since describing the tool calls none of them.
    const auto noop = DispatchExternalTool::Callbacks{};
    test::AgentStandIns agents;
    DispatchExternalTool both({std::make_shared<CodexRunner>(agents.env()), std::make_shared<ClaudeCodeRunner>(agents.env())},
                              noop);
    EXPECT_EQ(both.name(), u"dispatch_external"_s);
    EXPECT_EQ(both.safetyClass(), SafetyClass::gated);
    EXPECT_EQ(both.safety(u"{}"_s), SafetyClass::gated);
    EXPECT_FALSE(both.isEdit());
    EXPECT_TRUE(both.description().startsWith(
        u"Delegate an entire self-contained coding task to an external coding agent running on this machine "
        "(available: codex, claude). The external agent runs out-of-process"_s));
    EXPECT_TRUE(both.description().endsWith(u"applied-but-uncommitted changes are not in it)."_s));
    // Compared as exact text, with agent names in the order of the runners. The later parse shows
    // that the text is also valid JSON, which the comparison alone does not.
    EXPECT_EQ(both.parametersJSONSchema(),
              u"{\"type\":\"object\",\"properties\":{\n"
              "  \"agent\":{\"type\":\"string\",\"enum\":[\"codex\",\"claude\"],\"description\":\"Which external agent to run.\"},\n"
              "  \"task\":{\"type\":\"string\",\"description\":\"A clear, self-contained instruction (the external agent does "
              "not see this conversation).\"},\n"
              "  \"resume_session_id\":{\"type\":\"string\",\"description\":\"Optional: continue a previous run's session "
              "(from its report) with a follow-up task.\"}\n"
              "},\"required\":[\"agent\",\"task\"]}"_s);
    EXPECT_TRUE(QJsonDocument::fromJson(both.parametersJSONSchema().toUtf8()).isObject());

    // With no runners the list in the description and the enum are both empty, and the schema
    // still parses.
    DispatchExternalTool none({}, noop);
    EXPECT_TRUE(none.description().contains(u"(available: )."_s));
    EXPECT_TRUE(QJsonDocument::fromJson(none.parametersJSONSchema().toUtf8()).object()[u"properties"_s][u"agent"_s]
                    [u"enum"_s].toArray().isEmpty());
}

// Unknown keys are ignored, while a missing or wrongly typed field rejects the whole request. For
// the optional session id, null is the same as absent, an empty string is kept as it is, and a
// number is refused.
TEST(DispatchExternalTool, ArgumentsAndApprovalSummary)
{
    using Args = DispatchExternalTool::Args;
    const struct {
        QString json;
        // The outer optional is empty when parsing must fail; the inner one is empty when no
        // session id was given.
        std::optional<std::tuple<QString, QString, std::optional<QString>>> args;
    } cases[] = {
        {uR"({"agent":"codex","task":"Fix it","extra":1})"_s, {{u"codex"_s, u"Fix it"_s, std::nullopt}}},
        {uR"({"agent":"claude","task":"More","resume_session_id":null})"_s, {{u"claude"_s, u"More"_s, std::nullopt}}},
        {uR"({"agent":"claude","task":"More","resume_session_id":""})"_s, {{u"claude"_s, u"More"_s, u""_s}}},
        {uR"({"agent":"claude","task":"More","resume_session_id":7})"_s, std::nullopt},
        {uR"({"agent":"codex"})"_s, std::nullopt},
        {uR"({"agent":1,"task":"x"})"_s, std::nullopt},
        {u"[]"_s, std::nullopt},
        {u"not json"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        const std::optional<Args> parsed = DispatchExternalTool::parse(c.json);
        // Has to stop the test on a mismatch, because the block below reads c.args whenever
        // parsing succeeded.
        ASSERT_EQ(parsed.has_value(), c.args.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->agent, std::get<0>(*c.args));
            EXPECT_EQ(parsed->task, std::get<1>(*c.args));
            EXPECT_EQ(parsed->resume_session_id, std::get<2>(*c.args));
        }
    }

    DispatchExternalTool tool({}, {});
    // Of these 300 characters the summary keeps the first 100, so it holds only the letter a.
    const QString task = QString(250, u'a') + QString(50, u'b');
    EXPECT_EQ(tool.approvalSummary(uR"({"agent":"codex","task":"%1"})"_s.arg(task)),
              u"Delegate to codex (user's own billing): "_s + QString(100, u'a'));
    // Arguments that do not parse still get a summary, one that names no agent.
    EXPECT_EQ(tool.approvalSummary(u"{}"_s), u"Delegate to an external agent"_s);
}

// The id is made of the agent's name and six hexadecimal digits. Six digits allow 16^6 =
// 16,777,216 values, so two ids in a row should differ.
TEST(DispatchExternalTool, RunIDs)
{
    const QRegularExpression shape(u"^ext-claude-[0-9a-f]{6}$"_s);
    const QString first = DispatchExternalTool::makeRunID(ExternalAgentID::claude);
    EXPECT_TRUE(shape.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, DispatchExternalTool::makeRunID(ExternalAgentID::claude));
}

// digest is static and depends only on its arguments, so each case gives a finished result and
// compares the complete text and error flag.
TEST(DispatchExternalTool, Digests)
{
    const QString run = u"ext-codex-1a2b3c"_s;
    // Appears only when files were changed, and contains the run id as a ready-made argument for
    // landing them.
    const QString landing = u"\u2192 Review, then land with apply_subagent_changes {\"run_id\":\"ext-codex-1a2b3c\"} "
                            "(nothing reaches the workspace until you do).\n"_s;
    // The joined emoji is one visible character made of 8 UTF-16 units. The report is cut after
    // 6000 visible characters: 5999 letters plus the emoji, with "tail" dropped. Counting units
    // would cut through the emoji.
    const QString longReport = QString(5999, u'r') + u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s + u"tail"_s;
    const struct {
        const char *name;
        // A pending question takes over the headline, even on a failed result, which still keeps
        // its error flag. The hint to resume needs a session id; without one only the question is
        // shown. An id containing quotes is JSON-encoded so that it cannot end the string in the
        // snippet early. Usage is listed by name, input before output, whatever order it was given
        // in. A failure detail of 1000 characters is cut to 600.
        ExternalAgentResult result;
        QStringList files;
        ToolResult digest;
    } cases[] = {
        {"completed, nothing else", {.success = true}, {},
         ToolResult::text(u"External agent codex \u2014 completed (run ext-codex-1a2b3c).\nNo file changes.\n"_s)},
        {"a question with a session",
         {.success = true, .finalMessage = u"NEEDS_INPUT: Which port?"_s, .sessionID = u"t-9"_s,
          .pendingQuestion = u"Which port?"_s},
         {},
         ToolResult::text(u"External agent codex \u2014 NEEDS INPUT (run ext-codex-1a2b3c).\n"
                          "It needs an answer before it can continue:\n  \u2753 Which port?\n"
                          "\u2192 Get the answer from the user, then resume: dispatch_external "
                          "{\"agent\":\"codex\",\"resume_session_id\":\"t-9\",\"task\":\"<the user's answer>\"}. "
                          "Do NOT guess the answer yourself.\n"
                          "No file changes.\n\n--- codex's report ---\n"_s
                          + UntrustedFraming::wrap(u"NEEDS_INPUT: Which port?"_s))},
        {"a question without a session, on a failed result",
         {.success = false, .pendingQuestion = u"Which port?"_s}, {},
         errorText(u"External agent codex \u2014 NEEDS INPUT (run ext-codex-1a2b3c).\n"
                   "It needs an answer before it can continue:\n  \u2753 Which port?\nNo file changes.\n"_s)},
        {"a session id that would break the snippet is encoded",
         {.success = true, .sessionID = u"a\"}, {\"x"_s, .pendingQuestion = u"Go?"_s}, {},
         ToolResult::text(u"External agent codex \u2014 NEEDS INPUT (run ext-codex-1a2b3c).\n"
                          "It needs an answer before it can continue:\n  \u2753 Go?\n"
                          "\u2192 Get the answer from the user, then resume: dispatch_external "
                          "{\"agent\":\"codex\",\"resume_session_id\":\"a\\\"}, {\\\"x\",\"task\":\"<the user's answer>\"}. "
                          "Do NOT guess the answer yourself.\nNo file changes.\n"_s)},
        {"files, usage and a session",
         {.success = true, .sessionID = u"t-1"_s, .usage = {{u"output_tokens"_s, 10}, {u"input_tokens"_s, 5}}},
         {u"README"_s, u"src/a.c"_s},
         ToolResult::text(u"External agent codex \u2014 completed (run ext-codex-1a2b3c).\n"
                          "Session: t-1 (pass as resume_session_id to follow up).\n"
                          "Files changed (2) in its isolated worktree: README, src/a.c\n"_s
                          + landing + u"Usage: input_tokens=5 output_tokens=10\n"_s)},
        {"failed with changes, long detail and long report",
         {.success = false, .finalMessage = longReport, .failureDetail = QString(1000, u'd')}, {u"README"_s},
         errorText(u"External agent codex \u2014 FAILED (run ext-codex-1a2b3c).\n"
                   "Files changed (1) in its isolated worktree: README\n"_s
                   + landing + u"Failure: "_s + QString(600, u'd') + u"\n\n--- codex's report ---\n"_s
                   + UntrustedFraming::wrap(QString(5999, u'r') + u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DispatchExternalTool::digest(run, ExternalAgentID::codex, c.result, c.files), c.digest);
    }
}

// Each request stops at a different check: arguments first, then the agent's name, then whether it
// is installed, then whether it is signed in. An empty task is refused as a bad argument, while
// one of three spaces passes and gets as far as the installation check.
TEST_F(DispatchTest, RequestsThatEndBeforeTheRun)
{
    // `claude` is installed but signed out; `codex` is not installed.
    agents.write(u"claude"_s, "echo '{\"loggedIn\":false}'\nexit 1\n");
    DispatchExternalTool both = tool(bothAgents());
    // With no runners the message says "(none)" where the names would be.
    DispatchExternalTool none = tool({});
    const QString expected = u"dispatch_external: expected {\"agent\":\"\u2026\",\"task\":\"\u2026\"}."_s;
    const struct {
        const char *name;
        // A pointer, so that cases can share the two tools above.
        DispatchExternalTool *tool;
        QString arguments;
        ToolResult result;
    } cases[] = {
        {"no arguments", &both, u"{}"_s, errorText(expected)},
        {"empty task", &both, uR"({"agent":"codex","task":""})"_s, errorText(expected)},
        {"unknown agent", &both, uR"({"agent":"gemini","task":"x"})"_s,
         errorText(u"dispatch_external: no external agent named \u201Cgemini\u201D. Available: codex, claude."_s)},
        {"no agents at all", &none, uR"({"agent":"codex","task":"x"})"_s,
         errorText(u"dispatch_external: no external agent named \u201Ccodex\u201D. Available: (none)."_s)},
        {"not installed (a task of spaces is a task)", &both, uR"({"agent":"codex","task":"   "})"_s,
         errorText(u"codex is not installed on this machine. Tell the user (install: npm install -g --prefix ~/.local "
                   "@openai/codex, then "
                   "connect it in Settings). Do not retry."_s)},
        {"not signed in", &both, uR"({"agent":"claude","task":"x"})"_s,
         errorText(u"claude is installed but not logged in ({\"loggedIn\":false}). Ask the user to connect it (Settings, "
                   "or `claude auth login` in a terminal), then retry once they confirm."_s)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(*c.tool, c.arguments), c.result);
    }
    // None of these requests may announce a run, record changes or make a worktree. The one entry
    // in the list is the repository's own working tree.
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_TRUE(recorded.isEmpty());
    EXPECT_EQ(test::runTask(manager.list()).size(), 1);
}

// The agent is signed in, so the request gets past the status check and fails at the worktree.
TEST_F(DispatchTest, AWorkspaceThatIsNoRepositoryIsRefused)
{
    agents.write(u"codex"_s, "echo 'Logged in using ChatGPT'\n");
    // Manages a plain folder in which no repository was created. It is declared before the tool
    // because the replaced callback refers to it.
    WorktreeManager elsewhere(ws.mkdir(u"plain"_s));
    DispatchExternalTool::Callbacks hooks = callbacks();
    hooks.makeWorkspace = [&elsewhere](QString runID) { return makeWorktree(&elsewhere, runID); };
    DispatchExternalTool dispatch({std::make_shared<CodexRunner>(agents.env())}, hooks);
    const ToolResult result = call(dispatch, uR"({"agent":"codex","task":"x"})"_s);
    EXPECT_TRUE(result.isError);
    // Only the beginning and end are compared, since the text in brackets comes from the
    // underlying error.
    EXPECT_TRUE(result.modelFacingText.startsWith(u"dispatch_external: could not provision an isolated worktree ("_s));
    EXPECT_TRUE(result.modelFacingText.endsWith(
        u"). External delegation requires the workspace to be a git repository."_s));
    // Progress begins only once a worktree exists, so a refused one leaves no trace.
    EXPECT_TRUE(progress.isEmpty());
}

TEST_F(DispatchTest, AnAgentThatCannotStartIsReportedAndNothingRecorded)
{
    // Signed in, but gone by the time the run starts.
    agents.write(u"codex"_s, "chmod -x \"$0\"\necho 'Logged in using ChatGPT'\n");
    DispatchExternalTool dispatch = tool(bothAgents());
    const ToolResult result = call(dispatch, uR"({"agent":"codex","task":"x"})"_s);
    const QString description = ExternalAgentError::notInstalled(ExternalAgentID::codex).description();
    EXPECT_EQ(result, errorText(u"dispatch_external: codex failed to start: "_s + description));
    // The run had been announced before the start failed, so a Finished entry must close it;
    // otherwise a listener would take it to be still running.
    ASSERT_EQ(progress.size(), 2);
    const auto *finished = std::get_if<Progress::Finished>(&progress[1].value);
    // get_if gives null if the second entry is of another type, so the test must stop here before
    // reading it.
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->result, (ExternalAgentResult{.success = false, .failureDetail = description}));
    EXPECT_TRUE(finished->filesChanged.isEmpty());
    // An agent that never ran has no changes to record, unlike one that ran and failed.
    EXPECT_TRUE(recorded.isEmpty());
}

// Follows a successful run from the request to the digest, with one existing and one new file
// changed in the worktree.
TEST_F(DispatchTest, ARunInAnIsolatedWorktreeIsScannedRecordedAndDigested)
{
    // Longer than a progress line may be but well within the report's limit, so the two can be
    // told apart below.
    const QString longText = QString(500, u'x');
    // The script writes to README and NOTES.md by relative path, so they land in whatever folder
    // the tool started it in. It leaves the last-message file alone, which makes the agent_message
    // the final report.
    agents.writeSignedIn(ExternalAgentID::codex,
                         "printf '%s\\0' \"$@\" > '" + agents.recorded() + "/args'\n"
                         "pwd -P > '" + agents.recorded() + "/cwd'\n"
                         "echo changed >> README\necho notes > NOTES.md\n"
                         "cat <<'EVENTS'\n"
                         "{\"type\":\"thread.started\",\"thread_id\":\"t-1\"}\n"
                         "{\"type\":\"item.completed\",\"item\":{\"type\":\"file_change\",\"changes\":[{\"path\":\"README\"}]}}\n"
                         "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"" + longText.toUtf8() + "\"}}\n"
                         "{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":10,\"output_tokens\":3}}\n"
                         "EVENTS\n");
    DispatchExternalTool dispatch = tool(bothAgents());
    const ToolResult result = call(dispatch, uR"({"agent":"codex","task":"Write notes","resume_session_id":"t-0"})"_s);

    // Must hold before firstKey and first are used, as neither may be called on an empty map. The
    // key is the generated run id, which the test cannot know in advance.
    ASSERT_EQ(recorded.size(), 1);
    const QString runID = recorded.firstKey();
    // The order is part of the check: README comes first although NOTES.md would sort before it by
    // name.
    const QStringList changed{u"README"_s, u"NOTES.md"_s};
    EXPECT_EQ(recorded.first(), changed);
    // The worktree is found again through the run id and is still there after the call, so its
    // changes can be landed later. canonicalPath would be empty for a folder that no longer
    // exists.
    const QString worktree = manager.worktreeNamed(runID).path;
    EXPECT_EQ(QString::fromUtf8(agents.read(u"cwd"_s)), QDir(worktree).canonicalPath());
    EXPECT_EQ(agents.arguments().mid(0, 3), (QStringList{u"exec"_s, u"resume"_s, u"t-0"_s}));
    // The real workspace is untouched.
    EXPECT_EQ(test::git(repo, {u"status"_s, u"--porcelain"_s, u"--untracked-files=no"_s}), QString());
    // The status above leaves out untracked files, so the new file needs a check of its own.
    EXPECT_FALSE(QFile::exists(repo + u"/NOTES.md"_s));

    // The request resumed t-0 but the agent announced t-1, and the announced id is the one to
    // report.
    const ExternalAgentResult runResult{.success = true,
                                        .finalMessage = longText,
                                        .sessionID = u"t-1"_s,
                                        .usage = {{u"input_tokens"_s, 10}, {u"output_tokens"_s, 3}}};
    EXPECT_EQ(result, DispatchExternalTool::digest(runID, ExternalAgentID::codex, runResult, changed));
    EXPECT_TRUE(result.modelFacingText.contains(UntrustedFraming::wrap(longText)));
    // The session start gives no activity line of its own. A change without a kind is shown as
    // "update", and the message of 500 characters is cut to 160. Finished comes last and carries
    // the scanned files, so the scan has to take place before it is sent.
    EXPECT_EQ(progress, (QList<Progress>{
                            {Progress::Started{.runID = runID, .agent = ExternalAgentID::codex, .task = u"Write notes"_s}},
                            {Progress::Activity{.runID = runID, .line = u"fileChange: update README"_s}},
                            {Progress::Activity{.runID = runID, .line = u"message: "_s + QString(160, u'x')}},
                            {Progress::Finished{.runID = runID, .agent = ExternalAgentID::codex, .result = runResult,
                                                .filesChanged = changed}},
                        }));
}

// The agent leaves a file behind and then reports an error. The work must stay available for
// landing, so it is scanned and recorded as after a success, and the digest shows both the file
// and the failure.
TEST_F(DispatchTest, AFailedRunStillHasItsChangesRecorded)
{
    agents.writeSignedIn(ExternalAgentID::claude,
                         "echo half > HALF.txt\n"
                         "echo '{\"type\":\"result\",\"subtype\":\"error_max_turns\",\"is_error\":true,\"session_id\":\"c-1\"}'\n");
    DispatchExternalTool dispatch = tool(bothAgents());
    const ToolResult result = call(dispatch, uR"({"agent":"claude","task":"Try"})"_s);
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded.first(), QStringList{u"HALF.txt"_s});
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(result.modelFacingText.startsWith(u"External agent claude \u2014 FAILED (run "_s + recorded.firstKey()));
    EXPECT_TRUE(result.modelFacingText.contains(u"Files changed (1) in its isolated worktree: HALF.txt\n"_s));
    EXPECT_TRUE(result.modelFacingText.contains(u"Failure: claude run failed (is_error)\n"_s));
}

// Cancelling the turn's token has to reach the agent's process and its helper, which ignores TERM
// and so outlives a plain request to stop.
TEST_F(DispatchTest, CancellingTheTurnEndsTheAgent)
{
    agents.writeSignedIn(ExternalAgentID::codex,
                         "(trap '' TERM; exec sleep 1000) &\necho $! > '" + agents.recorded() + "/helper'\n"
                         "echo $$ > '" + agents.recorded() + "/agent'\n"
                         "echo '{\"type\":\"thread.started\",\"thread_id\":\"t\"}'\n"
                         "echo '{\"type\":\"item.completed\",\"item\":{\"type\":\"reasoning\",\"text\":\"thinking\"}}'\n"
                         "wait\n");
    CancelToken cancel;
    DispatchExternalTool::Callbacks hooks = callbacks();
    // The token is captured by value and another copy goes to call, so cancelling relies on copies
    // sharing one state.
    hooks.onProgress = [cancel](Progress value) {
        // Waits for an activity because the run is announced before the agent starts, when the
        // process ids may not be written yet. The script prints its reasoning item only after
        // storing both.
        if (std::holds_alternative<Progress::Activity>(value.value))
            cancel.cancel();
    };
    DispatchExternalTool dispatch({std::make_shared<CodexRunner>(agents.env())}, hooks);
    const ToolResult result = call(dispatch, uR"({"agent":"codex","task":"x"})"_s, cancel);
    EXPECT_TRUE(result.isError);
    // A cancelled run comes back as an ordinary failed digest, not as an exception.
    EXPECT_TRUE(result.modelFacingText.contains(u"Failure: stream ended without a terminal event\n"_s));
    const qint64 agent = agents.read(u"agent"_s).toLongLong();
    const qint64 helper = agents.read(u"helper"_s).toLongLong();
    ASSERT_GT(agent, 0);
    // Allows up to 20 seconds, as the processes may still be ending when the tool returns.
    EXPECT_TRUE(test::eventually([&] { return !test::processAlive(agent) && !test::processAlive(helper); }, 20s));
}

} // namespace
} // namespace pellox
