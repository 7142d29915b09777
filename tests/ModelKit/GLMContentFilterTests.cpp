/*
 * Checks the streaming filter for <tool_call> blocks. The marker may also occur in prose, so the
 * filter decides by what follows it: an offered tool's name or the opening brace of a JSON object
 * starts a capture, anything else is released as text. The tables follow this decision delta by
 * delta, and further tests compare whole replies with the same replies cut into single characters.
 * The last test puts this filter behind the DSML one and parses the capture, as a reader of a
 * streamed reply would.
 */
#include "ModelKit/GLMContentFilter.h"

#include "ModelKit/DSMLContentFilter.h"
#include "ModelKit/DSMLToolCallParser.h"
#include "ModelKit/GLMToolCallParser.h"

#include "RecoveredCalls.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::recovered::Call;
using pellox::recovered::callsOf;

namespace {

// One name has capitals so that the comparison is tested on both sides: "WRITE_FILE" in a reply
// matches "Write_File" here.
const QSet<QString> workspace{u"bash"_s, u"read_file"_s, u"Write_File"_s};

TEST(GLMContentFilter, JudgesEachMarkerByWhatFollowsIt)
{
    struct Case {
        const char *what;
        QStringList deltas;
        QStringList released; // one per delta
        QString atFinish;
        QString held;
    };
    // After the marker, "rea" could still become read_file, so it is held until "d_file" completes
    // the name. "ls" begins no offered name and is released at once, and scanning goes on to the
    // next marker. There "bashful" ends up captured, because it starts with the whole name bash.
    // White space after the marker is skipped while the filter waits for a name or a brace.
    const std::vector<Case> cases{
        {"greeting, then the marker completes with an offered name",
         {u"Hello! <tool"_s, u"_call>bash\n<arg_key>"_s},
         {u"Hello! "_s, u""_s},
         u""_s,
         u"<tool_call>bash\n<arg_key>"_s},
        {"a name that may still grow is held, then captured",
         {u"<tool_call>rea"_s, u"d_file<arg_key>"_s},
         {u""_s, u""_s},
         u""_s,
         u"<tool_call>read_file<arg_key>"_s},
        {"a name that is not a tool's is prose, and scanning goes on after it",
         {u"Use <tool_call>ls</tool_call> like <tool_call>"_s, u"bash"_s, u"ful"_s},
         {u"Use <tool_call>ls</tool_call> like "_s, u""_s, u""_s},
         u""_s,
         u"<tool_call>bashful"_s},
        {"a name longer than every tool's is judged at once",
         {u"<tool_call>documentation"_s},
         {u"<tool_call>documentation"_s},
         u""_s,
         u""_s},
        {"offered names compare lower-cased",
         {u"<tool_call>WRITE_FILE "_s},
         {u""_s},
         u""_s,
         u"<tool_call>WRITE_FILE "_s},
        {"the JSON form", {u"ok <tool_call>\r\n  {"_s}, {u"ok "_s}, u""_s, u"<tool_call>\r\n  {"_s},
        {"white space alone decides nothing until the end",
         {u"see <tool_call>"_s, u" \n\t"_s},
         {u"see "_s, u""_s},
         u"<tool_call> \n\t"_s,
         u""_s},
        {"a reply ending in a partial marker releases it at the end", {u"see <tool"_s}, {u"see "_s}, u"<tool"_s, u""_s},
        {"a name still growing at the end is judged as it stands",
         {u"<tool_call>read"_s},
         {u""_s},
         u"<tool_call>read"_s,
         u""_s},
        {"a punctuation mark after the marker is prose", {u"<tool_call>: x"_s}, {u"<tool_call>: x"_s}, u""_s, u""_s},
    };
    for (const auto &c : cases) {
        GLMContentFilter filter(workspace);
        for (qsizetype i = 0; i < c.deltas.size(); ++i)
            EXPECT_EQ(filter.feed(c.deltas.at(i)), c.released.at(i)) << c.what << ", delta " << i;
        // A marker still undecided is judged here. "read" is just the beginning of a name, so it
        // goes out as text, and held() must be empty afterwards.
        EXPECT_EQ(filter.finish(), c.atFinish) << c.what;
        EXPECT_EQ(filter.held(), c.held) << c.what;
        EXPECT_EQ(filter.inCall(), !c.held.isEmpty()) << c.what;
    }
}

TEST(GLMContentFilter, WithoutToolsEveryMarkerIsProse)
{
    // The reply is a well-formed call, but with no names to match it must come through whole.
    GLMContentFilter filter({});
    const QString reply = u"<tool_call>bash\n<arg_key>command</arg_key></tool_call>"_s;
    QString shown = filter.feed(reply);
    shown += filter.finish();
    EXPECT_EQ(shown, reply);
    EXPECT_FALSE(filter.inCall());
}

// Fed one character at a time, the filter shows and captures exactly what it
// does when the reply comes as one delta.
TEST(GLMContentFilter, OneCharacterAtATimeMatchesOneChunk)
{
    // The replies cover the points where a cut could change the decision: inside a marker, inside
    // a name, in white space after a marker, and at the very end of the reply.
    const QStringList replies{
        u"Plain answer, nothing held."_s,
        u"Tags like <tool_call> and <tool_call>bashful and <tool_call>reader are prose here; <tool"_s,
        u"Calling now.\n<tool_call>read_file\n<arg_key>path</arg_key>\n<arg_value>a.txt</arg_value>\n</tool_call>"_s,
        u"<tool_call>   \n\n   {\"name\": \"bash\", \"arguments\": {}}</tool_call> trailing"_s,
        u"```\n<tool_call>bash<arg_key>command</arg_key><arg_value>ls</arg_value></tool_call>\n```"_s,
        u"Unterminated: <tool_call>bash<arg_key>command</arg_key><arg_value>make"_s,
        u"<tool_call>\u00E9t\u00E9 \U0001F600 <tool_call>"_s,
        u"ends with a marker <tool_call>"_s,
        u"ends with white space <tool_call> \r\n"_s,
    };
    for (const QString &reply : replies) {
        GLMContentFilter whole(workspace);
        QString wholeShown = whole.feed(reply);
        wholeShown += whole.finish();

        GLMContentFilter stepwise(workspace);
        QString shown;
        // Goes by UTF-16 unit, so the two halves of the emoji arrive in separate deltas and must
        // come out joined again.
        for (const QChar c : reply)
            shown += stepwise.feed(QString(c));
        shown += stepwise.finish();

        EXPECT_EQ(shown, wholeShown) << reply.toStdString();
        EXPECT_EQ(stepwise.held(), whole.held()) << reply.toStdString();
        EXPECT_EQ(stepwise.inCall(), whole.inCall()) << reply.toStdString();
        // Shown and captured text must add up to the reply, so a marker judged to be prose may not
        // lose a character.
        EXPECT_EQ(wholeShown + whole.held(), reply) << reply.toStdString();
    }
}

// The chat-completions reader runs both filters in a row on every delta, and at
// the end parses the capture (the DSML one first) or shows it when it holds no
// call. Fed one character at a time, it shows and calls what one chunk gives.
struct ReaderOutcome {
    QString shown;
    std::vector<Call> calls;
};

ReaderOutcome readThroughBothFilters(const QStringList &deltas, const QSet<QString> &tools)
{
    DSMLContentFilter dsml;
    GLMContentFilter blocks(tools);
    ReaderOutcome outcome;
    // The block filter sees just what the DSML filter releases, so text from a DSML marker onwards
    // does not reach it.
    for (const QString &delta : deltas)
        outcome.shown += blocks.feed(dsml.feed(delta));
    // The order matters. A partial DSML marker released at the end is ordinary text that still has
    // to pass the block filter, so it is fed in before that filter is finished.
    outcome.shown += blocks.feed(dsml.finish());
    outcome.shown += blocks.finish();

    QList<ToolCallRequest> calls;
    QString capture;
    if (dsml.inBlock()) {
        capture = dsml.held();
        calls = DSMLToolCallParser::parse(capture, tools);
    } else if (blocks.inCall()) {
        capture = blocks.held();
        calls = GLMToolCallParser::parse(capture, tools);
    }
    // A capture that yields no call goes back to the shown text, so the user does not lose it.
    // When neither filter captured anything it is empty and adds nothing.
    if (calls.isEmpty())
        outcome.shown += capture;
    outcome.calls = callsOf(calls);
    return outcome;
}

TEST(GLMContentFilter, BehindTheDSMLFilterOneCharacterAtATimeMatchesOneChunk)
{
    const QString dsml = DSMLToolCallParser::marker.toString();
    struct Case {
        QString reply;
        QString shown;
        std::vector<Call> calls;
    };
    // "Half a block" is captured because bash is an offered name, but it holds no complete call,
    // so the whole reply is shown in the end. In the last case the stray "<｜DS" waits in the DSML
    // filter until finish() and then comes out through the block filter.
    const std::vector<Case> cases{
        {u"Checking.\n<tool_call>bash<arg_key>command</arg_key><arg_value>ls</arg_value></tool_call>"_s, u"Checking.\n"_s,
         {{u"bash"_s, u"{\"command\":\"ls\"}"_s}}},
        {u"Reading.\n"_s + dsml + u"invoke name=\"read_file\">"_s + dsml + u"parameter name=\"path\" string=\"true\">a</"_s
             + dsml + u"parameter></"_s + dsml + u"invoke>"_s,
         u"Reading.\n"_s, {{u"read_file"_s, u"{\"path\":\"a\"}"_s}}},
        {u"Half a block: <tool_call>bash<arg_key>command</arg_key>"_s, u"Half a block: <tool_call>bash<arg_key>command</arg_key>"_s,
         {}},
        {u"Prose about <tool_call> tags and a stray <\uFF5CDS"_s, u"Prose about <tool_call> tags and a stray <\uFF5CDS"_s, {}},
    };
    for (const auto &c : cases) {
        QStringList characters;
        for (const QChar ch : c.reply)
            characters.append(QString(ch));
        const ReaderOutcome whole = readThroughBothFilters({c.reply}, workspace);
        const ReaderOutcome stepwise = readThroughBothFilters(characters, workspace);
        // The single-delta result is checked against the table first; the stepwise result is then
        // compared with it, which tells a wrong reading from one that depends on the cuts.
        EXPECT_EQ(whole.shown, c.shown) << c.reply.toStdString();
        EXPECT_EQ(whole.calls, c.calls) << c.reply.toStdString();
        EXPECT_EQ(stepwise.shown, whole.shown) << c.reply.toStdString();
        EXPECT_EQ(stepwise.calls, whole.calls) << c.reply.toStdString();
    }
}

} // namespace
