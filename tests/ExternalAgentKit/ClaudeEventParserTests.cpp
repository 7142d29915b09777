/*
 * Checks how ClaudeEventParser turns one line of output into at most one parsed value, without
 * starting a program. Small helpers build the expected values and wrap the varying part of a case
 * in the JSON around it, so that the tool summaries pass through the same parse call as whole
 * lines. An empty optional means the line is no event at all, while Ignored means it is an event
 * with nothing to report, and the tables keep the two apart.
 */
#include "ExternalAgentKit/ClaudeEventParser.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using Parsed = ClaudeEventParser::ParsedLine;
using Kind = ExternalAgentActivityKind;

Parsed activity(Kind kind, const QString &text)
{
    return {Parsed::Activity{.kind = kind, .text = text}};
}

Parsed ignored()
{
    return {Parsed::Ignored{}};
}

// An empty message is the expected value when a result carries no usable text, and usage stays
// empty unless a case names counts.
Parsed finished(bool success, const QString &message, QMap<QString, qint64> usage = {})
{
    return {Parsed::Finished{.success = success, .finalMessage = message, .usage = usage}};
}

// An assistant event whose content is `blocks` (a JSON array text).
QString assistant(const QString &blocks)
{
    // The blocks go in as raw JSON and are not checked, so a case can pass malformed content such
    // as a bare number.
    return uR"({"type":"assistant","message":{"id":"msg_1","role":"assistant","content":%1}})"_s.arg(blocks);
}

QString toolUse(const QString &name, const QString &input)
{
    // The two-argument form of arg fills both places in one pass, so a percent sequence inside
    // name is not replaced again. The name is not escaped and must hold no quotes or backslashes.
    return assistant(uR"([{"type":"tool_use","id":"toolu_1","name":"%1","input":%2}])"_s.arg(name, input));
}

TEST(ClaudeEventParser, LinesThatAreNotEventsGiveNothing)
{
    // Being valid JSON is not enough: an array, an object without a type and a type that is a
    // number are all refused, just like plain text and an object that is cut off.
    const QString notEvents[] = {
        u"Warning: no stdin data received in 3s"_s,
        u"[1,2]"_s,
        u"{}"_s,
        uR"({"type":7})"_s,
        uR"({"type":"system")"_s,
        u""_s,
    };
    for (const QString &line : notEvents) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(ClaudeEventParser::parse(line), std::nullopt);
    }
}

TEST(ClaudeEventParser, EventLines)
{
    const struct {
        const char *name;
        QString line;
        // A line gives one value even if its content has several blocks: a text followed by a tool
        // use gives the tool use, and two texts give the second. One entry that is not an object
        // makes the whole content ignored. A result counts as success unless is_error says
        // otherwise, and errors fill in for an empty or absent result only if they are all texts.
        // Usage numbers lose their fraction toward zero, 7.9 to 7 and -2.5 to -2, while 1e300 does
        // not fit in 64 bits and is left out, not clamped.
        Parsed parsed;
    } cases[] = {
        {"init with leading blanks",
         uR"(  	{"type":"system","subtype":"init","session_id":"5f1c","cwd":"/w","tools":["Bash"]})"_s,
         {Parsed::Started{.id = u"5f1c"_s}}},
        {"init without id", uR"({"type":"system","subtype":"init"})"_s, {Parsed::Started{}}},
        {"init with a numeric id", uR"({"type":"system","subtype":"init","session_id":12})"_s, {Parsed::Started{}}},
        {"retry notice", uR"({"type":"system","subtype":"api_retry","attempt":1,"retry_delay_ms":500})"_s, ignored()},
        {"system without subtype", uR"({"type":"system"})"_s, ignored()},
        {"text then tool use", assistant(uR"([{"type":"text","text":"Let me look."},
            {"type":"tool_use","name":"Bash","input":{"command":"git status --short && make test 2>&1 | tail -n 40"}}])"_s),
         activity(Kind::command, u"Bash: git status --short && make test 2>&1 | tail -n 40"_s)},
        {"two texts: the second", assistant(uR"([{"type":"text","text":"First."},{"type":"text","text":"Second."}])"_s),
         activity(Kind::message, u"Second."_s)},
        {"empty text only", assistant(uR"([{"type":"text","text":""}])"_s), ignored()},
        {"thinking only", assistant(uR"([{"type":"thinking","thinking":"hm"}])"_s), ignored()},
        {"content is text", uR"({"type":"assistant","message":{"content":"hello"}})"_s, ignored()},
        {"content with a non-object", assistant(uR"([{"type":"text","text":"a"},3])"_s), ignored()},
        {"message missing", uR"({"type":"assistant"})"_s, ignored()},
        {"tool result", uR"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"ok"}]}})"_s,
         ignored()},
        {"stream event", uR"({"type":"stream_event","event":{}})"_s, ignored()},
        {"result", uR"({"type":"result","subtype":"success","is_error":false,"result":"Done.","session_id":"5f1c"})"_s,
         finished(true, u"Done."_s)},
        {"result without is_error", uR"({"type":"result","result":"Done."})"_s, finished(true, u"Done."_s)},
        {"errors joined when the result is empty",
         uR"({"type":"result","subtype":"error_during_execution","is_error":true,"result":"","errors":["API down","retry later"]})"_s,
         finished(false, u"API down; retry later"_s)},
        {"errors not all texts", uR"({"type":"result","is_error":true,"errors":["a",{"b":1}]})"_s, finished(false, {})},
        {"max turns", uR"({"type":"result","subtype":"error_max_turns","is_error":true,"num_turns":3})"_s,
         finished(false, {})},
        {"usage with nested members",
         uR"({"type":"result","result":"ok","usage":{"input_tokens":120,"output_tokens":7.9,"cache_read_input_tokens":3,
             "server_tool_use":{"web_search_requests":0},"service_tier":"standard","x":null,"y":[1]}})"_s,
         finished(true, u"ok"_s, {{u"input_tokens"_s, 120}, {u"output_tokens"_s, 7}, {u"cache_read_input_tokens"_s, 3}})},
        {"usage out of range left out", uR"({"type":"result","result":"ok","usage":{"a":1e300,"b":-2.5}})"_s,
         finished(true, u"ok"_s, {{u"b"_s, -2}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Event lines are single lines; the table's breaks are for reading.
        const QString line = QString(c.line).replace(u'\n', u' ');
        EXPECT_EQ(ClaudeEventParser::parse(line), c.parsed);
    }
}

TEST(ClaudeEventParser, ToolUseSummaries)
{
    const struct {
        QString name;
        QString input;
        // The tool name followed by its main input. File tools look for file_path, then
        // notebook_path, and show "(file)" if the value found is not text or neither key exists.
        // Grep looks for pattern before query, so pattern 5 with query "x" gives plain "Grep".
        // Names are matched with case, so "bash" gets no command, and a tool without a rule of its
        // own, such as WebFetch, shows its name alone.
        QString summary;
    } cases[] = {
        {u"Edit"_s, uR"({"file_path":"/w/a.cpp","old_string":"x"})"_s, u"Edit /w/a.cpp"_s},
        {u"NotebookEdit"_s, uR"({"notebook_path":"/w/n.ipynb"})"_s, u"NotebookEdit /w/n.ipynb"_s},
        {u"Edit"_s, uR"({"notebook_path":"/w/n.ipynb"})"_s, u"Edit /w/n.ipynb"_s},
        {u"Write"_s, uR"({})"_s, u"Write (file)"_s},
        // The first key present is taken even with a value that is not text.
        {u"MultiEdit"_s, uR"({"file_path":null,"notebook_path":"/w/n"})"_s, u"MultiEdit (file)"_s},
        {u"Bash"_s, uR"({})"_s, u"Bash: (command)"_s},
        {u"Read"_s, uR"({"file_path":"/w/README"})"_s, u"Read /w/README"_s},
        {u"Glob"_s, uR"({"pattern":"**/*.h"})"_s, u"Glob **/*.h"_s},
        {u"Grep"_s, uR"({"query":"TODO"})"_s, u"Grep TODO"_s},
        {u"Grep"_s, uR"({})"_s, u"Grep"_s},
        {u"Grep"_s, uR"({"pattern":5,"query":"x"})"_s, u"Grep"_s},
        {u"WebFetch"_s, uR"({"url":"https://example.com"})"_s, u"WebFetch"_s},
        {u"bash"_s, uR"({"command":"ls"})"_s, u"bash"_s},
    };
    for (const auto &c : cases) {
        // The cases have no names, so the expected summary identifies the one that failed.
        SCOPED_TRACE(c.summary.toStdString());
        EXPECT_EQ(ClaudeEventParser::parse(toolUse(c.name, c.input)), activity(Kind::command, c.summary));
    }
    // Called directly with an object that has no name and an array as input. Neither may break the
    // summary, which falls back to "tool".
    EXPECT_EQ(ClaudeEventParser::toolUseSummary(QJsonDocument::fromJson(R"({"type":"tool_use","input":[]})").object()),
              u"tool"_s);
}

} // namespace
} // namespace pellox
