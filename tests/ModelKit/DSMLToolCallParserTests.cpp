/*
 * Checks how tool calls written as DSML markup in a reply become requests with a name and JSON
 * arguments, and how parameter values get their types on the way. Small builders assemble the
 * markup around the parser's own marker, so the tables need to spell out little more than names,
 * values and the expected JSON. The last test joins both halves of the path: the content filter
 * splits a streamed reply into shown text and a capture, and the parser reads the calls from that
 * capture.
 */
#include "ModelKit/DSMLToolCallParser.h"

#include "ModelKit/DSMLContentFilter.h"
#include "ModelKit/ToolSanitizer.h"

#include "RecoveredCalls.h"

#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::recovered::Call;
using pellox::recovered::callsOf;

namespace {

const QString M = DSMLToolCallParser::marker.toString();

// The marker itself starts with a bracket, so a closing tag is "</" followed by the whole marker
// and reads "</<｜DSML｜invoke>". The parameters must already be finished markup, and an empty
// string gives an invoke without any.
QString invoke(const QString &name, const QString &parameters)
{
    return M + u"invoke name=\""_s + name + u"\">\n"_s + parameters + u"</"_s + M + u"invoke>\n"_s;
}

// The value goes in as it is, so a case that needs entities writes them itself. By default the
// parameter is marked string="true", which keeps its value a string; passing empty attributes
// leaves the type to be worked out from the text.
QString parameter(const QString &name, const QString &value, const QString &attributes = u" string=\"true\""_s)
{
    return M + u"parameter name=\""_s + name + u"\""_s + attributes + u">"_s + value + u"</"_s + M + u"parameter>\n"_s;
}

// The two line breaks stand before the first marker and therefore count as shown text. The split
// test below relies on there being exactly two.
QString functionCalls(const QString &invokes)
{
    return u"\n\n"_s + M + u"function_calls>\n"_s + invokes + u"</"_s + M + u"function_calls>"_s;
}

// The tools on offer. A call counts if its name matches one of these after sanitising: "Edit-File"
// becomes edit_file and "grep" becomes search, while "teleport" matches nothing and is dropped.
const QSet<QString> workspace{u"read_file"_s, u"bash"_s, u"edit_file"_s, u"search"_s};

// The value as it stands inside an arguments object, so that a 64-bit integer
// is compared digit for digit.
QString asArgument(const QJsonValue &value)
{
    return ToolSanitizer::compactJSON(QJsonObject{{u"v"_s, value}});
}

TEST(DSMLToolCallParser, ReadsEveryInvokeOfAReply)
{
    struct Case {
        const char *what;
        QString reply;
        // Arguments are compared as text, so the order of members matters: file, old and new in
        // the markup come out as new_string, old_string and path.
        std::vector<Call> expected;
    };
    // In the first case timeout has no string attribute, so 30 becomes a number, while command is
    // marked as a string and just has its entities resolved. Broken markup costs as little as
    // possible: a bad header or an unclosed invoke loses that one call, an unclosed parameter
    // loses that one argument.
    const std::vector<Case> cases{
        {"two invokes in text order",
         u"I'll look at the file and the folder."_s
             + functionCalls(invoke(u"read_file"_s, parameter(u"path"_s, u"src/main.cpp"_s))
                             + invoke(u"bash"_s, parameter(u"command"_s, u"ls -la &amp;&amp; echo &quot;done&quot;"_s)
                                                     + parameter(u"timeout"_s, u"30"_s, u""_s))),
         {{u"read_file"_s, u"{\"path\":\"src/main.cpp\"}"_s}, {u"bash"_s, u"{\"command\":\"ls -la && echo \\\"done\\\"\",\"timeout\":30}"_s}}},
        {"an invoke for a tool not offered is dropped, the others count",
         functionCalls(invoke(u"teleport"_s, parameter(u"to"_s, u"mars"_s)) + invoke(u"grep"_s, parameter(u"pattern"_s, u"TODO"_s))),
         {{u"search"_s, u"{\"query\":\"TODO\"}"_s}}},
        {"names pass the sanitiser and keys are coerced",
         functionCalls(invoke(u"Edit-File"_s, parameter(u"file"_s, u"a.py"_s) + parameter(u"old"_s, u"x"_s) + parameter(u"new"_s, u"y"_s))),
         {{u"edit_file"_s, u"{\"new_string\":\"y\",\"old_string\":\"x\",\"path\":\"a.py\"}"_s}}},
        {"an invoke without parameters", functionCalls(invoke(u"bash"_s, u""_s)), {{u"bash"_s, u"{}"_s}}},
        {"a repeated parameter keeps the last value",
         functionCalls(invoke(u"read_file"_s, parameter(u"path"_s, u"a"_s) + parameter(u"path"_s, u"b"_s))),
         {{u"read_file"_s, u"{\"path\":\"b\"}"_s}}},
        {"values spanning lines are kept whole",
         functionCalls(invoke(u"bash"_s, parameter(u"command"_s, u"\ncat <<EOF\nline\nEOF\n"_s))),
         {{u"bash"_s, u"{\"command\":\"\\ncat <<EOF\\nline\\nEOF\\n\"}"_s}}},
        {"white space and line breaks around the header",
         M + u"invoke\n  name=\"read_file\"  \n>"_s + parameter(u"path"_s, u"x"_s) + u"</"_s + M + u"invoke>"_s,
         {{u"read_file"_s, u"{\"path\":\"x\"}"_s}}},
        {"a malformed header is skipped, later invokes count",
         M + u"invoke name=read_file>oops</"_s + M + u"invoke>"_s + invoke(u"bash"_s, parameter(u"command"_s, u"pwd"_s)),
         {{u"bash"_s, u"{\"command\":\"pwd\"}"_s}}},
        {"an empty name is no invoke", invoke(u""_s, parameter(u"command"_s, u"pwd"_s)), {}},
        {"an unterminated invoke gives nothing, an earlier one still counts",
         invoke(u"bash"_s, parameter(u"command"_s, u"pwd"_s)) + M + u"invoke name=\"read_file\">\n"_s + parameter(u"path"_s, u"a"_s),
         {{u"bash"_s, u"{\"command\":\"pwd\"}"_s}}},
        {"an unterminated parameter leaves the invoke without it",
         invoke(u"bash"_s, M + u"parameter name=\"command\" string=\"true\">ls\n"_s), {{u"bash"_s, u"{}"_s}}},
        {"markup shown inside a code fence is read like any other",
         u"The format looks like this:\n```\n"_s + invoke(u"bash"_s, parameter(u"command"_s, u"echo hi"_s)) + u"```\n"_s,
         {{u"bash"_s, u"{\"command\":\"echo hi\"}"_s}}},
        {"no marker", u"<invoke name=\"bash\"><parameter name=\"command\">ls</parameter></invoke>"_s, {}},
    };
    for (const auto &c : cases) {
        const auto calls = DSMLToolCallParser::parse(c.reply, workspace);
        EXPECT_EQ(callsOf(calls), c.expected) << c.what;
        // The expected calls carry no ids, so those are checked apart from the table.
        recovered::expectFreshIds(calls);
    }
}

TEST(DSMLToolCallParser, OffersNothingWithoutTools)
{
    const QString reply = functionCalls(invoke(u"bash"_s, parameter(u"command"_s, u"ls"_s)));
    // containsBlock() does not ask which tools are offered; it finds the marker here although
    // parse() returns no call for an empty set.
    EXPECT_TRUE(DSMLToolCallParser::containsBlock(reply));
    EXPECT_TRUE(DSMLToolCallParser::parse(reply, {}).isEmpty());
    EXPECT_FALSE(DSMLToolCallParser::containsBlock(u"<|DSML|invoke"_s)); // ASCII bars are not the marker
}

TEST(DSMLToolCallParser, CoercesParameterValues)
{
    struct Case {
        QString raw;
        QString attributes;
        QString expected; // as the member "v" of an arguments object
    };
    const QString asString = u" string=\"true\""_s;
    // string="true" keeps the text whole, white space included. Otherwise the text is tried as a
    // literal: " 7 " becomes the number 7, while " hello " is no literal and stays a string with
    // its spaces. string="false" behaves as if the attribute were absent, and text that merely
    // looks like JSON falls back to a string.
    const std::vector<Case> cases{
        {u"42"_s, asString, u"{\"v\":\"42\"}"_s},
        {u"42"_s, u""_s, u"{\"v\":42}"_s},
        {u"true"_s, u""_s, u"{\"v\":true}"_s},
        {u"true"_s, asString, u"{\"v\":\"true\"}"_s},
        {u"true"_s, u" string=\"false\""_s, u"{\"v\":true}"_s},
        {u" hello "_s, u""_s, u"{\"v\":\" hello \"}"_s},
        {u" 7 "_s, u""_s, u"{\"v\":7}"_s},
        {u"\n  7\n"_s, asString, u"{\"v\":\"\\n  7\\n\"}"_s},
        {u"&amp;lt;"_s, u""_s, u"{\"v\":\"&lt;\"}"_s},
        {u"[1, \"two\"]"_s, u""_s, u"{\"v\":[1,\"two\"]}"_s},
        {u" {\"a\": {\"b\": null}} "_s, u""_s, u"{\"v\":{\"a\":{\"b\":null}}}"_s},
        {u"{not json}"_s, u""_s, u"{\"v\":\"{not json}\"}"_s},
        {u"&lt;b&gt;"_s, asString, u"{\"v\":\"<b>\"}"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(asArgument(DSMLToolCallParser::coerceValue(c.raw, c.attributes)), c.expected) << c.raw.toStdString();
}

TEST(DSMLToolCallParser, ReadsLiterals)
{
    struct Case {
        QString text;
        // nullopt means the text is no literal, which is different from the text "null": that one
        // is a literal and gives a JSON null.
        std::optional<QString> expected; // as the member "v" of an arguments object
    };
    // Integers up to the 64-bit limits keep every digit. One past the upper limit becomes a
    // double, whose shortest form is 9223372036854776000. "0x1A" is read as hexadecimal, 16 + 10 =
    // 26, and "1e999" is refused because it does not fit a finite double.
    const std::vector<Case> cases{
        {u"true"_s, u"{\"v\":true}"_s},
        {u"false"_s, u"{\"v\":false}"_s},
        {u"null"_s, u"{\"v\":null}"_s},
        {u"NULL"_s, std::nullopt},
        {u"True"_s, std::nullopt},
        {u"+5"_s, u"{\"v\":5}"_s},
        {u"-12"_s, u"{\"v\":-12}"_s},
        {u"9223372036854775807"_s, u"{\"v\":9223372036854775807}"_s},
        {u"-9223372036854775808"_s, u"{\"v\":-9223372036854775808}"_s},
        {u"9223372036854775808"_s, u"{\"v\":9223372036854776000}"_s}, // past 64 bits: a double
        {u"1.5e3"_s, u"{\"v\":1500}"_s},
        {u"-0.25"_s, u"{\"v\":-0.25}"_s},
        {u".5"_s, u"{\"v\":0.5}"_s},
        {u"0x1A"_s, u"{\"v\":26}"_s},
        {u"1e999"_s, std::nullopt},
        {u"inf"_s, std::nullopt},
        {u"nan"_s, std::nullopt},
        {u"12abc"_s, std::nullopt},
        {u"1,5"_s, std::nullopt},
        {u"\u0661\u0662"_s, std::nullopt}, // Arabic-Indic digits are not ASCII digits
        {u"[]"_s, u"{\"v\":[]}"_s},
        {u"[1,]"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"-"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto literal = DSMLToolCallParser::parseLiteral(c.text);
        const std::optional<QString> got = literal ? std::optional(asArgument(*literal)) : std::nullopt;
        EXPECT_EQ(got, c.expected) << c.text.toStdString();
    }
}

TEST(DSMLToolCallParser, UnescapesOneLevel)
{
    struct Case {
        QString text;
        QString expected;
    };
    // Text that comes out of one replacement must not be read again: "&amp;lt;" gives "&lt;" and
    // stops there. Resolving the ampersand first and the other entities in later passes would turn
    // it into a bare bracket. Names outside the handled set stay as written.
    const std::vector<Case> cases{
        {u"a &lt; b &gt; c"_s, u"a < b > c"_s},
        {u"&quot;q&quot; &#39;s&#39; &apos;t&apos;"_s, u"\"q\" 's' 't'"_s},
        {u"&amp;lt;"_s, u"&lt;"_s},
        {u"&amp;amp;"_s, u"&amp;"_s},
        {u"fish &amp; chips"_s, u"fish & chips"_s},
        {u"&nbsp; &unknown;"_s, u"&nbsp; &unknown;"_s},
        {u"no entities"_s, u"no entities"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DSMLToolCallParser::unescape(c.text), c.expected) << c.text.toStdString();
}

// What a reader shows and calls when the reply streams in two deltas split at
// every position: always what the whole reply in one delta gives.
TEST(DSMLToolCallParser, ReadsRepliesSplitAtEveryPosition)
{
    const QString lead = u"Checking the build \u2014 one moment.\n"_s;
    const QString calls = functionCalls(invoke(u"bash"_s, parameter(u"command"_s, u"cmake --build build"_s))
                                        + invoke(u"read_file"_s, parameter(u"path"_s, u"CMakeLists.txt"_s)));
    const QString reply = lead + calls;
    const std::vector<Call> expected{{u"bash"_s, u"{\"command\":\"cmake --build build\"}"_s},
                                     {u"read_file"_s, u"{\"path\":\"CMakeLists.txt\"}"_s}};

    // Both ends are included, so the first or the second delta may be empty. The splits also fall
    // inside the marker, where the filter has to hold back its beginning until the rest arrives.
    for (qsizetype split = 0; split <= reply.size(); ++split) {
        DSMLContentFilter filter;
        QString shown = filter.feed(reply.left(split));
        shown += filter.feed(reply.mid(split));
        shown += filter.finish();
        ASSERT_TRUE(filter.inBlock()) << split;
        EXPECT_EQ(shown, lead + u"\n\n"_s) << split;
        // mid(2) skips the two line breaks in front of the first marker, which were shown as text.
        EXPECT_EQ(filter.held(), calls.mid(2)) << split;
        EXPECT_EQ(callsOf(DSMLToolCallParser::parse(filter.held(), workspace)), expected) << split;
    }
}

} // namespace
