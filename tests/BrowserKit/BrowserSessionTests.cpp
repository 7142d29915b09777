// The browser session driving the real Chromium against pages served on the
// loopback interface.
#include "BrowserKit/BrowserSession.h"
#include "BrowserStandIns.h"

#include "support/LoopbackHttpServer.h"
#include "support/Processes.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::LoopbackHttpServer;
using pellox::test::RecordedRequest;
using pellox::test::ScriptedResponse;
using pellox::test::TempWorkspace;
using pellox::test::browserTimeout;
using pellox::test::commandLine;
using pellox::test::descendantsOf;
using pellox::test::runTask;

namespace {

// The fixture and most lifecycle tests pass this as the program that runs the driver. The test of
// a driver that cannot run passes /usr/bin/true in its place.
const QString python = u"/usr/bin/python3"_s;

// Runs one driver request to its end, bounded by browserTimeout, and gives back the reply object.
// A BrowserError raised by the request passes through to the caller, which failureOf relies on; a
// test that calls this directly fails on such an error.
QJsonObject ask(BrowserSession &session, const QString &op, QJsonObject args = {})
{
    return runTask(session.request(op, std::move(args)), browserTimeout);
}

// The error text of a request that must fail.
QString failureOf(BrowserSession &session, const QString &op, QJsonObject args)
{
    // Only BrowserError counts as the expected failure. An exception of another type leaves this
    // function and fails the test under its own name.
    try {
        ask(session, op, std::move(args));
    } catch (const BrowserError &error) {
        return error.description();
    }
    // ADD_FAILURE is used because the ASSERT macros need a function returning void. The test goes
    // on with an empty string, so the caller's check on the text fails too.
    ADD_FAILURE() << op.toStdString() << " did not fail";
    return {};
}

} // namespace

// One Chromium for the whole suite: each test loads its own pages.
class BrowserSessionTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The browser therefore keeps its page, cookies
    // and stored values from one test to the next, and each test has to open the page it works on.
    static void SetUpTestSuite()
    {
        workspace = new TempWorkspace;
        // The last argument asks for a headless browser; the visible-browser test passes false
        // there. The workspace is made first because the session takes its root, the folder that
        // file pages may come from.
        session = new BrowserSession(python, {}, workspace->root(), true);
        // The test servers listen on loopback addresses, which a policy made with true refuses
        // unless they are listed, so the suite starts with the open one.
        session->setPolicy(URLPolicy(false));
    }
    static void TearDownTestSuite()
    {
        // The shutdown has to finish while the session object still exists, and the workspace goes
        // last because the session was built on its root.
        runTask(session->shutdown(), browserTimeout);
        delete session;
        session = nullptr;
        delete workspace;
        workspace = nullptr;
    }
    // Only the policy is put back between tests. The test that narrows it also resets it, but a
    // failing ASSERT would return before that point, and the tests after it would then be refused
    // their own server.
    void TearDown() override { session->setPolicy(URLPolicy(false)); }

    // Static because SetUpTestSuite is static and every test shares the one browser; inline lets
    // the definition stand in the class.
    static inline TempWorkspace *workspace = nullptr;
    static inline BrowserSession *session = nullptr;
    // GoogleTest builds a new fixture object for each test, so routes and recorded requests start
    // afresh although the browser does not.
    LoopbackHttpServer server;
};

TEST_F(BrowserSessionTest, OpenGivesTitleSnippetAndConsoleErrors)
{
    server.route(
        "/",
        ScriptedResponse::html("<html><head><title>Welcome</title></head><body><h1>Hello from the loopback</h1>"
                               "<script>console.error('something broke'); console.log('quiet');</script>"
                               "</body></html>"));
    // Chromium asks for a favicon; on a slow machine its 404 can land while the
    // console is still being collected and count as a second error.
    server.route("/favicon.ico", ScriptedResponse::text(200, QByteArray(), "image/x-icon"));
    const QJsonObject opened = runTask(session->open(server.url().toString()), browserTimeout);
    EXPECT_EQ(opened.value(u"url"_s).toString(), server.url().toString());
    EXPECT_EQ(opened.value(u"title"_s).toString(), u"Welcome"_s);
    EXPECT_TRUE(opened.value(u"text"_s).toString().contains(u"Hello from the loopback"_s));
    const QJsonArray console = opened.value(u"console"_s).toArray();
    // An ASSERT, so that at(0) below is not reached on an empty list. The page logs one error and
    // one plain message; a count of 1 shows that console.log is left out.
    ASSERT_EQ(console.size(), 1) << QJsonDocument(console).toJson().toStdString();
    EXPECT_TRUE(console.at(0).toString().contains(u"something broke"_s));
    // A load that completes has no timedOut key at all, rather than one set to false; the
    // slow-page test sees it set to true.
    EXPECT_FALSE(opened.contains(u"timedOut"_s));
    EXPECT_TRUE(session->isRunning());

    const QJsonObject current = ask(*session, u"current"_s);
    EXPECT_EQ(current.value(u"title"_s).toString(), u"Welcome"_s);
}

TEST_F(BrowserSessionTest, FetchGivesTheWholeTextWhereOpenGivesASnippet)
{
    // The 200 paragraphs, numbered 0 to 199, come to 10,290 characters of text. THE END follows
    // the last one, so finding it proves that nothing was cut, and missing it in the reply to open
    // proves that the snippet was.
    QByteArray article;
    for (int i = 0; i < 200; ++i)
        article += "<p>Paragraph " + QByteArray::number(i) + " of the article, with some words in it.</p>";
    server.route("/article",
                 ScriptedResponse::html("<html><title>Long read</title><body><nav>Menu</nav><article>" + article
                                        + "<p>THE END</p></article></body></html>"));
    // The nav element lies outside the article element, so the absence of its word shows that the
    // text was taken from the article and not from the whole body.
    const QJsonObject fetched = ask(*session, u"fetch"_s, {{u"url"_s, server.url(u"/article"_s).toString()}});
    const QString text = fetched.value(u"text"_s).toString();
    EXPECT_EQ(fetched.value(u"title"_s).toString(), u"Long read"_s);
    EXPECT_TRUE(text.contains(u"Paragraph 0 of the article"_s));
    EXPECT_TRUE(text.contains(u"THE END"_s));
    EXPECT_FALSE(text.contains(u"Menu"_s)) << "the article is the readable part";

    const QJsonObject opened = runTask(session->open(server.url(u"/article"_s).toString()), browserTimeout);
    EXPECT_LT(opened.value(u"text"_s).toString().size(), text.size());
    EXPECT_FALSE(opened.value(u"text"_s).toString().contains(u"THE END"_s));
}

TEST_F(BrowserSessionTest, ClickFollowsALinkByTextOrSelector)
{
    server.route("/",
                 ScriptedResponse::html("<html><title>Start</title><body><p>intro</p>"
                                        "<a href='/second'>Go to the second page</a> <a id='third' href='/third'>3</a>"
                                        "</body></html>"));
    server.route("/second",
                 ScriptedResponse::html("<html><title>Second</title><body>You followed the link</body></html>"));
    server.route("/third", ScriptedResponse::html("<html><title>Third</title><body>by selector</body></html>"));

    runTask(session->open(server.url().toString()), browserTimeout);
    // The text given is only a part of the link's label, "Go to the second page". The reply
    // already describes the page the click led to, so no separate request is needed to read it.
    const QJsonObject byText = ask(*session, u"click"_s, {{u"text"_s, u"second page"_s}});
    EXPECT_EQ(byText.value(u"url"_s).toString(), server.url(u"/second"_s).toString());
    EXPECT_EQ(byText.value(u"title"_s).toString(), u"Second"_s);
    EXPECT_TRUE(byText.value(u"text"_s).toString().contains(u"You followed the link"_s));

    // The first click left the start page, so it is opened again before the link with the id can
    // be found.
    runTask(session->open(server.url().toString()), browserTimeout);
    const QJsonObject bySelector = ask(*session, u"click"_s, {{u"selector"_s, u"#third"_s}});
    EXPECT_EQ(bySelector.value(u"title"_s).toString(), u"Third"_s);

    // The browser now shows the third page, which has no such element. The error has to name the
    // selector so that the caller can tell which one failed.
    const QString missing = failureOf(*session, u"click"_s, {{u"selector"_s, u"#nowhere"_s}});
    EXPECT_TRUE(missing.contains(u"#nowhere"_s)) << missing.toStdString();
}

// An element without a box is clicked by script: the one the search chose, not
// another that merely contains the text.
TEST_F(BrowserSessionTest, ClickOnABoxlessElementClicksTheOneFound)
{
    // The wrong link comes first in the document and its label contains "Next"; the right one is
    // labelled exactly "Next" but has no width or height. Taking the first partial match, or
    // searching again by text for the scripted click, would end on the wrong page.
    server.route("/", ScriptedResponse::html("<html><title>Start</title><body><a href='/wrong'>Next page</a> "
                                             "<a href='/right' style='display:inline-block;width:0;height:0;"
                                             "overflow:hidden'>Next</a></body></html>"));
    server.route("/right", ScriptedResponse::html("<html><title>Right</title><body>the exact match</body></html>"));
    server.route("/wrong", ScriptedResponse::html("<html><title>Wrong</title><body>a partial match</body></html>"));

    runTask(session->open(server.url().toString()), browserTimeout);
    const QJsonObject clicked = ask(*session, u"click"_s, {{u"text"_s, u"Next"_s}});
    EXPECT_EQ(clicked.value(u"title"_s).toString(), u"Right"_s);
}

TEST_F(BrowserSessionTest, TypeAndSubmitPostsTheForm)
{
    // The handler chooses by method and not by path: a POST is answered with its own body, and any
    // other request, whatever its path, gets the form.
    server.setHandler([](const RecordedRequest &request) {
        if (request.method == "POST")
            return ScriptedResponse::html("<html><title>Thanks</title><body>Got " + request.body + "</body></html>");
        return ScriptedResponse::html("<html><title>Form</title><body><form method='post' action='/submit'>"
                                      "<input id='name' name='name' value='old text'><input id='city' name='city'>"
                                      "</form></body></html>");
    });
    runTask(session->open(server.url(u"/form"_s).toString()), browserTimeout);
    // The field starts with "old text". With clear set the typed name replaces it; otherwise the
    // old words would turn up in the posted body checked below.
    const QJsonObject typed = ask(*session, u"type"_s,
                                  {{u"selector"_s, u"#name"_s}, {u"text"_s, u"Ada Lovelace"_s}, {u"clear"_s, true}});
    EXPECT_EQ(typed.value(u"title"_s).toString(), u"Form"_s) << "typing alone does not submit";
    // Typing into the second field with submit set sends the whole form, so the name typed by the
    // earlier request has to be still in place.
    const QJsonObject submitted = ask(*session, u"type"_s,
                                      {{u"selector"_s, u"#city"_s}, {u"text"_s, u"London"_s}, {u"submit"_s, true}});
    EXPECT_EQ(submitted.value(u"title"_s).toString(), u"Thanks"_s);
    EXPECT_EQ(submitted.value(u"url"_s).toString(), server.url(u"/submit"_s).toString());

    const auto posts = std::count_if(server.requests().cbegin(), server.requests().cend(),
                                     [](const RecordedRequest &r) { return r.method == "POST"; });
    // Must stop the test when nothing was posted: the search below would then give the end
    // iterator, which may not be dereferenced.
    ASSERT_EQ(posts, 1);
    const auto post = std::find_if(server.requests().cbegin(), server.requests().cend(),
                                   [](const RecordedRequest &r) { return r.method == "POST"; });
    EXPECT_EQ(post->path, "/submit");
    // A form is sent URL-encoded by default, with its fields in document order and a space written
    // as a plus sign, so "Ada Lovelace" arrives as "Ada+Lovelace".
    EXPECT_EQ(post->body, "name=Ada+Lovelace&city=London");
}

TEST_F(BrowserSessionTest, EvaluateGivesTheValueOrTheScriptsError)
{
    server.route(
        "/", ScriptedResponse::html("<html><title>Numbers</title><body><ul><li>3</li><li>4</li></ul></body></html>"));
    runTask(session->open(server.url().toString()), browserTimeout);
    // The script returns an object, which comes back as JSON with its types kept: the two items
    // add up to the number 7, not to the text "34", because Number converts each one first.
    const QJsonObject sum = ask(*session, u"evaluate"_s,
                                {{u"script"_s, u"(() => { const items = [...document.querySelectorAll('li')]; "
                                               u"return {title: document.title, total: items.reduce((a, e) => a + "
                                               u"Number(e.textContent), 0)}; })()"_s}});
    EXPECT_EQ(sum.value(u"value"_s).toObject(), (QJsonObject{{u"title"_s, u"Numbers"_s}, {u"total"_s, 7}}));

    // The promise resolves after 50 ms. Getting "later" shows that the driver waits for the result
    // instead of returning the pending promise.
    const QJsonObject awaited = ask(*session, u"evaluate"_s,
                                    {{u"script"_s, u"new Promise(r => setTimeout(() => r('later'), 50))"_s}});
    EXPECT_EQ(awaited.value(u"value"_s).toString(), u"later"_s);

    // This script is a statement and not an expression, and the message of the thrown error has to
    // survive into the BrowserError.
    const QString thrown = failureOf(*session, u"evaluate"_s, {{u"script"_s, u"throw new Error('no such thing')"_s}});
    EXPECT_TRUE(thrown.contains(u"no such thing"_s)) << thrown.toStdString();
}

TEST_F(BrowserSessionTest, ScreenshotsArePngImages)
{
    server.route(
        "/",
        ScriptedResponse::html("<html><title>Picture</title><body style='height:3000px'>"
                               "<div id='box' style='width:120px;height:80px;background:red'></div></body></html>"));
    const QString url = server.url().toString();
    struct Case {
        const char *name;
        QJsonObject args;
    };
    // The order matters: only the first case gives an address and loads the page, and the other
    // two take their pictures of the page it left open.
    const Case cases[] = {
        {"viewport", {{u"url"_s, url}}},
        {"full page", {{u"fullPage"_s, true}}},
        {"element", {{u"selector"_s, u"#box"_s}}},
    };
    QHash<QByteArray, QPair<quint32, quint32>> sizes;
    for (const Case &c : cases) {
        const QByteArray png = QByteArray::fromBase64(ask(*session, u"screenshot"_s, c.args).value(u"png"_s)
                                                          .toString().toLatin1());
        // The size fields read below end at byte 23, so a shorter reply has to stop the test
        // before be32 indexes past its end.
        ASSERT_GT(png.size(), 24) << c.name;
        EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n")) << c.name;
        // A PNG begins with an 8-byte signature and the 4-byte length of the first chunk, so the
        // name of that chunk stands at offset 12. Its width follows at 16 and its height at 20.
        EXPECT_EQ(png.mid(12, 4), "IHDR") << c.name;
        // Reads a big-endian 32-bit number. The bytes 00 00 0B B8 give 11 * 256 + 184 = 3000. Each
        // char goes through quint8 first, because a byte such as B8 is negative where char is
        // signed and would spoil the upper bits.
        const auto be32 = [&png](int at) {
            return quint32(quint8(png[at])) << 24 | quint32(quint8(png[at + 1])) << 16 |
                   quint32(quint8(png[at + 2])) << 8 | quint8(png[at + 3]);
        };
        sizes.insert(c.name, {be32(16), be32(20)});
    }
    // The exact match with the box's CSS size holds only while one CSS pixel is one image pixel.
    // The full page is tested with "at least", since the body's default margin can add to its 3000
    // pixels.
    EXPECT_EQ(sizes.value("element"), (QPair<quint32, quint32>(120, 80)));
    EXPECT_GE(sizes.value("full page").second, 3000u);
    EXPECT_LT(sizes.value("viewport").second, 3000u);
    const QString missing = failureOf(*session, u"screenshot"_s, {{u"selector"_s, u"#absent"_s}});
    EXPECT_TRUE(missing.contains(u"#absent"_s));
}

TEST_F(BrowserSessionTest, HtmlScrollAndDiagnoseReadTheCurrentPage)
{
    server.route("/",
                 ScriptedResponse::html(
                     "<html><title>Parts</title><body style='height:5000px'><div id='a'><b>bold</b></div>"
                     "<img src='/pixel.png'><div id='far' style='margin-top:4000px'>far</div></body></html>"));
    // The image fails on purpose, so that the diagnosis has a request with a status other than 200
    // to report.
    server.route("/pixel.png", ScriptedResponse::text(404, "none"));
    runTask(session->open(server.url().toString()), browserTimeout);

    // The element's own tag is part of the result. The source has single quotes around the id and
    // the answer double ones, because the browser writes the HTML out from its document tree. With
    // no selector, the next request gives the whole document.
    EXPECT_EQ(ask(*session, u"html"_s, {{u"selector"_s, u"#a"_s}}).value(u"html"_s).toString(),
              u"<div id=\"a\"><b>bold</b></div>"_s);
    EXPECT_TRUE(ask(*session, u"html"_s).value(u"html"_s).toString().contains(u"<title>Parts</title>"_s));

    // The three scrolls build on one another: 500 pixels down from the top, then to the element
    // that lies below a 4000-pixel margin, then back to 0. The second is only compared with 3000,
    // as the exact position depends on the viewport height and on where the element is aligned.
    EXPECT_EQ(ask(*session, u"scroll"_s, {{u"dy"_s, 500}}).value(u"scrollY"_s).toInt(), 500);
    EXPECT_GT(ask(*session, u"scroll"_s, {{u"selector"_s, u"#far"_s}}).value(u"scrollY"_s).toInt(), 3000);
    EXPECT_EQ(ask(*session, u"scroll"_s, {{u"to"_s, u"top"_s}}).value(u"scrollY"_s).toInt(), 0);

    const QJsonObject diagnosis = ask(*session, u"diagnose"_s, {{u"url"_s, server.url().toString()}});
    EXPECT_TRUE(diagnosis.value(u"timing"_s).toObject().contains(u"load"_s));
    // Statuses are looked up by address because the page may cause further requests, and their
    // order is not fixed. An address missing from the reply reads as 0, which fails the
    // comparison.
    QHash<QString, int> statuses;
    for (const QJsonValue &entry : diagnosis.value(u"requests"_s).toArray())
        statuses.insert(entry.toObject().value(u"url"_s).toString(), entry.toObject().value(u"status"_s).toInt());
    EXPECT_EQ(statuses.value(server.url().toString()), 200);
    EXPECT_EQ(statuses.value(server.url(u"/pixel.png"_s).toString()), 404);
}

TEST_F(BrowserSessionTest, APageThatNeverFinishesLoadingIsAnsweredAsItStands)
{
    server.route("/slow", ScriptedResponse::unfinishedPage(
                              "<html><head><title>Slow</title></head><body><p>The first part arrived</p>"));
    // The response never ends, so only the timeout can end the wait. The reply is a normal one
    // with timedOut set, not an error, and holds the title and text that had arrived by then.
    const QJsonObject opened = ask(*session, u"open"_s, {{u"url"_s, server.url(u"/slow"_s).toString()},
                                                       {u"timeout"_s, 3}});
    EXPECT_TRUE(opened.value(u"timedOut"_s).toBool());
    EXPECT_EQ(opened.value(u"title"_s).toString(), u"Slow"_s);
    EXPECT_TRUE(opened.value(u"text"_s).toString().contains(u"The first part arrived"_s));

    // The browser is still usable afterwards.
    server.route("/", ScriptedResponse::html("<html><title>Fine</title></html>"));
    EXPECT_EQ(runTask(session->open(server.url().toString()), browserTimeout).value(u"title"_s).toString(),
              u"Fine"_s);
}

TEST_F(BrowserSessionTest, RequestsToAHostThePolicyRefusesNeverLeave)
{
    LoopbackHttpServer other{QHostAddress(u"127.0.0.2"_s)};
    other.route("/secret", ScriptedResponse::html("<html><title>Secret</title><body>internal</body></html>"));
    other.route("/pixel.png", ScriptedResponse::text(200, "x", "image/png"));
    const QByteArray target = other.url(u"/secret"_s).toEncoded();
    server.route("/go", ScriptedResponse::text(302, "").header("Location", target));
    server.route("/embeds",
                 ScriptedResponse::html("<html><title>Embeds</title><body><img src='"
                                        + other.url(u"/pixel.png"_s).toEncoded() + "'><p>page</p></body></html>"));

    // Private hosts are refused here except the address of the fixture's own server. The second
    // server differs from it by address, so whatever goes there has to be stopped.
    session->setPolicy(URLPolicy(true).allowing({QHostAddress(u"127.0.0.1"_s)}));
    // The first address is allowed and only the redirect's target is not. The recorded request for
    // /go shows that the first hop was really made, and the error has to name the host that was
    // refused.
    const QString refused = failureOf(*session, u"open"_s, {{u"url"_s, server.url(u"/go"_s).toString()}});
    EXPECT_TRUE(refused.contains(u"127.0.0.2"_s)) << refused.toStdString();
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().first().path, "/go");

    // A page on the allowed host loads; what it embeds from the other host does not.
    const QJsonObject embeds = runTask(session->open(server.url(u"/embeds"_s).toString()), browserTimeout);
    EXPECT_EQ(embeds.value(u"title"_s).toString(), u"Embeds"_s);
    // A browser can also reject a cross-origin fetch after the request went out, so "refused"
    // alone proves little. The connection count below settles it.
    const QJsonObject fetched = ask(*session, u"evaluate"_s,
                                    {{u"script"_s, u"fetch('%1').then(() => 'reached', () => 'refused')"_s
                                                       .arg(QString::fromLatin1(target))}});
    EXPECT_EQ(fetched.value(u"value"_s).toString(), u"refused"_s);
    // WebSockets pass by the request interception, so pages get none.
    const QString socketURL = u"ws://127.0.0.2:%1/socket"_s.arg(other.port());
    // The constructor has to throw at once; the script catches the exception and returns its name,
    // so that the reply tells a refusal from a socket that was opened.
    const QJsonObject socket = ask(*session, u"evaluate"_s,
                                   {{u"script"_s, u"(() => { try { new WebSocket('%1'); return 'opened'; } "
                                                  u"catch (e) { return e.name; } })()"_s.arg(socketURL)}});
    EXPECT_EQ(socket.value(u"value"_s).toString(), u"SecurityError"_s);
    // One count covers all four attempts: the redirect, the embedded image, the fetch and the
    // socket. It has to be read before the policy is opened again.
    EXPECT_EQ(other.connectionCount(), 0);

    // The same redirect under a policy that admits private hosts does reach it.
    session->setPolicy(URLPolicy(false));
    // This is the counter-check: the second server does answer, so the zero above came from the
    // policy and not from a server that could not be reached.
    const QJsonObject followed = runTask(session->open(server.url(u"/go"_s).toString()), browserTimeout);
    EXPECT_EQ(followed.value(u"title"_s).toString(), u"Secret"_s);
    EXPECT_GE(other.connectionCount(), 1);
}

TEST_F(BrowserSessionTest, APageFromTheWorkspaceLoadsOnlyTheWorkspacesFiles)
{
    // One image serves all three places, so a width of 0 cannot come from bad image data. A loaded
    // image reports a naturalWidth of 10, a failed one 0.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' "
                           "height='10'/></svg>";
    TempWorkspace outside;
    const QString secret = outside.write(u"secret.svg"_s, svg);
    workspace->write(u"pages/inside.svg"_s, svg);
    // The link's own path lies inside the workspace while its target lies outside, so a check of
    // the path as written would let it through; the target has to be resolved.
    ASSERT_TRUE(QFile::link(secret, workspace->root() + u"/pages/link.svg"_s));
    const QString page = workspace->write(
        u"pages/index.html"_s,
        "<html><title>Local</title><body><img id='in' src='inside.svg'><img id='out' src='"
            + QUrl::fromLocalFile(secret).toEncoded() + "'><img id='link' src='link.svg'></body></html>");

    const QJsonObject opened = runTask(session->open(QUrl::fromLocalFile(page).toString()), browserTimeout);
    EXPECT_EQ(opened.value(u"title"_s).toString(), u"Local"_s);
    // The widths are joined in the order in, out, link, which makes "10,0,0" readable as one
    // result for each image.
    const QJsonObject widths = ask(*session, u"evaluate"_s,
                                   {{u"script"_s, u"['in', 'out', 'link'].map(id => "
                                                  u"document.getElementById(id).naturalWidth).join(',')"_s}});
    // Its own image shows; a file elsewhere on the disk, named or behind a link, does not.
    EXPECT_EQ(widths.value(u"value"_s).toString(), u"10,0,0"_s);
}

TEST_F(BrowserSessionTest, AWorkspaceFileIsReadByTheHostAndAFifoIsRefused)
{
    // The host reads what it admitted and hands the browser those bytes: a FIFO
    // named like a page is refused by name instead of holding the load.
    workspace->mkdir(u"fifo"_s);
    const QString fifo = workspace->path(u"fifo/notes.html"_s);
    // Opening a FIFO for reading blocks until a writer comes, and here none does. The timeout in
    // the request below bounds the wait should the file be opened after all.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString refused =
        failureOf(*session, u"open"_s, {{u"url"_s, QUrl::fromLocalFile(fifo).toString()}, {u"timeout"_s, 5}});
    EXPECT_TRUE(refused.contains(u"notes.html is a FIFO (named pipe), not a regular file"_s)) << refused.toStdString();

    // An ordinary file in the same folder loads, so the refusal was due to the kind of file and
    // not to its place.
    const QString page = workspace->write(u"fifo/page.html"_s, "<html><title>Read by the host</title></html>");
    const QJsonObject opened = runTask(session->open(QUrl::fromLocalFile(page).toString()), browserTimeout);
    EXPECT_EQ(opened.value(u"title"_s).toString(), u"Read by the host"_s);
}

TEST_F(BrowserSessionTest, SavedStateComesBackAfterAClear)
{
    // HttpOnly hides the cookie from page scripts, so the export cannot be gathered from
    // document.cookie; it has to come from the browser itself.
    server.route("/",
                 ScriptedResponse::html("<html><title>Login</title><body>in</body></html>")
                     .header("Set-Cookie", "sid=abc123; Path=/; Max-Age=3600; HttpOnly"));
    runTask(session->open(server.url().toString()), browserTimeout);
    ask(*session, u"evaluate"_s, {{u"script"_s, u"localStorage.setItem('theme', 'dark')"_s}});

    const QJsonObject state = ask(*session, u"state_export"_s);
    const QJsonArray cookies = state.value(u"cookies"_s).toArray();
    // The browser is shared, so this count holds only while no other test of the suite leaves a
    // cookie behind. A new test that sets one should clear the state at its end.
    ASSERT_EQ(cookies.size(), 1);
    EXPECT_EQ(cookies.at(0).toObject().value(u"name"_s).toString(), u"sid"_s);
    const QJsonArray origins = state.value(u"origins"_s).toArray();
    ASSERT_EQ(origins.size(), 1);
    EXPECT_EQ(origins.at(0).toObject().value(u"localStorage"_s).toObject(), (QJsonObject{{u"theme"_s, u"dark"_s}}));

    ask(*session, u"state_clear"_s);
    EXPECT_TRUE(ask(*session, u"state_export"_s).value(u"cookies"_s).toArray().isEmpty());

    // The exported object goes back unchanged, so what state_export writes must remain what
    // state_import accepts.
    ask(*session, u"state_import"_s, {{u"state"_s, state}});
    runTask(session->open(server.url().toString()), browserTimeout);
    // The page sets the same cookie on each visit, but a request is sent before its response
    // arrives. The cookie in this request can therefore only come from the import.
    EXPECT_EQ(server.pageRequests().last().headers.value("cookie"), "sid=abc123");
    EXPECT_EQ(ask(*session, u"evaluate"_s, {{u"script"_s, u"localStorage.getItem('theme')"_s}}).value(u"value"_s),
              QJsonValue(u"dark"_s));
}

TEST_F(BrowserSessionTest, DownloadsAreHandedOverOldestFirst)
{
    // Also relies on the shared browser: no earlier test may leave a download waiting. An empty
    // queue is a normal reply with none set, not an error.
    EXPECT_TRUE(ask(*session, u"download"_s).value(u"none"_s).toBool());
    // The attachment header makes Chromium save the file instead of showing it, so the click
    // starts a download and not a page load.
    server.route("/report.csv", ScriptedResponse::text(200, "a,b\n1,2\n", "text/csv")
                                    .header("Content-Disposition", "attachment; filename=\"report.csv\""));
    server.route("/",
                 ScriptedResponse::html(
                     "<html><title>Files</title><body><a href='/report.csv'>get the report</a></body></html>"));
    runTask(session->open(server.url().toString()), browserTimeout);
    ask(*session, u"click"_s, {{u"text"_s, u"get the report"_s}});
    const QJsonObject download = ask(*session, u"download"_s);
    EXPECT_EQ(download.value(u"filename"_s).toString(), u"report.csv"_s);
    EXPECT_EQ(QByteArray::fromBase64(download.value(u"data"_s).toString().toLatin1()), "a,b\n1,2\n");
    // A download is handed over once: the request above took it, so asking again finds nothing.
    EXPECT_TRUE(ask(*session, u"download"_s).value(u"none"_s).toBool());
}

TEST_F(BrowserSessionTest, UnknownOpsAndBadArgumentsAreErrors)
{
    EXPECT_TRUE(failureOf(*session, u"fly"_s, {}).contains(u"fly"_s));
    // The address is missing here, and the selector in the next call. Only the presence of a
    // message is checked, so its wording may change freely.
    EXPECT_FALSE(failureOf(*session, u"open"_s, {}).isEmpty());
    EXPECT_FALSE(failureOf(*session, u"type"_s, {{u"text"_s, u"x"_s}}).isEmpty());
    // The driver stays up after errors.
    EXPECT_TRUE(ask(*session, u"current"_s).contains(u"url"_s));
}

TEST(BrowserSessionLifecycle, ShutdownBeforeAnyRequestIsANoOp)
{
    // Building a session starts no process; the driver comes up with the first request. A shutdown
    // before that has nothing to end and must still complete.
    BrowserSession session(python, {}, u"/tmp"_s, true);
    EXPECT_FALSE(session.isRunning());
    runTask(session.shutdown());
    EXPECT_FALSE(session.isRunning());
    EXPECT_TRUE(session.driverScriptPath().isEmpty());
}

TEST(BrowserSessionLifecycle, ADriverThatCannotRunFailsTheRequestAndLeavesNothing)
{
    // What a session gets when its owner is gone: a program that exits at once.
    BrowserSession session(u"/usr/bin/true"_s, {}, u"/tmp"_s, true);
    // The program exits without ever answering, so the request has to fail with BrowserError
    // instead of waiting. The script path is empty afterwards, and a shutdown on the failed
    // session must still return.
    EXPECT_THROW(runTask(session.open(u"about:blank"_s), browserTimeout), BrowserError);
    EXPECT_FALSE(session.isRunning());
    EXPECT_TRUE(session.driverScriptPath().isEmpty());
    runTask(session.shutdown());
}

TEST(BrowserSessionLifecycle, TheScriptGoesOnceReadAndShutdownEndsChromium)
{
    TempWorkspace workspace;
    LoopbackHttpServer server;
    server.route("/", ScriptedResponse::html("<html><title>Up</title></html>"));
    // Taken before the session starts anything, so that the subtraction below leaves only the
    // processes this session brought up, not others the test program already had.
    const QSet<qint64> before = descendantsOf(getpid());
    BrowserSession session(python, {}, workspace.root(), true);
    session.setPolicy(URLPolicy(false));
    EXPECT_EQ(runTask(session.open(server.url().toString()), browserTimeout).value(u"title"_s).toString(), u"Up"_s);

    const QString script = session.driverScriptPath();
    ASSERT_FALSE(script.isEmpty());
    // Read by the interpreter, the script has left the temporary folder: a
    // process ended by a signal leaves nothing there.
    EXPECT_TRUE(script.startsWith(QDir::tempPath() + u"/pellox-browser-driver-"_s)) << script.toStdString();
    EXPECT_FALSE(QFileInfo::exists(script));
    const QSet<qint64> started = descendantsOf(getpid()) - before;
    QString profile;
    for (const qint64 pid : started) {
        const QByteArray line = commandLine(pid);
        const qsizetype at = line.indexOf("--user-data-dir=");
        // The option's name with its equals sign is 16 characters long, so the value starts at at
        // + 16 and runs to the next space. With the option at 30 and the space at 60, the path is
        // the 14 characters from 46 on. Asking for the pipe option as well picks out the browser's
        // own process.
        if (line.contains("--remote-debugging-pipe") && at >= 0)
            profile = QString::fromLocal8Bit(line.mid(at + 16, line.indexOf(' ', at) - at - 16));
    }
    // An empty path would make the later check that the folder is gone meaningless, so the test
    // stops here.
    ASSERT_FALSE(profile.isEmpty()) << "Chromium runs with DevTools on a pipe and a profile of its own";
    EXPECT_TRUE(QFileInfo(profile).isDir());
    for (const qint64 pid : started)
        EXPECT_FALSE(commandLine(pid).contains("--remote-debugging-port")) << "no TCP port unless asked for";

    runTask(session.shutdown(), browserTimeout);
    EXPECT_FALSE(session.isRunning());
    EXPECT_FALSE(QFileInfo::exists(script));
    EXPECT_TRUE(session.driverScriptPath().isEmpty());
    // The reaper's last kill may land a moment after the driver is gone.
    EXPECT_TRUE(pellox::test::waitUntilGone(started.values(), std::chrono::seconds(30)));
    // Names each process left over with its command line, which the single result of the wait
    // above cannot tell.
    for (const qint64 pid : started) {
        if (pellox::test::processAlive(pid))
            ADD_FAILURE() << "still running: " << pid << " " << commandLine(pid).toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(profile)) << "the throw-away profile is removed";

    // A later request starts a new driver.
    EXPECT_EQ(runTask(session.open(server.url().toString()), browserTimeout).value(u"title"_s).toString(), u"Up"_s);
    runTask(session.shutdown(), browserTimeout);
}

TEST(BrowserSessionLifecycle, AVisibleBrowserKeepsItsLoginsInTheProfileFolder)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "a visible browser needs a display (run inside scripts/test-env.sh)";
    TempWorkspace workspace;
    LoopbackHttpServer server;
    // Only /login sets the cookie. When the second browser asks for /home and sends it, the cookie
    // can only have come from the profile on disk. Max-Age matters: without it the cookie would
    // last only as long as the browser session.
    server.setHandler([](const RecordedRequest &request) {
        if (request.path == "/login")
            return ScriptedResponse::html("<html><title>Signed in</title></html>")
                .header("Set-Cookie", "login=yes; Path=/; Max-Age=86400");
        return ScriptedResponse::html("<html><title>Home</title></html>");
    });
    const QString profile = workspace.path(u"browser-profile/SESSION"_s);
    {
        // The block ends the first session before the second is built, as Chromium locks a profile
        // folder to one running browser.
        BrowserSession first(python, {}, workspace.root(), false, profile);
        first.setPolicy(URLPolicy(false));
        EXPECT_FALSE(first.isHeadless());
        runTask(first.open(server.url(u"/login"_s).toString()), browserTimeout);
        runTask(first.shutdown(), browserTimeout);
    }
    EXPECT_TRUE(QFileInfo(profile).isDir()) << "a persistent profile stays";
    // The folder holds logins, so neither the group nor other users may read it; the masked
    // permissions have to be empty.
    EXPECT_EQ(QFileInfo(profile).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFileDevice::Permissions());

    BrowserSession second(python, {}, workspace.root(), false, profile);
    second.setPolicy(URLPolicy(false));
    runTask(second.open(server.url(u"/home"_s).toString()), browserTimeout);
    EXPECT_EQ(server.pageRequests().last().headers.value("cookie"), "login=yes");
    runTask(second.shutdown(), browserTimeout);
}

TEST(BrowserSessionLifecycle, ADevToolsPortOpensOnlyWhenAskedForAndOnlyOnLoopback)
{
    TempWorkspace workspace;
    int port = 0;
    {
        QTcpServer probe; // a port that is free now
        // Port 0 lets the system choose. The number is kept outside the block, whose end closes
        // the probe so that Chromium can bind the same port.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    BrowserSession session(python, {}, workspace.root(), true, std::nullopt, port);
    session.setPolicy(URLPolicy(false));
    // This is the session's first request, so it also starts the browser that the socket below
    // connects to.
    EXPECT_EQ(ask(session, u"devtools_port"_s).value(u"port"_s).toInt(), port);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    ASSERT_TRUE(socket.waitForConnected(30'000)) << socket.errorString().toStdString();
    socket.write("GET /json/version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    // The reply may come in pieces, so it is gathered until the word appears. A closed connection
    // or 30 seconds without data ends the loop, and the check after it then fails.
    while (!reply.contains("Browser") && socket.waitForReadyRead(30'000))
        reply += socket.readAll();
    EXPECT_TRUE(reply.contains("\"Browser\"")) << reply.toStdString();
    socket.close();

    // Nothing listens on the machine's other addresses.
    bool listensElsewhere = false;
    QFile tcp(u"/proc/net/tcp"_s);
    ASSERT_TRUE(tcp.open(QIODevice::ReadOnly));
    // The kernel's table writes ports as four upper-case hex digits: 8080 becomes 1F90, and 80
    // becomes 0050 through the padding.
    const QByteArray hexPort = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : tcp.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields.at(3) == "0A" && fields.at(1).endsWith(":" + hexPort))
            listensElsewhere = listensElsewhere || !fields.at(1).startsWith("0100007F:");
    }
    EXPECT_FALSE(listensElsewhere);
    runTask(session.shutdown(), browserTimeout);

    BrowserSession without(python, {}, workspace.root(), true);
    // The error is expected only while this variable is unset or empty, so the check is left out
    // where the surroundings set it.
    if (qEnvironmentVariableIsEmpty("PELLOX_BROWSER_CDP_PORT")) {
        EXPECT_TRUE(failureOf(without, u"devtools_port"_s, {}).contains(u"no DevTools port"_s));
    }
    runTask(without.shutdown(), browserTimeout);
}
