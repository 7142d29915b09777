/*
 * Covers how complete GLM replies become tool calls, and that streaming a reply does not change
 * the outcome. Two small builders assemble the markup, tables pair each reply with the tool names
 * and JSON arguments it must give, and loops run the parser over them. The last test chains two
 * classes: GLMContentFilter splits a stream into text to show and text to hold back, and the
 * parser reads what was held once the stream has finished.
 */
#include "ModelKit/GLMToolCallParser.h"

#include "ModelKit/GLMContentFilter.h"

#include "RecoveredCalls.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::recovered::Call;
using pellox::recovered::callsOf;

namespace {

// The tools on offer for every parse below except the one given an empty set. Names are matched
// after aliases are resolved: "shell" comes out as "bash" and passes, while "teleport" matches
// nothing and is dropped.
const QSet<QString> workspace{u"read_file"_s, u"bash"_s, u"list_dir"_s, u"write_file"_s};

QString pair(const QString &key, const QString &value)
{
    return u"<arg_key>"_s + key + u"</arg_key>\n<arg_value>"_s + value + u"</arg_value>\n"_s;
}

QString block(const QString &inside)
{
    return u"<tool_call>"_s + inside + u"</tool_call>"_s;
}

TEST(GLMToolCallParser, ReadsEveryClosedBlock)
{
    struct Case {
        const char *what;
        QString reply;
        std::vector<Call> expected;
    };
    // Keys lose their outer spaces and string values keep them: " timeout " with " 7 " becomes the
    // number 7, while " list " stays as it is. Entities are decoded before the arguments are
    // written as JSON. Expected keys stand in alphabetical order, since JSON text is compared,
    // whatever order the pairs had. In the JSON forms argument names are mapped too: "file"
    // becomes "path" and "cmd" becomes "command".
    const std::vector<Case> cases{
        {"name and one pair", u"Let me check.\n"_s + block(u"read_file\n"_s + pair(u"path"_s, u"README.md"_s)),
         {{u"read_file"_s, u"{\"path\":\"README.md\"}"_s}}},
        {"literals, kept spaces and entities",
         block(u"bash\n"_s + pair(u"command"_s, u"grep -n &quot;a &amp;&amp; b&quot; *.c"_s) + pair(u" timeout "_s, u" 7 "_s)
               + pair(u"description"_s, u" list "_s)),
         {{u"bash"_s, u"{\"command\":\"grep -n \\\"a && b\\\" *.c\",\"description\":\" list \",\"timeout\":7}"_s}}},
        {"a repeated key keeps the last value", block(u"read_file"_s + pair(u"path"_s, u"a"_s) + pair(u"path"_s, u"b"_s)),
         {{u"read_file"_s, u"{\"path\":\"b\"}"_s}}},
        {"a name alone", block(u"\n list_dir \n"_s), {{u"list_dir"_s, u"{}"_s}}},
        {"JSON with name and arguments",
         u"<tool_call>\n{\"name\": \"bash\", \"arguments\": {\"command\": \"git status\"}}\n</tool_call>"_s,
         {{u"bash"_s, u"{\"command\":\"git status\"}"_s}}},
        {"JSON with tool and args", block(u"{\"tool\": \"read_file\", \"args\": {\"file\": \"a.txt\"}}"_s),
         {{u"read_file"_s, u"{\"path\":\"a.txt\"}"_s}}},
        {"JSON arguments given as a string are not read",
         block(u"{\"name\": \"bash\", \"arguments\": \"{\\\"command\\\": \\\"ls\\\"}\"}"_s), {{u"bash"_s, u"{}"_s}}},
        {"JSON repaired", block(u"{'function': 'shell', 'parameters': {'cmd': 'make',},}"_s),
         {{u"bash"_s, u"{\"command\":\"make\"}"_s}}},
        {"JSON without a name", block(u"{\"arguments\": {\"command\": \"ls\"}}"_s), {}},
        {"a parenthesised argument list is not this markup", block(u"read_file(path=\"a.txt\")"_s), {}},
        {"text between pairs is not this markup", block(u"read_file"_s + pair(u"path"_s, u"a"_s) + u"and more"_s), {}},
        {"an empty key rejects the call", block(u"read_file"_s + pair(u" "_s, u"a"_s)), {}},
        {"an empty block", block(u"  \n"_s), {}},
        {"a tool not offered", block(u"teleport"_s + pair(u"to"_s, u"mars"_s)), {}},
        {"two blocks in text order",
         block(u"read_file"_s + pair(u"path"_s, u"a"_s)) + u"\nand\n"_s + block(u"bash"_s + pair(u"command"_s, u"ls"_s)),
         {{u"read_file"_s, u"{\"path\":\"a\"}"_s}, {u"bash"_s, u"{\"command\":\"ls\"}"_s}}},
        {"a repeated opening tag starts the block again",
         u"<tool_call>draft <tool_call>bash"_s + pair(u"command"_s, u"ls"_s) + u"</tool_call>"_s,
         {{u"bash"_s, u"{\"command\":\"ls\"}"_s}}},
        {"an unterminated block gives nothing, an earlier closed one counts",
         block(u"bash"_s + pair(u"command"_s, u"pwd"_s)) + u"<tool_call>read_file"_s + pair(u"path"_s, u"a"_s),
         {{u"bash"_s, u"{\"command\":\"pwd\"}"_s}}},
        {"markup inside a code fence is read like any other",
         u"Here is the syntax:\n```xml\n"_s + block(u"bash"_s + pair(u"command"_s, u"echo hi"_s)) + u"\n```\nThat's all."_s,
         {{u"bash"_s, u"{\"command\":\"echo hi\"}"_s}}},
        {"no block at all", u"I will call read_file next."_s, {}},
    };
    for (const auto &c : cases) {
        const auto calls = GLMToolCallParser::parse(c.reply, workspace);
        EXPECT_EQ(callsOf(calls), c.expected) << c.what;
        // The expected values give only tool and arguments, so the call ids need this check of
        // their own.
        recovered::expectFreshIds(calls);
    }
}

TEST(GLMToolCallParser, NeedsOfferedToolsAndBothTags)
{
    const QString reply = block(u"bash"_s + pair(u"command"_s, u"ls"_s));
    EXPECT_TRUE(GLMToolCallParser::parse(reply, {}).isEmpty());
    // containsBlock looks only at the tags and takes no tool set, so it can say yes to a reply
    // from which parse gives no calls.
    EXPECT_TRUE(GLMToolCallParser::containsBlock(reply));
    EXPECT_FALSE(GLMToolCallParser::containsBlock(u"<tool_call>bash"_s));
    EXPECT_FALSE(GLMToolCallParser::containsBlock(u"bash</tool_call>"_s));
}

TEST(GLMToolCallParser, NameRuns)
{
    struct Case {
        QString text;
        qsizetype expected;
    };
    // Lengths are in UTF-16 units, not characters: the two mathematical letters take two units
    // each and give 4. Letters, digits, hyphen and underscore continue a run and the first other
    // character ends it, so "mcp-server_tool2 x" gives 16.
    const std::vector<Case> cases{
        {u"read_file<arg_key>"_s, 9},
        {u"mcp-server_tool2 x"_s, 16},
        {u"caf\u00E9(x)"_s, 4},
        {u"\U0001D400\U0001D401 z"_s, 4}, // mathematical letters outside the BMP
        {u"(x)"_s, 0},
        {u"\u0301x"_s, 0}, // a combining mark is neither letter nor number
        {u""_s, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GLMToolCallParser::toolNameRunLength(c.text, 0), c.expected) << c.text.toStdString();
}

// What a reader shows and calls when the reply streams in two deltas split at
// every position: always what the whole reply in one delta gives.
TEST(GLMToolCallParser, ReadsRepliesSplitAtEveryPosition)
{
    struct Case {
        const char *what;
        QString lead;
        QString capture;
        std::vector<Call> expected;
    };
    // In the second case the first tag is plain prose and has to be shown, so holding back starts
    // only at the second tag. The first capture ends in a line break after the closing tag, which
    // is held with the call and not shown.
    const std::vector<Case> cases{
        {"markup form", u"I'll read the file.\n"_s,
         block(u"read_file\n"_s + pair(u"path"_s, u"src/app.cpp"_s)) + u"\n"_s,
         {{u"read_file"_s, u"{\"path\":\"src/app.cpp\"}"_s}}},
        {"JSON form after a prose mention of the tag",
         u"Calls go in a <tool_call> tag; here it is: "_s,
         u"<tool_call>\r\n{\"name\": \"bash\", \"arguments\": {\"command\": \"ls\"}}\r\n</tool_call>"_s,
         {{u"bash"_s, u"{\"command\":\"ls\"}"_s}}},
        {"unterminated: captured, no call", u"Running it now "_s,
         u"<tool_call>bash<arg_key>command</arg_key><arg_value>make -j3"_s, {}},
    };
    for (const auto &c : cases) {
        const QString reply = c.lead + c.capture;
        // Both ends are included, so one delta is empty at split 0 and at split reply.size(), and
        // cuts inside a tag or between \r and \n are covered.
        for (qsizetype split = 0; split <= reply.size(); ++split) {
            GLMContentFilter filter(workspace);
            QString shown = filter.feed(reply.left(split));
            shown += filter.feed(reply.mid(split));
            shown += filter.finish();
            ASSERT_TRUE(filter.inCall()) << c.what << " at " << split;
            EXPECT_EQ(shown, c.lead) << c.what << " at " << split;
            EXPECT_EQ(filter.held(), c.capture) << c.what << " at " << split;
            EXPECT_EQ(callsOf(GLMToolCallParser::parse(filter.held(), workspace)), c.expected) << c.what << " at " << split;
        }
    }
}

} // namespace
