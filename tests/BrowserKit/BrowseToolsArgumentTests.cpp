/*
 * Runs the browsing tools without a browser and checks what they decide by themselves. The fixture
 * builds the tool set over three callbacks standing in for finding, escalating to and closing a
 * browser, and the first two raise a shared counter. The tests send raw JSON arguments through its
 * call helper, then look at the thrown error or the returned result. Where a refusal has to come
 * before any browser work, the test ends by expecting the counter to be zero. Bad paths and bad
 * arguments surface as exceptions, while policy refusals and missing sessions come back as
 * results.
 */
#include "BrowserKit/BrowseTools.h"
#include "ToolKit/ToolContainmentError.h"
#include "ToolKit/ToolDeclarations.h"
#include "ToolKit/ToolError.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// The tools over a browser that must never be asked: every call counts.
struct Unreachable {
    TempWorkspace ws;
    std::shared_ptr<int> asked = std::make_shared<int>(0);
    QHash<QString, std::shared_ptr<Tool>> tools;

    // With false the policy lets private addresses through, so argument tests are not cut short by
    // it; the private address test passes true.
    explicit Unreachable(URLPolicy policy = URLPolicy(false))
    {
        // The callbacks hold their own share of the counter instead of a pointer to the fixture,
        // so the count stays valid however long the tools keep them.
        const auto counter = asked;
        BrowseEngine::Resolver resolve = [counter]() -> QCoro::Task<ResolvedBrowser> {
            ++*counter;
            co_return ResolvedBrowser{};
        };
        // An empty optional stands for the user declining the visible window, and the last test
        // relies on that reading.
        BrowseEngine::Escalator escalate = [counter]() -> QCoro::Task<std::optional<ResolvedBrowser>> {
            ++*counter;
            co_return std::nullopt;
        };
        // False means there was nothing to close. This callback leaves the counter alone, so a
        // zero count says nothing about closing.
        BrowseEngine::Closer close = []() -> QCoro::Task<bool> { co_return false; };
        for (const auto &tool : BrowseTools::all(resolve, escalate, close, policy,
                                                 BrowserStateStore(ws.path(u"sessions"_s))))
            tools.insert(tool->name(), tool);
        // This page has to exist so that cases pairing it with a bad save path or a bad mode fail
        // for that reason and not for a missing target.
        ws.write(u"page.html"_s, "<p>hi</p>");
    }

    // The name must be one of the registered tools: an unknown one yields a null pointer that is
    // dereferenced here. Exceptions from the tool pass through to the test.
    ToolResult call(const QString &tool, const QString &arguments)
    {
        return runTask(tools.value(tool)->execute(arguments, ToolContext(ws.root())));
    }
};

TEST(BrowseTools, TheFiveToolsWithTheirDeclarations)
{
    Unreachable setup;
    // The hash is keyed by name, so two tools sharing a name would collapse into one entry and
    // bring the count below 5.
    EXPECT_EQ(QStringList(setup.tools.keyBegin(), setup.tools.keyEnd()).size(), 5);
    for (const auto &declaration : {ToolDeclarations::browse(), ToolDeclarations::webFetch(),
                                    ToolDeclarations::webSearch(), ToolDeclarations::browser(),
                                    ToolDeclarations::browserSession()}) {
        // A name without a tool gives a null pointer, hence the ASSERT before the description and
        // schema are read.
        const auto tool = setup.tools.value(declaration.name);
        ASSERT_TRUE(tool) << declaration.name.toStdString();
        EXPECT_EQ(tool->description(), declaration.description);
        EXPECT_EQ(tool->parametersJSONSchema(), declaration.parametersJSONSchema);
    }
}

TEST(BrowseTools, PathsOutsideTheWorkspaceAreRefusedBeforeTheBrowserIsAsked)
{
    Unreachable setup;
    // A file outside the workspace, reached through a link inside it.
    TempWorkspace elsewhere;
    const QString outside = elsewhere.write(u"secret.html"_s, "<p>secret</p>");
    // The link's own path lies inside the workspace, so comparing path text would accept it; the
    // refusal depends on following the link to its target.
    ASSERT_TRUE(QFile::link(outside, setup.ws.path(u"outside-link.html"_s)));
    // A linked folder covers targets that do not exist yet, such as outside-dir/out.html, where
    // there is no file to resolve and the parent folder decides.
    ASSERT_TRUE(QFile::link(elsewhere.root(), setup.ws.path(u"outside-dir"_s)));
    struct Case {
        QString tool, arguments;
    };
    // Reading, saving and downloading are each tried, with climbing paths and with links. In the
    // save cases the target page.html is valid, so the save path alone can cause the refusal.
    const QList<Case> cases{
        {u"web_fetch"_s, uR"({"target":"../escape.html"})"_s},
        {u"web_fetch"_s, uR"({"target":"outside-link.html"})"_s},
        {u"web_fetch"_s, uR"({"target":"file://%1"})"_s.arg(setup.ws.path(u"outside-link.html"_s))},
        {u"web_fetch"_s, uR"({"target":"page.html","mode":"html","save":"../out.html"})"_s},
        {u"web_fetch"_s, uR"({"target":"page.html","mode":"html","save":"outside-dir/out.html"})"_s},
        {u"browse"_s, uR"({"action":"open","path":"outside-dir/secret.html"})"_s},
        {u"browse"_s, uR"({"action":"html","path":"page.html","save":"../out.html"})"_s},
        {u"browse"_s, uR"({"action":"download","path":"../x.bin"})"_s},
        {u"browser"_s, uR"({"action":"download","target":"outside-dir/x.bin"})"_s},
        {u"browser"_s, uR"({"action":"screenshot","target":"../page.html"})"_s},
    };
    // Containment has its own exception type; a result flagged as an error would not satisfy this
    // check.
    for (const Case &c : cases)
        EXPECT_THROW(setup.call(c.tool, c.arguments), ToolContainmentError) << c.arguments.toStdString();
    EXPECT_EQ(*setup.asked, 0);
}

TEST(BrowseTools, BadArgumentsAreNamedBeforeTheBrowserIsAsked)
{
    Unreachable setup;
    struct Case {
        QString tool, arguments, message;
    };
    // The first literal uses the j delimiter because its JSON contains a parenthesis followed by a
    // quote, which would end a plain raw string early.
    const QList<Case> cases{
        {u"web_fetch"_s, uR"j({"target":"javascript:alert(1)"})j"_s, u"only http(s) URLs, about:blank and files"_s},
        {u"web_fetch"_s, uR"({"target":"chrome://settings"})"_s, u"only http(s) URLs"_s},
        {u"web_fetch"_s, uR"({"target":"data:text/html,<p>x</p>"})"_s, u"only http(s) URLs"_s},
        {u"web_fetch"_s, uR"({"target":"example.com"})"_s, u"neither an http(s) URL nor a file in the workspace"_s},
        {u"web_fetch"_s, uR"({"target":"   "})"_s, u"empty target"_s},
        {u"web_fetch"_s, uR"({"target":"page.html","mode":"pdf"})"_s, u"mode must be"_s},
        {u"web_fetch"_s, uR"({})"_s, u"missing required argument 'target'"_s},
        {u"web_search"_s, uR"({"query":"  "})"_s, u"empty search query"_s},
        {u"browse"_s, uR"({"action":"open"})"_s, u"action=open needs a 'url' or a 'path'"_s},
        {u"browse"_s, uR"({"action":"evaluate"})"_s, u"needs a 'script'"_s},
        {u"browse"_s, uR"({"action":"fly"})"_s, u"unknown action 'fly'"_s},
        {u"browse"_s, uR"({"action":"click"})"_s, u"click needs a 'selector' or a 'text'"_s},
        {u"browse"_s, uR"({"action":"scroll","to":"middle"})"_s, u"'to' must be"_s},
        {u"browse"_s, uR"({"action":"type","text":"x"})"_s, u"needs a 'selector'"_s},
        {u"browse"_s, uR"({"action":"save_session"})"_s, u"needs a 'name'"_s},
        {u"browser"_s, uR"({"action":"open"})"_s, u"needs a 'target'"_s},
        {u"browser"_s, uR"({"action":"fetch"})"_s, u"unknown action 'fetch'"_s},
        {u"browser"_s, uR"({"action":"scroll","dy":1.5})"_s, u"not a whole number"_s},
        {u"browser_session"_s, uR"({"action":"save","name":"../../x"})"_s, u"invalid session name"_s},
        {u"browser_session"_s, uR"({"action":"load","name":"a/b"})"_s, u"invalid session name"_s},
        {u"browser_session"_s, uR"({"action":"delete"})"_s, u"needs a 'name'"_s},
        {u"browser_session"_s, uR"({"action":"purge"})"_s, u"unknown action 'purge'"_s},
    };
    for (const Case &c : cases) {
        // A plain try block is used because both the kind and the text of the caught error are
        // examined.
        try {
            setup.call(c.tool, c.arguments);
            ADD_FAILURE() << "accepted " << c.arguments.toStdString();
        } catch (const ToolError &error) {
            // Ties the kind to the expected text: the example.com case expects a message starting
            // with "neither" and must be notFound, while "empty target" must be some other kind. A
            // new case whose message starts with "neither" falls under the same rule.
            EXPECT_EQ(error.kind() == ToolError::Kind::notFound, c.message.startsWith(u"neither"_s))
                << c.arguments.toStdString();
            EXPECT_TRUE(error.description().contains(c.message))
                << c.arguments.toStdString() << " -> " << error.description().toStdString();
        }
    }
    EXPECT_EQ(*setup.asked, 0);
}

TEST(BrowseTools, APrivateAddressIsRefusedByTheProductPolicyWithoutAsking)
{
    Unreachable setup(URLPolicy(true));
    // Covers IPv4 loopback, a 192.168 private address, IPv6 loopback in brackets and a link-local
    // address.
    for (const QString &arguments :
         {uR"({"target":"http://127.0.0.1:9/"})"_s, uR"({"target":"http://192.168.1.1/admin"})"_s,
          uR"({"target":"http://[::1]:8080/"})"_s, uR"({"target":"http://169.254.169.254/latest/meta-data"})"_s}) {
        // A policy refusal is returned as an error result, so unlike the argument errors above
        // nothing is caught here.
        const ToolResult result = setup.call(u"web_fetch"_s, arguments);
        EXPECT_TRUE(result.isError) << arguments.toStdString();
        EXPECT_TRUE(result.modelFacingText.startsWith(u"Refused to load http"_s)) << result.modelFacingText.toStdString();
    }
    EXPECT_EQ(*setup.asked, 0);
}

TEST(BrowseTools, SavedSessionsWithoutABrowser)
{
    Unreachable setup;
    EXPECT_EQ(setup.call(u"browser_session"_s, uR"({"action":"list"})"_s).modelFacingText, u"No saved browser sessions."_s);
    // A second store over the same folder writes the session after the tools were built, so the
    // listing below has to pick it up from disk.
    BrowserStateStore(setup.ws.path(u"sessions"_s))
        .save(u"github"_s, QJsonObject{{u"cookies"_s, QJsonArray{QJsonObject{{u"name"_s, u"sid"_s},
                                                                              {u"value"_s, u"VALUE-NEVER-SHOWN"_s},
                                                                              {u"domain"_s, u".github.com"_s}}}},
                                       {u"origins"_s, QJsonArray()}});
    const ToolResult listed = setup.call(u"browse"_s, uR"({"action":"list_sessions"})"_s);
    EXPECT_TRUE(listed.modelFacingText.contains(u"- github: saved "_s)) << listed.modelFacingText.toStdString();
    // The stored domain .github.com is shown without its leading dot, and the cookie is counted
    // while its value stays out of the text.
    EXPECT_TRUE(listed.modelFacingText.contains(u"1 cookie(s) for github.com"_s));
    EXPECT_FALSE(listed.modelFacingText.contains(u"VALUE-NEVER-SHOWN"_s));

    const ToolResult missing = setup.call(u"browser_session"_s, uR"({"action":"load","name":"gitlab"})"_s);
    EXPECT_TRUE(missing.isError);
    // The failed load also names the sessions that do exist, which gives the caller something to
    // retry with.
    EXPECT_EQ(missing.modelFacingText, u"No saved browser session named 'gitlab'. Saved: github."_s);

    EXPECT_EQ(setup.call(u"browser_session"_s, uR"({"action":"delete","name":"github"})"_s).modelFacingText,
              u"Deleted the saved browser session 'github'."_s);
    // The session was deleted through browser_session, so deleting it again through browse must
    // fail: both tools work on the same store.
    EXPECT_TRUE(setup.call(u"browse"_s, uR"({"action":"delete_session","name":"github"})"_s).isError);

    // The user declining the visible window is an answer, not a failure.
    const ToolResult declined = setup.call(u"browser"_s, uR"({"action":"open_browser","query":"x"})"_s);
    EXPECT_FALSE(declined.isError);
    EXPECT_TRUE(declined.modelFacingText.startsWith(u"The user declined"_s));
    EXPECT_EQ(setup.call(u"browser"_s, uR"({"action":"close_browser"})"_s).modelFacingText, u"No browser was open."_s);
}

} // namespace
