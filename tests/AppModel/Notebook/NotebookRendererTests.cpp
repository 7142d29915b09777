/*
 * Checks the HTML that NotebookRenderer makes from cell outputs: the host page, the card of a
 * single output, and frames that carry a whole document in their srcdoc attribute. Small builders
 * make the outputs and JSON payloads, and two readers take a page apart again, one for a frame's
 * inner document and one for its inline scripts. Whole pages are compared with golden files, while
 * single rules such as type preference, escaping, script hashes and colour schemes are checked on
 * parts of the text. The tests share only constant payloads, so their order does not matter.
 */
#include "AppModel/Notebook/NotebookRenderer.h"
#include "AppModel/Notebook/PageScheme.h"
#include "support/Printers.h"
#include "support/TempWorkspace.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// Wraps MIME type and value pairs as one data output. Passing several pairs lets a test see which
// one the renderer picks.
Output data(std::initializer_list<JSONValue::Object::Member> members)
{
    return Output(MimeBundle{JSONValue::Object(members)});
}

JSONValue text(const QString &value)
{
    return JSONValue::string(value);
}

// Chart and code payloads travel as JSON text inside a string value, so the objects are flattened
// to one compact line here.
QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A complete chart payload: every member is a string, and chart and table are both present. The
// preference test below shows payloads that break this and render nothing.
const QString chartPayload = json({{u"chart"_s, u"<div class=\"plotly-graph-div\" id=\"c1\"></div>"_s},
                                   {u"table"_s, u"<table class=\"pellox-data\"><tr><td>1</td></tr></table>"_s},
                                   {u"title"_s, u"Fruit"_s}});
// Quotes, a newline and a hash sign are in the source on purpose, so the golden code frame covers
// their escaping.
const QString codePayload = json({{u"code"_s, u"def f(x):\n    return \"a\" # note\n"_s}, {u"path"_s, u"src/tool.py"_s}});

// The inner document of the one frame in `html` (attribute escaping undone).
QString srcdoc(const QString &html)
{
    // Reading up to the next double quote is enough, since quotes inside the attribute are written
    // as &quot;.
    static const QRegularExpression attribute(uR"re(srcdoc="([^"]*)")re"_s);
    const auto match = attribute.match(html);
    // The ampersand has to be undone last. A literal &quot; in the document is stored as
    // &amp;quot; and comes back right this way; the other order would turn it into a bare quote.
    // Without a frame the result is empty.
    return match.hasMatch() ? match.captured(1).replace(u"&quot;"_s, u"\""_s).replace(u"&amp;"_s, u"&"_s) : QString();
}

// The text of every inline script element, in order.
QStringList inlineScripts(const QString &html)
{
    // Matches bare script tags only, so elements with attributes are left out. The lazy group
    // stops at the first closing tag, and the dot has to match newlines because scripts span
    // lines.
    static const QRegularExpression element(u"<script>(.*?)</script>"_s, QRegularExpression::DotMatchesEverythingOption);
    QStringList scripts;
    for (auto it = element.globalMatch(html); it.hasNext();)
        scripts << it.next().captured(1);
    return scripts;
}

// Compares with tests/data/renderer/<name>; PELLOX_UPDATE_GOLDENS=1 writes the file instead.
void expectGolden(const QString &name, const QString &actual)
{
    const QString path = test::testData(u"renderer/"_s + name);
    // In this mode nothing is compared: the current page becomes the expected one, so the changed
    // files need reading before they are kept.
    if (qEnvironmentVariableIntValue("PELLOX_UPDATE_GOLDENS") == 1) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(actual.toUtf8());
        return;
    }
    QFile file(path);
    // A missing golden file ends this helper only; the caller's loop goes on with the next page.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(QString::fromUtf8(file.readAll()), actual) << name.toStdString();
}

TEST(NotebookRenderer, PagesAndFramesMatchTheirGoldenFiles)
{
    // One host page with several kinds of output together. The second has both a chart and HTML,
    // and its HTML text says what should become of it.
    const QList<Output> outputs{
        Output(Stream{Stream::Channel::standardOutput, u"printed\n"_s}),
        data({{MimeType::chart, text(chartPayload)}, {MimeType::html, text(u"<b>ignored</b>"_s)}}),
        data({{MimeType::png, text(u"iVBORw0KGgo="_s)}}),
        data({{MimeType::html, text(u"<table class=\"dataframe\"><tr><td>&lt;1&gt;</td></tr></table>"_s)}}),
        Output(InteractivePayload{u"html"_s, InteractiveContent::inlineHTML(u"<p onclick=\"x()\">hi</p>"_s), std::nullopt}),
    };
    // The frames and cards are also rendered on their own, so a change in one shows up in a small
    // file. The JPEG text holds an ampersand and a quote, which must be escaped inside the src
    // attribute.
    const struct {
        const char *file;
        QString page;
    } goldens[] = {
        {"host-page.html", NotebookRenderer::document(outputs)},
        {"chart-frame.html", NotebookRenderer::chartIframe(chartPayload)},
        {"code-frame.html", NotebookRenderer::codeIframe(codePayload)},
        {"markdown-frame.html", NotebookRenderer::markdownIframe(u"# Title\n\nSome *text* & \"quotes\".\n"_s)},
        {"html-frame.html", NotebookRenderer::htmlOutputIframe(u"<p>plain</p>"_s)},
        {"svg-card.html", NotebookRenderer::outputHTML(data({{MimeType::svg, text(u"<svg width=\"10\" height=\"10\"/>"_s)}}))},
        {"jpeg-card.html", NotebookRenderer::outputHTML(data({{MimeType::jpeg, text(u"/9j/&\""_s)}}))},
        // Without the library: a golden file of its own text only.
        {"markdown-page-head.html", NotebookRenderer::markdownPage(u"# Readme\n"_s).section(u"<body>"_s, 0, 0)},
    };
    for (const auto &golden : goldens)
        expectGolden(QString::fromLatin1(golden.file), golden.page);
}

TEST(NotebookRenderer, HostPageKeepsOnlyRenderableOutputs)
{
    // The page without outputs is the baseline: it still carries the policy, the styles and the
    // script. Later equality with it proves that the other outputs added nothing.
    const QString empty = NotebookRenderer::document({});
    EXPECT_TRUE(empty.contains(u"Content-Security-Policy"_s));
    EXPECT_TRUE(empty.contains(u"<style>"_s));
    EXPECT_TRUE(empty.contains(u"pxSVG"_s));
    // The closing quote is left off so that this matches both "item" and "item chart".
    EXPECT_FALSE(empty.contains(u"class=\"item"_s));
    const QList<Output> nothingShown{
        Output(Stream{Stream::Channel::standardError, u"warn"_s}),
        Output(ExecError{u"ValueError"_s, u"bad"_s, {}}),
        data({{u"text/plain"_s, text(u"42"_s)}}),
        // Renderable by its key, but a number renders nothing.
        data({{MimeType::png, JSONValue::number(1)}}),
        Output(InteractivePayload{u"x"_s, InteractiveContent::bundleRef(u"ref"_s), std::nullopt}),
    };
    EXPECT_EQ(NotebookRenderer::document(nothingShown), empty);
    // The decision goes by the kind of output and its MIME keys, not by the value. The numeric PNG
    // and the bundle reference therefore count as renderable although they add nothing to the
    // page, so true is no promise of a card.
    EXPECT_FALSE(NotebookRenderer::isRenderable(nothingShown[2]));
    EXPECT_TRUE(NotebookRenderer::isRenderable(nothingShown[3]));
    EXPECT_TRUE(NotebookRenderer::isRenderable(nothingShown[4]));
}

TEST(NotebookRenderer, DataPicksTheFirstStringValueByPreference)
{
    // Chart comes before HTML and HTML before PNG, but a value that is not a string is passed
    // over. With a number as chart and a PNG beside it, the image is shown, yet the card keeps the
    // chart class because the key is there. A chart payload yields no card if it lacks the table
    // or has any member that is not a string, like n here; a code payload has to be a JSON object.
    const struct {
        Output output;
        const char *starts;
    } cases[] = {
        {data({{MimeType::png, text(u"AAAA"_s)}, {MimeType::html, text(u"<p>x</p>"_s)}}), "<div class=\"item\"><iframe class=\"frame\""},
        {data({{MimeType::chart, text(chartPayload)}, {MimeType::html, text(u"<p>x</p>"_s)}}), "<div class=\"item chart\"><iframe class=\"chartframe\""},
        {data({{MimeType::chart, JSONValue::number(3)}, {MimeType::png, text(u"AAAA"_s)}}), "<div class=\"item chart\"><img src=\"data:image/png;base64,AAAA\">"},
        {data({{MimeType::html, JSONValue::boolean(true)}, {MimeType::jpeg, text(u"a&b\"c"_s)}}), "<div class=\"item\"><img src=\"data:image/jpeg;base64,a&amp;b&quot;c\">"},
        {data({{MimeType::chart, text(json({{u"chart"_s, u"<div></div>"_s}}))}}), ""},
        {data({{MimeType::chart, text(json({{u"chart"_s, u"c"_s}, {u"table"_s, u"t"_s}, {u"n"_s, 1}}))}}), ""},
        {data({{MimeType::code, text(u"not json"_s)}}), ""},
        {data({{MimeType::code, text(u"[\"code\"]"_s)}}), ""},
    };
    for (const auto &item : cases) {
        const QString card = NotebookRenderer::outputHTML(item.output);
        // An empty prefix stands for "no card". It needs its own branch, as every string starts
        // with the empty one.
        if (*item.starts)
            EXPECT_TRUE(card.startsWith(QString::fromUtf8(item.starts))) << card.left(160).toStdString();
        else
            EXPECT_TRUE(card.isEmpty()) << card.left(160).toStdString();
    }
}

TEST(NotebookRenderer, CodeFrameNamesTheFileAndItsExtension)
{
    // The name is the last part of the path with its case kept; the extension is what follows the
    // last dot, in lower case. So "x/archive.tar.GZ" gives "archive.tar.GZ" and "gz", a name
    // without a dot gives an empty extension, and a missing path gives "file".
    const struct {
        QString payload;
        const char *name;
        const char *ext;
    } cases[] = {
        {json({{u"code"_s, u"# x"_s}}), "\"file\"", "\"\""},
        {json({{u"code"_s, u"# x"_s}, {u"path"_s, u"a/b/Tool.PY"_s}}), "\"Tool.PY\"", "\"py\""},
        {json({{u"code"_s, u""_s}, {u"path"_s, u"Makefile"_s}}), "\"Makefile\"", "\"\""},
        {json({{u"code"_s, u""_s}, {u"path"_s, u"x/archive.tar.GZ"_s}}), "\"archive.tar.GZ\"", "\"gz\""},
    };
    for (const auto &item : cases) {
        const QString inner = srcdoc(NotebookRenderer::codeIframe(item.payload));
        EXPECT_TRUE(inner.contains(u"var PX_NAME = "_s + QString::fromUtf8(item.name) + u";\n"_s)) << inner.toStdString();
        EXPECT_TRUE(inner.contains(u"var PX_EXT = "_s + QString::fromUtf8(item.ext) + u";\n"_s)) << inner.toStdString();
    }
}

// Markdown that closes or re-opens a script element reaches the library whole.
TEST(NotebookRenderer, ScriptTextEscapesEveryLessThanSign)
{
    // Each text would upset an HTML parser inside a script element: the first closes it early, the
    // second makes the parser ignore the next closing tag, and the third mixes case, spaces,
    // backslashes, quotes and a Unicode line separator.
    const QString markdowns[] = {
        u"</script><script>alert(1)</script>"_s,
        u"<!--<script>\nstill markdown"_s,
        u"a < b </SCRIPT > <\\/ \u2028 \"quoted\" \\ end"_s,
    };
    for (const QString &markdown : markdowns) {
        const QString literal = NotebookRenderer::scriptLiteral(markdown);
        EXPECT_FALSE(literal.contains(u'<')) << literal.toStdString();
        // The literal has to be valid JSON as well, so it is put in an array and parsed. Getting
        // the same markdown back shows that the signs were escaped, not dropped.
        const QJsonDocument decoded = QJsonDocument::fromJson((u"["_s + literal + u"]"_s).toUtf8());
        ASSERT_TRUE(decoded.isArray()) << literal.toStdString();
        EXPECT_EQ(decoded.array().at(0).toString(), markdown);
        for (const QString &page : {srcdoc(NotebookRenderer::markdownIframe(markdown)), NotebookRenderer::markdownPage(markdown)}) {
            const QStringList scripts = inlineScripts(page);
            // Fatal, since last() must not be called on an empty list. The markdown literal is
            // expected in the final script of both kinds of page.
            ASSERT_FALSE(scripts.isEmpty());
            EXPECT_TRUE(scripts.last().contains(literal));
        }
    }
}

// Its policy names exactly its own two scripts, so one in the markdown never runs.
TEST(NotebookRenderer, MarkdownPageAllowsOnlyItsOwnScriptsByHash)
{
    // Holds a script element and an inline event handler, the two ways in which markup could bring
    // code of its own.
    const QString page = NotebookRenderer::markdownPage(u"<script>alert(1)</script>\n<img src=x onerror=alert(2)>"_s);
    // Captures the source list after script-src, up to the semicolon or the quote that ends the
    // attribute.
    static const QRegularExpression policy(uR"re(script-src ([^;"]*)[;"])re"_s);
    const auto match = policy.match(page);
    ASSERT_TRUE(match.hasMatch());
    QStringList expected;
    const QStringList scripts = inlineScripts(page);
    // Exactly two also shows that the script in the markdown did not become an element of the
    // page.
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_FALSE(scripts.first().isEmpty()); // the library, inline
    // The hash covers the exact UTF-8 text between the tags, white space included, so changing a
    // script after hashing it would stop it from running. The whole list is compared in page
    // order, which leaves no room for an additional source.
    for (const QString &script : scripts)
        expected << u"'sha256-"_s
                + QString::fromLatin1(QCryptographicHash::hash(script.toUtf8(), QCryptographicHash::Sha256).toBase64())
                + u'\'';
    EXPECT_EQ(match.captured(1).split(u' '), expected);
    // Equal input gives an equal page, so nothing random goes into it.
    EXPECT_EQ(NotebookRenderer::markdownPage(u"same"_s), NotebookRenderer::markdownPage(u"same"_s));
}

TEST(NotebookRenderer, PlotlyFromTheCDNComesFromTheAssetScheme)
{
    // Any version and any extra attributes match, and the whole tag is replaced, so charset and
    // defer disappear. The inline configuration script stays. The host cdnXplot.ly must not match:
    // it shows that the dot is taken literally.
    const QString cdn = u"<div><script type=\"text/javascript\">window.PlotlyConfig = {};</script>\n"
                        "<script src=\"https://cdn.plot.ly/plotly-2.6.3.min.js\"></script>"
                        "<script charset=\"utf-8\" src=\"https://cdn.plot.ly/plotly-latest.min.js\" defer></script>"
                        "<script src=\"https://cdnXplot.ly/x.js\"></script></div>"_s;
    EXPECT_EQ(NotebookRenderer::rescuePlotlyCDN(cdn),
              u"<div><script type=\"text/javascript\">window.PlotlyConfig = {};</script>\n"
              "<script src=\"pellox-asset://assets/plotly.min.js\"></script>"
              "<script src=\"pellox-asset://assets/plotly.min.js\"></script>"
              "<script src=\"https://cdnXplot.ly/x.js\"></script></div>"_s);
    // Text without a match has to come back unchanged, down to the line ending and the accented
    // letter.
    const QString other = u"<script src=\"https://example.org/plotly.js\"></script>\r\n\u00e9"_s;
    EXPECT_EQ(NotebookRenderer::rescuePlotlyCDN(other), other);
}

TEST(NotebookRenderer, HasChartCountsDataOutputsOnly)
{
    EXPECT_FALSE(NotebookRenderer::hasChart({}));
    // The chart type appears here only as the content of an interactive payload, not as a key of a
    // data output, so it does not count. In the next check a chart key counts even with a null
    // value.
    EXPECT_FALSE(NotebookRenderer::hasChart({Output(InteractivePayload{
        u"chart"_s, InteractiveContent::inlineHTML(u"application/vnd.pellox.chart+json"_s), std::nullopt})}));
    EXPECT_TRUE(NotebookRenderer::hasChart({data({{MimeType::png, text(u"A"_s)}}), data({{MimeType::chart, JSONValue::null()}})}));
    EXPECT_EQ(NotebookRenderer::codeMIME(), u"application/vnd.pellox.code+json"_s);
}

TEST(NotebookRenderer, BundledScriptsComeFromTheResources)
{
    // Scripts are asked for without the .js ending, and an unknown name gives an empty string.
    EXPECT_TRUE(NotebookRenderer::bundledJS(u"marked.min"_s).contains(u"marked"_s));
    EXPECT_FALSE(NotebookRenderer::bundledJS(u"plotly.min"_s).isEmpty());
    EXPECT_TRUE(NotebookRenderer::bundledJS(u"missing"_s).isEmpty());
}

// The page text stays as it is across a scheme switch: every dark block, in
// the host page and in each frame's document, also answers to the root's
// scheme class, and each frame listens for the scheme its host hands on. An
// output's own dark and light rules follow too.
TEST(NotebookRenderer, PagesFollowASchemeTheEngineDidNotStartWith)
{
    const QString page = NotebookRenderer::document(
        {data({{MimeType::html, text(u"<table><tr><td>1</td></tr></table>"_s)}}),
         data({{MimeType::markdown, text(u"# Title"_s)}})});
    // Allows for any spacing. Counting in the raw page covers the frames too, because escaping
    // their documents changes quotes and ampersands, neither of which occurs in the query.
    const QRegularExpression query(uR"(@media\s*\(\s*prefers-color-scheme\s*:\s*dark\s*\)\s*\{)"_s);
    ASSERT_GT(page.count(query), 2);
    // Each block's copy for a root marked dark: the first of its rules, once under "px-dark".
    const QRegularExpression firstRule(uR"(@media\s*\(\s*prefers-color-scheme\s*:\s*dark\s*\)\s*\{\s*html:not\(\.px-light\) ([^{]+)\{)"_s);
    int blocks = 0;
    for (QRegularExpressionMatchIterator it = firstRule.globalMatch(page); it.hasNext(); ++blocks) {
        const QString selector = it.next().captured(1).section(u',', 0, 0).trimmed();
        EXPECT_TRUE(page.contains(u"html.px-dark "_s + selector + u'{')) << selector.toStdString();
    }
    // The loop finds only blocks whose first rule is already scoped with :not(.px-light). Equal
    // counts therefore mean that no dark block was left unscoped.
    EXPECT_EQ(blocks, page.count(query));
    const int frames = int(page.count(u"<iframe "_s));
    ASSERT_EQ(frames, 2);
    // A wrapper around an empty document, with its closing part cut off, leaves the text that
    // comes before a frame's own content. It has to occur once for each frame.
    EXPECT_EQ(page.count(NotebookRenderer::frameWrapper(QString(), u"frame"_s).chopped(u"\"></iframe>"_s.size())), frames);

    // An output's own rules, dark and light, in its style elements only.
    const QString own = NotebookRenderer::document({data({{MimeType::html,
        text(u"<style>@media (prefers-color-scheme:light){p{color:red}}</style><p>@media (prefers-color-scheme:dark){x}</p>"_s)}})});
    // The rule in the style element gains a copy for a root marked light, while the same kind of
    // text in the paragraph stays exactly as written.
    EXPECT_TRUE(own.contains(u"html.px-light p{color:red}"_s));
    EXPECT_TRUE(own.contains(u"@media (prefers-color-scheme:dark){x}"_s));
}

} // namespace
