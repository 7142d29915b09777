// The web and browser tools driving the real Chromium against pages served on
// the loopback interface.
#include "BrowserKit/BrowseTools.h"
#include "BrowserStandIns.h"
#include "ToolKit/ToolContainmentError.h"
#include "ToolKit/UntrustedFraming.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// Both ends are checked, so a tool that put text of its own before or after the frame would fail.
bool isFramed(const QString &text)
{
    return text.startsWith(UntrustedFraming::openTag) && text.endsWith(UntrustedFraming::closeTag);
}

// One browser, reached through the static members of StandInBrowser, serves the whole suite, while
// googletest builds a new fixture per test and so gives each its own workspace and server. Because
// StandInBrowser's counters carry over between tests, they are compared with a value taken
// beforehand and not with fixed numbers.
class BrowseToolsChromium : public ::testing::Test {
protected:
    // The folder has to be in place before the first tool call, since that call may already start
    // the browser.
    static void SetUpTestSuite()
    {
        home = new TempWorkspace;
        StandInBrowser::home = home->root();
    }
    static void TearDownTestSuite()
    {
        // The browser is closed while its folder still exists; deleting the folder first would
        // pull it away from a running process.
        runTask(StandInBrowser::close(), browserTimeout);
        delete home;
        home = nullptr;
    }

    // Makes a new tool set over the shared browser. The default policy admits private addresses,
    // which the loopback pages need, and searchPath picks the page that web_search will read.
    QHash<QString, std::shared_ptr<Tool>> tools(URLPolicy policy = URLPolicy(false), QString searchPath = u"/html/"_s)
    {
        QHash<QString, std::shared_ptr<Tool>> byName;
        // The first address serves web_search, the second the search that open_browser repeats in
        // the visible window.
        const BrowseEngine::Options options{server.url(searchPath), server.url(u"/visible-search"_s)};
        for (const auto &tool :
             BrowseTools::all(&StandInBrowser::resolve, &StandInBrowser::escalate, &StandInBrowser::close, policy,
                              BrowserStateStore(ws.path(u"sessions"_s)), options))
            byName.insert(tool->name(), tool);
        return byName;
    }

    // Steps that build on one another must pass the same set here. The longer wait leaves room for
    // starting a browser and loading pages.
    ToolResult call(const QHash<QString, std::shared_ptr<Tool>> &set, const QString &tool, const QString &arguments)
    {
        return runTask(set.value(tool)->execute(arguments, ToolContext(ws.root())), browserTimeout);
    }

    // Builds a new tool set on each use, so it suits single calls that need nothing from an
    // earlier one.
    ToolResult call(const QString &tool, const QString &arguments) { return call(tools(), tool, arguments); }

    QString at(const QString &path) const { return server.url(path).toString(); }

    // A pointer, so that the folder lives exactly from suite setup to teardown rather than until
    // static destruction.
    static inline TempWorkspace *home = nullptr;
    TempWorkspace ws;
    LoopbackHttpServer server;
};

TEST_F(BrowseToolsChromium, WebFetchReadsRenderedTextAndHtml)
{
    // The paragraph with id late is empty in the served source and filled by the script, so its
    // text shows that the page was run and not just downloaded. The nav element sits outside #main
    // for the selector check.
    server.route("/article", ScriptedResponse::html(R"(<html><head><title>Widget guide</title></head><body>
        <nav>Home | About</nav>
        <div id="main"><h1>Installing widgets</h1><p>Turn the crank twice.</p><p id="late"></p></div>
        <script>document.getElementById('late').textContent = 'Rendered by script.';</script>
        </body></html>)"));

    // Without a mode the tool returns the page's text, headed by the action and the page title.
    const ToolResult text = call(u"web_fetch"_s, uR"({"target":"%1"})"_s.arg(at(u"/article"_s)));
    ASSERT_FALSE(text.isError) << text.modelFacingText.toStdString();
    EXPECT_TRUE(isFramed(text.modelFacingText)) << text.modelFacingText.toStdString();
    EXPECT_TRUE(text.modelFacingText.contains(u"[fetch] Widget guide"_s));
    EXPECT_TRUE(text.modelFacingText.contains(u"Turn the crank twice."_s));
    EXPECT_TRUE(text.modelFacingText.contains(u"Rendered by script."_s));

    const ToolResult scoped =
        call(u"web_fetch"_s, uR"({"target":"%1","mode":"html","selector":"#main"})"_s.arg(at(u"/article"_s)));
    ASSERT_FALSE(scoped.isError) << scoped.modelFacingText.toStdString();
    EXPECT_TRUE(isFramed(scoped.modelFacingText));
    // The served source has this paragraph empty, so finding it filled means the HTML was taken
    // from the live document.
    EXPECT_TRUE(scoped.modelFacingText.contains(u"<p id=\"late\">Rendered by script.</p>"_s))
        << scoped.modelFacingText.toStdString();
    // The nav is a sibling of #main, so its absence shows that the selector narrowed the output.
    EXPECT_FALSE(scoped.modelFacingText.contains(u"Home | About"_s));

    // The scrape folder does not exist beforehand, so the save has to create it.
    const ToolResult saved =
        call(u"web_fetch"_s, uR"({"target":"%1","mode":"html","save":"scrape/page.html"})"_s.arg(at(u"/article"_s)));
    ASSERT_FALSE(saved.isError) << saved.modelFacingText.toStdString();
    EXPECT_TRUE(saved.modelFacingText.contains(u"to scrape/page.html"_s)) << saved.modelFacingText.toStdString();
    // With no selector the file holds the whole page, including the nav and script elements that
    // the scoped read left out.
    const QByteArray written = ws.read(u"scrape/page.html"_s);
    EXPECT_TRUE(written.contains("<nav>Home | About</nav>"));
    EXPECT_TRUE(written.contains("<script>"));
    EXPECT_TRUE(written.contains("Rendered by script."));

    // A file of the workspace is read the same way.
    ws.write(u"docs/local.html"_s, "<html><head><title>Local</title></head><body><p>From the workspace.</p></body></html>");
    const ToolResult local = call(u"web_fetch"_s, uR"({"target":"docs/local.html"})"_s);
    ASSERT_FALSE(local.isError) << local.modelFacingText.toStdString();
    EXPECT_TRUE(local.modelFacingText.contains(u"From the workspace."_s));
}

TEST_F(BrowseToolsChromium, WebSearchReadsTheResultsPageOrSaysToOpenTheVisibleBrowser)
{
    server.route("/html/", ScriptedResponse::html(fixture(u"search-results.html"_s)));
    server.route("/blocked/", ScriptedResponse::html(fixture(u"search-blocked.html"_s)));

    // The ampersand is there on purpose: it has to be encoded on its way into the search address
    // and shown plainly in the result heading.
    const ToolResult found = call(u"web_search"_s, uR"({"query":"pellox widgets & more"})"_s);
    ASSERT_FALSE(found.isError) << found.modelFacingText.toStdString();
    EXPECT_TRUE(isFramed(found.modelFacingText));
    // Pins the exact layout: a numbered title, then the address and the snippet each indented by
    // three spaces, with a blank line between results.
    EXPECT_TRUE(found.modelFacingText.contains(u"Web results for \"pellox widgets & more\":\n\n"
                                               "1. Pellox Widgets & Gadgets \u2014 Docs\n"
                                               "   https://widgets.example/docs?page=2&lang=en\n"
                                               "   The widgets guide: install, configure & run \u2014 in <5 minutes>.\n\n"
                                               "2. Why widgets matter\n"
                                               "   https://blog.example/posts/widgets\n"_s))
        << found.modelFacingText.toStdString();
    EXPECT_FALSE(found.modelFacingText.contains(u"Buy Widgets Now"_s));
    const RecordedRequest &asked = server.requests().first();
    // Had the ampersand been sent raw, the q value would end at "pellox widgets " and the rest
    // would become another parameter, so this comparison would fail.
    EXPECT_EQ(QUrlQuery(QUrl(QString::fromUtf8(asked.path)).query()).queryItemValue(u"q"_s, QUrl::FullyDecoded),
              u"pellox widgets & more"_s);

    // A separate tool set points the search at the blocked page.
    const ToolResult blocked = call(tools(URLPolicy(false), u"/blocked/"_s), u"web_search"_s, uR"({"query":"x"})"_s);
    // A robot check is reported as a normal result whose text spells out the next call, with the
    // query already filled in.
    EXPECT_FALSE(blocked.isError);
    EXPECT_TRUE(blocked.modelFacingText.contains(u"robot check"_s)) << blocked.modelFacingText.toStdString();
    EXPECT_TRUE(blocked.modelFacingText.contains(u"Call `browser` action=open_browser with query=\"x\""_s));
}

TEST_F(BrowseToolsChromium, BrowserOpensTypesSubmitsClicksEvaluatesAndShoots)
{
    // The field starts with the value "old" so that clearing it matters, and the script logs a
    // console error that the open result must carry.
    server.route("/form", ScriptedResponse::html(R"(<html><head><title>Find</title></head><body>
        <form action="/found" method="get"><input id="q" name="q" value="old"></form>
        <a href="/next">Next page</a><script>console.error('form page warning')</script></body></html>)"));
    server.route("/found",
                 ScriptedResponse::html("<html><head><title>Found</title></head><body><p>You asked for widgets.</p>"
                                        "<a href=\"/next\">Next page</a></body></html>"));
    // The 4000 pixel block gives the page enough height for the scroll check further down.
    server.route("/next",
                 ScriptedResponse::html("<html><head><title>Second</title></head><body><p>Page two.</p>"
                                        "<div style=\"height:4000px\"></div></body></html>"));
    // One set is kept throughout, because the type, click, scroll and evaluate steps name no page
    // and act on the one the previous step left open.
    const auto set = tools();

    const ToolResult opened = call(set, u"browser"_s, uR"({"action":"open","target":"%1"})"_s.arg(at(u"/form"_s)));
    ASSERT_FALSE(opened.isError) << opened.modelFacingText.toStdString();
    EXPECT_TRUE(isFramed(opened.modelFacingText));
    EXPECT_TRUE(opened.modelFacingText.contains(u"[open] Find"_s)) << opened.modelFacingText.toStdString();
    EXPECT_TRUE(opened.modelFacingText.contains(u"form page warning"_s));

    // If clear were ignored, "old" would still be in the field and the form would not request
    // exactly /found?q=widgets.
    const ToolResult typed = call(set, u"browser"_s,
                                  uR"({"action":"type","selector":"#q","text":"widgets","clear":true,"submit":true})"_s);
    ASSERT_FALSE(typed.isError) << typed.modelFacingText.toStdString();
    // Submitting leads to a new page, and the result must already show that page's text rather
    // than the form's.
    EXPECT_TRUE(typed.modelFacingText.contains(u"You asked for widgets."_s)) << typed.modelFacingText.toStdString();
    bool submitted = false;
    // The whole request list is searched, so the check does not depend on what else the browser
    // asked for or in which order.
    for (const RecordedRequest &request : server.requests())
        submitted = submitted || request.path == "/found?q=widgets";
    EXPECT_TRUE(submitted);

    // The link is found by its visible text. The form page carries the same link, but the browser
    // is on the results page by now.
    const ToolResult clicked = call(set, u"browser"_s, uR"({"action":"click","text":"Next page"})"_s);
    ASSERT_FALSE(clicked.isError) << clicked.modelFacingText.toStdString();
    EXPECT_TRUE(clicked.modelFacingText.contains(u"Page two."_s)) << clicked.modelFacingText.toStdString();

    const ToolResult scrolled = call(set, u"browser"_s, uR"({"action":"scroll","to":"bottom"})"_s);
    EXPECT_FALSE(scrolled.isError) << scrolled.modelFacingText.toStdString();
    // The script returns an object, which comes back as JSON text. At the top of the page scrollY
    // is 0, so "down" turns true only if the scroll really moved the page.
    const ToolResult where = call(set, u"browser"_s,
                                  uR"j({"action":"evaluate","script":"({title: document.title, down: window.scrollY > 1000})"})j"_s);
    ASSERT_FALSE(where.isError) << where.modelFacingText.toStdString();
    EXPECT_TRUE(isFramed(where.modelFacingText));
    EXPECT_TRUE(where.modelFacingText.contains(u"\"down\": true"_s)) << where.modelFacingText.toStdString();
    EXPECT_TRUE(where.modelFacingText.contains(u"\"title\": \"Second\""_s));

    // Giving a target makes the screenshot open that page first, so it does not depend on the page
    // left by the previous step.
    const ToolResult shot = call(set, u"browser"_s, uR"({"action":"screenshot","target":"%1"})"_s.arg(at(u"/form"_s)));
    ASSERT_FALSE(shot.isError) << shot.modelFacingText.toStdString();
    // The images are optional, so their presence is asserted before the list is read.
    ASSERT_TRUE(shot.images && shot.images->size() == 1);
    const QString prefix = u"data:image/png;base64,"_s;
    ASSERT_TRUE(shot.images->first().startsWith(prefix));
    // Drops the data URL prefix, decodes the rest and looks for the PNG signature, which begins
    // with byte 0x89 followed by the letters PNG.
    EXPECT_TRUE(QByteArray::fromBase64(shot.images->first().mid(prefix.size()).toLatin1()).startsWith("\x89PNG"));
    ASSERT_TRUE(shot.outputs && shot.outputs->size() == 1);
}

TEST_F(BrowseToolsChromium, SavedLoginsSurviveANewBrowser)
{
    // Visiting /login sets a cookie; other paths echo the Cookie header they received. A browser
    // that sends none therefore produces "cookie=[]".
    server.setHandler([](const RecordedRequest &request) {
        if (request.path == "/login")
            return ScriptedResponse::html("<html><head><title>Signed in</title></head><body>ok</body></html>")
                .header("Set-Cookie", "sid=abc123; Path=/; Max-Age=3600");
        const QByteArray cookie = request.headers.value("cookie");
        return ScriptedResponse::html("<html><head><title>Echo</title></head><body>cookie=[" + cookie
                                      + "]</body></html>");
    });
    const auto set = tools();
    // The login goes through browse while the save below uses browser_session, so the two tools
    // must share one browser session.
    ASSERT_FALSE(call(set, u"browse"_s, uR"({"action":"open","url":"%1"})"_s.arg(at(u"/login"_s))).isError);

    const ToolResult saved = call(set, u"browser_session"_s, uR"({"action":"save","name":"loopback"})"_s);
    ASSERT_FALSE(saved.isError) << saved.modelFacingText.toStdString();
    // The cookie was set without a Domain attribute, so it belongs to the loopback host itself.
    EXPECT_TRUE(saved.modelFacingText.contains(u"1 cookie(s) for 127.0.0.1"_s)) << saved.modelFacingText.toStdString();
    EXPECT_TRUE(QFileInfo::exists(ws.path(u"sessions/loopback.json"_s)));
    const ToolResult listed = call(set, u"browse"_s, uR"({"action":"list_sessions"})"_s);
    EXPECT_TRUE(listed.modelFacingText.contains(u"- loopback: saved"_s));
    // The listing may name the session but must not reveal the cookie value.
    EXPECT_FALSE(listed.modelFacingText.contains(u"abc123"_s));

    // A new browser has no cookie until the saved session is loaded.
    const int madeBefore = StandInBrowser::made;
    // This text, as opposed to "No browser was open.", confirms that a browser was running and has
    // been closed.
    EXPECT_EQ(call(set, u"browser"_s, uR"({"action":"close_browser"})"_s).modelFacingText, u"Closed the browser."_s);
    const ToolResult bare = call(set, u"web_fetch"_s, uR"({"target":"%1"})"_s.arg(at(u"/echo"_s)));
    EXPECT_TRUE(bare.modelFacingText.contains(u"cookie=[]"_s)) << bare.modelFacingText.toStdString();
    // The fetch after closing must start exactly one new browser; otherwise the empty cookie would
    // not prove that a new one starts without logins.
    EXPECT_EQ(StandInBrowser::made, madeBefore + 1);

    const ToolResult loaded = call(set, u"browser_session"_s, uR"({"action":"load","name":"loopback"})"_s);
    ASSERT_FALSE(loaded.isError) << loaded.modelFacingText.toStdString();
    const ToolResult echoed = call(set, u"web_fetch"_s, uR"({"target":"%1"})"_s.arg(at(u"/echo"_s)));
    // The same address that echoed an empty cookie before now shows the saved one, so loading is
    // what brought it back.
    EXPECT_TRUE(echoed.modelFacingText.contains(u"cookie=[sid=abc123]"_s)) << echoed.modelFacingText.toStdString();

    // The loaded logins follow the session into the next browser it makes.
    ASSERT_TRUE(runTask(StandInBrowser::close(), browserTimeout));
    // Nothing is loaded again after the close, so the tool set itself must remember the chosen
    // session and apply it to the new browser.
    const ToolResult again = call(set, u"web_fetch"_s, uR"({"target":"%1"})"_s.arg(at(u"/echo"_s)));
    EXPECT_TRUE(again.modelFacingText.contains(u"cookie=[sid=abc123]"_s)) << again.modelFacingText.toStdString();

    // A fresh session drops them.
    EXPECT_FALSE(call(set, u"browse"_s, uR"({"action":"load_session"})"_s).isError);
    // The preceding load_session named no session, which is how a caller asks for an empty one.
    const ToolResult fresh = call(set, u"web_fetch"_s, uR"({"target":"%1"})"_s.arg(at(u"/echo"_s)));
    EXPECT_TRUE(fresh.modelFacingText.contains(u"cookie=[]"_s)) << fresh.modelFacingText.toStdString();

    EXPECT_FALSE(call(set, u"browser_session"_s, uR"({"action":"delete","name":"loopback"})"_s).isError);
    // Deleting has to remove the file itself, not merely hide the session from the listing.
    EXPECT_FALSE(QFileInfo::exists(ws.path(u"sessions/loopback.json"_s)));
    EXPECT_EQ(call(set, u"browser_session"_s, uR"({"action":"list"})"_s).modelFacingText,
              u"No saved browser sessions."_s);
}

TEST_F(BrowseToolsChromium, OpenBrowserReRunsTheSearchInTheVisibleWindow)
{
    server.route(
        "/visible-search",
        ScriptedResponse::html("<html><head><title>Visible results</title></head><body>ten results</body></html>"));
    // The counter is static and shared by the suite, so the test measures the difference and not
    // the total.
    const int before = StandInBrowser::escalations;
    const ToolResult opened = call(u"browser"_s, uR"({"action":"open_browser","query":"blocked query"})"_s);
    ASSERT_FALSE(opened.isError) << opened.modelFacingText.toStdString();
    EXPECT_EQ(StandInBrowser::escalations, before + 1);
    EXPECT_TRUE(opened.modelFacingText.contains(u"[open_browser] Visible results"_s)) << opened.modelFacingText.toStdString();
    // The last page request shows both that the visible search address was used and that the space
    // in the query was sent as %20.
    EXPECT_EQ(server.pageRequests().last().path, "/visible-search?q=blocked%20query");
}

TEST_F(BrowseToolsChromium, DownloadsLandInTheWorkspaceAndDiagnoseListsRequests)
{
    // The stylesheet gives the page a second request besides its own, which is what diagnose is
    // expected to list.
    server.route(
        "/files",
        ScriptedResponse::html(R"(<html><head><title>Files</title><link rel="stylesheet" href="/style.css"></head>
        <body><a href="/report.csv">Get report</a> <a href="/notes.txt">Get notes</a></body></html>)"));
    server.route("/style.css", ScriptedResponse::text(200, "body{}", "text/css"));
    // The attachment header makes the browser download the file when the link is clicked instead
    // of opening it.
    server.route("/report.csv", ScriptedResponse::text(200, "a,b\n1,2\n", "text/csv")
                                    .header("Content-Disposition", "attachment; filename=\"report.csv\""));
    // Here the server suggests a name that climbs two folders up, used below when no destination
    // is given.
    server.route("/notes.txt", ScriptedResponse::text(200, "remember", "application/octet-stream")
                                   .header("Content-Disposition", "attachment; filename=\"../../escape.txt\""));
    const auto set = tools();

    const ToolResult diagnosed = call(set, u"browse"_s, uR"({"action":"diagnose","url":"%1"})"_s.arg(at(u"/files"_s)));
    ASSERT_FALSE(diagnosed.isError) << diagnosed.modelFacingText.toStdString();
    EXPECT_TRUE(isFramed(diagnosed.modelFacingText));
    EXPECT_TRUE(diagnosed.modelFacingText.contains(at(u"/style.css"_s))) << diagnosed.modelFacingText.toStdString();

    // Nothing has been clicked yet, so there is no download to hand over and the tool says so.
    EXPECT_TRUE(call(set, u"browse"_s, uR"({"action":"download"})"_s).modelFacingText.startsWith(u"No download is queued"_s));
    // Downloading takes two steps: the click queues the file, and the download action then writes
    // it into the workspace.
    ASSERT_FALSE(call(set, u"browser"_s, uR"({"action":"click","text":"Get report"})"_s).isError);
    const ToolResult named = call(set, u"browser"_s, uR"({"action":"download","target":"out/report.csv"})"_s);
    ASSERT_FALSE(named.isError) << named.modelFacingText.toStdString();
    EXPECT_EQ(ws.read(u"out/report.csv"_s), "a,b\n1,2\n");

    // A suggested name that climbs folders stays a plain name in the workspace root.
    ASSERT_FALSE(call(set, u"browser"_s, uR"({"action":"click","text":"Get notes"})"_s).isError);
    // With no destination the suggested name is used, after being made into a plain file name.
    const ToolResult suggested = call(set, u"browse"_s, uR"({"action":"download"})"_s);
    ASSERT_FALSE(suggested.isError) << suggested.modelFacingText.toStdString();
    // From ../../escape.txt the slashes end up as underscores and the two leading dots are gone,
    // giving _.._escape.txt with no folder part left.
    EXPECT_TRUE(suggested.modelFacingText.endsWith(u"to _.._escape.txt."_s)) << suggested.modelFacingText.toStdString();
    EXPECT_EQ(ws.read(u"_.._escape.txt"_s), "remember");
}

TEST_F(BrowseToolsChromium, APageThatNeverFinishesLoadingIsReadAsItStands)
{
    // The response delivers the opening of the page and never completes, so waiting for the load
    // to finish would not end by itself.
    server.route("/slow", ScriptedResponse::unfinishedPage(
                              "<html><head><title>Slow</title></head><body><p>The first part arrived</p>"));
    const ToolResult read = call(u"web_fetch"_s, uR"({"target":"%1"})"_s.arg(at(u"/slow"_s)));
    ASSERT_FALSE(read.isError) << read.modelFacingText.toStdString();
    // The note about the unfinished load stands between the address and the page text, so a reader
    // meets it before the partial content.
    EXPECT_TRUE(read.modelFacingText.contains(u"[fetch] Slow\n%1\n(the page had not finished loading; this is what had "
                                              "arrived)\n\nThe first part arrived"_s.arg(at(u"/slow"_s))))
        << read.modelFacingText.toStdString();
}

TEST_F(BrowseToolsChromium, ThePolicyRefusesPrivateAddressesBeforeAnyConnection)
{
    // The page is really served, so a refusal cannot be mistaken for a failed load.
    server.route("/", ScriptedResponse::html("<p>private</p>"));
    const auto guarded = tools(URLPolicy(true));
    // Both ways of opening an address are tried, since web_fetch takes a bare target while browser
    // needs an action as well.
    for (const QString &tool : {u"web_fetch"_s, u"browser"_s}) {
        const QString arguments = tool == u"web_fetch"_s ? uR"({"target":"%1"})"_s.arg(at(u"/"_s))
                                                        : uR"({"action":"open","target":"%1"})"_s.arg(at(u"/"_s));
        const ToolResult refused = call(guarded, tool, arguments);
        EXPECT_TRUE(refused.isError) << tool.toStdString();
        EXPECT_TRUE(refused.modelFacingText.startsWith(u"Refused to load http://127.0.0.1:"_s))
            << refused.modelFacingText.toStdString();
    }
    // Counting connections is stricter than counting requests: even a connection opened and
    // dropped without a request would show up. The server is new for this test, so zero covers
    // both tools.
    EXPECT_EQ(server.connectionCount(), 0);
}

} // namespace
