// The credentialed HTTP client against a real HTTP server on 127.0.0.1 and,
// for the stores' resolvers, the real keyring.
#include "CredentialKit/CredentialClient.h"
#include "CredentialKit/CredentialProxy.h"

#include "CredentialKit/CredentialStore.h"
#include "CredentialKit/IntegrationStore.h"
#include "KeyringTest.h"
#include "Secrets/Keychain.h"
#include "Support/ChildProcess.h"
#include "support/Printers.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QTcpServer>
#include <QUuid>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::LoopbackHttpServer;
using pellox::test::runTask;
using pellox::test::ScriptedResponse;
using pellox::test::TempWorkspace;

namespace {

// The secret that the tests without a store inject unless they set their own. It follows one path:
// a FixedResolver offers it for the name "svc", the client puts it into a request by the
// credential's rule, and the loopback server records what arrived. The client's result must then
// show a marker in its place. Tests of the request alone skip resolver and transport through built
// and buildFailure, while the last group swaps the resolver for real stores.
const QString clientSecret = u"sk-live-0123456789"_s;

// The name "svc" has to match the one get() asks for, or FixedResolver finds nothing; it also
// appears in refusal messages and in the marker that replaces a secret. Without a rule the secret
// goes into the Authorization header as a bearer token.
Credential credentialAt(const QString &baseURL, InjectionRule rule = InjectionRule::bearer(u"Authorization"_s))
{
    return {.name = u"svc"_s,
            .secretSource = {},
            .description = {},
            .inject = std::move(rule),
            .endpoints = {{.id = u"default"_s, .baseURL = baseURL, .envVar = u"SVC_API"_s}}};
}

// The template is the bare placeholder, so the query item is exactly the secret and tests can
// compare it as api_key= followed by clientSecret.
const InjectionRule queryRule{.kind = InjectionRule::Kind::query, .name = u"api_key"_s, .valueTemplate = u"{secret}"_s};

// A resolver over one credential whose secret reads are counted.
struct FixedResolver {
    Credential credential;
    // An empty optional stands for a credential that exists but has no stored secret, which is a
    // different case from an unknown name.
    std::optional<QString> secretValue = clientSecret;
    // Held by shared pointer because the resolver copies its captures: the copies inside a client
    // then count into the same number the test reads, even when the FixedResolver itself is const.
    // The count is atomic, so it does not depend on which thread reads the secret.
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);

    CredentialClient::Resolver resolver() const
    {
        // Captures by value, so the returned function does not refer back to this struct. Finding
        // the credential costs no read: the count rises when the client calls readSecret, which is
        // what lets a test tell a refusal before the read from one after it.
        return [credential = credential, value = secretValue, reads = reads](const QString &name) {
            QList<CredentialCandidate> found;
            if (name == credential.name)
                found.append({.credential = credential, .readSecret = [value, reads] {
                                  ++*reads;
                                  return value;
                              }});
            return found;
        };
    }
    // Joins the fixed credential to the real network transport, so perform() sends actual
    // requests; tests that need another transport call resolver() themselves.
    CredentialClient client() const { return CredentialClient(resolver(), CredentialClient::urlSession()); }
};

// Leaves the endpoint unset, which selects the credential's first one, and an empty path, which
// selects the base address itself. Tests change the returned value where they need more.
HTTPRequestSpec get(const QString &path = {})
{
    return {.credential = u"svc"_s, .endpoint = {}, .method = u"GET"_s, .path = path, .query = {}, .headers = {},
            .body = {}};
}

// Builds the request with the secret handed in directly, so neither a resolver nor the network
// takes part. A refusal leaves as an exception and fails the calling test.
CredentialRequest built(const Credential &credential, const HTTPRequestSpec &requested)
{
    return CredentialClient::buildRequest(credential, requested, clientSecret);
}

// Turns a refusal into its message. A request that is built after all gives "(built)", so a
// comparison with the expected message fails with a readable difference. Exceptions other than
// CredentialError pass through.
QString buildFailure(const Credential &credential, const HTTPRequestSpec &requested)
{
    try {
        CredentialClient::buildRequest(credential, requested, clientSecret);
    } catch (const CredentialError &error) {
        return error.message();
    }
    return u"(built)"_s;
}

// The client answers with this same text for an unknown name and for a known one without a secret,
// so a test that expects it must arrange which of the two it is checking.
QString noCredential(const QString &name)
{
    return u"No credential named '"_s + name + u"'. Add it in Settings → Credentials (or `pelloxctl creds add`)."_s;
}

} // namespace

TEST(CredentialClient, TheEndpointIsChosenByIdElseTheFirst)
{
    Credential credential = credentialAt(u"https://one.test/v1"_s);
    credential.endpoints.append({.id = u"files"_s, .baseURL = u"https://two.test/v2"_s, .envVar = u"F"_s});
    const struct {
        std::optional<QString> endpoint;
        const char *expected;
    } cases[] = {
        {std::nullopt, "https://one.test/v1/x"},
        {u"files"_s, "https://two.test/v2/x"},
        {u"missing"_s, "https://one.test/v1/x"},
    };
    for (const auto &c : cases) {
        HTTPRequestSpec requested = get(u"x"_s);
        requested.endpoint = c.endpoint;
        EXPECT_EQ(built(credential, requested).url.toString(), QString::fromLatin1(c.expected));
    }
    // With the list empty there is no first endpoint to fall back to, so building must end in an
    // error of its own.
    credential.endpoints.clear();
    EXPECT_EQ(buildFailure(credential, get()), u"Credential has no endpoints."_s);
}

TEST(CredentialClient, PathsJoinWithExactlyOneSlashAndStayOnTheHost)
{
    // The slash at the end of the base and the one at the start of the path merge into one, and an
    // empty path adds none. In "100%25" the percent sign is itself encoded, giving "100%2525", so
    // the server decodes exactly the text the caller wrote.
    const struct {
        const char *base;
        const char *path;
        const char *expected;
    } cases[] = {
        {"https://h.test/api", "items", "https://h.test/api/items"},
        {"https://h.test/api", "/items", "https://h.test/api/items"},
        {"https://h.test/api/", "items", "https://h.test/api/items"},
        {"https://h.test/api/", "/items", "https://h.test/api/items"},
        {"https://h.test/api", "", "https://h.test/api"},
        {"https://h.test", "", "https://h.test"},
        {"https://h.test:8443", "items", "https://h.test:8443/items"},
        // Path characters, encoded once more: no query, fragment or escape can be smuggled in.
        {"https://h.test/api", "a?b=1#c", "https://h.test/api/a%3Fb=1%23c"},
        {"https://h.test/api", "100%25", "https://h.test/api/100%2525"},
        // Neither ".." nor a full address leaves the host.
        {"https://h.test/api", "../../admin", "https://h.test/api/../../admin"},
        {"https://h.test/api", "https://evil.test/x", "https://h.test/api/https://evil.test/x"},
        {"https://h.test", "//evil.test/x", "https://h.test//evil.test/x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.path);
        const CredentialRequest request = built(credentialAt(QString::fromLatin1(c.base)), get(QString::fromUtf8(c.path)));
        // Compared fully encoded, because a decoded rendering could show an escaped character and
        // a real delimiter alike.
        EXPECT_EQ(request.url.toString(QUrl::FullyEncoded), QString::fromLatin1(c.expected));
        EXPECT_EQ(request.url.host(), u"h.test"_s);
    }
}

TEST(CredentialClient, AddressesOutsideTheCredentialsHostsAreRefused)
{
    // A relative address parses but has no host, so the list of allowed hosts is empty as well;
    // the address below does not parse at all and gets a different message.
    EXPECT_EQ(buildFailure(credentialAt(u"/relative/only"_s), get()),
              u"Host is not allowed for credential 'svc' (allowed: )."_s);
    EXPECT_EQ(buildFailure(credentialAt(u"https://[not-an-address]/"_s), get()),
              u"Endpoint base URL is invalid: https://[not-an-address]/"_s);

    // The first endpoint has no host; the chosen one is checked against the others'.
    Credential credential = credentialAt(u"no-host"_s);
    // The allowed hosts are gathered from the credential's endpoints and compared in lower case:
    // "B.test" is listed as "b.test". The chosen "no-host" parses as a relative path, so it has no
    // host that could be on the list.
    credential.endpoints.append({.id = u"b"_s, .baseURL = u"https://B.test/x"_s, .envVar = u"B"_s});
    EXPECT_EQ(buildFailure(credential, get()), u"Host is not allowed for credential 'svc' (allowed: b.test)."_s);
    HTTPRequestSpec requested = get();
    requested.endpoint = u"b"_s;
    EXPECT_EQ(built(credential, requested).url.host(), u"b.test"_s);
}

TEST(CredentialClient, TheSecretGoesIntoAHeaderOrTheLastQueryItem)
{
    // A header rule replaces a caller header of the same name in any letter case.
    HTTPRequestSpec requested = get();
    requested.headers = {{u"authorization"_s, u"Bearer forged"_s}, {u"X-Trace"_s, u"1"_s}};
    const CredentialRequest withHeader = built(credentialAt(u"https://h.test/?keep=1"_s), requested);
    // Counted over the whole list, since a lookup by name would return one value and hide a forged
    // header sent beside the real one.
    int authorizations = 0;
    for (const auto &[name, value] : withHeader.headers) {
        if (name.compare(u"authorization"_s, Qt::CaseInsensitive) == 0) {
            ++authorizations;
            EXPECT_EQ(value, u"Bearer "_s + clientSecret);
        }
    }
    EXPECT_EQ(authorizations, 1);
    // Given as "X-Trace" and found as "x-trace": the lookup ignores letter case too. The next
    // check shows that a header rule keeps the base address's query.
    EXPECT_EQ(withHeader.header(u"x-trace"_s), u"1"_s);
    EXPECT_EQ(withHeader.url.query(), u"keep=1"_s);

    // A query rule: the caller's items, then the secret's; the base address's query goes.
    requested = get(u"search"_s);
    // The result has limit before q although q is given first: the caller's items come out in name
    // order. The secret's item is appended after them whatever its name, here "key", which would
    // sort first.
    requested.query = {{u"q"_s, u"a&b=c"_s}, {u"limit"_s, u"10"_s}};
    const CredentialRequest withQuery = built(
        credentialAt(u"https://h.test/?dropped=1"_s,
                     {.kind = InjectionRule::Kind::query, .name = u"key"_s, .valueTemplate = u"{secret}+x y%"_s}),
        requested);
    // The template's own text is encoded with the secret: "+x y%" becomes "%2Bx%20y%25". A bare
    // plus has to be escaped because form decoding reads it as a space. The "&" and "=" inside q
    // are escaped for the same reason, or they would start new items.
    EXPECT_EQ(withQuery.url.query(QUrl::FullyEncoded), u"limit=10&q=a%26b%3Dc&key="_s + clientSecret + u"%2Bx%20y%25"_s);
    EXPECT_FALSE(withQuery.header(u"Authorization"_s));
}

TEST(CredentialClient, MethodAndBodyAreSentAsGiven)
{
    HTTPRequestSpec requested = get();
    // Method names are sent in upper case, a standard one like "post" and an uncommon one like
    // "Purge" alike.
    requested.method = u"post"_s;
    requested.body = uR"({"a": 1})"_s;
    CredentialRequest request = built(credentialAt(u"https://h.test"_s), requested);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, QByteArray(R"({"a": 1})"));
    // A body without a Content-Type from the caller is labelled as JSON. The next case shows that
    // the caller's own header wins, in any letter case.
    EXPECT_EQ(request.header(u"Content-Type"_s), u"application/json"_s);

    requested.headers = {{u"content-type"_s, u"text/csv"_s}};
    requested.method = u"Purge"_s;
    request = built(credentialAt(u"https://h.test"_s), requested);
    EXPECT_EQ(request.method, "PURGE");
    EXPECT_EQ(request.header(u"Content-Type"_s), u"text/csv"_s);

    requested.headers.clear();
    // A null string counts as no body, so the default Content-Type is left out as well.
    requested.body = QString();
    request = built(credentialAt(u"https://h.test"_s), requested);
    EXPECT_EQ(request.body, std::nullopt);
    EXPECT_EQ(request.header(u"Content-Type"_s), std::nullopt);
}

TEST(CredentialClient, ASecretTravelsOnlyOverHttpsOrToThisMachine)
{
    const struct {
        const char *base;
        bool refused;
    } cases[] = {
        {"https://api.test/v1", false},
        {"http://127.0.0.1:8080/", false},
        {"http://127.5.6.7/", false},
        {"http://localhost:9/", false},
        {"http://LOCALHOST/", false},
        {"http://[::1]:8080/", false},
        {"http://host.invalid/", true},
        {"HTTP://Example.COM/", true},
        {"http://10.0.0.1/", true},
        {"http://localhost.evil.test/", true},
        {"ftp://files.test/", true},
        {"ws://api.test/", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.base);
        const Credential credential = credentialAt(QString::fromLatin1(c.base));
        // Asks for the refusal without handing over a secret, which is how a client can decide
        // before reading one. Building the same request must then fail with the identical text, so
        // the two checks cannot drift apart unnoticed.
        const auto refusal = CredentialClient::transportRefusal(credential, get());
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (c.refused) {
            EXPECT_EQ(buildFailure(credential, get()), *refusal);
        }
    }
}

TEST(CredentialClient, RedirectsStayOnTheSchemeHostAndPort)
{
    // Scheme, host and port must all match. The host ignores letter case, and a port left out
    // equals the scheme's default, so 443 matches plain https but 8443 does not. Even a change
    // from http to https is not followed, whether the port is written out or not.
    const struct {
        const char *from;
        const char *to;
        bool followed;
    } cases[] = {
        {"https://api.test/a", "https://api.test/b", true},
        {"https://api.test/a", "https://API.test/b", true},
        {"https://api.test/a", "https://api.test:443/b", true},
        {"https://api.test/a", "https://api.test:8443/b", false},
        {"https://api.test:8443/a", "https://api.test/b", false},
        {"http://127.0.0.1:1/a", "http://127.0.0.1:1/b", true},
        {"http://127.0.0.1:1/a", "http://127.0.0.1:2/b", false},
        {"http://127.0.0.1:1/a", "https://127.0.0.1:1/b", false},
        {"http://api.test/a", "https://api.test/b", false},
        {"https://api.test/a", "http://api.test/b", false},
        {"https://api.test/a", "https://other.test/b", false},
        {"https://api.test/a", "https://api.test.evil.test/b", false},
        {"https://api.test/a", "ftp://api.test/b", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(CredentialClient::followsRedirect(QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to))),
                  c.followed);
    }
}

TEST(CredentialClient, ARefusedAddressIsRefusedBeforeTheSecretIsRead)
{
    // The address is plain http to another host. Names under .invalid are reserved and do not
    // resolve, so nothing could be reached even if the request were sent.
    const FixedResolver fixed{.credential = credentialAt(u"http://host.invalid/"_s)};
    const HTTPRequestResult result = runTask(fixed.client().perform(get(u"x"_s)));
    // Status 0 means that no HTTP response was received; the reason is in error.
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.error && result.error->startsWith(u"Refused: the secret of credential 'svc'"_s)) << result.error->toStdString();
    // The point of the test: the message alone would look the same if the secret had been read
    // first and the address checked afterwards.
    EXPECT_EQ(fixed.reads->load(), 0);
}

TEST(CredentialClient, AResponseComesBackWithItsStatusHeadersAndRedactedBody)
{
    LoopbackHttpServer server;
    // The server repeats the secret twice in the body and once in a header, so redaction has to
    // replace every occurrence and cover the headers too.
    server.route("/v1/echo", ScriptedResponse::json(200, "{\"you sent\": \"" + clientSecret.toUtf8() + "\", \"again\": \""
                                                            + clientSecret.toUtf8() + "\"}")
                                 .header("X-Echo", "key=" + clientSecret.toUtf8()));
    const FixedResolver fixed{.credential = credentialAt(server.url(u"/v1"_s).toString())};
    HTTPRequestSpec requested = get(u"echo"_s);
    requested.query = {{u"page"_s, u"2"_s}};
    const HTTPRequestResult result = runTask(fixed.client().perform(requested));

    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.status, 200);
    EXPECT_FALSE(result.isError());
    EXPECT_EQ(result.body, uR"({"you sent": "‹svc:redacted›", "again": "‹svc:redacted›"})"_s);
    EXPECT_EQ(result.headers.value(u"X-Echo"_s), u"key=‹svc:redacted›"_s);
    EXPECT_EQ(result.headers.value(u"Content-Type"_s), u"application/json"_s);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, "/v1/echo?page=2");
    // The wire carries the real secret; the marker appears in what the caller gets back.
    EXPECT_EQ(server.requests().first().headers.value("authorization"), "Bearer " + clientSecret.toUtf8());
}

TEST(CredentialClient, TheSecretCanTravelInTheQueryAndTheBodyIsSent)
{
    LoopbackHttpServer server;
    // Queued instead of bound to a path, so the path checked below comes from what the client sent
    // and not from a matching route.
    server.enqueue(ScriptedResponse::text(201, "made"));
    const FixedResolver fixed{.credential = credentialAt(server.url(u"/"_s).toString(), queryRule)};
    HTTPRequestSpec requested = get(u"/items"_s);
    requested.method = u"post"_s;
    requested.body = uR"({"name": "x"})"_s;
    const HTTPRequestResult result = runTask(fixed.client().perform(requested));
    EXPECT_EQ(result.status, 201);
    ASSERT_EQ(server.requests().size(), 1);
    const auto &request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    // The base ends in a slash and the path begins with one, yet one remains. With no items from
    // the caller the secret's item is the whole query.
    EXPECT_EQ(request.path, "/items?api_key=" + clientSecret.toUtf8());
    EXPECT_EQ(request.body, R"({"name": "x"})");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_FALSE(request.headers.contains("authorization"));
}

TEST(CredentialClient, BodiesAreRedactedThenCut)
{
    const QString marker = u"‹svc:redacted›"_s;
    const struct {
        const char *what;
        // The limit is 8000 characters, and the notice comes on top of it. For the secret at the
        // edge, 7995 letters leave room for 5 characters of the marker, "‹svc:". Cutting first
        // would have left "sk-li", which no longer matches the whole secret and would stay in the
        // text. In the accent case each "e" with its mark is two code points but counts once.
        QByteArray body;
        QString expected;
    } cases[] = {
        {"exactly the limit", QByteArray(8000, 'a'), QString(8000, u'a')},
        {"one over", QByteArray(8001, 'a'), QString(8000, u'a') + u"\n…[response truncated]"_s},
        // The secret is replaced before the cut, so no part of it survives at the edge.
        {"secret at the edge", QByteArray(7995, 'a') + clientSecret.toUtf8() + QByteArray(10, 'b'),
         QString(7995, u'a') + marker.left(5) + u"\n…[response truncated]"_s},
        // Characters are grapheme clusters.
        {"combining marks", QByteArray("e\xCC\x81").repeated(8001),
         QString::fromUtf8(QByteArray("e\xCC\x81").repeated(8000)) + u"\n…[response truncated]"_s},
        {"invalid UTF-8", "ok \xFF\xFE end", u"ok \uFFFD\uFFFD end"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh server for each case, so a response left unused by one case cannot answer the
        // next.
        LoopbackHttpServer server;
        server.enqueue(ScriptedResponse::text(200, c.body));
        const FixedResolver fixed{.credential = credentialAt(server.url().toString())};
        EXPECT_EQ(runTask(fixed.client().perform(get())).body, c.expected);
    }
}

TEST(CredentialClient, ErrorStatusesAreResultsAndShortSecretsStayVisible)
{
    LoopbackHttpServer server;
    server.enqueue(ScriptedResponse::text(404, "no such thing as k3y42"));
    // This secret has five characters and is left as it is in the body, unlike the 18 characters
    // of clientSecret. A change to the length from which secrets are redacted may show here.
    const FixedResolver fixed{.credential = credentialAt(server.url().toString()), .secretValue = u"k3y42"_s};
    const HTTPRequestResult result = runTask(fixed.client().perform(get(u"missing"_s)));
    EXPECT_EQ(result.status, 404);
    EXPECT_EQ(result.body, u"no such thing as k3y42"_s);
    // An HTTP error status is an answer, so error stays empty and the body is kept; isError() is
    // still true. Callers must not take an empty error for success.
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_TRUE(result.isError());
}

TEST(CredentialClient, FailuresComeBackAsResultsWithoutTheSecret)
{
    // Nothing listens on a port just given back.
    QTcpServer closed;
    // Port 0 lets the system pick a free port. The number has to be read before close(), because a
    // closed server no longer reports it.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    const FixedResolver unreachable{.credential = credentialAt(u"http://127.0.0.1:%1/"_s.arg(port))};
    const HTTPRequestResult refused = runTask(unreachable.client().perform(get()));
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(refused.error && refused.error->startsWith(u"Request failed: "_s)) << refused.error->toStdString();
    EXPECT_TRUE(refused.body.isEmpty());
    EXPECT_TRUE(refused.headers.isEmpty());

    // A transport whose failure quotes the request.
    const FixedResolver fixed{.credential = credentialAt(u"https://api.test"_s)};
    // The co_return after the throw is not reached, but it makes the lambda a coroutine, so the
    // exception travels through the task and surfaces where the client awaits it, as with a real
    // transport.
    const CredentialClient quoting(fixed.resolver(), [](CredentialRequest request) -> QCoro::Task<CredentialResponse> {
        throw Error(u"cannot send to "_s + request.url.toString() + u" with "_s + *request.header(u"Authorization"_s));
        co_return {};
    });
    // Redaction covers error texts as well as responses: the transport put the full header into
    // its message and the marker has taken the secret's place.
    EXPECT_EQ(runTask(quoting.perform(get())).error,
              u"Request failed: cannot send to https://api.test with Bearer ‹svc:redacted›"_s);

    // A resolver that fails is a result too.
    const CredentialClient broken([](const QString &) -> QList<CredentialCandidate> { throw IoError(u"disk gone"_s); },
                                  CredentialClient::urlSession());
    EXPECT_EQ(runTask(broken.perform(get())).error, u"Request failed: disk gone"_s);

    EXPECT_EQ(runTask(fixed.client().perform(HTTPRequestSpec{.credential = u"nobody"_s})).error, noCredential(u"nobody"_s));
    // Here the name is found and readSecret gives nothing, whereas "nobody" yields an empty list
    // of candidates; both end in the same message.
    const FixedResolver withoutSecret{.credential = credentialAt(u"https://api.test"_s), .secretValue = std::nullopt};
    EXPECT_EQ(runTask(withoutSecret.client().perform(get())).error, noCredential(u"svc"_s));
}

TEST(CredentialClient, RedirectsAreFollowedOnlyOnTheSameHost)
{
    LoopbackHttpServer server;
    // The Location is a bare path, so it must be resolved against the address of the request
    // before it can be compared or followed.
    server.route("/old", ScriptedResponse::text(302, "moved").header("Location", "/new?x=1"));
    server.route("/new", ScriptedResponse::text(200, "arrived"));
    server.route("/away", ScriptedResponse::text(302, "elsewhere")
                              .header("Location", server.url(u"/new"_s).toString().replace(u"127.0.0.1"_s, u"localhost"_s).toUtf8()));
    const FixedResolver fixed{.credential = credentialAt(server.url().toString())};

    const HTTPRequestResult followed = runTask(fixed.client().perform(get(u"old"_s)));
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, u"arrived"_s);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().at(1).path, "/new?x=1");
    // The credential's base is the server's root, so "/new" lies below it and the secret goes
    // along.
    EXPECT_EQ(server.requests().at(1).headers.value("authorization"), "Bearer " + clientSecret.toUtf8());

    const HTTPRequestResult kept = runTask(fixed.client().perform(get(u"away"_s)));
    // The target names localhost instead of 127.0.0.1. Hosts are compared as text, so it counts as
    // another host, and the 302 itself becomes the result with its body and headers.
    EXPECT_EQ(kept.status, 302);
    EXPECT_EQ(kept.body, u"elsewhere"_s);
    EXPECT_TRUE(kept.headers.value(u"Location"_s).contains(u"localhost"_s));
    // Two requests from the followed redirect and one from this call; a third party to the count
    // would mean the redirect was followed.
    EXPECT_EQ(server.requests().size(), 3);
}

TEST(CredentialClient, TheBasePathBoundsWhereARedirectCarriesTheSecret)
{
    // Paths are compared segment by segment after dot segments are resolved, so "/v1x" is not
    // below "/v1", and "/v1/a/../../admin" counts as "/admin". Encoded dots and slashes and an
    // encoded backslash are treated like the plain ones, since a server may decode them that way.
    // A base without a path has the whole host below it.
    const struct {
        const char *base;
        const char *target;
        bool below;
    } cases[] = {
        {"https://h.test/v1", "https://h.test/v1", true},
        {"https://h.test/v1", "https://h.test/v1/", true},
        {"https://h.test/v1", "https://h.test/v1/items?page=2", true},
        {"https://h.test/v1/", "https://h.test/v1/a/./b", true},
        {"https://h.test/v1", "https://h.test/v1/a/../b", true},
        {"https://h.test/", "https://h.test/anything", true},
        {"https://h.test", "https://h.test/anything", true},
        {"https://h.test/v1", "https://h.test/", false},
        {"https://h.test/v1", "https://h.test/v2/items", false},
        {"https://h.test/v1", "https://h.test/v1x/items", false},
        {"https://h.test/v1", "https://h.test/v1/../admin", false},
        {"https://h.test/v1", "https://h.test/v1/a/../../admin", false},
        {"https://h.test/v1", "https://h.test/v1/%2e%2e/admin", false},
        {"https://h.test/v1", "https://h.test/v1/%2E%2E%2Fadmin", false},
        {"https://h.test/v1", "https://h.test/v1/..%5cadmin", false},
        {"https://h.test/tenant-a/api", "https://h.test/tenant-b/api", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " / " + c.target);
        EXPECT_EQ(CredentialClient::isBelowBase(QUrl(QString::fromLatin1(c.base)), QUrl(QString::fromLatin1(c.target))),
                  c.below);
    }
}

// What a redirect's next request carries, against a real server: the secret
// (in a header or a query item) only below the base path; a redirect to
// another port or scheme is not followed at all.
TEST(CredentialClient, NoSecretFollowsARedirectOutOfItsEndpoint)
{
    LoopbackHttpServer server;
    // Has a response ready, so a redirect wrongly followed to it would succeed and be recorded,
    // not fail in some other way.
    LoopbackHttpServer otherPort;
    otherPort.enqueue(ScriptedResponse::text(200, "other port"));
    // The address ends in a slash, which is chopped off so that paths like "/v1/next" can be
    // appended without doubling it.
    const QByteArray origin = server.url(u"/"_s).toString().chopped(1).toUtf8();
    // Works on a copy because replace() changes the array in place and origin is still needed.
    const QByteArray httpsSamePort = QByteArray(origin).replace("http://", "https://");
    const QByteArray otherOrigin = otherPort.url(u"/"_s).toString().chopped(1).toUtf8();
    const QByteArray secretBytes = clientSecret.toUtf8();

    // Separates a redirect that is followed without the secret from one that is not followed at
    // all: the first stays on the same origin but leaves the base path, the second leaves the
    // origin.
    enum class Outcome { withSecret, withoutSecret, notFollowed };
    const struct {
        const char *name;
        InjectionRule rule;
        QByteArray location;
        Outcome outcome;
    } cases[] = {
        {"header below", InjectionRule::bearer(u"Authorization"_s), "/v1/next", Outcome::withSecret},
        {"header at base", InjectionRule::bearer(u"Authorization"_s), origin + "/v1", Outcome::withSecret},
        {"header other path", InjectionRule::bearer(u"Authorization"_s), "/admin", Outcome::withoutSecret},
        {"header climbs", InjectionRule::bearer(u"Authorization"_s), "/v1/../admin", Outcome::withoutSecret},
        {"header escaped climb", InjectionRule::bearer(u"Authorization"_s), "/v1/%2e%2e/admin", Outcome::withoutSecret},
        {"header sibling", InjectionRule::bearer(u"Authorization"_s), "/v1x/next", Outcome::withoutSecret},
        {"header other port", InjectionRule::bearer(u"Authorization"_s), otherOrigin + "/v1/next", Outcome::notFollowed},
        {"header other scheme", InjectionRule::bearer(u"Authorization"_s), httpsSamePort + "/v1/next", Outcome::notFollowed},
        {"query below", queryRule, "/v1/next?x=1", Outcome::withSecret},
        {"query other path", queryRule, "/admin?x=1", Outcome::withoutSecret},
        {"query echoed to another path", queryRule, "/admin?api_key=" + secretBytes + "&x=1", Outcome::withoutSecret},
        {"query other port", queryRule, otherOrigin + "/v1/next?api_key=" + secretBytes, Outcome::notFollowed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case before the request, as the answer depends on the case's Location.
        server.setHandler([&](const pellox::test::RecordedRequest &request) {
            // A prefix match, because under a query rule the first request arrives as
            // "/v1/start?api_key=" and the secret.
            if (request.path.startsWith("/v1/start"))
                return ScriptedResponse::text(302, "moved").header("Location", c.location);
            return ScriptedResponse::text(200, "arrived");
        });
        // The server and its record are shared by the cases, so the checks below count from here:
        // the entry at this index is the start request and the one after it is the redirected one.
        const qsizetype before = server.requests().size();
        const FixedResolver fixed{.credential = credentialAt(server.url(u"/v1"_s).toString(), c.rule)};
        const HTTPRequestResult result = runTask(fixed.client().perform(get(u"start"_s)));
        EXPECT_EQ(otherPort.requests().size(), 0);
        if (c.outcome == Outcome::notFollowed) {
            EXPECT_EQ(result.status, 302);
            // Just the start request arrived, so there is no second one to examine and the rest of
            // the loop is skipped.
            EXPECT_EQ(server.requests().size(), before + 1);
            continue;
        }
        EXPECT_EQ(result.status, 200);
        ASSERT_EQ(server.requests().size(), before + 2);
        const pellox::test::RecordedRequest &next = server.requests().at(before + 1);
        // The recorded path includes the query, so one expression finds the secret whichever rule
        // placed it.
        const bool carried = next.path.contains(secretBytes) || next.headers.value("authorization").contains(secretBytes);
        EXPECT_EQ(carried, c.outcome == Outcome::withSecret) << next.path.constData();
        // The secret's item is added again after the query of the Location, "x=1", and stays last
        // as in a first request.
        if (c.rule.kind == InjectionRule::Kind::query && c.outcome == Outcome::withSecret)
            EXPECT_TRUE(next.path.endsWith("x=1&api_key=" + secretBytes)) << next.path.constData();
        // Dropping the secret must not drop the rest: from "/admin?api_key=…&x=1" the api_key item
        // goes and x=1 remains.
        if (c.rule.kind == InjectionRule::Kind::query)
            EXPECT_TRUE(next.path.contains("x=1")) << next.path.constData();
    }
}

// A fixture under its own name, since GoogleTest does not let TEST and TEST_F share a suite name.
class CredentialClientStores : public pellox::test::KeyringTest {};

TEST_F(CredentialClientStores, TheLiveClientReadsTheStoreAndTheKeychain)
{
    LoopbackHttpServer server;
    server.route("/api/me", ScriptedResponse::json(200, "{}"));
    TempWorkspace workspace;
    const CredentialStore store(workspace.path(u"credentials.json"_s));
    const QString name = freshName(u"crm"_s);
    Credential credential = credentialAt(server.url(u"/api"_s).toString());
    credential.name = name;
    store.upsert(credential);
    // Created before the secret exists and used again after it is set, which shows that the client
    // looks the secret up for each request and does not keep the first answer.
    const CredentialClient client = CredentialClient::live(store);
    HTTPRequestSpec requested = get(u"me"_s);
    requested.credential = name;

    EXPECT_EQ(runTask(client.perform(requested)).error, noCredential(name));
    ASSERT_TRUE(store.setSecret(u"crm-token-abcdef"_s, name));
    const HTTPRequestResult result = runTask(client.perform(requested));
    EXPECT_EQ(result.status, 200);
    // One request in all, so the attempt without a secret sent nothing.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().headers.value("authorization"), "Bearer crm-token-abcdef");
    store.remove(name);
}

// The live proxy serves the store's credentials to a program that holds only a session's token.
TEST_F(CredentialClientStores, TheLiveProxyServesTheStoresCredentialsToAToken)
{
    LoopbackHttpServer server;
    server.route("/api/me", ScriptedResponse::json(200, "{}"));
    TempWorkspace workspace;
    const CredentialStore store(workspace.path(u"credentials.json"_s));
    const QString name = freshName(u"crm"_s);
    Credential credential = credentialAt(server.url(u"/api"_s).toString());
    credential.name = name;
    store.upsert(credential);
    ASSERT_TRUE(store.setSecret(u"crm-token-abcdef"_s, name));
    const std::unique_ptr<CredentialProxy> proxy = CredentialProxy::live(store);
    const quint16 port = proxy->start();
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The token is registered for this one name, and the program gets the token instead of the
    // secret.
    proxy->registerToken(token, {name});
    ProcessOptions options;
    // Shorter than the 90 seconds given to runTask, so a hanging curl meets its own limit first
    // and the test still receives an outcome.
    options.timeout = std::chrono::seconds(60);
    // The address names the credential, then the endpoint id, then the path: "/default/me" after
    // the name is resolved through the base "/api" to "/api/me" on the server.
    const ProcessOutcome curl = runTask(
        ChildProcess::run(u"curl"_s,
                          {u"-sS"_s, u"-H"_s, u"X-Pellox-Proxy: "_s + token,
                           u"http://127.0.0.1:"_s + QString::number(port) + u'/' + name + u"/default/me"_s},
                          std::move(options)),
        std::chrono::seconds(90));
    // Without its fail option curl also exits with 0 on an HTTP error status, so this shows that
    // the exchange took place; the server's record shows that the request was passed on.
    EXPECT_EQ(curl.exitCode, 0) << curl.standardError.toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().headers.value("authorization"), "Bearer crm-token-abcdef");
    EXPECT_FALSE(curl.standardOutput.contains("crm-token-abcdef"));
    store.remove(name);
}

TEST_F(CredentialClientStores, PlainHttpToAnotherHostIsRefusedBeforeAnyLookup)
{
    TempWorkspace workspace;
    const CredentialStore store(workspace.path(u"credentials.json"_s));
    const QString name = freshName(u"plain"_s);
    Credential credential = credentialAt(u"http://host.invalid/"_s);
    credential.name = name;
    store.upsert(credential);
    // The secret is stored, so the refusal below cannot come from a missing one.
    ASSERT_TRUE(store.setSecret(u"plain-secret-123"_s, name));
    HTTPRequestSpec requested = get();
    requested.credential = name;
    // Sent, it would fail to resolve the host; refused, it never gets that far.
    const HTTPRequestResult result = runTask(CredentialClient::live(store).perform(requested));
    // The message gives scheme and host without the path; the final dot ends the sentence and is
    // not part of the address.
    EXPECT_EQ(result.error, u"Refused: the secret of credential '"_s + name
                                + u"' is sent only over https (plain http only to this machine), not to "
                                  "http://host.invalid."_s);
    store.remove(name);
}

TEST_F(CredentialClientStores, TheCombinedClientFallsBackToHttpApiIntegrations)
{
    LoopbackHttpServer server;
    server.route("/api/4.0/looks", ScriptedResponse::json(200, "[]"));
    TempWorkspace workspace;
    // Both stores work on the same file, so saving through one must leave the other's entries in
    // place for this test to pass.
    const QString path = workspace.path(u"credentials.json"_s);
    const CredentialStore credentials(path);
    const IntegrationStore integrations(path);
    const QString name = freshName(u"my-looker"_s);
    // A credential of that name without a secret gives way to the integration.
    Credential unsecured = credentialAt(u"https://unused.test"_s);
    unsecured.name = name;
    credentials.upsert(unsecured);
    integrations.upsert({.typeID = u"looker"_s,
                         .name = name,
                         .description = u"BI"_s,
                         .fields = {{u"baseURL"_s, server.url(u"/api/4.0"_s).toString()}, {u"clientId"_s, u"id"_s}}});
    // Integrations keep secrets by field as well as by name, so the field is passed between the
    // value and the name.
    ASSERT_TRUE(integrations.setSecret(u"looker-token-xyz"_s, u"clientSecret"_s, name));
    const QString database = freshName(u"db"_s);
    integrations.upsert({.typeID = u"postgres"_s, .name = database, .fields = {{u"host"_s, u"h"_s}}});
    // The database has a secret too, so its rejection below is due to its type and not to a
    // missing password.
    ASSERT_TRUE(integrations.setSecret(u"pg-password-1"_s, u"password"_s, database));

    const CredentialClient client = CredentialClient::combined(credentials, integrations);
    HTTPRequestSpec requested = get(u"looks"_s);
    requested.credential = name;
    const HTTPRequestResult result = runTask(client.perform(requested));
    EXPECT_EQ(result.status, 200);
    ASSERT_EQ(server.requests().size(), 1);
    // The prefix is "token" and not "Bearer": the injection rule comes from the integration's
    // type, not from the default in credentialAt.
    EXPECT_EQ(server.requests().first().headers.value("authorization"), "token looker-token-xyz");

    // An integration that is no HTTP API is no credential.
    requested.credential = database;
    EXPECT_EQ(runTask(client.perform(requested)).error, noCredential(database));
    // The live client knows only the credentials.
    requested.credential = name;
    // A credential of this name does exist for the live client, but without a secret, so the
    // message is the same as for an unknown name.
    EXPECT_EQ(runTask(CredentialClient::live(credentials).perform(requested)).error, noCredential(name));

    integrations.removeInstance(name);
    integrations.removeInstance(database);
}
