/*
 * Pins the exact text built for a model that is driven by plain text: the tool instructions added
 * to a system prompt, the argument names read from a JSON schema, and the conversation written out
 * as a transcript. The expected strings are compared whole, so a changed space or line break fails
 * a test. The argument order checked by the second test is the one that shows up in the tool list
 * of the first.
 */
#include "ModelKit/LocalPrompt.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

TEST(LocalPrompt, AppendsToolInstructionsToTheSystemText)
{
    // Only path is required, so it leads and the other two follow in alphabetical order, giving
    // [args: path, limit, offset]. The second tool has no properties, so its line ends after the
    // description with no bracket at all.
    const QList<ToolSpec> tools{
        {u"read_file"_s, u"Read a file of the workspace."_s,
         uR"({"type": "object", "properties": {"path": {"type": "string"}, "offset": {"type": "integer"},
              "limit": {"type": "integer"}}, "required": ["path"]})"_s},
        {u"todo_read"_s, u"Show the to-do list."_s, uR"({"type": "object", "properties": {}})"_s},
    };
    const QString expected = u"You are a careful assistant.\n"
                             u"\n"
                             u"# Tools\n"
                             u"You can call a tool. To call one, write a single line:\n"
                             u"CALL <tool_name> <json-arguments>\n"
                             u"Example:  CALL read_file {\"path\": \"main.swift\"}\n"
                             u"To run Python ALWAYS use run_code \u2014 never write a bare code block. After a tool result comes "
                             u"back, call another tool or give a short final answer.\n"
                             u"\n"
                             u"Tools:\n"
                             u"- read_file: Read a file of the workspace. [args: path, limit, offset]\n"
                             u"- todo_read: Show the to-do list."_s;
    EXPECT_EQ(LocalPrompt::instructions(u"You are a careful assistant."_s, tools), expected);
    // Without tools the system text comes back unchanged, with no heading and no call syntax.
    EXPECT_EQ(LocalPrompt::instructions(u"You are a careful assistant."_s, {}), u"You are a careful assistant."_s);
}

TEST(LocalPrompt, ArgumentNamesRequiredFirst)
{
    struct Case {
        const char *what;
        QString schema;
        QStringList expected;
    };
    // A name in required counts even when properties lacks it, as ghost shows, but properties must
    // be an object for any name to come out. One non-string entry voids the whole required list:
    // ["b", 1] leaves a and b in sorted order instead of putting b first.
    const std::vector<Case> cases{
        {"required first, the others sorted",
         uR"({"properties": {"path": {}, "offset": {}, "limit": {}}, "required": ["path"]})"_s,
         {u"path"_s, u"limit"_s, u"offset"_s}},
        {"required names keep their own order, even unknown ones",
         uR"({"properties": {"b": {}, "a": {}, "c": {}}, "required": ["c", "ghost", "a"]})"_s,
         {u"c"_s, u"ghost"_s, u"a"_s, u"b"_s}},
        {"a required list with a non-string counts as none",
         uR"({"properties": {"b": {}, "a": {}}, "required": ["b", 1]})"_s, {u"a"_s, u"b"_s}},
        {"required that is not a list", uR"({"properties": {"b": {}, "a": {}}, "required": "b"})"_s, {u"a"_s, u"b"_s}},
        {"empty properties", uR"({"properties": {}, "required": ["x"]})"_s, {u"x"_s}},
        {"properties not an object", uR"({"properties": [], "required": ["x"]})"_s, {}},
        {"no properties", uR"({"type": "object"})"_s, {}},
        {"not JSON", u"properties: path"_s, {}},
        {"a list", u"[]"_s, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocalPrompt::argNames(c.schema), c.expected) << c.what;
}

TEST(LocalPrompt, RendersTheConversationAsATranscript)
{
    using Role = ChatMessage::Role;
    // Several parts must leave no trace in the transcript: the system message, the image, the call
    // ids, and the assistant's empty content, which yields no Assistant line of its own before the
    // two calls.
    const QList<ChatMessage> messages{
        {.role = Role::system, .content = u"Be brief."_s},
        {.role = Role::user, .content = u"What is in notes.md?"_s, .imageDataURLs = QStringList{u"data:image/png;base64,AAAA"_s}},
        {.role = Role::assistant,
         .content = u""_s,
         .toolCalls = QList<ToolCallRequest>{{u"C1"_s, u"read_file"_s, u"{\"path\":\"notes.md\"}"_s},
                                             {u"C2"_s, u"bash"_s, u"{\"command\": \"wc -l notes.md\"}"_s}}},
        {.role = Role::tool, .content = u"- buy milk\n- call Sam"_s, .toolCallID = u"C1"_s},
        {.role = Role::tool, .content = u"2 notes.md"_s, .toolCallID = u"C2"_s},
        {.role = Role::assistant, .content = u"Two items: milk and Sam."_s},
        {.role = Role::user, .content = u"Thanks"_s},
    };
    const QString expected = u"User: What is in notes.md?\n"
                             u"CALL read_file {\"path\":\"notes.md\"}\n"
                             u"CALL bash {\"command\": \"wc -l notes.md\"}\n"
                             u"Tool result: - buy milk\n- call Sam\n"
                             u"Tool result: 2 notes.md\n"
                             u"Assistant: Two items: milk and Sam.\n"
                             u"User: Thanks\n"
                             u"Assistant:"_s;
    EXPECT_EQ(LocalPrompt::transcript(messages), expected);
    // Even an empty conversation ends with the open Assistant: cue, so the model has a place to
    // continue.
    EXPECT_EQ(LocalPrompt::transcript({}), u"Assistant:"_s);
}

} // namespace
