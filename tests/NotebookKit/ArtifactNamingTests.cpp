/*
 * Builds notebook cells in memory and checks the title, icon symbol and caption that
 * ArtifactNaming derives from them. Small helpers wrap representations into outputs and outputs
 * into cells, and tables of named cases feed those cells to the functions. The title and symbol
 * tests cover whole cells; the later tests take the caption rules apart, from the order of sources
 * down to the HTML and source comment readers. No state is shared between cases, so rows can be
 * added or reordered freely.
 */
#include "NotebookKit/ArtifactNaming.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// Wraps all representations in a single output, so a case that needs several outputs has to call
// this once for each.
Output data(const QList<std::pair<QString, JSONValue>> &representations)
{
    MimeBundle bundle;
    for (const auto &[type, value] : representations)
        bundle.setRepresentation(type, value);
    return Output(bundle);
}

Output html(const QString &text)
{
    return data({{u"text/html"_s, JSONValue::string(text)}});
}

Output chart(const QString &document)
{
    return data({{ArtifactNaming::chartMIME, JSONValue::string(document)}});
}

// What the naming rules look at is the MIME type: a case below gets the same title and icon from
// an SVG entry whose value is null.
Output png()
{
    return data({{u"image/png"_s, JSONValue::string(u"iVBORw0KGgo="_s)}});
}

// Every call creates a new id, so an expected title can't depend on it. Only the kind has no
// default, which lets a case spell out just the parts it is about.
Cell makeCell(CellKind kind, const QString &source = {}, const QList<Output> &outputs = {},
              const JSONValue::Object &metadata = {})
{
    return Cell{QUuid::createUuid(), kind, source, std::nullopt, outputs, metadata, std::nullopt};
}

// A missing argument leaves its key out altogether, which is a different input from a key holding
// empty text; the cases use both. A value that is not text can't be made here, so that case writes
// its metadata by hand.
JSONValue::Object diffMetadata(std::optional<QString> path, std::optional<QString> kind)
{
    JSONValue::Object metadata;
    if (path)
        metadata.insert(u"diff.path"_s, JSONValue::string(*path));
    if (kind)
        metadata.insert(u"diff.kind"_s, JSONValue::string(*kind));
    return metadata;
}

// One cell with both results expected of it, because title and symbol are decided by separate
// rules and may come from different outputs.
struct NamingCase {
    const char *name;
    Cell cell;
    QString title;
    QString symbol;
};

TEST(ArtifactNaming, TitleAndSymbolFollowTheCellsContentAndKind)
{
    // Title and symbol can disagree. A diff of src/app/main.py that also holds an image is titled
    // main.py but gets the photo icon, and a code cell with an image and a chart titled Sales is
    // called Sales, again with the photo icon. Trailing slashes are dropped before the last path
    // part is taken, so src/dir// gives dir. The diff kind is compared with its case, so Create
    // does not count as create and keeps the pencil.
    const std::vector<NamingCase> cases = {
        {"edit of a file", makeCell(CellKind::diff(), u"x"_s, {}, diffMetadata(u"src/app/main.py"_s, u"modify"_s)),
         u"main.py"_s, u"pencil.and.outline"_s},
        {"new file", makeCell(CellKind::diff(), u"x"_s, {}, diffMetadata(u"main.py"_s, u"create"_s)), u"main.py"_s,
         u"doc.badge.plus"_s},
        {"edit without path or kind", makeCell(CellKind::diff(), u"src/a.py"_s), u"File Edit"_s,
         u"pencil.and.outline"_s},
        {"edit with empty path", makeCell(CellKind::diff(), {}, {}, diffMetadata(u""_s, std::nullopt)),
         u"File Edit"_s, u"pencil.and.outline"_s},
        {"edit whose path is not text",
         makeCell(CellKind::diff(), {}, {}, {{u"diff.path"_s, JSONValue::number(3)}}), u"File Edit"_s,
         u"pencil.and.outline"_s},
        {"edit of a folder path", makeCell(CellKind::diff(), {}, {}, diffMetadata(u"src/dir//"_s, u"create"_s)),
         u"dir"_s, u"doc.badge.plus"_s},
        {"edit with an image: titled by path, image icon",
         makeCell(CellKind::diff(), {}, {png()}, diffMetadata(u"src/app/main.py"_s, u"create"_s)), u"main.py"_s,
         u"photo"_s},
        {"edit whose kind differs in case", makeCell(CellKind::diff(), {}, {}, diffMetadata(u"a"_s, u"Create"_s)),
         u"a"_s, u"pencil.and.outline"_s},
        {"file artifact", makeCell(CellKind::richDoc(), u"reports/q1.md"_s, {html(u"<table>"_s)}), u"q1.md"_s,
         u"doc.text"_s},
        {"rich outputs without a path", makeCell(CellKind::richDoc()), u"Document"_s, u"cube"_s},
        {"rich outputs with a table", makeCell(CellKind::richDoc(), {}, {html(u"<table><tr></tr></table>"_s)}),
         u"Table"_s, u"tablecells"_s},
        {"code with a title comment", makeCell(CellKind::code(), u"# Title: Revenue by month\nplot()"_s),
         u"Revenue by month"_s, u"chart.bar"_s},
        {"code with an image", makeCell(CellKind::code(), u"plot()"_s, {png()}), u"Image"_s, u"photo"_s},
        {"image under a non-text value still counts",
         makeCell(CellKind::code(), {}, {data({{u"image/svg+xml"_s, JSONValue::null()}})}), u"Image"_s, u"photo"_s},
        {"code with an untitled chart", makeCell(CellKind::code(), {}, {chart(u"{\"chart\":\"<div>\"}"_s)}),
         u"Chart"_s, u"chart.bar"_s},
        {"code with a table in capitals", makeCell(CellKind::code(), {}, {html(u"<TABLE><tr></tr></TABLE>"_s)}),
         u"Table"_s, u"tablecells"_s},
        {"HTML that is no table", makeCell(CellKind::code(), {}, {html(u"<p>hello</p>"_s)}), u"Output"_s,
         u"chart.bar"_s},
        {"table markup under a non-text value",
         makeCell(CellKind::code(), {}, {data({{u"text/html"_s, JSONValue::array({JSONValue::string(u"<table>"_s)})}})}),
         u"Output"_s, u"chart.bar"_s},
        {"code without outputs", makeCell(CellKind::code(), u"x = 1"_s), u"Output"_s, u"chart.bar"_s},
        {"markdown", makeCell(CellKind::markdown(), u"Hello"_s), u"Document"_s, u"cube"_s},
        {"sub-agents", makeCell(CellKind::subagents()), u"Document"_s, u"cube"_s},
        {"custom kind", makeCell(CellKind::custom(u"board"_s)), u"Document"_s, u"cube"_s},
        {"markdown with a chart", makeCell(CellKind::markdown(), {}, {chart(u"{}"_s)}), u"Chart"_s, u"chart.bar"_s},
        {"chart title beats the image rule",
         makeCell(CellKind::code(), {}, {png(), chart(u"{\"title\":\"Sales\"}"_s)}), u"Sales"_s, u"photo"_s},
        {"image beats chart and table", makeCell(CellKind::code(), {}, {html(u"<table>"_s), chart(u"{}"_s), png()}),
         u"Image"_s, u"photo"_s},
        {"stream, error and interactive outputs are not looked at",
         makeCell(CellKind::code(), {},
                  {Output(Stream{Stream::Channel::standardOutput, u"<table>"_s}),
                   Output(ExecError{u"E"_s, u"<table>"_s, {}}),
                   Output(InteractivePayload{u"r"_s, InteractiveContent::inlineHTML(u"<table>"_s), std::nullopt})}),
         u"Output"_s, u"chart.bar"_s},
    };
    // The trace adds the case name to any failure, since the expectations share the same two lines
    // for every row.
    for (const NamingCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArtifactNaming::title(c.cell), c.title);
        EXPECT_EQ(ArtifactNaming::symbol(c.cell), c.symbol);
    }
}

// The source stands beside the outputs because a title comment in it is the last place a caption
// can come from. An expected nullopt means that no caption was found at all.
struct CaptionCase {
    const char *name;
    QList<Output> outputs;
    QString source;
    std::optional<QString> caption;
};

TEST(ArtifactNaming, CaptionPrefersChartTitlesThenHtmlCaptionsThenTitleComments)
{
    // Captions are cut at 80 characters, so 120 letters come back as 80. The emoji title below is
    // 79 letters plus one emoji made of four UTF-16 units: the cut has to keep those 83 units and
    // drop only the final b. Cutting by code units would split the emoji.
    const QString longTitle = QString(120, u'x');
    // 79 letters and a thumbs-up with a skin tone: the emoji is one character.
    const QString emojiTitle = QString(79, u'a') + u"👍🏽b"_s;
    // Combines a tag in capitals, an attribute, nested markup and an entity, so one caption
    // exercises every cleaning step.
    const QString salesTable = u"<table><CAPTION class=\"c\">Sales <b>2024</b> &amp; costs</CAPTION></table>"_s;

    // The order is by source, not by position: a chart title wins even when an HTML caption comes
    // in an earlier output. A source that yields nothing usable is passed over instead of ending
    // the search. A chart titled only with white space gives way to the HTML caption, and a
    // caption holding just an empty tag gives way to the title comment. Runs of white space, line
    // breaks included, become one space.
    const std::vector<CaptionCase> cases = {
        {"long chart title is cut", {chart(u"{\"title\":\""_s + longTitle + u"\"}"_s)}, {}, QString(80, u'x')},
        {"cut counts characters, not code units", {chart(u"{\"title\":\""_s + emojiTitle + u"\"}"_s)}, {},
         QString(79, u'a') + u"👍🏽"_s},
        {"unreadable chart passed over for the next", {chart(u"not json"_s), chart(u"{\"title\":\"Second\"}"_s)}, {},
         u"Second"_s},
        {"chart title that is not text", {chart(u"{\"title\":3}"_s)}, u"# title: From source"_s, u"From source"_s},
        {"chart document that is an array", {chart(u"[\"title\"]"_s)}, {}, std::nullopt},
        {"blank chart title passed over", {chart(u"{\"title\":\" \\n \"}"_s), html(salesTable)}, {},
         u"Sales 2024 & costs"_s},
        {"chart title white space collapsed", {chart(u"{\"title\":\"  Q1\\n\\n\\trevenue  \"}"_s)}, {},
         u"Q1 revenue"_s},
        {"HTML caption with tags and entities", {html(salesTable)}, {}, u"Sales 2024 & costs"_s},
        {"chart title wins over an earlier HTML caption", {html(salesTable), chart(u"{\"title\":\"Plot\"}"_s)}, {},
         u"Plot"_s},
        {"HTML caption wins over an untitled chart", {chart(u"{}"_s), html(salesTable)}, u"# Title: Code"_s,
         u"Sales 2024 & costs"_s},
        {"empty HTML caption falls to the source", {html(u"<caption> <i></i> </caption>"_s)},
         u"# Title: Code"_s, u"Code"_s},
        {"nothing found", {html(u"<table></table>"_s)}, u"print(1)"_s, std::nullopt},
    };
    // All cases use a code cell, so only outputs and source vary.
    for (const CaptionCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArtifactNaming::caption(makeCell(CellKind::code(), c.source, c.outputs)), c.caption);
    }
}

TEST(ArtifactNaming, HtmlCaptionTakesTheFirstCaptionElement)
{
    // This level returns the text nearly raw, with white space untouched, since collapsing it is
    // left to the caller. An element without content gives empty text, while a missing or unclosed
    // one gives nullopt. Tags go first and entities after: in the other order the decoded
    // &lt;em&gt; would be stripped as a tag. Decoding is a single pass, so &amp;lt; becomes &lt;
    // and stops there.
    const struct {
        const char *name;
        QString html;
        std::optional<QString> caption;
    } cases[] = {
        {"plain", u"<table><caption>Plain</caption></table>"_s, u"Plain"_s},
        {"mixed-case tags and attribute", u"<Caption id=\"t\">A</CAPTION>"_s, u"A"_s},
        {"first of two", u"<caption>One</caption><caption>Two</caption>"_s, u"One"_s},
        {"no caption", u"<table></table>"_s, std::nullopt},
        {"opening tag never ends", u"<caption"_s, std::nullopt},
        {"no closing tag", u"<caption>open"_s, std::nullopt},
        {"white space kept for the caller", u"<caption>  two\n words </caption>"_s, u"  two\n words "_s},
        {"each entity decoded once", u"<caption>&amp;lt;</caption>"_s, u"&lt;"_s},
        {"the five entities", u"<caption>&lt;b&gt; &quot;q&quot; &#39;s&#39; &amp;</caption>"_s,
         u"<b> \"q\" 's' &"_s},
        {"tags removed before entities decoded", u"<caption><em>x</em>&lt;em&gt;</caption>"_s, u"x<em>"_s},
        {"empty", u"<caption></caption>"_s, u""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArtifactNaming::htmlCaption(c.html), c.caption);
    }
}

TEST(ArtifactNaming, SourceTitleReadsATitleCommentNearTheTop)
{
    // Five line feeds put the text after them on line six, the last line that is searched. One
    // more line feed moves it to line seven, where it no longer counts.
    const QString fiveBlankLines = u"\n\n\n\n\n"_s;
    // The first comment with a title key settles the result, even when nothing follows its colon,
    // so a second title below it is not used. Ordinary comments and code lines do not stop the
    // search. The key matches in any case, but the title keeps the case it was written in.
    const struct {
        const char *name;
        QString source;
        std::optional<QString> title;
    } cases[] = {
        {"title", u"# Title: Revenue by month\nplot()"_s, u"Revenue by month"_s},
        {"many hashes, @title in capitals, spaces", u"## @TITLE:   Q1   results  "_s, u"Q1 results"_s},
        {"artifact without spaces", u"#artifact:Report"_s, u"Report"_s},
        {"indented with a tab", u" \t# Title: Indented"_s, u"Indented"_s},
        {"on the sixth line, blank lines counted", fiveBlankLines + u"# Title: Sixth"_s, u"Sixth"_s},
        {"on the seventh line", fiveBlankLines + u"\n# Title: Seventh"_s, std::nullopt},
        {"empty first title ends the search", u"# title:\n# title: Second"_s, std::nullopt},
        {"other comments passed over", u"# just a comment\nimport x\n# Title: Later"_s, u"Later"_s},
        {"not a comment", u"title: bare"_s, std::nullopt},
        {"other comment syntax", u"// Title: Slashes"_s, std::nullopt},
        {"no colon", u"# Title - dash"_s, std::nullopt},
        {"CRLF lines", u"# Title: Windows\r\nprint()"_s, u"Windows"_s},
        {"keeps its own case", u"# TITLE: MiXeD Case"_s, u"MiXeD Case"_s},
        {"empty source", u""_s, std::nullopt},
    };
    // These results come straight from the comment reader, without the outputs that could take
    // precedence in a full caption.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArtifactNaming::sourceTitle(c.source), c.title);
    }
}

} // namespace
