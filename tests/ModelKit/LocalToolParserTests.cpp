/*
 * Feeds model replies to LocalToolParser::parse and checks both halves of the result: the text
 * that remains and the tool calls taken out of it. Calls may come as a CALL line, as JSON inside
 * tool_call tags or as a fenced code block, and the cases fix which form wins when several occur.
 * A second test gives single JSON objects straight to makeCall. What counts as a call depends on
 * the set of tool names passed in, so two sets are shared by the tests.
 */
#include "ModelKit/LocalToolParser.h"

#include "RecoveredCalls.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::recovered::Call;
using pellox::recovered::callsOf;

namespace {

// The two sets differ in run_code, which decides whether a fenced block may become a call, and in
// list_dir.
const QSet<QString> withRunCode{u"read_file"_s, u"write_file"_s, u"bash"_s, u"run_code"_s, u"list_dir"_s};
const QSet<QString> withoutRunCode{u"read_file"_s, u"write_file"_s, u"bash"_s};

TEST(LocalToolParser, ReadsCallsOutOfPlainReplies)
{
    struct Case {
        const char *what;
        QString reply;
        QSet<QString> available;
        // What is left after the calls are cut out, with white space trimmed at both ends.
        QString text;
        std::vector<Call> calls;
    };
    // Tagged blocks are looked at before CALL lines, and CALL lines before fences: once a block
    // gave a call, the later CALL list_dir {} is left in the text. A bare value goes under the
    // tool's main argument, so bash(ls -la src) becomes {"command":"ls -la src"}, while write_file
    // has none and its line stays text. A CALL line that gives no call is kept, whereas a complete
    // tool_call block is removed even if its content is not JSON.
    const std::vector<Case> cases{
        {"a CALL line with a JSON object", u"CALL read_file {\"path\": \"main.cpp\"}"_s, withRunCode, u""_s,
         {{u"read_file"_s, u"{\"path\":\"main.cpp\"}"_s}}},
        {"a sentence, then a call with a parenthesised command",
         u"Let me list the folder.\nCALL bash(ls -la src)"_s, withRunCode, u"Let me list the folder."_s,
         {{u"bash"_s, u"{\"command\":\"ls -la src\"}"_s}}},
        {"a bare value for the main argument, quotes trimmed", u"CALL read_file \"notes/todo.md\"\nand more"_s, withRunCode, u""_s,
         {{u"read_file"_s, u"{\"path\":\"notes/todo.md\"}"_s}}},
        {"a bare value on a later line", u"CALL bash\n\n  `make test`  \n"_s, withRunCode, u""_s,
         {{u"bash"_s, u"{\"command\":\"make test\"}"_s}}},
        {"a bare value for a tool without a main argument", u"CALL write_file notes.md"_s, withRunCode,
         u"CALL write_file notes.md"_s, {}},
        {"two CALL lines: the first runs to the end and its arguments are lost",
         u"CALL read_file {\"path\": \"a\"}\nCALL read_file {\"path\": \"b\"}"_s, withRunCode, u""_s,
         {{u"read_file"_s, u"{}"_s}}},
        {"a near name through the sanitiser", u"Sure.\nCALL shell {\"cmd\": \"pwd\"}"_s, withRunCode, u"Sure."_s,
         {{u"bash"_s, u"{\"command\":\"pwd\"}"_s}}},
        {"CALL at the end of a longer upper-case word", u"SYSCALL read_file x.txt"_s, withRunCode, u"SYS"_s,
         {{u"read_file"_s, u"{\"path\":\"x.txt\"}"_s}}},
        {"CALL and a name alone: the rest takes the name's last letter", u"CALL bash"_s, withRunCode, u"CALL bash"_s, {}},
        {"a name starting with a digit is no CALL line", u"CALL 2bash {\"command\": \"ls\"}"_s, withoutRunCode,
         u"CALL 2bash {\"command\": \"ls\"}"_s, {}},
        {"lower-case call is no CALL line", u"call bash {\"command\": \"ls\"}"_s, withoutRunCode,
         u"call bash {\"command\": \"ls\"}"_s, {}},
        {"an unknown tool", u"CALL teleport {\"to\": \"mars\"}"_s, withRunCode, u"CALL teleport {\"to\": \"mars\"}"_s, {}},
        {"two JSON blocks; a CALL line then stays as text",
         u"First <tool_call>{\"name\": \"read_file\", \"arguments\": {\"path\": \"a\"}}</tool_call> then\n"
         u"<tool_call>\n{\"tool\": \"bash\", \"args\": {\"command\": \"ls\"}}\n</tool_call>\nCALL list_dir {}"_s,
         withRunCode, u"First  then\n\nCALL list_dir {}"_s,
         {{u"read_file"_s, u"{\"path\":\"a\"}"_s}, {u"bash"_s, u"{\"command\":\"ls\"}"_s}}},
        {"a block that gives no call is cut out all the same",
         u"Done. <tool_call>not json</tool_call>"_s, withRunCode, u"Done."_s, {}},
        {"an unterminated block stays as text", u"Wait <tool_call>{\"name\": \"bash\"}"_s, withoutRunCode,
         u"Wait <tool_call>{\"name\": \"bash\"}"_s, {}},
        {"only a fenced code block, run_code offered", u"```python\nprint(1 + 1)\n```"_s, withRunCode, u""_s,
         {{u"run_code"_s, u"{\"code\":\"print(1 + 1)\"}"_s}}},
        {"only a fenced code block, run_code not offered", u"```python\nprint(1 + 1)\n```"_s, withoutRunCode,
         u"```python\nprint(1 + 1)\n```"_s, {}},
        {"the first fence runs, every fence is cut",
         u"Try this:\n```\nx = 1\n```\nor this:\n```py\nx = 2\n```\nDone."_s, withRunCode,
         u"Try this:\n\nor this:\n\nDone."_s, {{u"run_code"_s, u"{\"code\":\"x = 1\"}"_s}}},
        {"an empty fence is no call", u"Nothing:\n```\n\n```"_s, withRunCode, u"Nothing:\n```\n\n```"_s, {}},
        {"a CALL line wins over a fence",
         u"CALL bash {\"command\": \"python3 x.py\"}\n```python\nprint(2)\n```"_s, withRunCode, u""_s,
         {{u"bash"_s, u"{\"command\":\"python3 x.py\"}"_s}}},
        {"plain prose", u"  The answer is 42.  \n"_s, withRunCode, u"The answer is 42."_s, {}},
    };
    for (const auto &c : cases) {
        const auto result = LocalToolParser::parse(c.reply, c.available);
        EXPECT_EQ(result.text, c.text) << c.what;
        // The expected calls hold just a name and its arguments; the ids are checked separately by
        // expectFreshIds.
        EXPECT_EQ(callsOf(result.toolCalls), c.calls) << c.what;
        recovered::expectFreshIds(result.toolCalls);
    }
}

TEST(LocalToolParser, BuildsCallsFromJSONObjects)
{
    struct Case {
        QString json;
        std::optional<Call> expected;
    };
    // An object without a usable string name gives no call, but a wrongly typed name is passed
    // over in favour of another key, so {"name": 3, "tool": "bash"} still calls bash. Arguments
    // that are not an object become {}, and Python-style quotes and a trailing comma are accepted.
    // Alternative argument names are mapped too: file turns into path, cmd into command.
    const std::vector<Case> cases{
        {u"{\"name\": \"read_file\", \"arguments\": {\"file\": \"a\"}}"_s, Call{u"read_file"_s, u"{\"path\":\"a\"}"_s}},
        {u"{\"function\": \"bash\", \"parameters\": {\"cmd\": \"ls\"}}"_s, Call{u"bash"_s, u"{\"command\":\"ls\"}"_s}},
        {u"{'tool': 'bash', 'args': {'command': 'ls'},}"_s, Call{u"bash"_s, u"{\"command\":\"ls\"}"_s}},
        {u"{\"name\": \"bash\", \"arguments\": \"ls\"}"_s, Call{u"bash"_s, u"{}"_s}},
        {u"{\"name\": 3, \"tool\": \"bash\"}"_s, Call{u"bash"_s, u"{}"_s}},
        {u"{\"name\": \"\"}"_s, std::nullopt},
        {u"{\"arguments\": {}}"_s, std::nullopt},
        {u"{\"name\": \"teleport\"}"_s, std::nullopt},
        {u"bash ls"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto call = LocalToolParser::makeCall(c.json, withoutRunCode);
        // Rebuilt as an optional Call without the id, so that a missing call and a wrong one are
        // both caught by one comparison.
        const std::optional<Call> got = call ? std::optional(Call{call->name, call->argumentsJSON}) : std::nullopt;
        EXPECT_EQ(got, c.expected) << c.json.toStdString();
    }
}

} // namespace
