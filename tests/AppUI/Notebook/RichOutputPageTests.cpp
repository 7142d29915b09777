/*
 * Loads notebook outputs as a page in a real web engine view and checks what the frames on it
 * show, do and refuse to do. Outputs from a Python kernel or written by hand become one document
 * through `NotebookRenderer`; the view gets its probes first and the page second, and the tests
 * then read the frames' reports as JSON or run scripts in the page. The engine is shared by the
 * whole process and keeps the scheme it started with, so a test that needs the other scheme skips
 * itself. The last part compares the tokens a code frame marks with those of the native
 * `highlight`, after moving both to the same text offsets.
 */
#include "AppModel/Notebook/NotebookRenderer.h"
#include "AppModel/Transcript/SyntaxHighlighter.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Shell/WebEngineStart.h"
#include "KernelKit/PythonKernel.h"
#include "NotebookKit/FileArtifact.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/app/Screenshots.h"
#include "AppUI/Notebook/RichOutputProbes.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <memory>
#include <vector>

using namespace pellox;
using namespace Qt::StringLiterals;
using namespace pellox::test;

namespace {

// Seven outputs, one of each kind the page can frame or inline: four kernel cells that must give
// one output each, then an SVG, a code file and a markdown file. `expectRealOutputsRendered`
// checks numbers and words taken from these very sources, so a change here needs one there.
QList<Output> realOutputs()
{
    QList<Output> outputs = kernelOutputs({
        chartCell,
        u"import matplotlib.pyplot as plt\nplt.figure(figsize=(4, 2.5))\nplt.plot([1, 2, 3], [2, 1, 3])"_s,
        u"import pandas as pd\npd.DataFrame({'fruit': ['apples', 'pears'], 'sold': [3, 1]})"_s,
        // A chart written by plotly itself, loading its library from the public CDN.
        u"import plotly.io as pio\nclass Page:\n    def _repr_html_(self):\n"
        "        return pio.to_html(fig, include_plotlyjs='cdn', default_height='300px')\nPage()"_s,
    });
    // The two circles are what the SVG frame's report is counted against.
    outputs << Output(MimeBundle{JSONValue::Object{
        {MimeType::svg, JSONValue::string(u"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"60\">"
                                           "<circle cx=\"30\" cy=\"30\" r=\"20\" fill=\"#2d7ff9\"/>"
                                           "<circle cx=\"90\" cy=\"30\" r=\"20\" fill=\"#d6308c\"/></svg>"_s)}}});
    // Two lines, so the gutter must read 1 and 2; the quotes inside the comment must not start a
    // string token.
    outputs << FileArtifact::output(u"src/tool.py"_s, u"def total(xs):\n    return sum(xs)  # \"sum\"\n"_s);
    // Script-like text that must reach the markdown library whole.
    outputs << FileArtifact::output(u"notes.md"_s, u"# Notes\n\nA `<!--<script>` and a `</script>` in code.\n\n"
                                                   "- one\n- two\n\nThe end.\n"_s);
    return outputs;
}

// A visible view with the probes in it and no page yet. It has no parent, so the returned pointer
// is its only owner. Callers show their page afterwards, which puts the probes in place before the
// document arrives.
std::unique_ptr<QWidget> pageView(WebEngine &engine)
{
    std::unique_ptr<QWidget> view(engine.createPageView(QString(), nullptr));
    Probes::load().install(view.get());
    view->resize(900, 760);
    view->show();
    return view;
}

// Starts the web engine with the pages in `scheme`; false when this process
// already started it in the other one (ctest runs each test on its own).
WebEngine *engineIn(ColorScheme scheme)
{
    // Must come before `ensureReady`, since the scheme is one of the switches the engine starts
    // with; later it can't change what a running engine uses.
    WebEngineStart::setSchemeAtStart(scheme);
    WebEngine *engine = WebEngineStart::ensureReady();
    // Null thus has two meanings, a failed start and a start in the other scheme. Callers tell
    // them apart with `WebEngineStart::isLoaded()`: loaded means skip, otherwise the test fails.
    if (engine && WebEngineStart::schemeAtStart() != scheme)
        return nullptr;
    return engine;
}

// The checks shared by the light and dark tests, for a view showing `realOutputs()`. Only the
// chart's colours and the host page's media query depend on `dark`; the rest must be equal in
// both.
void expectRealOutputsRendered(QWidget *view, bool dark)
{
    const QJsonObject reports = frameReports(view);
    const QJsonObject chart = reportOf(reports, u"chart"_s);
    // Drawn by the library, which came from the asset scheme.
    EXPECT_GT(chart[u"svgs"].toInt(), 0) << QJsonDocument(reports).toJson().toStdString();
    EXPECT_EQ(chart[u"bars"].toInt(), 3);
    EXPECT_EQ(chart[u"dataRows"].toInt(), 4);
    EXPECT_EQ(chart[u"dark"].toBool(), dark);
    EXPECT_EQ(chart[u"background"].toString(), dark ? u"rgb(30, 30, 30)" : u"rgb(255, 255, 255)");

    const QJsonObject cdn = reportOf(reports, u"plotly-html"_s);
    EXPECT_GT(cdn[u"svgs"].toInt(), 0);
    // The cell asked for the public CDN, yet the script the frame holds must have the asset
    // scheme's address: that is what lets the page render offline.
    EXPECT_TRUE(cdn[u"scripts"].toArray().contains(u"pellox-asset://assets/plotly.min.js"_s));

    const QJsonObject table = reportOf(reports, u"table"_s);
    // Two records and the header row.
    EXPECT_EQ(table[u"rows"].toInt(), 3);

    const QJsonObject svg = reportOf(reports, u"svg"_s);
    EXPECT_EQ(svg[u"circles"].toInt(), 2);

    const QJsonObject code = reportOf(reports, u"code"_s);
    EXPECT_EQ(code[u"head"].toString(), u"📄 tool.py"_s);
    EXPECT_EQ(code[u"gutter"].toString(), u"1\n2"_s);
    EXPECT_EQ(code[u"keywords"].toArray(), (QJsonArray{u"def"_s, u"return"_s}));
    EXPECT_EQ(code[u"comments"].toArray(), (QJsonArray{u"# \"sum\""_s}));

    const QJsonObject markdown = reportOf(reports, u"markdown"_s);
    EXPECT_EQ(markdown[u"headings"].toArray(), (QJsonArray{u"Notes"_s}));
    const QString text = markdown[u"text"].toString();
    // The backticks are gone, so the markdown was rendered, while the script-like text inside them
    // is still there character for character. "The end." below shows that nothing after it was
    // swallowed.
    EXPECT_TRUE(text.contains(u"A <!--<script> and a </script> in code."_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"The end."_s)) << text.toStdString();

    // The matplotlib figure, inline in the host page.
    EXPECT_GT(evaluate(view, u"document.querySelector('.item > img').naturalWidth"_s).toInt(), 100);
    // The host page itself must see the scheme, not just the chart's frame.
    EXPECT_EQ(evaluate(view, u"matchMedia('(prefers-color-scheme: dark)').matches"_s, false).toBool(), dark);
}

// The page from the top, the middle and the end; it is left at the top.
void saveScrolled(QWidget *view, const QString &name)
{
    // JavaScript expressions, worked out in the page, so the middle and the end follow the height
    // of the document shown. A position past the last full screen is clamped by the browser.
    const QString positions[] = {u"0"_s, u"document.body.scrollHeight / 2"_s, u"document.body.scrollHeight"_s};
    const QString suffixes[] = {QString(), u"-middle"_s, u"-end"_s};
    for (int i = 0; i < 3; ++i) {
        // `scrollTo` returns undefined; the comma expression gives the script the value true
        // instead.
        evaluate(view, u"(window.scrollTo(0, "_s + positions[i] + u"), true)"_s, false);
        QTest::qWait(300); // a frame to paint the scrolled page; for the screenshot only
        test::saveScreenshot(*view, name + suffixes[i]);
    }
    evaluate(view, u"(window.scrollTo(0, 0), true)"_s, false);
    QTest::qWait(300);
}

// One walk through the chart's controls on a light page. The order matters: the first PNG is taken
// while the Data tab hides the chart, the second after the Chart tab has brought it back, and the
// number of PNGs adds up over both.
TEST(RichOutputPage, RealOutputsRenderOfflineWithTheirDataTabAndPNG)
{
    WebEngine *engine = engineIn(ColorScheme::light);
    if (!engine && WebEngineStart::isLoaded())
        GTEST_SKIP() << "the web engine of this process started in the dark scheme";
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(Probes::load().install, nullptr) << ::dlerror();

    const QList<Output> outputs = realOutputs();
    // Four from the kernel and three written by hand; a cell that failed or printed something
    // extra would stop the test here, before the page checks become hard to read.
    ASSERT_EQ(outputs.size(), 7);
    ASSERT_TRUE(NotebookRenderer::hasChart(outputs));
    const auto view = pageView(*engine);
    engine->showPage(view.get(), NotebookRenderer::document(outputs));
    expectRealOutputsRendered(view.get(), false);
    saveScrolled(view.get(), u"rich-output-page-light"_s);

    // The Data tab shows the table and hides the chart; the Chart tab brings it back.
    const auto chartReport = [&](const std::function<bool(const QJsonObject &)> &done) {
        return evaluateUntil(view.get(), u"window.pxProbes"_s, [&](const QJsonValue &all) {
            return done(reportOf(all.toObject(), u"chart"_s));
        });
    };
    // The click's effect reaches the probes later, so each click is followed by a wait on the
    // report and not by a plain read.
    evaluate(view.get(), clickInChart(u".px-tab[data-pane=data]"_s));
    // `chartReport` returns the reports of all frames, hence the second `reportOf`. A missing key
    // is undefined and not equal to false, so the wait goes on until a report really says the
    // table is shown.
    QJsonObject chart = reportOf(chartReport([](const QJsonObject &r) { return r[u"dataHidden"] == false; }).toObject(), u"chart"_s);
    EXPECT_EQ(chart[u"active"].toArray(), (QJsonArray{u"Data"_s}));
    EXPECT_TRUE(chart[u"chartHidden"].toBool());
    EXPECT_FALSE(chart[u"dataHidden"].toBool());
    test::saveScreenshot(*view, u"rich-output-page-data-tab"_s);

    // "⤓ PNG" gives the host a PNG twice the chart element's size; a hidden
    // element, of no size, is exported at 640 × 480 first.
    const auto exportPNG = [&](int count) {
        evaluate(view.get(), clickInChart(u".px-dl"_s));
        // `count` is the total expected since the page was shown, not the number from this click:
        // `pxPNGs` keeps earlier images, and the newest is last.
        const QJsonArray pngs = evaluateUntil(view.get(), u"window.pxPNGs"_s, [&](const QJsonValue &value) {
                                    return value.toArray().size() >= count;
                                }).toArray();
        EXPECT_EQ(pngs.size(), count);
        const QString url = pngs.last().toString();
        EXPECT_TRUE(url.startsWith(u"data:image/png;base64,"_s)) << url.left(40).toStdString();
        QImage png;
        // The part after the first comma is the image in base64; the header before it was checked
        // above.
        EXPECT_TRUE(png.loadFromData(QByteArray::fromBase64(url.section(u',', 1).toLatin1()), "PNG"));
        return png;
    };
    // The chart is still hidden here, so the fallback size applies: 640 × 480 doubled.
    EXPECT_EQ(exportPNG(1).size(), QSize(1280, 960));

    evaluate(view.get(), clickInChart(u".px-tab[data-pane=chart]"_s));
    chart = reportOf(chartReport([](const QJsonObject &r) { return r[u"chartHidden"] == false; }).toObject(), u"chart"_s);
    EXPECT_EQ(chart[u"active"].toArray(), (QJsonArray{u"Chart"_s}));
    EXPECT_TRUE(chart[u"dataHidden"].toBool());
    EXPECT_GT(chart[u"w"].toInt(), 0);
    const QImage png = exportPNG(2);
    // Width and height come from the same report that showed the chart visible again, so the check
    // holds for whatever size the layout gave it; 600 × 300 would have to give 1200 × 600.
    EXPECT_EQ(png.size(), QSize(chart[u"w"].toInt() * 2, chart[u"h"].toInt() * 2));
    png.save(QCoreApplication::applicationDirPath() + u"/../screenshots/rich-output-chart-export.png"_s);
}

// The same outputs and checks as in the light test, without the tabs and the export. Under ctest
// each of the two has its own process and so its own engine start.
TEST(RichOutputPage, RealOutputsRenderInTheDarkScheme)
{
    WebEngine *engine = engineIn(ColorScheme::dark);
    if (!engine && WebEngineStart::isLoaded())
        GTEST_SKIP() << "the web engine of this process started in the light scheme";
    ASSERT_NE(engine, nullptr);
    const auto view = pageView(*engine);
    // A page takes its window's scheme, which is the one the engine started with in the application.
    Kit::applyScheme(view.get(), ColorScheme::dark);
    engine->showPage(view.get(), NotebookRenderer::document(realOutputs()));
    expectRealOutputsRendered(view.get(), true);
    saveScrolled(view.get(), u"rich-output-page-dark"_s);
}

// Only a chart frame makes the host produce a PNG: an HTML output, a markdown
// output and a script of the host window itself cannot.
TEST(RichOutputPage, OnlyChartFramesGetPNGs)
{
    // No scheme is asked for, so this test runs with whichever one the engine has.
    WebEngine *engine = WebEngineStart::ensureReady();
    ASSERT_NE(engine, nullptr);
    const QString svg = u"data:image/svg+xml,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22 width=%2210%22 height=%2210%22/%3E"_s;
    // The message a chart frame would send, here sent by frames that are not charts. The SVG's own
    // quotes are percent-encoded, so it fits into either kind of script quotes.
    const QString post = u"parent.postMessage({pxSVG: \""_s + svg + u"\", w: 10, h: 10, scale: 2}, '*')"_s;
    // The handler sits in a double-quoted `onerror` attribute, which a double quote in the script
    // would end early.
    const QString handler = QString(post).replace(u'"', u'\'');
    const QList<Output> outputs{
        Output(MimeBundle{JSONValue::Object{{MimeType::html, JSONValue::string(u"<p>html</p><script>"_s + post + u"</script>"_s)}}}),
        Output(MimeBundle{JSONValue::Object{
            {MimeType::markdown, JSONValue::string(u"# md\n\n<img src=\"data:,\" onerror=\""_s + handler + u"\">"_s)}}}),
        kernelOutputs({chartCell}).value(0),
    };
    const auto view = pageView(*engine);
    engine->showPage(view.get(), NotebookRenderer::document(outputs));
    // Three reports mean that all three frames have loaded, the two with the fake messages among
    // them.
    ASSERT_EQ(frameReports(view.get()).size(), 3);
    // The third fake comes from the host window to itself.
    evaluate(view.get(), u"(window.postMessage({pxSVG: \""_s + svg + u"\", w: 10, h: 10}, '*'), true)"_s);
    // The real export is asked for last, so the fakes were sent before the PNG waited for below.
    evaluate(view.get(), clickInChart(u".px-dl"_s));
    const QJsonValue pngs = evaluateUntil(view.get(), u"window.pxPNGs"_s,
                                          [](const QJsonValue &value) { return !value.toArray().isEmpty(); });
    // One more round through the page's event loop for any late one.
    evaluate(view.get(), u"true"_s);
    const QJsonArray all = evaluate(view.get(), u"window.pxPNGs"_s).toArray();
    // Exactly one: a second image would mean that a fake was accepted, none that the chart's own
    // was refused.
    ASSERT_EQ(all.size(), 1);
    QImage png;
    ASSERT_TRUE(png.loadFromData(QByteArray::fromBase64(all.at(0).toString().section(u',', 1).toLatin1()), "PNG"));
    // The fakes that ask for scale 2 would come out 20 pixels wide, well under this bound.
    EXPECT_GT(png.width(), 40); // the chart's, not the 10 × 10 fakes'
}

// A workspace markdown file's script or event handler never runs on its page.
TEST(RichOutputPage, MarkdownPageRunsOnlyItsOwnScripts)
{
    // Both the script and the handler below would set the document's title, so a title still empty
    // at the end shows that neither ran.
    WebEngine *engine = WebEngineStart::ensureReady();
    ASSERT_NE(engine, nullptr);
    const auto view = pageView(*engine);
    engine->showPage(view.get(), NotebookRenderer::markdownPage(
                                     u"# Readme\n\n<script>document.title = 'script ran';</script>\n\n"
                                     "<img src=\"data:image/png;base64,AAAA\" onerror=\"document.title = 'handler ran'\">\n\n"
                                     "Last line with `<!--<script>`.\n"_s));
    // Until the element exists the expression gives an empty string and no script error, so the
    // wait simply goes on. The last line is waited for because the text before it could be there
    // without the rest.
    const QJsonValue text = evaluateUntil(view.get(), u"(document.getElementById('px-md') || {}).textContent || ''"_s,
                                          [](const QJsonValue &value) { return value.toString().contains(u"Last line"); });
    EXPECT_TRUE(text.toString().contains(u"Readme"_s)) << text.toString().toStdString();
    EXPECT_TRUE(text.toString().contains(u"<!--<script>"_s));
    // The broken image has failed to load by the time the page has loaded.
    evaluateUntil(view.get(), u"document.readyState"_s, [](const QJsonValue &value) { return value == u"complete"_s; });
    EXPECT_EQ(evaluate(view.get(), u"document.title"_s, false).toString(), QString());
    test::saveScreenshot(*view, u"rich-output-markdown-page"_s);
}

// Switches already in the environment come first, with extra spaces removed. The third case shows
// that `--process-per-site` is not added twice and that an existing `--blink-settings` gives way
// to ours; the fourth, that an existing `--js-flags` wins over ours. The preferred scheme is 1 for
// light and 0 for dark.
TEST(RichOutputPage, ChromiumFlags)
{
    const struct {
        const char *existing;
        ColorScheme scheme;
        const char *flags;
    } cases[] = {
        {"", ColorScheme::light, "--process-per-site --js-flags=--lite-mode --blink-settings=preferredColorScheme=1"},
        {"", ColorScheme::dark, "--process-per-site --js-flags=--lite-mode --blink-settings=preferredColorScheme=0"},
        {" --disable-gpu  --process-per-site --blink-settings=x=1", ColorScheme::dark,
         "--disable-gpu --process-per-site --js-flags=--lite-mode --blink-settings=preferredColorScheme=0"},
        // A developer's own V8 switches stay as they are.
        {"--js-flags=--expose-gc", ColorScheme::light,
         "--js-flags=--expose-gc --process-per-site --blink-settings=preferredColorScheme=1"},
    };
    for (const auto &item : cases)
        EXPECT_EQ(WebEngineStart::chromiumFlags(item.existing, item.scheme), QByteArray(item.flags));
}

// The code frame's own highlighter and the native one.

struct CodeSample {
    // Its file name's extension picks the highlighting language.
    QString path;
    QString code;
};

// One token: where it is in the text the frame shows, and its class there.
struct ShownToken {
    // Counted in UTF-16 units of the shown text, where a carriage return and line feed are one
    // character, so it can be smaller than the offset in the source.
    qsizetype start = 0;
    qsizetype length = 0;
    QString cls;

    // Also gives the `!=` used to find the first differing token.
    bool operator==(const ShownToken &other) const = default;
};

// These names are compared with the class names in the frame's report, so they must stay equal to
// those the frame's script writes. There is no default case; a role without a case would get an
// empty class.
QString tokenClass(SyntaxHighlighter::Role role)
{
    switch (role) {
    case SyntaxHighlighter::Role::comment:
        return u"tok-c"_s;
    case SyntaxHighlighter::Role::string:
        return u"tok-s"_s;
    case SyntaxHighlighter::Role::number:
        return u"tok-n"_s;
    case SyntaxHighlighter::Role::keyword:
        return u"tok-k"_s;
    }
    return {};
}

// The frame shows the code without its one final line end, and the page's
// parser reads a carriage return, with any line feed after it, as one line
// feed: `highlight`'s runs placed in that text.
std::pair<QString, QList<ShownToken>> nativeTokens(const QString &code, const QString &ext)
{
    // Only one line end is dropped: "a\n\n" is shown as "a\n". A lone carriage return at the end
    // stays and is shown as a line feed.
    const qsizetype end = code.size() - (code.endsWith(u"\r\n"_s) ? 2 : code.endsWith(u'\n') ? 1 : 0);
    QString shown;
    // Maps each source offset to its offset in `shown`. The extra entry is for runs that stop
    // right at the end.
    std::vector<qsizetype> at(end + 1);
    for (qsizetype k = 0; k < end; ++k) {
        at[k] = shown.size();
        if (code[k] == u'\r') {
            // For "a\r\nb" the offsets 0 to 4 map to 0, 1, 1, 2, 3: both halves of the line end
            // share a place, and the b at 3 is shown at 2. The index moves past the line feed
            // here, so it isn't added again.
            if (k + 1 < end && code[k + 1] == u'\n')
                at[++k] = shown.size();
            shown += u'\n';
        } else {
            shown += code[k];
        }
    }
    at[end] = shown.size();
    QList<ShownToken> tokens;
    // `highlight` reads the original code, with its line ends as they are; only its results are
    // moved to the shown text.
    for (const SyntaxHighlighter::Run &run : SyntaxHighlighter::highlight(code, ext)) {
        // Such a run lies wholly in the dropped line end. Stopping here relies on the runs coming
        // in order of their start.
        if (run.start >= end)
            break;
        const qsizetype from = at[run.start];
        // A run may reach into the dropped line end, as an unclosed comment does; it is cut at the
        // end of what is shown.
        const qsizetype to = at[std::min(run.start + run.length, end)];
        // A run over nothing but the carriage return of a pair has no length in the shown text,
        // and there is nothing to compare for it.
        if (to > from)
            tokens.append({from, to - from, tokenClass(run.role)});
    }
    return {shown, tokens};
}

// For failure messages, such as `0+6 tok-k «return»`: start, length, class and the text covered.
QString describe(const QString &text, const ShownToken &token)
{
    return QString::number(token.start) + u'+' + QString::number(token.length) + u' ' + token.cls + u" «"_s
        + text.mid(token.start, token.length) + u"»"_s;
}

// The samples' frames, in order, each compared with `highlight` over the same text.
void expectFramesMatchHighlight(const QList<CodeSample> &samples, const QJsonObject &reports)
{
    // Reports are looked up by position below, so a missing or extra frame would pair samples with
    // the wrong ones.
    ASSERT_EQ(reports.size(), samples.size());
    for (int i = 0; i < samples.size(); ++i) {
        const CodeSample &sample = samples[i];
        SCOPED_TRACE(sample.path.toStdString());
        const QJsonObject report = reports[QString::number(i)].toObject();
        ASSERT_EQ(report[u"kind"].toString(), u"code"_s);
        const QString name = sample.path.section(u'/', -1);
        // The last part after a dot, in lower case: "C.PY" gives "py", and "i" gives an empty
        // extension.
        const QString ext = name.contains(u'.') ? name.section(u'.', -1).toLower() : QString();
        const auto [text, expected] = nativeTokens(sample.code, ext);
        // Every character shown, in order, and nothing else.
        EXPECT_EQ(report[u"text"].toString().toStdString(), text.toStdString());
        QList<ShownToken> shown;
        for (const QJsonValue &token : report[u"tokens"].toArray()) {
            // A token inside another would make the offsets overlap, which the flat list from
            // `highlight` can't express.
            EXPECT_EQ(token[u"nested"].toInt(), 0);
            shown.append({token[u"start"].toInteger(), token[u"length"].toInteger(), token[u"cls"].toString()});
        }
        // Not fatal, so that the loop still names the first token that differs, which says more
        // than two counts.
        EXPECT_EQ(shown.size(), expected.size());
        for (qsizetype k = 0; k < std::min(shown.size(), expected.size()); ++k) {
            if (shown[k] != expected[k]) {
                ADD_FAILURE() << "token " << k << ": the frame has " << describe(text, shown[k]).toStdString()
                              << ", highlight has " << describe(text, expected[k]).toStdString();
                // One wrong token usually shifts those after it; the first is enough for each
                // sample.
                break;
            }
        }
    }
}

// Line ends are kept as stored, since the file isn't opened in text mode. A file that can't be
// opened records a failure and gives an empty text.
QString fileText(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// For ASCII sources the frame's script and `highlight` make the same tokens:
// real files and small cases of each rule.
TEST(CodeFrame, ScriptTokensMatchHighlight)
{
    WebEngine *engine = WebEngineStart::ensureReady();
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(Probes::load().install, nullptr) << ::dlerror();

    QList<CodeSample> samples;
    for (const QString &name : {u"colorsys.py"_s, u"textwrap.py"_s, u"string.h"_s, u"gettext.sh"_s})
        samples.append({name, fileText(test::testData(u"highlighter/"_s + name))});
    // No expected tokens are written here: `nativeTokens` works them out, so a new case needs just
    // a path and a text. The shell sample has carriage returns to exercise the offset map, and the
    // last one is empty: it must still get a frame, with no text and no tokens.
    samples += QList<CodeSample>{
        {u"a.py"_s, u"x = a // b  # floor\n# \"quoted\" 'too'\ny = 1\n"_s},
        {u"b.swift"_s, u"#if in\nlet s = \"//not a comment\" // a comment\n"_s},
        {u"C.PY"_s, u"# upper-case extension\nreturn self\n"_s},
        {u"c.c"_s, u"/**/ a /*/ b */ c /* unclosed\nstill inside\n"_s},
        {u"d.c"_s, u"/* an unclosed comment up to the end\n\n"_s},
        {u"e.js"_s, u"s = \"a \\\" b\"; t = 'it\\'s'; u = `x\\`y`; v = 'open\nw = \"end\\"_s},
        {u"f.rs"_s, u"0x1F 1_000 3.14 1e5 .5 x2 0b101 0o17 12abc 7Z\n"_s},
        {u"g.py"_s, u"return self Self NULL True None none true format if_ _if x.then\n"_s},
        {u"h.cpp"_s, u"\n  if (a < b && c > d) return \"<b>&amp;</b>\"; // <i>\n\n"_s},
        {u"i"_s, u"# no extension: a hash is plain\necho $HOME\n"_s},
        {u"j.sh"_s, u"a=1 # one\r\nb='two\\\r\nlines'\r\n# last\r\n"_s},
        {u"k.txt"_s, QString()},
    };
    // One output for each sample, in the same order, because the reports are matched to the
    // samples by index.
    QList<Output> outputs;
    for (const CodeSample &sample : samples)
        outputs.append(Output(MimeBundle{JSONValue::Object{
            {MimeType::code, JSONValue::string(FileArtifact::codePayload(sample.path, sample.code))}}}));

    const auto view = pageView(*engine);
    engine->showPage(view.get(), NotebookRenderer::document(outputs));
    expectFramesMatchHighlight(samples, frameReports(view.get()));
    saveScrolled(view.get(), u"code-frame-highlighter"_s);
}

} // namespace
