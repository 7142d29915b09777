// The http_request tool over the credentialed client and a real HTTP server on 127.0.0.1.
#include "CredentialKit/HTTPRequestTool.h"

#include "support/Printers.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::LoopbackHttpServer;
using pellox::test::runTask;
using pellox::test::ScriptedResponse;

namespace {

// The "api" credential on the server, with a fixed secret.
CredentialClient clientFor(const LoopbackHttpServer &server)
{
    // The base URL is the test server's own, so its loopback host is the one this credential
    // allows. The address is copied as text, and the credential keeps no reference to the server.
    const Credential credential{.name = u"api"_s,
                                .secretSource = {},
                                .description = {},
                                .inject = InjectionRule::bearer(u"Authorization"_s),
                                .endpoints = {{.id = u"default"_s, .baseURL = server.url().toString(), .envVar = u"API_API"_s}}};
    // The lookup runs after this function has returned, so it captures the credential by value.
    return CredentialClient(
        [credential](const QString &name) {
            QList<CredentialCandidate> found;
            // Any name but "api" leaves the list empty, which the tool reports as "No credential
            // named ...".
            if (name == credential.name)
                found.append({.credential = credential, .readSecret = [] { return std::optional(u"tool-secret-123"_s); }});
            return found;
        },
        CredentialClient::urlSession());
}

ToolResult run(const HTTPRequestTool &tool, const QString &arguments)
{
    // execute hands back a task; runTask turns it into the plain ToolResult that the tests
    // compare.
    return runTask(const_cast<HTTPRequestTool &>(tool).execute(arguments, ToolContext(u"/"_s)));
}

} // namespace

TEST(HTTPRequestTool, DescribesItselfToTheModel)
{
    LoopbackHttpServer server;
    const HTTPRequestTool tool(clientFor(server));
    EXPECT_EQ(tool.name(), u"http_request"_s);
    EXPECT_EQ(tool.safetyClass(), SafetyClass::gated);
    // "{}" lacks both required members and is still gated, so the safety class does not depend on
    // arguments that decode.
    EXPECT_EQ(tool.safety(u"{}"_s), SafetyClass::gated);
    EXPECT_FALSE(tool.isEdit());
    EXPECT_TRUE(tool.description().startsWith(u"Make an authenticated HTTP request"_s));

    const QString schema = tool.parametersJSONSchema();
    // Text that is not JSON would parse to an empty object, so a broken schema fails the checks
    // below instead of stopping the test here.
    const QJsonObject object = QJsonDocument::fromJson(schema.toUtf8()).object();
    EXPECT_EQ(object.value(u"required"_s).toArray(), (QJsonArray{u"credential"_s, u"path"_s}));
    EXPECT_EQ(object.value(u"properties"_s).toObject().size(), 7);
    // One property a line, two blanks in front, nothing else between the tokens.
    const QStringList lines = schema.split(u'\n');
    // Nine lines are the opening, one for each of the seven properties, and the closing. The
    // assertion must hold before lines are read by index.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines.first(), uR"({"type":"object","properties":{)"_s);
    EXPECT_TRUE(lines.at(1).startsWith(uR"(  "credential":{"type":"string",)"_s));
    EXPECT_EQ(lines.last(), uR"(},"required":["credential","path"]})"_s);
}

TEST(HTTPRequestTool, ArgumentsThatDoNotDecodeAreOneErrorAndNoSummary)
{
    LoopbackHttpServer server;
    const HTTPRequestTool tool(clientFor(server));
    // Members must have the exact type, with no conversion: a numeric query value such as 10 is
    // refused where "10" is accepted, a header value cannot be an object, and the body must be a
    // string even when it holds JSON.
    const char *invalid[] = {
        R"({"credential": "api"})",
        R"({"path": "/x"})",
        R"({"credential": "api", "path": "/x", "query": {"limit": 10}})",
        R"({"credential": "api", "path": "/x", "headers": {"X": {"nested": 1}}})",
        R"({"credential": "api", "path": "/x", "body": {"a": 1}})",
        R"({"credential": 7, "path": "/x"})",
        "not json",
        "",
    };
    for (const char *arguments : invalid) {
        SCOPED_TRACE(arguments);
        const ToolResult result = run(tool, QString::fromUtf8(arguments));
        EXPECT_EQ(result, ToolResult::text(u"Invalid arguments for http_request."_s, {.isError = true}));
        // Without decoded arguments there is no call to describe, so the summary is absent rather
        // than partly filled.
        EXPECT_EQ(tool.approvalSummary(QString::fromUtf8(arguments)), std::nullopt);
    }
    // Decoding comes before any sending, so none of these calls may reach the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(HTTPRequestTool, TheApprovalSummaryNamesTheCallAndTheCredential)
{
    LoopbackHttpServer server;
    const HTTPRequestTool tool(clientFor(server));
    // The summary is built from the arguments alone: the client knows only "api", yet "github" is
    // named without a lookup. The method is shown in upper case.
    EXPECT_EQ(tool.approvalSummary(uR"({"credential": "github", "method": "delete", "path": "/repos/x"})"_s),
              u"Call the github API (DELETE /repos/x) — pellox injects your github credential."_s);
    // An absent method reads as GET, and an unknown member is ignored instead of making the
    // arguments invalid.
    EXPECT_EQ(tool.approvalSummary(uR"({"credential": "crm", "path": "/contacts", "unknown": true})"_s),
              u"Call the crm API (GET /contacts) — pellox injects your crm credential."_s);
}

TEST(HTTPRequestTool, RepliesBecomeTheStatusAndBody)
{
    // The text is the status, an empty line and the body, and the two line breaks stay when the
    // body is empty. 200 and 204 are plain results while 400, 404 and 503 are errors that still
    // carry their body. A secret echoed by the server is replaced by a marker with the
    // credential's name before the model sees it.
    const struct {
        const char *what;
        ScriptedResponse reply;
        QString text;
        bool isError;
    } cases[] = {
        {"ok, secret echoed", ScriptedResponse::json(200, R"({"token": "tool-secret-123"})"),
         u"HTTP 200\n\n{\"token\": \"‹api:redacted›\"}"_s, false},
        {"no content", ScriptedResponse::text(204, ""), u"HTTP 204\n\n"_s, false},
        {"client error", ScriptedResponse::text(404, "not here"), u"HTTP 404\n\nnot here"_s, true},
        {"bad request", ScriptedResponse::text(400, "bad"), u"HTTP 400\n\nbad"_s, true},
        {"server error", ScriptedResponse::text(503, "later"), u"HTTP 503\n\nlater"_s, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each case keeps the request count below at one. The reply is queued
        // before the tool runs, since the request is answered from that queue.
        LoopbackHttpServer server;
        server.enqueue(c.reply);
        const HTTPRequestTool tool(clientFor(server));
        const ToolResult result = run(tool, uR"({"credential": "api", "path": "/things", "query": {"limit": "10"}})"_s);
        EXPECT_EQ(result, ToolResult::text(c.text, {.isError = c.isError}));
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().method, "GET");
        // The query object is appended to the path, so "limit" with "10" becomes "?limit=10".
        EXPECT_EQ(server.requests().first().path, "/things?limit=10");
    }
}

TEST(HTTPRequestTool, TheRequestCarriesMethodHeadersAndBody)
{
    LoopbackHttpServer server;
    server.enqueue(ScriptedResponse::text(201, "made"));
    const HTTPRequestTool tool(clientFor(server));
    // Three things are normalised on the way out: "post" is sent as POST, "items" gains its
    // leading slash, and the lower-case "authorization" header has to give way to the injected
    // one.
    const ToolResult result = run(tool, uR"({"credential": "api", "method": "post", "path": "items",
        "headers": {"X-Request-Id": "r1", "authorization": "Bearer forged"}, "body": "{\"name\": \"n\"}"})"_s);
    EXPECT_EQ(result.modelFacingText, u"HTTP 201\n\nmade"_s);
    ASSERT_EQ(server.requests().size(), 1);
    const auto &request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/items");
    EXPECT_EQ(request.headers.value("x-request-id"), "r1");
    // The credential's value wins over the one in the arguments, whatever case the header name was
    // written in.
    EXPECT_EQ(request.headers.value("authorization"), "Bearer tool-secret-123");
    // The body is sent as the decoded string, so one level of escaping is gone and the server sees
    // plain JSON.
    EXPECT_EQ(request.body, R"({"name": "n"})");
}

TEST(HTTPRequestTool, ClientFailuresAreErrorResultsWithTheirText)
{
    LoopbackHttpServer server;
    const HTTPRequestTool tool(clientFor(server));
    // No reply is queued because the call ends at the lookup. The client's failure comes back as
    // an error result with its text, not as an exception.
    EXPECT_EQ(run(tool, uR"({"credential": "nope", "path": "/"})"_s),
              ToolResult::text(u"No credential named 'nope'. Add it in Settings → Credentials (or `pelloxctl creds add`)."_s,
                               {.isError = true}));
}
