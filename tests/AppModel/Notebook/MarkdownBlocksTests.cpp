/*
 * Compares the Markdown block parser with tables of short inputs, and its incremental form with a
 * full parse. The shown functions flatten blocks to strings, so an expected parse is a plain
 * string list. For streamed text, expectGrowthMatches feeds each result of blocksExtending back in
 * with the longer text and holds it against blocks on the same text. Its pieces come from recorded
 * service replies, rebuilt by assistantDeltas, and from a sample document. The remaining tests
 * cover the helpers for table rows, line markers, links and inline escaping.
 */
#include "AppModel/Notebook/MarkdownBlocks.h"

#include "ModelKit/SSEEventReader.h"
#include "support/TempWorkspace.h"
#include "support/model/StreamRecordings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::MarkdownBlocks;

namespace {

// A block as one short line, so a case's expectation reads at a glance:
// "h2:Title", "bullet:text", "table:a|b||1|2|3" (header cells, then each row
// after a "|" of its own).
QString shown(const Block &block)
{
    switch (block.kind) {
    case Kind::code: return u"code:"_s + block.text;
    // The text is filled in last, so a "%1" inside a heading is not taken for a placeholder.
    case Kind::heading: return u"h%1:%2"_s.arg(block.level).arg(block.text);
    case Kind::bullet: return u"bullet:"_s + block.text;
    case Kind::ordered: return u"ordered:"_s + block.text;
    case Kind::quote: return u"quote:"_s + block.text;
    case Kind::paragraph: return u"para:"_s + block.text;
    // A table without rows ends after its headers, as in "table:a|b". A single empty header cell
    // leaves just "table:", which is what the lone bar case expects.
    case Kind::table: {
        QString out = u"table:"_s + block.headers.join(u'|');
        for (const QStringList &row : block.rows)
            out += u"||"_s + row.join(u'|');
        return out;
    }
    }
    return {};
}

QStringList shown(const QList<Block> &list)
{
    QStringList out;
    for (const Block &block : list)
        out.append(shown(block));
    return out;
}

// The name is printed when a case fails, since the loop goes on through the remaining cases.
struct ParseCase {
    const char *name;
    QString markdown;
    QStringList expected;
};

TEST(MarkdownBlocks, ParsesTheEdgeCases)
{
    // Several rows pin where this parser is simpler than common Markdown. Lists do not nest, an
    // unclosed fence runs to the end of the text, and a row may have more cells than the header.
    // Only the line feed ends a line: in "one\r\n\r\ntwo\r\n" the middle line holds a carriage
    // return and so is not blank, which makes one paragraph of three lines joined by spaces.
    const QList<ParseCase> cases = {
        {"empty text", u""_s, {}},
        {"one line feed joins", u"one\ntwo"_s, {u"para:one two"_s}},
        {"blank line splits", u"one\n\ntwo"_s, {u"para:one"_s, u"para:two"_s}},
        {"blank lines make no block", u"\n\n  \n\t\n"_s, {}},
        {"paragraph then bullet", u"plain\n- item"_s, {u"para:plain"_s, u"bullet:item"_s}},
        {"no lazy continuation", u"- item\nplain"_s, {u"bullet:item"_s, u"para:plain"_s}},
        {"star bullet", u"* item"_s, {u"bullet:item"_s}},
        {"indented bullets do not nest", u"- a\n    - b\n\t* c"_s, {u"bullet:a"_s, u"bullet:b"_s, u"bullet:c"_s}},
        {"bullet text not trimmed again", u"-   spaced"_s, {u"bullet:  spaced"_s}},
        {"fence with language", u"```python\nx = 1\n```"_s, {u"code:x = 1"_s}},
        {"unclosed fence takes the rest", u"para\n```\n# not a heading\n  - kept"_s,
         {u"para:para"_s, u"code:# not a heading\n  - kept"_s}},
        {"fence keeps indentation", u"```\n    indented\n\ttab\n```\nafter"_s, {u"code:    indented\n\ttab"_s, u"para:after"_s}},
        {"adjacent fences", u"```\n```"_s, {u"code:"_s}},
        {"fence as the last line", u"text\n```js"_s, {u"para:text"_s, u"code:"_s}},
        {"closing fence drops its tail", u"```\na\n``` trailing\nb"_s, {u"code:a"_s, u"para:b"_s}},
        {"indented fence", u"  ```\na\n  ```"_s, {u"code:a"_s}},
        {"hash then word", u"#hashtag"_s, {u"para:#hashtag"_s}},
        {"seven hashes", u"####### seven"_s, {u"para:####### seven"_s}},
        {"hash alone", u"#"_s, {u"para:#"_s}},
        {"hash then tab", u"#\ttab"_s, {u"para:#\ttab"_s}},
        {"six hashes", u"###### six"_s, {u"h6:six"_s}},
        {"one hash", u"# Title"_s, {u"h1:Title"_s}},
        {"trailing hashes stay", u"## Title ##"_s, {u"h2:Title ##"_s}},
        {"heading text trimmed", u"###    spaced   "_s, {u"h3:spaced"_s}},
        {"ordered then parenthesis", u"1. first\n2) second"_s, {u"ordered:1. first"_s, u"para:2) second"_s}},
        {"number alone", u"42."_s, {u"ordered:42."_s}},
        {"leading zeros and sign", u"007. a\n-3. b\n+4. c"_s, {u"ordered:007. a"_s, u"ordered:-3. b"_s, u"ordered:+4. c"_s}},
        {"not ordered", u"a. x\n1.5. y\n. z"_s, {u"para:a. x 1.5. y . z"_s}},
        {"number past 64 bits", u"99999999999999999999. big"_s, {u"para:99999999999999999999. big"_s}},
        {"bullet holding a number", u"- 1. one"_s, {u"bullet:1. one"_s}},
        {"quote holding a marker", u"> - x"_s, {u"quote:- x"_s}},
        {"quote without space", u">x"_s, {u"para:>x"_s}},
        {"table of three columns", u"| a | b |\n|:--|--:|\n| 1 | 2 | 3 |"_s, {u"table:a|b||1|2|3"_s}},
        {"table without outer bars", u"a|b\n-|-\n1|2"_s, {u"table:a|b||1|2"_s}},
        {"bars without separator", u"a | b\nplain"_s, {u"para:a | b plain"_s}},
        {"separator cell with a space", u"a|b\n|- -|--|\n1|2"_s, {u"para:a|b |- -|--| 1|2"_s}},
        {"separator cell of colons only", u"a|b\n:|--"_s, {u"para:a|b :|--"_s}},
        {"table ends at blank line", u"a|b\n--|--\n1|2\n\n3|4"_s, {u"table:a|b||1|2"_s, u"para:3|4"_s}},
        {"table ends at a line without bar", u"a|b\n--|--\n1|2\n# After"_s, {u"table:a|b||1|2"_s, u"h1:After"_s}},
        {"paragraph before a table", u"intro\na|b\n--|--"_s, {u"para:intro"_s, u"table:a|b"_s}},
        {"lone bar", u"|\n-|-"_s, {u"table:"_s}},
        {"carriage returns keep lines", u"one\r\n\r\ntwo\r\n"_s, {u"para:one\r \r two\r"_s}},
    };
    for (const ParseCase &c : cases)
        EXPECT_EQ(shown(blocks(c.markdown)), c.expected) << c.name;
}

TEST(MarkdownBlocks, SplitsTableRowsAndReadsMarkers)
{
    // The outer bars are dropped and the cells trimmed, with or without space around the row. A
    // bar inside backticks still splits, so "| `a|b` |" gives two cells with one backtick each.
    EXPECT_EQ(splitTableRow(u"| a | b |"), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(splitTableRow(u"a|b"), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(splitTableRow(u" |a| b| "), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(splitTableRow(u"|"), QStringList{QString()});
    EXPECT_EQ(splitTableRow(u"| `a|b` |"), (QStringList{u"`a"_s, u"b`"_s}));

    // One to six hashes must start the line and be followed by a space, not a tab. "## " therefore
    // has level 2 although no text follows, while " # a" has none, since the function does not
    // skip leading space itself.
    const QList<std::pair<QString, std::optional<int>>> headings = {
        {u"# a"_s, 1}, {u"###### a"_s, 6}, {u"####### a"_s, std::nullopt}, {u"#a"_s, std::nullopt},
        {u"#"_s, std::nullopt}, {u"## "_s, 2}, {u" # a"_s, std::nullopt}, {u"#\ta"_s, std::nullopt},
    };
    for (const auto &[line, level] : headings)
        EXPECT_EQ(headingLevel(line), level) << line.toStdString();

    // The part before the first dot must read as a signed 64-bit number, and the dot must end the
    // line or be followed by a space. 9223372036854775807 is the largest such number and passes;
    // one more is refused. In "1.5. a" a digit follows the first dot, so the line is not an item.
    const QList<std::pair<QString, bool>> ordered = {
        {u"1. a"_s, true}, {u"1."_s, true}, {u"0001. a"_s, true}, {u"-1. a"_s, true}, {u"+1. a"_s, true},
        {u"1) a"_s, false}, {u"a. b"_s, false}, {u"1.5. a"_s, false}, {u". a"_s, false}, {u"-. a"_s, false},
        {u"9223372036854775807. max"_s, true}, {u"9223372036854775808. over"_s, false}, {u"1.a"_s, false},
    };
    for (const auto &[line, expected] : ordered)
        EXPECT_EQ(isOrdered(line), expected) << line.toStdString();
}

// Every prefix of a growing text, parsed from where the previous parse's
// last block began, gives what a parse of the whole prefix gives.
void expectGrowthMatches(const QStringList &chunks, const std::string &name)
{
    QString text;
    QList<Block> grown;
    for (const QString &chunk : chunks) {
        text += chunk;
        // The previous result goes back in as the starting point, so a wrong block from an early
        // chunk can carry into later ones. The text only ever grows at its end, which is what
        // makes the earlier blocks reusable.
        grown = blocksExtending(grown, text);
        const QList<Block> whole = blocks(text);
        // ASSERT leaves this helper at the first mismatch, because later chunks would repeat the
        // same error. The calling test still goes on to its next recording.
        ASSERT_EQ(grown, whole) << name << " after " << text.size() << " characters";
    }
}

// The assistant's text of a recorded reply, in the pieces the service sent.
QStringList assistantDeltas(const test::Recording &recording)
{
    QStringList deltas;
    SSEEventReader reader;
    // Handles three event shapes in one pass: a content_block_delta holding a text_delta, a
    // response.output_text.delta whose delta is the string itself, and choices whose delta has a
    // content string. Missing keys read as empty objects or arrays, so an event of another shape
    // adds nothing. Data that is not a JSON object, such as a closing "[DONE]", also ends up as an
    // empty object.
    const auto onEvent = [&](const SSEEventReader::Event &event) {
        const QJsonObject data = QJsonDocument::fromJson(event.data.toByteArray()).object();
        const QString type = data.value("type"_L1).toString();
        if (type == "content_block_delta"_L1) {
            const QJsonObject delta = data.value("delta"_L1).toObject();
            if (delta.value("type"_L1).toString() == "text_delta"_L1)
                deltas.append(delta.value("text"_L1).toString());
        } else if (type == "response.output_text.delta"_L1) {
            deltas.append(data.value("delta"_L1).toString());
        }
        for (const QJsonValue choice : data.value("choices"_L1).toArray()) {
            const QJsonValue content = choice.toObject().value("delta"_L1).toObject().value("content"_L1);
            // A chunk may carry a null content or none, for example when it only names the role;
            // those must not become text.
            if (content.isString())
                deltas.append(content.toString());
        }
        return true;
    };
    reader.feed(recording.body, onEvent);
    // The same callback is passed again, so an event given out only at the end of the input is
    // collected too.
    reader.finish(onEvent);
    return deltas;
}

TEST(MarkdownBlocks, RecordedRepliesGrownChunkByChunkParseAsTheWhole)
{
    const QList<test::Recording> recordings = test::loadRecordings(
        {u"streams/anthropic"_s, u"streams/openai-chat"_s, u"streams/openrouter"_s, u"streams/responses"_s});
    qsizetype replies = 0;
    for (const test::Recording &recording : recordings) {
        const QStringList deltas = assistantDeltas(recording);
        // Recordings without assistant text would compare empty parses and prove nothing, so they
        // are left out of the count as well.
        if (deltas.join(QString()).isEmpty())
            continue;
        ++replies;
        expectGrowthMatches(deltas, recording.name.toStdString());
        // The harshest flushing: one character at a time.
        const QString whole = deltas.join(QString());
        QStringList characters;
        // A QChar is one UTF-16 unit, so an emoji arrives in two steps and the text in between
        // ends in half a pair. The two parses must agree there too.
        for (const QChar c : whole)
            characters.append(QString(c));
        expectGrowthMatches(characters, recording.name.toStdString() + " by character");
    }
    // Keeps the test from passing on nothing when recordings fail to load or their event shapes
    // are no longer recognised.
    EXPECT_GE(replies, 5);
}

TEST(MarkdownBlocks, AReplyWithEveryBlockKindGrownCharacterByCharacterParsesAsTheWhole)
{
    QFile file(test::testData(u"AppModel/Notebook/reply.md"_s));
    // Without this stop a missing file would give an empty reply, and the growth check would
    // succeed without comparing anything.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString reply = QString::fromUtf8(file.readAll());
    QStringList characters;
    for (const QChar c : reply)
        characters.append(QString(c));
    expectGrowthMatches(characters, "reply.md");

    // Checks the sample itself: if an edit to the document dropped a block kind, the growth check
    // above would still pass but cover less.
    QList<Kind> kinds;
    for (const Block &block : blocks(reply))
        kinds.append(block.kind);
    for (const Kind kind : {Kind::code, Kind::heading, Kind::bullet, Kind::ordered, Kind::quote, Kind::table, Kind::paragraph})
        EXPECT_TRUE(kinds.contains(kind)) << int(kind);
}

TEST(MarkdownBlocks, OpensOnlyWebAndMailLinks)
{
    const QList<std::pair<QString, bool>> links = {
        {u"http://example.com/"_s, true},
        {u"https://example.com/a?b=c#d"_s, true},
        {u"HTTPS://EXAMPLE.COM"_s, true},
        {u"mailto:someone@example.com"_s, true},
        {u"file:///etc/passwd"_s, false},
        {u"/etc/passwd"_s, false},
        {u"relative/page.html"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"ftp://example.com/x"_s, false},
        {u"ssh://host"_s, false},
        {u"vscode://file/etc/passwd"_s, false},
        {u"smb://server/share"_s, false},
        {u"data:text/html,<b>x</b>"_s, false},
        {u"http:///no-host"_s, false},
        {u"mailto:"_s, false},
        {u""_s, false},
    };
    for (const auto &[link, openable] : links)
        EXPECT_EQ(isOpenableLink(QUrl(link)), openable) << link.toStdString();
}

TEST(MarkdownBlocks, InlineSourceEscapesWhatWouldOpenABlock)
{
    // The backslash goes before the character that would make the line a block, after any
    // indentation: "12) item" becomes "12\) item". A star followed by a space is escaped, while
    // one opening emphasis is left alone. A carriage return also starts a new line here, so "a\r#
    // b\r1. c" needs two escapes; paragraph text can contain such returns, as the parse table
    // shows.
    const QList<std::pair<QString, QString>> cases = {
        {u"# not a heading"_s, u"\\# not a heading"_s},
        {u"> not a quote"_s, u"\\> not a quote"_s},
        {u"- x"_s, u"\\- x"_s},
        {u"+ x"_s, u"\\+ x"_s},
        {u"* x"_s, u"\\* x"_s},
        {u"*emphasis* stays"_s, u"*emphasis* stays"_s},
        {u"**strong** stays"_s, u"**strong** stays"_s},
        {u"_under_ stays"_s, u"_under_ stays"_s},
        {u"***"_s, u"\\***"_s},
        {u"___"_s, u"\\___"_s},
        {u"1. item"_s, u"1\\. item"_s},
        {u"12) item"_s, u"12\\) item"_s},
        {u"  - indented"_s, u"  \\- indented"_s},
        {u"    4. indented"_s, u"    4\\. indented"_s},
        {u"```js"_s, u"\\```js"_s},
        {u"[x]: http://a"_s, u"\\[x]: http://a"_s},
        {u"[link](http://a) stays"_s, u"[link](http://a) stays"_s},
        {u"a\r# b\r1. c"_s, u"a\r\\# b\r1\\. c"_s},
        {u"plain `code` text"_s, u"plain `code` text"_s},
    };
    for (const auto &[text, escaped] : cases)
        EXPECT_EQ(inlineSource(text), escaped) << text.toStdString();
}

} // namespace
