/*
 * Runs ClaudeCodeRunner against shell scripts that stand in for the claude program and compares
 * what comes back with exact expected values. A test that starts a program first writes the script
 * through AgentStandIns, then builds the runner from agents.env() so that it finds that script,
 * and afterwards reads the arguments, folder or process ids the script left in the recorded
 * folder. runScript builds the scripts for whole runs, collect drains an event stream, and
 * streamError turns a thrown error into a value to check. The tables for arguments and for auth
 * output call static functions and start no process.
 */
#include "ExternalAgentKit/ClaudeCodeRunner.h"
#include "ExternalAgentKit/ExternalAgentError.h"
#include "ExternalAgentKit/ExternalAgentInput.h"
#include "support/GitRepo.h"
#include "support/RunTask.h"
#include "support/external/AgentStandIns.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pellox {
namespace {

using Event = ExternalAgentEvent;
using Kind = ExternalAgentActivityKind;

// Kept apart from runTools because --resume and its id belong between the two lists.
const QStringList runHead{u"--print"_s, u"--output-format"_s, u"stream-json"_s, u"--verbose"_s};
// Follows any resume pair and precedes --model. The lists are compared position by position, so
// moving an option fails the tests even if the set of options is the same.
const QStringList runTools{u"--permission-mode"_s, u"acceptEdits"_s, u"--allowedTools"_s,
                           u"Bash,Read,Edit,Write,Glob,Grep,NotebookEdit"_s};

// A `claude` that records its arguments and folder, prints `events` on
// standard output and `stderrText` on standard error, and exits with `status`.
QByteArray runScript(const test::AgentStandIns &agents, const QByteArray &events, const QByteArray &stderrText = {},
                     int status = 0)
{
    // A NUL after each argument keeps arguments with spaces or line breaks apart when they are
    // read back. The quoted EVENTS marker stops the shell from expanding anything in the JSON, so
    // dollar signs and backslashes arrive as written. The paths and stderrText stand inside single
    // quotes and therefore must not contain one, and no line of events may be just EVENTS.
    return "printf '%s\\0' \"$@\" > '" + agents.recorded() + "/args'\n"
         + "pwd -P > '" + agents.recorded() + "/cwd'\n"
         + "cat <<'EVENTS'\n" + events + "\nEVENTS\n"
         + "printf '%s' '" + stderrText + "' >&2\n"
         + "exit " + QByteArray::number(status) + "\n";
}

// Takes over the stream and waits up to 60 seconds for its end. An error that ends the stream is
// thrown out of here, which streamError depends on.
QList<Event> collect(EventStream<Event> events)
{
    return test::runTask(events.collect(), 60s);
}

// For streams that are expected to fail. Events that arrive before the error are discarded.
ExternalAgentError streamError(EventStream<Event> events)
{
    try {
        collect(std::move(events));
    } catch (const ExternalAgentError &e) {
        return e;
    }
    // ADD_FAILURE rather than FAIL, because FAIL returns without a value and cannot be used in a
    // function that returns one. The error returned below only lets the caller carry on to its own
    // checks.
    ADD_FAILURE() << "the stream ended without an error";
    return ExternalAgentError::spawnFailed({});
}

TEST(ClaudeCodeRunner, ArgumentsOfARun)
{
    // execArguments passes the task through untouched, so the framed text must come out exactly as
    // it went in. Framing happens in stream, as the whole-run test shows.
    const QString task = ExternalAgentInput::framedTask(u"Fix the build"_s);
    const struct {
        const char *name;
        ExternalAgentRequest request;
        // The last case covers two edges. A resume id that is present but empty still gives
        // --resume and an empty argument, since only an absent id drops the option. The task -rf
        // comes after --, which makes the program read it as text and not as options.
        QStringList arguments;
    } cases[] = {
        {"new", {.task = task, .workingDirectory = u"/w"_s}, runHead + runTools + QStringList{u"--"_s, task}},
        {"resumed", {.task = task, .workingDirectory = u"/w"_s, .resumeSessionID = u"5f1c"_s},
         runHead + QStringList{u"--resume"_s, u"5f1c"_s} + runTools + QStringList{u"--"_s, task}},
        {"model and an empty resume id",
         {.task = u"-rf"_s, .workingDirectory = u"/w"_s, .resumeSessionID = u""_s, .model = u"opus"_s},
         runHead + QStringList{u"--resume"_s, u""_s} + runTools + QStringList{u"--model"_s, u"opus"_s, u"--"_s, u"-rf"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClaudeCodeRunner::execArguments(c.request), c.arguments);
    }
}

TEST(ClaudeCodeRunner, AWholeRunBecomesEventsAndItsResult)
{
    // The script prints nine lines and five events come out. The update notice is not JSON, and
    // the retry, the tool result and the empty text give nothing. The line holding both "Running
    // them." and a Bash call gives the command alone.
    test::AgentStandIns agents;
    agents.write(u"claude"_s, runScript(agents, R"(Checking for updates...
{"type":"system","subtype":"init","session_id":"5f1c-aa","cwd":"/w","tools":["Bash","Read"],"model":"claude-sonnet"}
{"type":"system","subtype":"api_retry","attempt":1,"max_retries":10,"retry_delay_ms":600,"error":"overloaded"}
{"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"I'll look at the tests."}]}}
{"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Running them."},{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"make test"}}]}}
{"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"2 failed","is_error":true}]}}
{"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","id":"t2","name":"Edit","input":{"file_path":"/w/a.c"}}]}}
{"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":""}]}}
{"type":"result","subtype":"success","is_error":false,"result":"Fixed one test.\nNEEDS_INPUT: Should I also bump the version?","session_id":"5f1c-aa","usage":{"input_tokens":1200,"output_tokens":340,"cache_read_input_tokens":50.5,"server_tool_use":{"web_search_requests":0},"service_tier":"standard"}})",
                                        "deprecation warning", 0));
    const QString folder = agents.folder(u"work"_s);
    ClaudeCodeRunner runner(agents.env());

    const QList<Event> events = collect(runner.stream({.task = u"Fix the tests"_s, .workingDirectory = folder}));
    // The question is the text after NEEDS_INPUT: in the final message, which itself keeps the
    // marker. In usage the fractional 50.5 becomes 50, while the nested server_tool_use and the
    // text service_tier are left out.
    const ExternalAgentResult expected{
        .success = true,
        .finalMessage = u"Fixed one test.\nNEEDS_INPUT: Should I also bump the version?"_s,
        .sessionID = u"5f1c-aa"_s,
        .usage = {{u"input_tokens"_s, 1200}, {u"output_tokens"_s, 340}, {u"cache_read_input_tokens"_s, 50}},
        .pendingQuestion = u"Should I also bump the version?"_s,
    };
    // List equality checks the order and the number of events too, so an extra event for a skipped
    // line would fail here.
    EXPECT_EQ(events, (QList<Event>{Event::started(u"5f1c-aa"_s), Event::activity(Kind::message, u"I'll look at the tests."_s),
                                    Event::activity(Kind::command, u"Bash: make test"_s),
                                    Event::activity(Kind::command, u"Edit /w/a.c"_s), Event::finished(expected)}));
    // The request held the bare task, yet the program received the framed one after --.
    EXPECT_EQ(agents.arguments(),
              (runHead + runTools + QStringList{u"--"_s, ExternalAgentInput::framedTask(u"Fix the tests"_s)}));
    // The script records its folder with pwd -P, which resolves symbolic links, so the expected
    // path has to be canonical as well. Otherwise a temporary folder reached through a link would
    // not match.
    EXPECT_EQ(agents.read(u"cwd"_s), QDir(folder).canonicalPath().toUtf8());
}

TEST(ClaudeCodeRunner, RunsThatEndBadly)
{
    // The final message is the result text, else the errors joined with "; ", else the last
    // message seen. The failure detail is that final message, then trimmed standard error on a new
    // line: "overloaded; gave up" and "  rate limited  " give "overloaded; gave up\nrate limited".
    // With neither, it falls back to "claude run failed (is_error)".
    const struct {
        const char *name;
        QByteArray events;
        QByteArray stderrText;
        // Shows up in the detail only when no result event came: 3 gives "no result event (exit
        // 3)". A result that reports success stands even with exit status 9.
        int status;
        // Without an init line, this id is the one reported by started and by the result, as with
        // old-1. When it is absent too, started carries no id.
        std::optional<QString> resume;
        // An activity must be preceded by started, so one is supplied if no init line came; a run
        // with neither gives finished alone. Each init line gives its own started, and one without
        // an id repeats the last known id, hence a, a, b.
        QList<Event> expected;
    } cases[] = {
        {"no init line: started comes before the first activity, and no result",
         R"({"type":"assistant","message":{"content":[{"type":"text","text":"Working."}]}})", "", 3, u"old-1"_s,
         {Event::started(u"old-1"_s), Event::activity(Kind::message, u"Working."_s),
          Event::finished({.success = false, .finalMessage = u"Working."_s, .sessionID = u"old-1"_s,
                           .failureDetail = u"no result event (exit 3)"_s})}},
        {"no result, with standard error", "not json at all", "Error: invalid API key\n", 1, std::nullopt,
         {Event::finished({.success = false, .failureDetail = u"no result event (exit 1)\nError: invalid API key"_s})}},
        {"two init lines", R"({"type":"system","subtype":"init","session_id":"a"}
{"type":"system","subtype":"init"}
{"type":"system","subtype":"init","session_id":"b"}
{"type":"result","result":"ok"})", "", 0, std::nullopt,
         {Event::started(u"a"_s), Event::started(u"a"_s), Event::started(u"b"_s),
          Event::finished({.success = true, .finalMessage = u"ok"_s, .sessionID = u"b"_s})}},
        {"max turns after some work", R"({"type":"system","subtype":"init","session_id":"s"}
{"type":"assistant","message":{"content":[{"type":"text","text":"Still refactoring."}]}}
{"type":"result","subtype":"error_max_turns","is_error":true,"num_turns":3,"session_id":"s","usage":{"input_tokens":9,"output_tokens":1}})",
         "", 0, std::nullopt,
         {Event::started(u"s"_s), Event::activity(Kind::message, u"Still refactoring."_s),
          Event::finished({.success = false, .finalMessage = u"Still refactoring."_s, .sessionID = u"s"_s,
                           .usage = {{u"input_tokens"_s, 9}, {u"output_tokens"_s, 1}},
                           .failureDetail = u"Still refactoring."_s})}},
        {"is_error with nothing to say", R"({"type":"result","is_error":true,"result":""})", "", 0, std::nullopt,
         {Event::finished({.success = false, .failureDetail = u"claude run failed (is_error)"_s})}},
        {"errors joined, then standard error", R"({"type":"result","is_error":true,"errors":["overloaded","gave up"]})",
         "  rate limited  ", 1, std::nullopt,
         {Event::finished({.success = false, .finalMessage = u"overloaded; gave up"_s,
                           .failureDetail = u"overloaded; gave up\nrate limited"_s})}},
        {"success whatever the exit status, the question from the last message",
         R"({"type":"assistant","message":{"content":[{"type":"text","text":"NEEDS_INPUT: Keep the old API?"}]}}
{"type":"result","is_error":false,"result":""})", "", 9, std::nullopt,
         {Event::started(), Event::activity(Kind::message, u"NEEDS_INPUT: Keep the old API?"_s),
          Event::finished({.success = true, .finalMessage = u"NEEDS_INPUT: Keep the old API?"_s,
                           .pendingQuestion = u"Keep the old API?"_s})}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::AgentStandIns agents;
        agents.write(u"claude"_s, runScript(agents, c.events, c.stderrText, c.status));
        ClaudeCodeRunner runner(agents.env());
        EXPECT_EQ(collect(runner.stream({.task = u"t"_s, .workingDirectory = agents.folder(u"w"_s), .resumeSessionID = c.resume})),
                  c.expected);
    }
}

TEST(ClaudeCodeRunner, RunsThatCannotStartEndTheStreamWithAnError)
{
    test::AgentStandIns agents;
    // No claude has been written yet, and the working directory "/" exists, so the missing program
    // is the one thing that can fail. The temporary runner lives until the end of the full
    // expression and so outlasts the draining of its stream.
    const auto missing = streamError(ClaudeCodeRunner(agents.env()).stream({.task = u"t"_s, .workingDirectory = u"/"_s}));
    EXPECT_EQ(missing.kind(), ExternalAgentError::Kind::notInstalled);
    EXPECT_EQ(missing.agent(), ExternalAgentID::claude);

    // Now the program exists and would succeed, which leaves the folder "gone", never created, as
    // the cause of the failure.
    agents.write(u"claude"_s, "exit 0\n");
    const auto refused = streamError(
        ClaudeCodeRunner(agents.env()).stream({.task = u"t"_s, .workingDirectory = agents.folder(u"w"_s) + u"/gone"_s}));
    EXPECT_EQ(refused.kind(), ExternalAgentError::Kind::spawnFailed);
    // The wording may come from the system, so the test asks only that there is some.
    EXPECT_FALSE(refused.reason().isEmpty());
}

TEST(ClaudeCodeRunner, DroppingTheStreamEndsTheAgentAndWhatItStarted)
{
    test::AgentStandIns agents;
    // The helper ignores TERM, and an ignored signal stays ignored across exec, so TERM alone
    // cannot end the sleep. Its process id also survives the exec, which keeps $! valid. Both ids
    // are written before the init line is printed, so once started arrives the two files can be
    // read. The final wait keeps the agent itself running.
    agents.write(u"claude"_s, "(trap '' TERM; exec sleep 1000) &\necho $! > '" + agents.recorded() + "/helper'\n"
                              "echo $$ > '" + agents.recorded() + "/agent'\n"
                              "echo '{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s\"}'\nwait\n");
    ClaudeCodeRunner runner(agents.env());
    const QString workingDirectory = agents.folder(u"w"_s);
    // Counted after the runner and folder exist but before the run opens its pipes, so that
    // anything above this number later belongs to the run.
    const int descriptorsBefore = test::openDescriptorCount();
    {
        // The inner scope destroys the stream while the agent is still running, and that drop is
        // what has to end the processes.
        EventStream<Event> events = runner.stream({.task = u"t"_s, .workingDirectory = workingDirectory});
        EXPECT_EQ(test::runTask(test::nextEvent(&events)), Event::started(u"s"_s));
    }
    const qint64 agent = agents.read(u"agent"_s).toLongLong();
    const qint64 helper = agents.read(u"helper"_s).toLongLong();
    // toLongLong gives 0 for text that is not a number, so a missing or empty file stops the test
    // here before the ids are used.
    ASSERT_GT(agent, 0);
    ASSERT_GT(helper, 0);
    // Polls because the processes may end some time after the drop. The sleep lasts 1000 seconds,
    // so it cannot finish by itself within the 20 allowed.
    EXPECT_TRUE(test::eventually([&] { return !test::processAlive(agent) && !test::processAlive(helper); }, 20s));
    // The run itself winds down once it has reaped the agent: its pipes close with it.
    EXPECT_TRUE(test::eventually([&] { return test::openDescriptorCount() <= descriptorsBefore; }, 20s));
}

TEST(ClaudeCodeRunner, AuthStatusOutput)
{
    const QString binary = u"/opt/bin/claude"_s;
    const struct {
        const char *name;
        // Text before the JSON object is accepted, as in the banner case, but text after it is
        // not: the " ok" case counts as signed out although loggedIn is true.
        QString output;
        // The object outweighs the exit code: loggedIn 1 with exit code 1 is still ready.
        int exitCode;
        // The ready detail joins authMethod and apiProvider with a middle dot, leaving out "none"
        // and empty values. When not signed in, the detail is the trimmed output, or "not logged
        // in" if nothing remains. A text such as "yes" does not count as signed in.
        ExternalAgentStatus status;
    } cases[] = {
        {"signed in with an account", uR"({"loggedIn":true,"authMethod":"claude.ai","apiProvider":"firstParty"})"_s, 0,
         ExternalAgentStatus::ready(binary, u"claude.ai \u00B7 firstParty"_s)},
        {"banner, then signed in without an account", u"Claude Code v2\n{\"loggedIn\": true, \"authMethod\": \"none\"}\n"_s, 0,
         ExternalAgentStatus::ready(binary)},
        {"a non-zero number counts", uR"({"loggedIn":1,"apiProvider":""})"_s, 1, ExternalAgentStatus::ready(binary)},
        {"signed out", u"\n{\"loggedIn\":false}\n"_s, 0, ExternalAgentStatus::installedNotAuthed(binary, u"{\"loggedIn\":false}"_s)},
        {"text after the object", u"{\"loggedIn\":true} ok"_s, 0,
         ExternalAgentStatus::installedNotAuthed(binary, u"{\"loggedIn\":true} ok"_s)},
        {"a text loggedIn", u"{\"loggedIn\":\"yes\"}"_s, 0,
         ExternalAgentStatus::installedNotAuthed(binary, u"{\"loggedIn\":\"yes\"}"_s)},
        {"empty", u"  \n"_s, 0, ExternalAgentStatus::installedNotAuthed(binary, u"not logged in"_s)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClaudeCodeRunner::parseAuthStatus(binary, c.exitCode, c.output), c.status);
    }
}

TEST(ClaudeCodeRunner, StatusOfTheInstalledProgram)
{
    const struct {
        const char *name;
        // With no value, no program is written, which is the missing case.
        std::optional<QByteArray> script;
        std::function<ExternalAgentStatus(const QString &binary)> expected;
    } cases[] = {
        {"signed in", "[ \"$1 $2\" = 'auth status' ] || exit 9\necho '{\"loggedIn\":true,\"authMethod\":\"claude.ai\"}'\n",
         [](const QString &binary) { return ExternalAgentStatus::ready(binary, u"claude.ai"_s); }},
        {"signed out", "echo 'Not logged in. Run claude auth login' >&2\nexit 1\n",
         [](const QString &binary) {
             // The script writes this text to standard error only and exits with 1, so the detail
             // must be able to come from standard error.
             return ExternalAgentStatus::installedNotAuthed(binary, u"Not logged in. Run claude auth login"_s);
         }},
        {"missing", std::nullopt, [](const QString &) { return ExternalAgentStatus::notInstalled(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::AgentStandIns agents;
        if (c.script)
            agents.write(u"claude"_s, *c.script);
        ClaudeCodeRunner runner(agents.env());
        // A missing program has no path, so an empty one is passed to a function that ignores it.
        EXPECT_EQ(test::runTask(runner.status(), 60s), c.expected(runner.installedBinary().value_or(QString())));
    }
}

TEST(ClaudeCodeRunner, AHangingStatusCheckIsStoppedAndSaysSo)
{
    test::AgentStandIns agents;
    // The script waits for its own background sleep, so neither ends without being stopped. The
    // helper's id is recorded to check that the child goes as well as the script.
    agents.write(u"claude"_s, "sleep 1000 &\necho $! > '" + agents.recorded() + "/helper'\nwait\n");
    ClaudeCodeRunner runner(agents.env(), {.timeout = 1s});
    const QString binary = runner.installedBinary().value_or(QString());
    // The one-second limit of the runner has to act well before the 60 seconds of the test. A
    // timeout is returned as a status with its reason and is not thrown.
    EXPECT_EQ(test::runTask(runner.status(), 60s),
              ExternalAgentStatus::installedNotAuthed(binary, u"auth status failed: timed out"_s));
    const qint64 helper = agents.read(u"helper"_s).toLongLong();
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(test::eventually([&] { return !test::processAlive(helper); }, 20s));
}

TEST(ClaudeCodeRunner, SignInRelaysItsLinesAndEndsWhenCancelled)
{
    test::AgentStandIns agents;
    // One script serves both halves of the test: it goes on to hang only if a file named hang
    // exists. Standard output carries four lines, two of them blank; the blank ones must be
    // dropped and the others trimmed, such as the first with its leading spaces and trailing tab.
    // The code line goes to standard error and must be relayed too.
    agents.write(u"claude"_s, "[ \"$1 $2\" = 'auth login' ] || exit 9\n"
                              "printf '  Open this address:\\t\\n\\n   \\nhttps://auth.example/device\\n' \n"
                              "echo 'Code: ABCD-1234' >&2\n"
                              "[ -e '" + agents.recorded() + "/hang' ] && { echo waiting; sleep 1000; }\nexit 0\n");
    ClaudeCodeRunner runner(agents.env());
    QStringList lines;
    EXPECT_TRUE(test::runTask(runner.deviceLogin([&lines](QString line) { lines << line; }, {}), 60s));
    EXPECT_EQ(lines, (QStringList{u"Open this address:"_s, u"https://auth.example/device"_s, u"Code: ABCD-1234"_s}));

    // Creates the empty file that turns hanging on. The temporary QFile closes at the end of the
    // statement, and the script tests only that the file exists.
    QFile(agents.recordedPath(u"hang"_s)).open(QIODevice::WriteOnly);
    CancelToken cancel;
    lines.clear();
    // Cancelling from inside the callback, on the line "waiting", makes sure the program is
    // running and about to sleep when the cancel comes. The sign-in then returns false and throws
    // nothing.
    const bool signedIn = test::runTask(runner.deviceLogin([&](QString line) {
        lines << line;
        if (line == u"waiting")
            cancel.cancel();
    }, cancel), 60s);
    EXPECT_FALSE(signedIn);
    EXPECT_EQ(lines.last(), u"waiting"_s);

    // Bounded too: a sign-in that never ends is stopped.
    ClaudeCodeRunner bounded(agents.env(), {.timeout = 1s});
    // The hang file is still there, so this sign-in would sleep as well. No token is cancelled,
    // which leaves the one-second limit to end it, again with false.
    EXPECT_FALSE(test::runTask(bounded.deviceLogin([](QString) {}, {}), 60s));

    test::AgentStandIns none;
    try {
        // Unlike a cancel or a timeout, a missing program is reported by throwing.
        test::runTask(ClaudeCodeRunner(none.env()).deviceLogin([](QString) {}, {}));
        ADD_FAILURE() << "signed in without a program";
    } catch (const ExternalAgentError &e) {
        EXPECT_EQ(e.kind(), ExternalAgentError::Kind::notInstalled);
    }
}

} // namespace
} // namespace pellox
