/*
 * Runs CodexRunner against small shell scripts installed under the name `codex` and compares
 * events, results and child processes with exact expectations. runScript builds a script that
 * leaves its arguments, folder and last-message path in the recorded folder, then plays back a
 * fixed event stream; tests read those records once the run is over. Two tests call the static
 * argument and guidance builders directly, with no program involved. The others go through stream,
 * run, status or deviceLogin and let the runner find the script through agents.env(). Where a
 * script starts a helper process, the test also waits for that process to disappear.
 */
#include "ExternalAgentKit/CodexRunner.h"
#include "ExternalAgentKit/ExternalAgentError.h"
#include "ExternalAgentKit/ExternalAgentInput.h"
#include "support/GitRepo.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/external/AgentStandIns.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pellox {
namespace {

using Event = ExternalAgentEvent;
using Kind = ExternalAgentActivityKind;

// The path after "--output-last-message", as the stand-ins find it.
const QByteArray findLastMessagePath = "out=''; prev=''\n"
                                       "for a in \"$@\"; do [ \"$prev\" = --output-last-message ] && out=\"$a\"; prev=\"$a\"; done\n";

// A `codex` that records its arguments, folder and the last-message file's
// mode, prints `events`, writes `lastMessage` (when given) to the file and
// `stderrText` to standard error, and exits with `status`.
QByteArray runScript(const test::AgentStandIns &agents, const QByteArray &events,
                     const std::optional<QByteArray> &lastMessage = std::nullopt, const QByteArray &stderrText = {},
                     int status = 0)
{
    // Each argument ends in a NUL byte, so a prompt with newlines stays one argument. The mode is
    // read before the script writes to the file, so it is the mode the runner gave it. The quoted
    // 'EVENTS' marker stops the shell from expanding `$` or backticks in the events; no event line
    // may be exactly EVENTS.
    QByteArray script = "printf '%s\\0' \"$@\" > '" + agents.recorded() + "/args'\n"
                      + "pwd -P > '" + agents.recorded() + "/cwd'\n" + findLastMessagePath
                      + "echo \"$out\" > '" + agents.recorded() + "/last-path'\n"
                      + "stat -c %a \"$out\" > '" + agents.recorded() + "/last-mode'\n"
                      + "cat <<'EVENTS'\n" + events + "\nEVENTS\n";
    // Message and error text are pasted between single quotes, so neither may contain one. Without
    // a message the file stays as the runner left it, and the final message has to come from the
    // event stream.
    if (lastMessage)
        script += "printf '%s' '" + *lastMessage + "' > \"$out\"\n";
    return script + "printf '%s' '" + stderrText + "' >&2\nexit " + QByteArray::number(status) + "\n";
}

// Drains the stream to its end, so whatever a test reads from disk afterwards belongs to a
// finished run.
QList<Event> collect(EventStream<Event> events)
{
    return test::runTask(events.collect(), 60s);
}

// Arguments shared by new and resumed runs, placed between the mode-specific start and the
// optional model and prompt. The single arg call fills both %1 markers: a home of /home/u gives
// /home/u/.swiftpm and /home/u/.cache/org.swift.swiftpm.
QStringList sandboxTail(const QString &home, const QString &lastMessagePath)
{
    return {u"-c"_s,
            u"sandbox_workspace_write.network_access=true"_s,
            u"-c"_s,
            u"sandbox_workspace_write.writable_roots=[\"%1/.swiftpm\",\"%1/.cache/org.swift.swiftpm\"]"_s.arg(home),
            u"--output-last-message"_s,
            lastMessagePath};
}

// A new run names its folder with --cd and its sandbox with --sandbox. A resumed run has neither
// flag and sets the sandbox mode through -c instead. The prompt comes last in both, after the
// model if one is given.
TEST(CodexRunner, ArgumentsOfARun)
{
    // The task is framed up front because execArguments is expected to pass it on as it is, adding
    // only the guidance and a blank line in front.
    const QString task = ExternalAgentInput::framedTask(u"Add a test"_s);
    const QString path = u"/tmp/codex-last-X.txt"_s;
    const QString home = u"/home/u"_s;
    const QString resumeMode = u"sandbox_mode=\"workspace-write\""_s;
    // Confirms that the inner quotes belong to the value: 12 characters for sandbox_mode, 1 for
    // the equals sign, 2 quotes and 15 for workspace-write make 30.
    ASSERT_EQ(resumeMode.size(), 30);
    const struct {
        const char *name;
        ExternalAgentRequest request;
        // Absent and empty guidance must give the same prompt; an empty one must not leave blank
        // lines ahead of the task.
        std::optional<QString> guidance;
        QStringList arguments;
    } cases[] = {
        {"new",
         {.task = task, .workingDirectory = u"/w"_s},
         std::nullopt,
         QStringList{u"exec"_s, u"--json"_s, u"--cd"_s, u"/w"_s, u"--sandbox"_s, u"workspace-write"_s}
             + sandboxTail(home, path) + QStringList{task}},
        {"resumed with a model",
         {.task = task, .workingDirectory = u"/w"_s, .resumeSessionID = u"0199"_s, .model = u"gpt-5"_s},
         std::nullopt,
         QStringList{u"exec"_s, u"resume"_s, u"0199"_s, u"--json"_s, u"-c"_s, resumeMode} + sandboxTail(home, path)
             + QStringList{u"--model"_s, u"gpt-5"_s, task}},
        {"guidance first", {.task = task, .workingDirectory = u"/w"_s}, u"Note."_s,
         QStringList{u"exec"_s, u"--json"_s, u"--cd"_s, u"/w"_s, u"--sandbox"_s, u"workspace-write"_s}
             + sandboxTail(home, path) + QStringList{u"Note.\n\n"_s + task}},
        {"empty guidance left out", {.task = task, .workingDirectory = u"/w"_s}, u""_s,
         QStringList{u"exec"_s, u"--json"_s, u"--cd"_s, u"/w"_s, u"--sandbox"_s, u"workspace-write"_s}
             + sandboxTail(home, path) + QStringList{task}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexRunner::execArguments(c.request, path, home, c.guidance), c.arguments);
    }
}

// Package.swift decides whether there is guidance at all; a Makefile beside it only changes which
// commands are named.
TEST(CodexRunner, SwiftGuidanceOnlyForAPackage)
{
    test::TempWorkspace ws;
    ws.write(u"make-package/Package.swift"_s, "// swift-tools-version:5.9\n");
    // Only a build target is written, yet the expected text names `make test` as well, so the
    // targets themselves play no part in the choice.
    ws.write(u"make-package/Makefile"_s, "build:\n");
    // An empty manifest still counts as a package: presence matters, not content.
    ws.write(u"plain-package/Package.swift"_s, "");
    ws.write(u"make-only/Makefile"_s, "");
    EXPECT_EQ(CodexRunner::buildGuidance(ws.path(u"make-package"_s)),
              u"Environment note: this is a Swift package. build and test with `make build` and `make test` (they pass "
              "`--disable-sandbox`). Dependencies resolve over the network on the first build."_s);
    EXPECT_EQ(CodexRunner::buildGuidance(ws.path(u"plain-package"_s)),
              u"Environment note: this is a Swift package. build and test with `swift build --disable-sandbox` and "
              "`swift test --disable-sandbox`. Dependencies resolve over the network on the first build."_s);
    EXPECT_EQ(CodexRunner::buildGuidance(ws.path(u"make-only"_s)), std::nullopt);
}

// Mixes every kind of line a successful run may meet here: plain text, ignored events, retries,
// known and unknown items, and two usage reports. Errors about reconnecting become activities and
// do not make the run fail.
TEST(CodexRunner, AWholeRunWithReconnectsBecomesEventsAndItsResult)
{
    test::AgentStandIns agents;
    agents.write(u"codex"_s, runScript(agents, R"j(Reading prompt from stdin...
{"type":"thread.started","thread_id":"0199a213-81c0-7800-8aa1-bbab2a035a53"}
{"type":"turn.started"}
{"type":"item.completed","item":{"id":"item_0","type":"reasoning","text":"**Looking at the tests**"}}
{"type":"item.started","item":{"id":"item_1","type":"command_execution","command":"bash -lc 'make test'","status":"in_progress"}}
{"type":"item.completed","item":{"id":"item_1","type":"command_execution","command":"bash -lc 'make test'","aggregated_output":"FAIL\n","exit_code":2,"status":"completed"}}
{"type":"error","message":"Reconnecting... 1/5 (stream disconnected before completion)"}
{"type":"error","message":"Reconnecting... 2/5"}
{"type":"item.completed","item":{"id":"item_2","type":"file_change","changes":[{"path":"/w/tests/a_test.c","kind":"add"},{"path":"/w/src/a.c","kind":"update"}],"status":"completed"}}
{"type":"item.completed","item":{"id":"item_3","type":"todo_list","items":[{"text":"fix","completed":true}]}}
{"type":"item.completed","item":{"id":"item_4","type":"error","text":"tool call timed out"}}
{"type":"item.completed","item":{"id":"item_5","type":"agent_message","text":"Fixed the failing test."}}
{"type":"turn.completed","usage":{"input_tokens":100,"cached_input_tokens":40,"output_tokens":20}}
{"type":"turn.completed","usage":{"input_tokens":5,"output_tokens":2.5,"details":{"reasoning":1}}})j",
                                       QByteArray("\nFixed the failing test in tests/a_test.c.\n\n")));
    const QString folder = agents.folder(u"work"_s);
    CodexRunner runner(agents.env());

    const QList<Event> events = collect(runner.stream({.task = u"Fix the tests"_s, .workingDirectory = folder}));
    const QString thread = u"0199a213-81c0-7800-8aa1-bbab2a035a53"_s;
    // The final message is the file's text with the surrounding newlines trimmed. Usage is summed
    // over both turns: input 100 + 5 = 105, cached 40 from the first turn alone, and output 20 +
    // 2.5 reported as the whole number 22. The nested details object is left out.
    const ExternalAgentResult expected{
        .success = true,
        .finalMessage = u"Fixed the failing test in tests/a_test.c."_s,
        .sessionID = thread,
        .usage = {{u"input_tokens"_s, 105}, {u"cached_input_tokens"_s, 40}, {u"output_tokens"_s, 22}},
    };
    EXPECT_EQ(events, (QList<Event>{
                          Event::started(thread),
                          Event::activity(Kind::reasoning, u"**Looking at the tests**"_s),
                          Event::activity(Kind::command, u"bash -lc 'make test' (exit 2)"_s),
                          Event::activity(Kind::other, u"Reconnecting... 1/5 (stream disconnected before completion)"_s),
                          Event::activity(Kind::other, u"Reconnecting... 2/5"_s),
                          Event::activity(Kind::fileChange, u"add /w/tests/a_test.c, update /w/src/a.c"_s),
                          Event::activity(Kind::other, u"todo_list"_s),
                          Event::activity(Kind::other, u"error: tool call timed out"_s),
                          Event::activity(Kind::message, u"Fixed the failing test."_s),
                          Event::finished(expected),
                      }));

    // The script recorded this path during the run, since the name is chosen by the runner and
    // cannot be known beforehand.
    const QString lastPath = QString::fromUtf8(agents.read(u"last-path"_s));
    EXPECT_EQ(QFileInfo(lastPath).absolutePath(), QDir::tempPath());
    EXPECT_TRUE(QFileInfo(lastPath).fileName().startsWith(u"codex-last-"_s));
    // Only the owner may read or write the file, already before the agent puts its report there.
    EXPECT_EQ(agents.read(u"last-mode"_s), "600");
    // By the time the stream has ended, the runner must have read the file and deleted it.
    EXPECT_FALSE(QFileInfo::exists(lastPath));
    QStringList expectedArguments{u"exec"_s, u"--json"_s, u"--cd"_s, folder, u"--sandbox"_s, u"workspace-write"_s};
    // The request held the bare task, so the framing seen here was added on the way through
    // stream. The home folder is taken from a default ExternalAgentEnv and has to match the one
    // the runner used.
    expectedArguments << sandboxTail(ExternalAgentEnv().homeDirectory(), lastPath)
                      << ExternalAgentInput::framedTask(u"Fix the tests"_s);
    EXPECT_EQ(agents.arguments(), expectedArguments);
    // `pwd -P` prints the path with symbolic links resolved, so the expected folder is made
    // canonical too.
    EXPECT_EQ(agents.read(u"cwd"_s), QDir(folder).canonicalPath().toUtf8());
}

// Covers how the outcome is put together from the events, the file, standard error and the exit
// status. The last two cases succeed: one has nothing to report, the other ends with a question.
TEST(CodexRunner, RunsThatEndBadly)
{
    const struct {
        const char *name;
        // Started is sent for thread.started, or without an id before the first item if no thread
        // was announced. The case with only two status errors has neither, so Finished is its
        // single event. Those errors go into the failure detail, whereas the reconnecting message
        // is shown as an activity.
        QByteArray events;
        // A report in the file is kept even when the run exits with 1. With no report, the last
        // agent_message counts even if it has no text: after "First." comes an empty one, and the
        // final message is empty.
        std::optional<QByteArray> lastMessage;
        QByteArray stderrText;
        // Exit 0 is not enough for success, because a turn.failed event still fails the run. A
        // status of 1 with no other explanation becomes the detail "exit 1".
        int status;
        QList<Event> expected;
    } cases[] = {
        {"a failed turn with exit 0",
         R"({"type":"thread.started","thread_id":"t"}
{"type":"error","message":"Reconnecting... 5/5"}
{"type":"turn.failed","error":{"message":"stream disconnected before completion"}})",
         std::nullopt, "", 0,
         {Event::started(u"t"_s), Event::activity(Kind::other, u"Reconnecting... 5/5"_s),
          Event::finished({.success = false, .sessionID = u"t"_s, .failureDetail = u"stream disconnected before completion"_s})}},
        {"the latest error wins, then standard error",
         R"({"type":"error","message":"unexpected status 500"}
{"type":"error","message":"unexpected status 401 Unauthorized"})",
         std::nullopt, "ERROR: auth\n", 1,
         {Event::finished({.success = false, .failureDetail = u"unexpected status 401 Unauthorized\nERROR: auth"_s})}},
        {"exit 1 without a reported failure keeps the report",
         R"({"type":"item.completed","item":{"type":"agent_message","text":"Half done."}})", QByteArray("Half done, then crashed."),
         "", 1,
         {Event::started(), Event::activity(Kind::message, u"Half done."_s),
          Event::finished({.success = false, .finalMessage = u"Half done, then crashed."_s, .failureDetail = u"exit 1"_s})}},
        {"no file and an empty last message",
         R"({"type":"item.completed","item":{"type":"agent_message","text":"First."}}
{"type":"item.completed","item":{"type":"agent_message"}})",
         std::nullopt, "", 0,
         {Event::started(), Event::activity(Kind::message, u"First."_s), Event::activity(Kind::message, {}),
          Event::finished({.success = true})}},
        {"a question in the file",
         R"({"type":"thread.started","thread_id":"t"})", QByteArray("I need a decision.\nNEEDS_INPUT: Drop Python 2 support?\n"), "", 0,
         {Event::started(u"t"_s),
          Event::finished({.success = true, .finalMessage = u"I need a decision.\nNEEDS_INPUT: Drop Python 2 support?"_s,
                           .sessionID = u"t"_s, .pendingQuestion = u"Drop Python 2 support?"_s})}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // New scripts and records for each case, so the last-path checked below cannot come from
        // an earlier one.
        test::AgentStandIns agents;
        agents.write(u"codex"_s, runScript(agents, c.events, c.lastMessage, c.stderrText, c.status));
        CodexRunner runner(agents.env());
        EXPECT_EQ(collect(runner.stream({.task = u"t"_s, .workingDirectory = agents.folder(u"w"_s)})), c.expected);
        // The file has to go after failed runs as well as successful ones.
        EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(agents.read(u"last-path"_s))));
    }
}

// Without --cd the folder can only reach the agent as the working directory of its process, which
// the script records.
TEST(CodexRunner, AResumedRunWorksInTheRequestsFolderWithoutCd)
{
    test::AgentStandIns agents;
    agents.write(u"codex"_s, runScript(agents, R"({"type":"item.completed","item":{"type":"agent_message","text":"ok"}})"));
    const QString folder = agents.folder(u"again"_s);
    const QList<Event> events =
        collect(CodexRunner(agents.env()).stream({.task = u"more"_s, .workingDirectory = folder, .resumeSessionID = u"t-1"_s}));
    // The script never announces a thread, so the id in both Started and the result is the one
    // from the request.
    EXPECT_EQ(events.first(), Event::started(u"t-1"_s));
    // Nothing was written to the file, so "ok" is taken from the streamed agent_message.
    EXPECT_EQ(events.last(), Event::finished({.success = true, .finalMessage = u"ok"_s, .sessionID = u"t-1"_s}));
    const QStringList arguments = agents.arguments();
    EXPECT_EQ(arguments.mid(0, 6), (QStringList{u"exec"_s, u"resume"_s, u"t-1"_s, u"--json"_s, u"-c"_s,
                                                u"sandbox_mode=\"workspace-write\""_s}));
    EXPECT_FALSE(arguments.contains(u"--cd"_s));
    EXPECT_EQ(agents.read(u"cwd"_s), QDir(folder).canonicalPath().toUtf8());
}

// Cancelling must also reach a child that the agent started and that does not react to a polite
// request to stop.
TEST(CodexRunner, CancellingARunEndsTheAgentAndDeletesTheFile)
{
    test::AgentStandIns agents;
    // The helper ignores TERM, and an ignored signal stays ignored across exec, so TERM alone
    // cannot end it. Because of exec, the sleep keeps the process id stored from `$!`. Both ids
    // and the path are written before the event is printed; cancelling on that event therefore
    // cannot come before the records exist.
    agents.write(u"codex"_s, findLastMessagePath + "echo \"$out\" > '" + agents.recorded() + "/last-path'\n"
                             "echo 'partial' > \"$out\"\n"
                             "(trap '' TERM; exec sleep 1000) &\necho $! > '" + agents.recorded() + "/helper'\n"
                             "echo $$ > '" + agents.recorded() + "/agent'\n"
                             "echo '{\"type\":\"thread.started\",\"thread_id\":\"t\"}'\nwait\n");
    CodexRunner runner(agents.env());
    CancelToken cancel;
    QList<Event> seen;
    const ExternalAgentResult result = test::runTask(
        runner.run({.task = u"t"_s, .workingDirectory = agents.folder(u"w"_s)},
                   [&](const Event &event) {
                       seen << event;
                       // Cancels from inside the callback, on the first event, while the agent is
                       // blocked in `wait`.
                       cancel.cancel();
                   },
                   cancel),
        60s);
    // No Finished event reaches the callback after cancelling; the outcome is seen only in the
    // returned result.
    EXPECT_EQ(seen, (QList<Event>{Event::started(u"t"_s)}));
    EXPECT_EQ(result.failureDetail, u"stream ended without a terminal event"_s);

    const qint64 agent = agents.read(u"agent"_s).toLongLong();
    const qint64 helper = agents.read(u"helper"_s).toLongLong();
    const QString lastPath = QString::fromUtf8(agents.read(u"last-path"_s));
    // toLongLong gives 0 for missing or unreadable text, and a check on process 0 would say
    // nothing about the agent.
    ASSERT_GT(agent, 0);
    ASSERT_GT(helper, 0);
    // Polls, because the processes and the file may outlast the return of run for a moment.
    EXPECT_TRUE(test::eventually(
        [&] { return !test::processAlive(agent) && !test::processAlive(helper) && !QFileInfo::exists(lastPath); }, 20s));
}

// The exit status decides between signed in and signed out, and the first line with text supplies
// the detail. Blank lines are skipped and later ones dropped, so "plan: plus" does not appear.
TEST(CodexRunner, LoginStatus)
{
    const struct {
        const char *name;
        std::optional<QByteArray> script;
        // A function, because the path of the program is known only after the case has installed
        // its script.
        std::function<ExternalAgentStatus(const QString &binary)> expected;
    } cases[] = {
        {"signed in", "[ \"$1 $2\" = 'login status' ] || exit 9\nprintf '\\nLogged in using ChatGPT\\nplan: plus\\n'\n",
         [](const QString &binary) { return ExternalAgentStatus::ready(binary, u"Logged in using ChatGPT"_s); }},
        {"signed in, saying nothing", "exit 0\n", [](const QString &binary) { return ExternalAgentStatus::ready(binary); }},
        {"signed out", "echo 'Not logged in' >&2\nexit 1\n",
         [](const QString &binary) { return ExternalAgentStatus::installedNotAuthed(binary, u"Not logged in"_s); }},
        {"signed out, saying nothing", "exit 1\n",
         [](const QString &binary) { return ExternalAgentStatus::installedNotAuthed(binary, u"not logged in"_s); }},
        {"missing", std::nullopt, [](const QString &) { return ExternalAgentStatus::notInstalled(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::AgentStandIns agents;
        // With no script there is no `codex` to find, which is the "missing" case.
        if (c.script)
            agents.write(u"codex"_s, *c.script);
        CodexRunner runner(agents.env());
        EXPECT_EQ(test::runTask(runner.status(), 60s), c.expected(runner.installedBinary().value_or(QString())));
    }
}

// The script prints a line and then waits on a long sleep. The status must report the timeout and
// not the line already printed, and the sleeping child must be stopped too.
TEST(CodexRunner, AHangingStatusCheckIsStoppedAndSaysSo)
{
    test::AgentStandIns agents;
    agents.write(u"codex"_s, "echo 'Checking...'\nsleep 1000 &\necho $! > '" + agents.recorded() + "/helper'\nwait\n");
    // A one-second limit makes the runner's own timeout fire long before the 60 seconds given to
    // runTask.
    CodexRunner runner(agents.env(), {.timeout = 1s});
    const QString binary = runner.installedBinary().value_or(QString());
    EXPECT_EQ(test::runTask(runner.status(), 60s),
              ExternalAgentStatus::installedNotAuthed(binary, u"login status failed: timed out"_s));
    const qint64 helper = agents.read(u"helper"_s).toLongLong();
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(test::eventually([&] { return !test::processAlive(helper); }, 20s));
}

// Lines are handed over trimmed and without blanks: the four printed parts, one of them empty and
// one with a tab and trailing spaces, arrive as two lines.
TEST(CodexRunner, DeviceSignIn)
{
    test::AgentStandIns agents;
    agents.write(u"codex"_s, "[ \"$1 $2\" = 'login --device-auth' ] || exit 9\n"
                             "printf 'Visit https://auth.example/codex/device\\n\\n\\tEnter code: WXYZ-9876  \\n'\nexit 1\n");
    QStringList lines;
    // Exit 1 gives false. Wrong arguments would exit with 9 and also give false, but then no lines
    // would arrive and the next check would fail.
    EXPECT_FALSE(test::runTask(CodexRunner(agents.env()).deviceLogin([&lines](QString line) { lines << line; }, {}), 60s));
    EXPECT_EQ(lines, (QStringList{u"Visit https://auth.example/codex/device"_s, u"Enter code: WXYZ-9876"_s}));

    test::AgentStandIns none;
    try {
        // A missing program is reported by an exception that names the agent, unlike a sign-in
        // that ran and failed, which returns false.
        test::runTask(CodexRunner(none.env()).deviceLogin([](QString) {}, {}));
        ADD_FAILURE() << "signed in without a program";
    } catch (const ExternalAgentError &e) {
        EXPECT_EQ(e.agent(), ExternalAgentID::codex);
    }
}

} // namespace
} // namespace pellox
