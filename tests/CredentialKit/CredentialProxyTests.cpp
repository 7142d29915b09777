// The credential proxy with real clients (curl, Python's http.client, Node's
// fetch, raw sockets) in front of it and a real HTTP server on 127.0.0.1 as
// the credentialed service behind it.
#include "CredentialKit/CredentialProxy.h"

#include "FixedCredentials.h"
#include "Support/ChildProcess.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::LoopbackHttpServer;
using pellox::test::RecordedRequest;
using pellox::test::runTask;
using pellox::test::ScriptedResponse;
using pellox::test::TempWorkspace;

namespace {

const QString secret = u"sk-proxy-0123456789"_s;
const QString token = u"6F9619FF-8B86-D011-B42D-00CF4FC964FF"_s;

Credential credentialAt(const QString &name, const QString &baseURL)
{
    return {.name = name,
            .secretSource = {},
            .description = {},
            .inject = InjectionRule::bearer(u"Authorization"_s),
            .endpoints = {{.id = u"api"_s, .baseURL = baseURL, .envVar = name.toUpper() + u"_API_URL"_s}}};
}

// The service answers with what reached it, the Authorization header included.
ScriptedResponse echo(const RecordedRequest &request)
{
    QJsonObject seen{{u"method"_s, QString::fromUtf8(request.method)},
                     {u"path"_s, QString::fromUtf8(request.path)},
                     {u"authorization"_s, QString::fromUtf8(request.headers.value("authorization"))},
                     {u"bodySize"_s, qint64(request.body.size())},
                     {u"body"_s, QString::fromUtf8(request.body.left(200))}};
    QJsonObject headers;
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        headers.insert(QString::fromUtf8(it.key()), QString::fromUtf8(it.value()));
    seen.insert(u"headers"_s, headers);
    return ScriptedResponse::json(201, QJsonDocument(seen).toJson(QJsonDocument::Compact));
}

quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

ProcessOutcome run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    ProcessOptions options;
    options.timeout = std::chrono::seconds(120);
    options.standardInput = input;
    return runTask(ChildProcess::run(program, arguments, std::move(options)), std::chrono::seconds(150));
}

class CredentialProxyTest : public ::testing::Test {
protected:
    void SetUp() override { startProxy({}); }

    void startProxy(CredentialProxy::Limits limits)
    {
        upstream.setHandler(echo);
        const QList<Credential> credentials = {
            credentialAt(u"svc"_s, upstream.url().toString()),
            credentialAt(u"down"_s, u"http://127.0.0.1:"_s + QString::number(closedPort())),
            credentialAt(u"ungranted"_s, upstream.url().toString()),
            credentialAt(u"faraway"_s, u"http://example.com"_s),
            credentialAt(u"based"_s, upstream.url().toString() + u"/base/"_s),
        };
        proxy.emplace(pellox::test::clientOver(credentials, secret), limits);
        port = proxy->start();
        proxy->registerToken(token, {u"svc"_s, u"down"_s, u"faraway"_s, u"based"_s});
    }

    QString url(const QString &target) const { return u"http://127.0.0.1:"_s + QString::number(port) + target; }

    // curl's status line, then the body.
    ProcessOutcome curl(const QString &target, QStringList extra = {})
    {
        return run(u"curl"_s, QStringList{u"-sS"_s, u"-w"_s, u"\n%{http_code}"_s} + extra + QStringList{url(target)});
    }

    LoopbackHttpServer upstream;
    std::optional<CredentialProxy> proxy;
    quint16 port = 0;
};

std::pair<int, QByteArray> statusAndBody(const ProcessOutcome &outcome)
{
    const qsizetype cut = outcome.standardOutput.lastIndexOf('\n');
    return {outcome.standardOutput.mid(cut + 1).toInt(), outcome.standardOutput.left(cut)};
}

QJsonObject json(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

const QString tokenHeader = u"X-Pellox-Proxy: "_s + token;

} // namespace

TEST_F(CredentialProxyTest, RefusalsAnswerWithTheirStatusAndReason)
{
    struct Case {
        const char *name;
        QString target;
        QStringList headers;
        int status;
        QByteArray body;
    };
    const QList<Case> cases = {
        {"no token", u"/svc/api/x"_s, {}, 401, "missing or invalid proxy token"},
        {"wrong token", u"/svc/api/x"_s, {u"x-pellox-proxy: nope"_s}, 401, "missing or invalid proxy token"},
        {"credential not granted", u"/ungranted/api/x"_s, {tokenHeader}, 403,
         "credential 'ungranted' not allowed for this session"},
        {"one segment", u"/svc"_s, {tokenHeader}, 400, "expected /<credential>/<endpoint>/<path>"},
        {"no segment", u"/"_s, {tokenHeader}, 400, "expected /<credential>/<endpoint>/<path>"},
    };
    for (const Case &c : cases) {
        QStringList arguments;
        for (const QString &header : c.headers)
            arguments << u"-H"_s << header;
        const auto [status, body] = statusAndBody(curl(c.target, arguments));
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(body, c.body) << c.name;
    }
    EXPECT_TRUE(upstream.requests().isEmpty());
}

TEST_F(CredentialProxyTest, FailuresOfTheServiceOrTheCredentialAreBadGateway)
{
    const auto [downStatus, downBody] = statusAndBody(curl(u"/down/api/x"_s, {u"-H"_s, tokenHeader}));
    EXPECT_EQ(downStatus, 502);
    EXPECT_TRUE(downBody.startsWith("Request failed")) << downBody.toStdString();
    // Plain http to another machine never carries the secret.
    const auto [farStatus, farBody] = statusAndBody(curl(u"/faraway/api/x"_s, {u"-H"_s, tokenHeader}));
    EXPECT_EQ(farStatus, 502);
    EXPECT_TRUE(farBody.contains("only over https")) << farBody.toStdString();
}

TEST_F(CredentialProxyTest, RequestsReachTheServiceWithTheSecretWhichNeverComesBack)
{
    const auto [status, body] = statusAndBody(
        curl(u"/svc/api/repos//x/?a=1&b=&q=a%20b&a=2"_s, {u"-H"_s, tokenHeader, u"-H"_s, u"X-Extra: yes"_s}));
    EXPECT_EQ(status, 201);
    ASSERT_EQ(upstream.requests().size(), 1);
    const RecordedRequest &seen = upstream.requests().first();
    EXPECT_EQ(seen.headers.value("authorization"), ("Bearer " + secret).toUtf8());
    EXPECT_EQ(seen.headers.value("x-extra"), "yes");
    EXPECT_FALSE(seen.headers.contains("x-pellox-proxy"));
    EXPECT_TRUE(seen.path.startsWith("/repos/x?")) << seen.path.toStdString();
    EXPECT_TRUE(seen.path.contains("a=2")) << seen.path.toStdString();
    EXPECT_TRUE(seen.path.contains("q=a%20b")) << seen.path.toStdString();
    // The service echoed the secret; the child reads only its marker.
    EXPECT_FALSE(body.contains(secret.toUtf8()));
    EXPECT_EQ(json(body).value(u"authorization"_s).toString(), u"Bearer ‹svc:redacted›"_s);

    // Without a path the service's root is asked; escapes in the path travel as sent.
    statusAndBody(curl(u"/svc/api"_s, {u"-H"_s, tokenHeader}));
    statusAndBody(curl(u"/svc/api/a%20b"_s, {u"-H"_s, tokenHeader}));
    ASSERT_EQ(upstream.requests().size(), 3);
    EXPECT_EQ(upstream.requests().at(1).path, "/");
    EXPECT_EQ(upstream.requests().at(2).path, "/a%20b");
}

TEST_F(CredentialProxyTest, ALargePostThatExpectsContinueIsReadWhole)
{
    TempWorkspace files;
    const QString payload = files.path(u"payload.bin"_s);
    files.write(u"payload.bin"_s, QByteArray(3 * 1024 * 1024, 'p'));
    const ProcessOutcome outcome = run(
        u"curl"_s, {u"-sS"_s, u"-v"_s, u"-w"_s, u"\n%{http_code}"_s, u"-H"_s, tokenHeader, u"-H"_s,
                    u"Expect: 100-continue"_s, u"-H"_s, u"Content-Type: text/plain"_s, u"--data-binary"_s,
                    u"@"_s + payload, url(u"/svc/api/upload"_s)});
    const auto [status, body] = statusAndBody(outcome);
    EXPECT_EQ(status, 201) << outcome.standardError.toStdString();
    EXPECT_TRUE(outcome.standardError.contains("HTTP/1.1 100 Continue"));
    ASSERT_EQ(upstream.requests().size(), 1);
    EXPECT_EQ(upstream.requests().first().body.size(), 3 * 1024 * 1024);
    EXPECT_EQ(upstream.requests().first().method, "POST");
    // What framed the body on the way in does not reach the service.
    EXPECT_FALSE(upstream.requests().first().headers.contains("expect"));
}

TEST_F(CredentialProxyTest, AChunkedBodyFromPythonIsForwardedWhole)
{
    const QString script = uR"(
import http.client, json, sys
port, token = int(sys.argv[1]), sys.argv[2]
conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
def pieces():
    yield b'{"greeting": '
    yield b'"hello", "n": 1}'
conn.request("PUT", "/svc/api/items/7", body=pieces(), encode_chunked=True,
             headers={"X-Pellox-Proxy": token, "Content-Type": "application/json"})
response = conn.getresponse()
print(response.status)
print(response.read().decode())
)"_s;
    const ProcessOutcome outcome =
        run(u"/usr/bin/python3"_s, {u"-c"_s, script, QString::number(port), token});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError.toStdString();
    const QList<QByteArray> lines = outcome.standardOutput.split('\n');
    EXPECT_EQ(lines.value(0), "201");
    ASSERT_EQ(upstream.requests().size(), 1);
    const RecordedRequest &seen = upstream.requests().first();
    EXPECT_EQ(seen.method, "PUT");
    EXPECT_EQ(seen.body, R"({"greeting": "hello", "n": 1})");
    EXPECT_FALSE(seen.headers.contains("transfer-encoding"));
    EXPECT_EQ(json(lines.value(1)).value(u"authorization"_s).toString(), u"Bearer ‹svc:redacted›"_s);
}

TEST_F(CredentialProxyTest, NodesFetchGetsTheServicesAnswer)
{
    const QString script = uR"(
const [port, token] = process.argv.slice(1);
const response = await fetch(`http://127.0.0.1:${port}/svc/api/search?term=x`, {
  method: "POST", headers: {"x-pellox-proxy": token, "content-type": "application/json"},
  body: JSON.stringify({query: "pellox"}),
});
console.log(response.status, response.headers.get("content-type"));
console.log(await response.text());
)"_s;
    const ProcessOutcome outcome =
        run(u"node"_s, {u"--input-type=module"_s, u"-e"_s, script, QString::number(port), token});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError.toStdString();
    const QList<QByteArray> lines = outcome.standardOutput.split('\n');
    EXPECT_EQ(lines.value(0), "201 application/json; charset=utf-8");
    const QJsonObject seen = json(lines.value(1));
    EXPECT_EQ(seen.value(u"path"_s).toString(), u"/search?term=x"_s);
    EXPECT_EQ(seen.value(u"body"_s).toString(), uR"({"query":"pellox"})"_s);
    EXPECT_EQ(seen.value(u"authorization"_s).toString(), u"Bearer ‹svc:redacted›"_s);
}

TEST_F(CredentialProxyTest, TokensAreForgottenWhenTheProxyStops)
{
    EXPECT_EQ(proxy->start(), port);
    proxy->stop();
    EXPECT_FALSE(proxy->port());
    EXPECT_NE(run(u"curl"_s, {u"-sS"_s, url(u"/svc/api"_s)}).exitCode, 0);
    port = proxy->start();
    const auto [status, body] = statusAndBody(curl(u"/svc/api"_s, {u"-H"_s, tokenHeader}));
    EXPECT_EQ(status, 401);
    proxy->registerToken(token, {u"svc"_s});
    EXPECT_EQ(statusAndBody(curl(u"/svc/api"_s, {u"-H"_s, tokenHeader})).first, 201);
    proxy->unregisterToken(token);
    EXPECT_EQ(statusAndBody(curl(u"/svc/api"_s, {u"-H"_s, tokenHeader})).first, 401);
}

TEST_F(CredentialProxyTest, IdleOversizedAndSurplusClientsAreAnsweredAndLetGo)
{
    proxy.reset();
    startProxy({.wire = {.maxRequestLine = 8 * 1024, .maxHeaderBytes = 64 * 1024, .maxBodyBytes = 1024},
                .idleTimeout = std::chrono::seconds(1),
                .maxConnections = 2});
    // Two clients that stop half-way hold both places; a third is turned
    // away; the two then get their time-out answer.
    const QString script = uR"(
import socket, sys
port = int(sys.argv[1])
def connect():
    s = socket.create_connection(("127.0.0.1", port), timeout=60)
    return s
def answer(s):
    # The status line, once the whole answer (by its Content-Length) is in.
    data = b""
    while b"\r\n\r\n" not in data or len(data) < data.index(b"\r\n\r\n") + 4 + length(data):
        piece = s.recv(65536)
        if not piece:
            break
        data += piece
    return data.split(b"\r\n")[0].decode()
def length(data):
    for line in data.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            return int(line.split(b":")[1])
    return 0
a = connect(); a.sendall(b"GET /svc/api HTTP/1.1\r\nHost: x\r\n")
b = connect(); b.sendall(b"POST /svc/api HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc")
c = connect()
print(answer(c))
print(answer(a))
print(answer(b))
big = connect()
big.sendall(b"POST /svc/api HTTP/1.1\r\nContent-Length: 5000\r\n\r\n" + b"x" * 5000)
print(answer(big))
)"_s;
    const ProcessOutcome outcome = run(u"/usr/bin/python3"_s, {u"-c"_s, script, QString::number(port)});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError.toStdString();
    EXPECT_EQ(QString::fromUtf8(outcome.standardOutput),
              u"HTTP/1.1 503 Service Unavailable\nHTTP/1.1 408 Request Timeout\nHTTP/1.1 408 Request Timeout\n"
              "HTTP/1.1 413 Content Too Large\n"_s);
    EXPECT_TRUE(upstream.requests().isEmpty());
}

TEST_F(CredentialProxyTest, AnOversizedUploadThatExpectsContinueIsRefusedBeforeItIsSent)
{
    proxy.reset();
    startProxy({.wire = {.maxRequestLine = 8 * 1024, .maxHeaderBytes = 64 * 1024, .maxBodyBytes = 1024 * 1024}});
    TempWorkspace files;
    files.write(u"big.bin"_s, QByteArray(2 * 1024 * 1024, 'b'));
    const ProcessOutcome outcome =
        run(u"curl"_s, {u"-sS"_s, u"-v"_s, u"-w"_s, u"\n%{http_code}"_s, u"-H"_s, tokenHeader, u"-H"_s,
                        u"Expect: 100-continue"_s, u"--data-binary"_s, u"@"_s + files.path(u"big.bin"_s),
                        url(u"/svc/api/upload"_s)});
    const auto [status, body] = statusAndBody(outcome);
    EXPECT_EQ(status, 413);
    EXPECT_EQ(body, "request body too large");
    EXPECT_FALSE(outcome.standardError.contains("100 Continue"));
    EXPECT_TRUE(upstream.requests().isEmpty());
}

TEST_F(CredentialProxyTest, PathsStayBelowTheEndpointsBasePath)
{
    struct Case {
        QString target;
        int status;
        QByteArray reached; // the path the service saw; empty: it saw nothing
    };
    const QList<Case> cases = {
        {u"/based/api/items"_s, 201, "/base/items"},
        {u"/based/api/a/../items"_s, 201, "/base/items"},
        {u"/based/api/./items/."_s, 201, "/base/items"},
        {u"/based/api/a%20b"_s, 201, "/base/a%20b"},
        {u"/based/api/../admin"_s, 403, {}},
        {u"/based/api/items/../../admin"_s, 403, {}},
        {u"/based/api/%2e%2e/admin"_s, 403, {}},
        {u"/based/api/%2E%2E%2Fadmin"_s, 403, {}},
        {u"/based/api/..%2fadmin"_s, 403, {}},
        {u"/based/api/x%2F..%2F..%2Fadmin"_s, 403, {}},
        {u"/based/api/%2e%2e%5cadmin"_s, 403, {}},
    };
    for (const Case &c : cases) {
        const qsizetype before = upstream.requests().size();
        // --path-as-is: curl sends the dots as written instead of folding them itself.
        const auto [status, body] = statusAndBody(curl(c.target, {u"--path-as-is"_s, u"-H"_s, tokenHeader}));
        EXPECT_EQ(status, c.status) << c.target.toStdString() << " " << body.toStdString();
        if (c.reached.isEmpty()) {
            EXPECT_EQ(upstream.requests().size(), before) << c.target.toStdString();
            EXPECT_EQ(body, "the path must stay below the endpoint's base path") << c.target.toStdString();
        } else {
            ASSERT_EQ(upstream.requests().size(), before + 1) << c.target.toStdString();
            EXPECT_EQ(upstream.requests().last().path, c.reached) << c.target.toStdString();
        }
    }
}

TEST_F(CredentialProxyTest, LineBreaksInsideAHeadLineAreABadRequest)
{
    // Each head goes out raw on its own connection; the answer's status line is printed.
    const QString script = uR"(
import socket, sys
port, token = int(sys.argv[1]), sys.argv[2].encode()
heads = [
    b"GET /svc/api/x HTTP/1.1\r\nX-Pellox-Proxy: " + token + b"\r\nX-A: b\nTransfer-Encoding: chunked\r\n\r\n",
    b"GET /svc/api/x HTTP/1.1\r\nX-Pellox-Proxy: " + token + b"\r\nX-A: b\rX-Injected: 1\r\n\r\n",
    b"GET /svc/api/x HTTP/1.1\r\nX-Pellox-Proxy: " + token + b"\r\nX-A: b\r\n Content-Length: 4\r\n\r\n",
    b"GET /svc/api/x HTTP/1.1\r\nX-Pellox-Proxy: " + token + b"\r\nX-A: b\r\n\tfolded\r\n\r\n",
    b"GET /svc/api/x HTTP/1.1\r\nX-Pellox-Proxy: " + token + b"\nGET /svc/api/y HTTP/1.1\r\n\r\n",
]
for head in heads:
    s = socket.create_connection(("127.0.0.1", port), timeout=60)
    s.sendall(head)
    data = b""
    while b"\r\n" not in data:
        piece = s.recv(65536)
        if not piece:
            break
        data += piece
    print(data.split(b"\r\n")[0].decode())
    s.close()
)"_s;
    const ProcessOutcome outcome = run(u"/usr/bin/python3"_s, {u"-c"_s, script, QString::number(port), token});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError.toStdString();
    EXPECT_EQ(QString::fromUtf8(outcome.standardOutput), u"HTTP/1.1 400 Bad Request\n"_s.repeated(5));
    EXPECT_TRUE(upstream.requests().isEmpty());
}

TEST_F(CredentialProxyTest, AHeadThatTricklesInIsCutOffAtItsTotalTime)
{
    proxy.reset();
    startProxy({.idleTimeout = std::chrono::seconds(30), .headTimeout = std::chrono::seconds(2)});
    // One byte every 50 ms, each well inside the idle time, of a head that never ends.
    const QString script = uR"(
import socket, sys, time
port = int(sys.argv[1])
s = socket.create_connection(("127.0.0.1", port), timeout=60)
s.setblocking(False)
head = b"GET /svc/api/x HTTP/1.1\r\nX-Slow: " + b"a" * 100000
deadline = time.monotonic() + 60
answer = b""
for byte in head:
    if time.monotonic() > deadline:
        break
    try:
        s.send(bytes([byte]))
    except OSError:
        pass
    try:
        answer += s.recv(65536)
    except BlockingIOError:
        pass
    except OSError:
        break
    if b"\r\n" in answer:
        break
    time.sleep(0.05)
print(answer.split(b"\r\n")[0].decode() if answer else "no answer")
)"_s;
    const ProcessOutcome outcome = run(u"/usr/bin/python3"_s, {u"-c"_s, script, QString::number(port)});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError.toStdString();
    EXPECT_EQ(QString::fromUtf8(outcome.standardOutput), u"HTTP/1.1 408 Request Timeout\n"_s);
    EXPECT_TRUE(upstream.requests().isEmpty());
}

TEST_F(CredentialProxyTest, TheSecretInAnyEncodedFormNeverComesBack)
{
    // The service prints the secret it was sent in the forms programs print it in.
    upstream.setHandler([](const RecordedRequest &request) {
        const QByteArray value = request.headers.value("authorization").mid(7); // after "Bearer "
        const QByteArray percent = value.toPercentEncoding("", "-");
        const QByteArray json = QByteArray(value).replace("-", "\\u002d");
        const QByteArray body = "exact " + value + "\npercent " + percent + "\nlower " + percent.toLower()
            + "\nbase64 " + value.toBase64() + "\nwithin " + ("x:" + value + ":y").toBase64() + "\nurlsafe "
            + ("?" + value).toBase64(QByteArray::Base64UrlEncoding) + "\njson \"" + json + "\"";
        return ScriptedResponse::text(200, body);
    });
    const auto [status, body] = statusAndBody(curl(u"/svc/api/x"_s, {u"-H"_s, tokenHeader}));
    EXPECT_EQ(status, 200);
    ASSERT_EQ(upstream.requests().size(), 1);
    EXPECT_EQ(body.count("‹svc:redacted›"), 7) << body.toStdString();
    for (const QByteArray &line : body.split('\n')) {
        // What is left of a line beside its label: quotes, or the few characters
        // at the edges of a base64 text that also hold other bytes.
        const QByteArray rest = line.mid(line.indexOf(' ') + 1).replace("‹svc:redacted›", "");
        EXPECT_LE(rest.size(), 8) << line.toStdString();
    }
}
