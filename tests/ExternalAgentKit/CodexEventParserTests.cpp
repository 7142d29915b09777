/*
 * Checks how CodexEventParser maps one output line to a thread start, usage counts, a failed turn,
 * an activity, Ignored, or nothing if the line is not an event. Whole lines are tested first, then
 * the item kinds inside item.completed, which completed wraps so that a case states only the item.
 * The last test covers intValue, the number conversion, on its own.
 */
#include "ExternalAgentKit/CodexEventParser.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using Parsed = CodexEventParser::ParsedLine;
using Kind = ExternalAgentActivityKind;

Parsed activity(Kind kind, const QString &text)
{
    return {Parsed::Activity{.kind = kind, .text = text}};
}

// Expected for error events as well as for failed turns, since both end up as the same kind of
// value.
Parsed failed(const QString &message)
{
    return {Parsed::TurnFailed{.message = message}};
}

QString completed(const QString &item)
{
    // The item is inserted as raw JSON text, so a case must supply a complete object.
    return uR"({"type":"item.completed","item":%1})"_s.arg(item);
}

TEST(CodexEventParser, LinesThatAreNotEventsGiveNothing)
{
    // Two of these are valid objects, one without a type and one whose type is null. A type that
    // is not text makes the line no event, which differs from an event of a kind that is ignored.
    const QString notEvents[] = {u"Reading prompt from stdin..."_s, u"[]"_s, u"{\"id\":1}"_s, u"{\"type\":null}"_s,
                                 u"{\"type\":\"turn.started\""_s};
    for (const QString &line : notEvents) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(CodexEventParser::parse(line), std::nullopt);
    }
}

TEST(CodexEventParser, EventLines)
{
    const struct {
        const char *name;
        // The case with a cause uses the raw string delimiter j because its text contains a
        // closing parenthesis followed by a quote, which would end a plain raw string early.
        QString line;
        // session_id is used only if thread_id is absent: a thread_id of 4 is present but not
        // text, so no id results even though session_id is "s". A completed turn without usage
        // still gives Usage, with no counts. An error event becomes an activity only if its
        // message begins with the reconnect text; the same words later in the message, or in a
        // failed turn, remain a failure. A failed turn without a usable message reads "turn
        // failed".
        Parsed parsed;
    } cases[] = {
        {"thread started", uR"({"type":"thread.started","thread_id":"0199a213-81c0"})"_s,
         {Parsed::ThreadStarted{.id = u"0199a213-81c0"_s}}},
        {"session created", uR"({"type":"session.created","session_id":"s-9"})"_s, {Parsed::ThreadStarted{.id = u"s-9"_s}}},
        {"no id", uR"({"type":"thread.started"})"_s, {Parsed::ThreadStarted{}}},
        {"numeric thread id: the session id is not consulted", uR"({"type":"thread.started","thread_id":4,"session_id":"s"})"_s,
         {Parsed::ThreadStarted{}}},
        {"turn started", uR"({"type":"turn.started"})"_s, {Parsed::Ignored{}}},
        {"item started", uR"({"type":"item.started","item":{"id":"item_1","type":"command_execution"}})"_s,
         {Parsed::Ignored{}}},
        {"completed without item", uR"({"type":"item.completed","item":"x"})"_s, {Parsed::Ignored{}}},
        {"usage with a nested member",
         uR"({"type":"turn.completed","usage":{"input_tokens":24763,"cached_input_tokens":24448,"output_tokens":122.7,"details":{"reasoning_tokens":64}}})"_s,
         {Parsed::Usage{.counts = {{u"input_tokens"_s, 24763}, {u"cached_input_tokens"_s, 24448}, {u"output_tokens"_s, 122}}}}},
        {"usage missing", uR"({"type":"turn.completed"})"_s, {Parsed::Usage{}}},
        {"turn failed with an error object", uR"({"type":"turn.failed","error":{"message":"stream disconnected"}})"_s,
         failed(u"stream disconnected"_s)},
        {"turn failed with nothing usable", uR"({"type":"turn.failed","error":{"code":3}})"_s, failed(u"turn failed"_s)},
        {"error with a top-level message", uR"({"type":"error","message":"unexpected status 401 Unauthorized"})"_s,
         failed(u"unexpected status 401 Unauthorized"_s)},
        {"reconnect notice", uR"({"type":"error","message":"Reconnecting... 2/5"})"_s,
         activity(Kind::other, u"Reconnecting... 2/5"_s)},
        {"reconnect notice with its cause",
         uR"j({"type":"error","message":"Reconnecting... 1/5 (stream disconnected before completion: idle timeout)"})j"_s,
         activity(Kind::other, u"Reconnecting... 1/5 (stream disconnected before completion: idle timeout)"_s)},
        {"a failed turn is a failure even when it reads like a reconnect",
         uR"({"type":"turn.failed","error":{"message":"Reconnecting... 5/5"}})"_s, failed(u"Reconnecting... 5/5"_s)},
        {"reconnect mentioned later is an error", uR"({"type":"error","message":"gave up after Reconnecting... 5/5"})"_s,
         failed(u"gave up after Reconnecting... 5/5"_s)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexEventParser::parse(c.line), c.parsed);
    }
}

TEST(CodexEventParser, ItemsOfEveryType)
{
    const struct {
        const char *name;
        QString item;
        // An exit code is added only if it is a number other than zero, cut to a whole one: 3.7
        // gives "x (exit 3)", while 0 and null add nothing. A change without a kind counts as an
        // update and one without a path is skipped, so three entries give "add src/a.c, update
        // src/b.c". A single entry that is not an object replaces the whole list with "(files
        // changed)". For other types an empty text is kept as it is; only a missing one falls back
        // to the type name, or to "unknown" without a type.
        Parsed parsed;
    } cases[] = {
        {"agent message", uR"({"id":"item_3","type":"agent_message","text":"Done."})"_s, activity(Kind::message, u"Done."_s)},
        {"older item_type key", uR"({"item_type":"agent_message","text":"Hi"})"_s, activity(Kind::message, u"Hi"_s)},
        {"message without text", uR"({"type":"agent_message"})"_s, activity(Kind::message, {})},
        {"reasoning", uR"({"type":"reasoning","text":"**Scanning the repo**"})"_s,
         activity(Kind::reasoning, u"**Scanning the repo**"_s)},
        {"command exit 0", uR"({"type":"command_execution","command":"bash -lc ls","aggregated_output":"a\n","exit_code":0,"status":"completed"})"_s,
         activity(Kind::command, u"bash -lc ls"_s)},
        {"command exit 2", uR"({"type":"command_execution","command":"make test","exit_code":2})"_s,
         activity(Kind::command, u"make test (exit 2)"_s)},
        {"fractional exit code", uR"({"type":"command_execution","command":"x","exit_code":3.7})"_s,
         activity(Kind::command, u"x (exit 3)"_s)},
        {"command still running", uR"({"type":"command_execution","command":"sleep 1","exit_code":null})"_s,
         activity(Kind::command, u"sleep 1"_s)},
        {"no command", uR"({"type":"command_execution"})"_s, activity(Kind::command, u"(command)"_s)},
        {"file change", uR"({"type":"file_change","changes":[{"path":"src/a.c","kind":"add"},{"path":"src/b.c"},{"kind":"delete"}],"status":"completed"})"_s,
         activity(Kind::fileChange, u"add src/a.c, update src/b.c"_s)},
        {"no changes", uR"({"type":"file_change"})"_s, activity(Kind::fileChange, u"(files changed)"_s)},
        {"changes not all objects", uR"({"type":"file_change","changes":[{"path":"a"},"b"]})"_s,
         activity(Kind::fileChange, u"(files changed)"_s)},
        {"error item", uR"({"type":"error","text":"command timed out"})"_s, activity(Kind::other, u"error: command timed out"_s)},
        {"error item without text", uR"({"type":"error"})"_s, activity(Kind::other, u"error: unknown"_s)},
        {"other type with text", uR"({"type":"web_search","text":""})"_s, activity(Kind::other, {})},
        {"other type without text", uR"({"type":"todo_list","items":[{"text":"a","completed":false}]})"_s,
         activity(Kind::other, u"todo_list"_s)},
        {"no type", uR"({"text":5})"_s, activity(Kind::other, u"unknown"_s)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The item passes through the complete line parser, so the lookup of the item and of its
        // older item_type key is tested along with the text.
        EXPECT_EQ(CodexEventParser::parse(completed(c.item)), c.parsed);
    }
}

TEST(CodexEventParser, IntValue)
{
    EXPECT_EQ(CodexEventParser::intValue(QJsonValue(42)), 42);
    // The fraction is dropped toward zero; rounding down would give -3.
    EXPECT_EQ(CodexEventParser::intValue(QJsonValue(-2.9)), -2);
    // This is 2 to the power 53, plus 1, which a double cannot hold: going through one would give
    // 9007199254740992. A value stored as a 64-bit integer must therefore be read as an integer.
    EXPECT_EQ(CodexEventParser::intValue(QJsonValue(qint64(9007199254740993))), 9007199254740993);
    // Far beyond the 64-bit range, where converting the double to an integer would be undefined,
    // so the range has to be checked first.
    EXPECT_EQ(CodexEventParser::intValue(QJsonValue(1e300)), std::nullopt);
    // Text is not converted, even if it spells a number.
    EXPECT_EQ(CodexEventParser::intValue(QJsonValue(u"3"_s)), std::nullopt);
    // A default QJsonValue is null, while the next check uses Undefined, which is what looking up
    // an absent key in a QJsonObject returns. Both must give no value instead of 0, so that a
    // missing count is not mistaken for a real zero.
    EXPECT_EQ(CodexEventParser::intValue(QJsonValue()), std::nullopt);
    EXPECT_EQ(CodexEventParser::intValue(QJsonValue(QJsonValue::Undefined)), std::nullopt);
}

} // namespace
} // namespace pellox
