// The account service client against a fake service on 127.0.0.1, through the
// real network transport, with the in-memory and the keychain token stores.
#include "BackendKit/BackendClient.h"

#include "Secrets/Keychain.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::LoopbackHttpServer;
using pellox::test::RecordedRequest;
using pellox::test::runTask;
using pellox::test::ScriptedResponse;

namespace {

// Spliced into larger replies as raw text, so it has to stay one complete JSON object.
const QByteArray userJson =
    R"({"id": "6F9619FF-8B86-D011-B42D-00CF4FC964FF", "grantedCreditUSD": 5, "hasOpenRouterKey": false})";

// The fake service: a well-formed reply for every route. The key's state and
// the key itself share a route; each record ignores what it does not declare.
void serveAccount(LoopbackHttpServer &server)
{
    // This token differs from those the tests store beforehand, so finding it in the store shows
    // it came from the reply.
    server.route("/v1/auth/apple", ScriptedResponse::json(200, R"({"token": "tok-new-0001", "user": )" + userJson + "}"));
    server.route("/v1/me", ScriptedResponse::json(200, R"({"user": )" + userJson + R"(, "remainingCreditUSD": 3.5})"));
    server.route("/v1/credits",
                 ScriptedResponse::json(200, R"({"grantedUSD": 5, "ledger": [{"deltaUSD": 5, "reason": "refund"}]})"));
    const QByteArray key = R"({"secret": "sk-or-managed", "hash": "h1", "provider": "vercel", "usage": 0.5, "limit": 10})";
    server.route("/v1/openrouter/key", ScriptedResponse::json(200, key));
    server.route("/v1/openrouter/key/rotate", ScriptedResponse::json(200, key));
    for (const char *path : {"/v1/billing/checkout/subscription", "/v1/billing/checkout/credits", "/v1/billing/portal"})
        server.route(path, ScriptedResponse::json(200, R"({"url": "https://pay.example/session/1"})"));
}

// Each test gets its own server with the default replies and sets a route again to change one of
// them. The token store is null until client() has run.
class BackendClientTest : public ::testing::Test {
protected:
    void SetUp() override { serveAccount(server); }

    // Puts a new store in `tokens` and shares it with the returned client, so a test can both see
    // what the client stored and change what it will send. Without an argument the client starts
    // signed out.
    BackendClient client(std::optional<QString> token = std::nullopt)
    {
        tokens = std::make_shared<InMemoryTokenStore>(std::move(token));
        return BackendClient(server.url(), std::make_shared<URLSessionTransport>(), tokens);
    }

    // Needs at least one request to have reached the server.
    const RecordedRequest &last() const { return server.requests().last(); }

    LoopbackHttpServer server;
    std::shared_ptr<InMemoryTokenStore> tokens;
};

// Runs the task to its end and hands back the BackendError it threw, for the caller to compare.
// Another type of exception passes through to the test. If nothing is thrown, the failure is
// recorded and a status of -1 is returned, which matches no status expected here, so the test can
// go on.
template <typename T>
BackendError backendErrorOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const BackendError &error) {
        return error;
    }
    ADD_FAILURE() << "no BackendError";
    return BackendError(-1, {});
}

} // namespace

namespace pellox {
// gtest finds PrintTo by argument-dependent lookup, which is why it stands in pellox and not in
// the unnamed namespace above. A failed comparison then prints the error's description.
void PrintTo(const BackendError &error, std::ostream *os)
{
    *os << error.description().toStdString();
}
} // namespace pellox

// Each entry's run makes the call and checks one decoded field or just that decoding succeeds; the
// loop then compares the request the server recorded with the rest of the entry. An entry without
// a body demands that none was sent.
TEST_F(BackendClientTest, EveryCallSendsItsRequestAndDecodesItsReply)
{
    BackendClient backend = client(u"tok-old"_s);
    struct Call {
        const char *name;
        std::function<void()> run;
        QByteArray method;
        QByteArray path;
        std::optional<QJsonObject> body;
    };
    // The order counts: the check after the loop picks out the checkoutCredits request by its
    // index, 6. A new entry placed before it would shift that index.
    const QList<Call> calls = {
        {"me", [&] { EXPECT_EQ(runTask(backend.me()).remainingCreditUSD, 3.5); }, "GET", "/v1/me", {}},
        {"credits",
         [&] { EXPECT_EQ(runTask(backend.credits()).ledger.value(0).reason, LedgerReason::refund); },
         "GET", "/v1/credits", {}},
        {"provisionKey", [&] { EXPECT_EQ(runTask(backend.provisionKey()).secret, u"sk-or-managed"_s); }, "POST",
         "/v1/openrouter/key", {}},
        {"rotateKey", [&] { EXPECT_EQ(runTask(backend.rotateKey()).provider, u"vercel"_s); }, "POST",
         "/v1/openrouter/key/rotate", {}},
        {"keyStatus", [&] { EXPECT_EQ(runTask(backend.keyStatus()).limit, 10.0); }, "GET", "/v1/openrouter/key", {}},
        {"checkoutSubscription",
         [&] { EXPECT_EQ(runTask(backend.checkoutSubscription(SubscriptionTier::ten)).url, u"https://pay.example/session/1"_s); },
         "POST", "/v1/billing/checkout/subscription", QJsonObject{{u"tier"_s, u"ten"_s}}},
        {"checkoutCredits", [&] { runTask(backend.checkoutCredits(25)); }, "POST", "/v1/billing/checkout/credits",
         QJsonObject{{u"amountUSD"_s, 25}}},
        {"billingPortal", [&] { runTask(backend.billingPortal()); }, "POST", "/v1/billing/portal", {}},
    };
    for (const Call &call : calls) {
        call.run();
        const RecordedRequest &sent = last();
        EXPECT_EQ(sent.method, call.method) << call.name;
        EXPECT_EQ(sent.path, call.path) << call.name;
        EXPECT_EQ(sent.headers.value("accept"), "application/json") << call.name;
        EXPECT_EQ(sent.headers.value("authorization"), "Bearer tok-old") << call.name;
        if (call.body) {
            EXPECT_EQ(sent.headers.value("content-type"), "application/json") << call.name;
            // Compared as parsed objects, so key order and spacing do not matter, but an extra or
            // missing key fails.
            EXPECT_EQ(QJsonDocument::fromJson(sent.body).object(), *call.body) << call.name;
        } else {
            // A POST without a body says nothing of a content type.
            EXPECT_FALSE(sent.headers.contains("content-type")) << call.name;
            EXPECT_TRUE(sent.body.isEmpty()) << call.name;
        }
    }
    // Eight calls leave eight requests, so no call retries or sends another one first.
    EXPECT_EQ(server.requests().size(), calls.size());
    // The amount is a JSON number.
    EXPECT_TRUE(QJsonDocument::fromJson(server.requests().at(6).body).object().value(u"amountUSD"_s).isDouble());
}

TEST_F(BackendClientTest, SignInStoresTheTokenOnlyAfterASuccessfulReply)
{
    BackendClient backend = client(u"tok-old"_s);
    const AuthResponse auth = runTask(backend.authenticateWithApple(u"identity-jwt"_s));
    EXPECT_EQ(auth.token, u"tok-new-0001"_s);
    EXPECT_EQ(tokens->token(), u"tok-new-0001"_s);
    // No bearer on sign-in, even with an older token stored; no e-mail key when none is given.
    EXPECT_FALSE(last().headers.contains("authorization"));
    EXPECT_EQ(last().headers.value("content-type"), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(last().body).object(), (QJsonObject{{u"identityToken"_s, u"identity-jwt"_s}}));

    runTask(backend.authenticateWithApple(u"identity-jwt"_s, u"me@example.com"_s));
    EXPECT_EQ(QJsonDocument::fromJson(last().body).object().value(u"email"_s).toString(), u"me@example.com"_s);

    // A refusal and a reply without a token leave the stored token alone.
    tokens->setToken(u"tok-kept"_s);
    // Takes the place of the default sign-in reply. The two failures differ in type: the 403
    // arrives as a BackendError carrying the service's reason, while the 200 without a token fails
    // in decoding.
    server.route("/v1/auth/apple", ScriptedResponse::json(403, R"({"reason": "identity token expired"})"));
    const BackendError refused = backendErrorOf(backend.authenticateWithApple(u"old-jwt"_s));
    EXPECT_EQ(refused, BackendError(403, u"identity token expired"_s));
    server.route("/v1/auth/apple", ScriptedResponse::json(200, R"({"user": )" + userJson + "}"));
    EXPECT_THROW(runTask(backend.authenticateWithApple(u"jwt"_s)), DecodeError);
    EXPECT_EQ(tokens->token(), u"tok-kept"_s);

    backend.signOut();
    EXPECT_FALSE(backend.isSignedIn());
    // Read from the shared store, so signing out has to clear the stored token and not just the
    // client's answer to isSignedIn.
    EXPECT_FALSE(tokens->token());
}

TEST_F(BackendClientTest, ErrorRepliesBecomeBackendErrors)
{
    // Made without a token, so the store has to be empty still after the 401 below.
    BackendClient backend = client();
    // Without a token the call still goes out, without the header.
    server.route("/v1/me", ScriptedResponse::json(401, R"({"reason": "sign in first"})"));
    const BackendError unauthorized = backendErrorOf(backend.me());
    EXPECT_TRUE(unauthorized.isUnauthorized());
    EXPECT_EQ(unauthorized.description(), u"Backend error 401: sign in first"_s);
    EXPECT_FALSE(last().headers.contains("authorization"));
    EXPECT_FALSE(tokens->token());

    struct Case {
        const char *name;
        ScriptedResponse reply;
        BackendError expected;
    };
    // A JSON object whose reason is text gives that text, even when it is empty. Other bodies
    // become the reason word for word: the number 7 is not turned into "7", the whole object is
    // kept. An empty body gets the fixed text "request failed".
    const QList<Case> cases = {
        {"reason", ScriptedResponse::json(409, R"({"reason": "key exists"})"), BackendError(409, u"key exists"_s)},
        {"empty reason", ScriptedResponse::json(400, R"({"reason": ""})"), BackendError(400, u""_s)},
        {"reason not text", ScriptedResponse::json(400, R"({"reason": 7})"), BackendError(400, uR"({"reason": 7})"_s)},
        {"array", ScriptedResponse::json(400, R"(["x"])"), BackendError(400, uR"(["x"])"_s)},
        {"html", ScriptedResponse::text(500, "<html>oops</html>", "text/html"),
         BackendError(500, u"<html>oops</html>"_s)},
        {"empty body", ScriptedResponse::text(502, ""), BackendError(502, u"request failed"_s)},
    };
    for (const Case &c : cases) {
        server.route("/v1/openrouter/key", c.reply);
        EXPECT_EQ(backendErrorOf(backend.provisionKey()), c.expected) << c.name;
    }
    // A 2xx reply that does not decode is the decoder's failure.
    server.route("/v1/credits", ScriptedResponse::json(200, R"({"grantedUSD": 1})"));
    // This body is valid JSON but has no ledger; the next one is not JSON at all. Both come with
    // status 200, so neither is a BackendError.
    EXPECT_THROW(runTask(backend.credits()), DecodeError);
    server.route("/v1/credits", ScriptedResponse::text(200, "not json"));
    EXPECT_THROW(runTask(backend.credits()), DecodeError);
}

TEST_F(BackendClientTest, SecretsTravelOnlyOverHttpsAndPaymentPagesOnlyOpenOverHttps)
{
    BackendClient backend = client(u"tok"_s);
    server.route("/v1/billing/portal", ScriptedResponse::json(200, R"({"url": "http://pay.example/portal"})"));
    // The service itself answered 200 here; it is the address inside the reply that the client
    // turns down.
    const BackendError plainPage = backendErrorOf(backend.billingPortal());
    EXPECT_TRUE(plainPage.reason().contains(u"not https"_s));
    // The js delimiter is needed because the text has a closing parenthesis followed by a quote
    // after alert(1), which would end a plain raw string there.
    server.route("/v1/billing/portal", ScriptedResponse::json(200, R"js({"url": "javascript:alert(1)"})js"));
    EXPECT_TRUE(backendErrorOf(backend.billingPortal()).reason().contains(u"not https"_s));

    const qsizetype sent = server.requests().size();
    // JSON has no NaN, so this amount cannot be written as a number. The unchanged request count
    // shows the call fails before anything goes out.
    EXPECT_THROW(runTask(backend.checkoutCredits(std::nan(""))), Error);
    EXPECT_EQ(server.requests().size(), sent);

    // Plain http to another machine: refused before anything is sent.
    BackendClient remote(QUrl(u"http://192.0.2.1:9"_s), std::make_shared<URLSessionTransport>(), tokens);
    const BackendError refused = backendErrorOf(remote.me());
    // Status 0 marks an error with no HTTP reply behind it. The reason's text is what tells this
    // refusal from a failed connection.
    EXPECT_EQ(refused.status(), 0);
    EXPECT_TRUE(refused.reason().contains(u"only over https"_s));
    EXPECT_FALSE(BackendClient::transportRefusal(QUrl(u"https://api.example"_s)));
    // Plain http is accepted for this machine, which the tests' own loopback server depends on.
    // The ftp line shows that other schemes are refused too, not just remote http.
    EXPECT_FALSE(BackendClient::transportRefusal(QUrl(u"http://localhost:8080"_s)));
    EXPECT_TRUE(BackendClient::transportRefusal(QUrl(u"ftp://api.example"_s)));
}

TEST_F(BackendClientTest, TheTransportJoinsAddressesAndReturnsEveryReply)
{
    // Exactly one slash at the end of the base is dropped before the path is added: "/api//" with
    // "/v1/me" gives "/api//v1/me", with the other slash kept.
    const QList<std::tuple<QString, QString, QString>> joins = {
        {u"https://h.example/"_s, u"/v1/me"_s, u"https://h.example/v1/me"_s},
        {u"https://h.example/api"_s, u"/v1/me"_s, u"https://h.example/api/v1/me"_s},
        {u"https://h.example/api//"_s, u"/v1/me"_s, u"https://h.example/api//v1/me"_s},
    };
    for (const auto &[base, path, expected] : joins)
        EXPECT_EQ(URLSessionTransport::address(QUrl(base), path)->toString(), expected) << base.toStdString();

    URLSessionTransport transport;
    try {
        // "%zz" is not a valid percent escape, so no address can be formed, and the empty request
        // list below shows that nothing was sent.
        runTask(transport.send({.method = u"GET"_s, .path = u"/%zz"_s}, server.url()));
        ADD_FAILURE() << "sent";
    } catch (const BackendError &error) {
        EXPECT_EQ(error.status(), 0);
        EXPECT_EQ(error.reason(), u"Invalid URL: "_s + server.url().toString() + u"%zz"_s);
    }
    EXPECT_TRUE(server.requests().isEmpty());

    // The transport returns a 404 as an ordinary response instead of throwing; turning such
    // statuses into BackendErrors is left to the client.
    const BackendResponse missing = runTask(transport.send({.method = u"GET"_s, .path = u"/nowhere"_s}, server.url()));
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(missing.isSuccess());
    // Tests both edges of the range: 200 and 299 count as success, 199 and 300 do not.
    for (const auto &[status, success] : QList<std::pair<int, bool>>{{199, false}, {200, true}, {299, true}, {300, false}})
        EXPECT_EQ(BackendResponse({.status = status}).isSuccess(), success) << status;
    // The byte 0xFF never occurs in UTF-8, so decoding puts the replacement character in its place
    // and keeps the "a" before it.
    const BackendResponse invalid{.status = 200, .body = "a\xff"};
    EXPECT_EQ(invalid.bodyString(), u"a\uFFFD"_s);
    EXPECT_EQ(BackendResponse().bodyString(), u""_s);
}

TEST(TokenStores, InMemoryTokensComeAndGo)
{
    InMemoryTokenStore store;
    EXPECT_FALSE(store.token());
    store.setToken(u"t1"_s);
    EXPECT_EQ(store.token(), u"t1"_s);
    // In memory, an empty text is still a token, distinct from having none.
    store.setToken(u""_s);
    EXPECT_EQ(store.token(), u""_s);
    store.setToken(std::nullopt);
    EXPECT_FALSE(store.token());
}

TEST(TokenStores, TheKeychainStoreKeepsTheTokenInItsItem)
{
    // The test writes and deletes a real keyring item, so it runs only where the environment
    // provides a private keyring.
    if (qEnvironmentVariableIsEmpty("PELLOX_TEST_ENV"))
        GTEST_SKIP() << "run inside scripts/test-env.sh for a private keyring";
    KeychainTokenStore store;
    store.setToken(u"tok-keychain-1"_s);
    EXPECT_EQ(store.token(), u"tok-keychain-1"_s);
    // Reads the item directly, and then through a second store, so a value merely remembered by
    // `store` would not pass.
    EXPECT_EQ(Keychain::get(QString::fromLatin1(Keychain::backendTokenAccount)), u"tok-keychain-1"_s);
    EXPECT_EQ(KeychainTokenStore().token(), u"tok-keychain-1"_s);
    // Unlike the in-memory store, this one reports no token after an empty text is set.
    store.setToken(u""_s);
    EXPECT_FALSE(store.token());
    // Stored again first so that clearing has an item to remove. The exists check then shows that
    // the item itself is gone, which also leaves the keyring without it for the next run.
    store.setToken(u"tok-keychain-2"_s);
    store.setToken(std::nullopt);
    EXPECT_FALSE(Keychain::exists(QString::fromLatin1(Keychain::backendTokenAccount)));
}
