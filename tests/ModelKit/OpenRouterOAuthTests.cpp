// The browser sign-in's proof key (RFC 7636, S256), its authorisation address
// and the code-for-key exchange against the loopback server.

#include "ModelKit/OpenRouterOAuth.h"
#include "ModelKit/TransportError.h"
#include "support/CapturedMessages.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

using OAuthError = OpenRouterOAuth::OAuthError;

// Builds a client whose sign-in and key addresses both point at the given loopback server. The
// paths come from the class's own constants, so the exchange test compares the path it receives
// with a literal.
OpenRouterOAuth oauthOn(const LoopbackHttpServer &server)
{
    return OpenRouterOAuth(server.url(QString::fromLatin1(OpenRouterOAuth::authorizePath)),
                           server.url(QString::fromLatin1(OpenRouterOAuth::keysPath)));
}

// The outcome of an exchange: the key, or the sign-in error it failed with.
struct Exchanged {
    // exchangeOn sets exactly one of the two: the key on success, the error on a sign-in failure.
    std::optional<QString> key;
    std::optional<OAuthError> error;
};

// Turns the exchange's exception into a value, so that a table of cases can check successes and
// failures in one loop. Just OAuthError is caught; an exception of another type leaves this
// function and fails the calling test.
Exchanged exchangeOn(const OpenRouterOAuth &oauth, const QString &code, const QString &verifier)
{
    try {
        return {runTask(oauth.exchange(code, verifier)), std::nullopt};
    } catch (const OAuthError &error) {
        return {std::nullopt, error};
    }
}

} // namespace

TEST(OpenRouterOAuth, ProofKeyMatchesTheStandardsExample)
{
    // RFC 7636 appendix B: the verifier's 32 random octets, the verifier and its S256 challenge.
    const QByteArray octets = QByteArray::fromHex("7418dfb49799e0254ffa607dd8adbbba16d4254d69d6bff05b58055853848d79");
    // base64url puts 6 bits in a character, so 32 octets (256 bits) need 43: 42 full ones and a
    // last one with 4 bits. The padding sign is dropped, and "-" and "_" stand in for "+" and "/".
    const QString verifier = u"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"_s;
    EXPECT_EQ(OpenRouterOAuth::codeVerifier(octets), verifier);
    // The challenge is the SHA-256 of the verifier's 43 ASCII characters, not of the 32 octets
    // behind them, written in the same base64url form.
    EXPECT_EQ(OpenRouterOAuth::codeChallenge(verifier), u"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"_s);
    EXPECT_EQ(QString::fromLatin1(OpenRouterOAuth::challengeMethod), u"S256"_s);
}

TEST(OpenRouterOAuth, VerifiersAreFreshUrlSafeAndSpreadOverTheAlphabet)
{
    // One pattern fits both texts: a SHA-256 digest is 32 octets too, so a challenge has 43
    // characters like the verifier.
    const QRegularExpression shape(u"^[A-Za-z0-9_-]{43}$"_s);
    QSet<QString> seen;
    QSet<QChar> symbols;
    for (int i = 0; i < 400; ++i) {
        const QString verifier = OpenRouterOAuth::randomCodeVerifier();
        ASSERT_TRUE(shape.match(verifier).hasMatch()) << verifier.toStdString();
        EXPECT_TRUE(shape.match(OpenRouterOAuth::codeChallenge(verifier)).hasMatch());
        seen.insert(verifier);
        for (const QChar c : verifier)
            symbols.insert(c);
    }
    EXPECT_EQ(seen.size(), 400);
    // 17,200 symbols from a uniform source miss none of the 64; a weak or
    // constant source does.
    EXPECT_EQ(symbols.size(), 64);
}

TEST(OpenRouterOAuth, SessionAddressCarriesExactlyTheThreeQueryItems)
{
    // The configured address already has a query with an old callback_url. The item list expected
    // below holds neither of its items, so makeSession must replace the query, not add to it.
    const OpenRouterOAuth oauth(QUrl(u"https://openrouter.example/auth?stale=1&callback_url=old"_s),
                                QUrl(u"https://openrouter.example/api/v1/auth/keys"_s));
    // The second callback holds "?", "&", a space and "#". Left unescaped, its "&b=2 c" would
    // become an item of its own and "#x" would start the address's fragment.
    for (const QString &callback : {u"http://127.0.0.1:43123/callback"_s, u"http://localhost:1/cb?a=1&b=2 c#x"_s}) {
        SCOPED_TRACE(callback.toStdString());
        const OpenRouterOAuth::Session session = oauth.makeSession(callback);
        EXPECT_EQ(session.callbackURL, callback);
        EXPECT_EQ(session.codeVerifier.size(), 43);
        const QUrl &url = session.authorizationURL;
        EXPECT_EQ(url.scheme(), u"https"_s);
        EXPECT_EQ(url.host(), u"openrouter.example"_s);
        EXPECT_EQ(url.path(), u"/auth"_s);
        // Decoding gives the callback back as it was passed in. The list keeps order and
        // duplicates, so the comparison also fails on a swapped, repeated or additional item.
        const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        const QList<QPair<QString, QString>> expected{
            {u"callback_url"_s, callback},
            {u"code_challenge"_s, OpenRouterOAuth::codeChallenge(session.codeVerifier)},
            {u"code_challenge_method"_s, u"S256"_s},
        };
        EXPECT_EQ(items, expected);
        EXPECT_TRUE(url.fragment().isEmpty());
    }
    // What a query allows is written as it is.
    EXPECT_TRUE(oauth.makeSession(u"http://127.0.0.1:43123/callback"_s)
                    .authorizationURL.toString(QUrl::FullyEncoded)
                    .contains(u"?callback_url=http://127.0.0.1:43123/callback&code_challenge="_s));

    // The callback is the same both times, so a difference in the addresses can come just from the
    // challenge, which follows the newly drawn verifier.
    const OpenRouterOAuth::Session first = oauth.makeSession(u"http://127.0.0.1:1/callback"_s);
    const OpenRouterOAuth::Session second = oauth.makeSession(u"http://127.0.0.1:1/callback"_s);
    EXPECT_NE(first.codeVerifier, second.codeVerifier);
    EXPECT_NE(first.authorizationURL, second.authorizationURL);
}

TEST(OpenRouterOAuth, ExchangeTradesCodeAndVerifierForTheKey)
{
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        std::optional<QString> key;
        std::optional<OAuthError::Kind> error;
        // When empty, the description is not compared.
        QString text;
    };
    const QList<Case> cases{
        {"top-level key wins", 200, R"({"key":"sk-or-top","data":{"key":"sk-or-data"}})", u"sk-or-top"_s, {}, {}},
        {"key under data", 200, R"({"data":{"key":"sk-or-data"},"user_id":"u1"})", u"sk-or-data"_s, {}, {}},
        {"empty top-level key falls back to data", 200, R"({"key":"","data":{"key":"sk-or-data"}})",
         u"sk-or-data"_s, {}, {}},
        {"empty key", 200, R"({"key":""})", {}, OAuthError::Kind::missingKey,
         u"OpenRouter's response did not contain an API key."_s},
        {"key of another type", 200, R"({"key":42,"data":{"key":null}})", {}, OAuthError::Kind::missingKey, {}},
        {"not JSON", 200, "<html>signed in</html>", {}, OAuthError::Kind::missingKey, {}},
        {"an array", 200, R"(["sk-or-x"])", {}, OAuthError::Kind::missingKey, {}},
        {"forbidden", 403, R"({"error":{"code":403,"message":"Invalid code"}})", {}, OAuthError::Kind::http,
         u"OpenRouter returned HTTP 403: Invalid code"_s},
        {"empty error body", 500, "", {}, OAuthError::Kind::http,
         u"OpenRouter returned HTTP 500: (empty response body)"_s},
        {"created is not success", 201, R"({"key":"sk-or-top"})", {}, OAuthError::Kind::http, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.enqueue(ScriptedResponse::json(c.status, c.body));
        const Exchanged got = exchangeOn(oauthOn(server), u"code-1"_s, u"verifier-1"_s);

        // One request also for the 500 reply: the exchange does not retry. A wrong count has to
        // end the test here, as first() needs a non-empty list.
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest &sent = server.requests().first();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, "/api/v1/auth/keys");
        EXPECT_EQ(sent.headers.value("content-type"), "application/json");
        EXPECT_FALSE(sent.headers.contains("authorization"));
        EXPECT_EQ(QJsonDocument::fromJson(sent.body).object(),
                  (QJsonObject{{u"code"_s, u"code-1"_s},
                               {u"code_verifier"_s, u"verifier-1"_s},
                               {u"code_challenge_method"_s, u"S256"_s}}));

        EXPECT_EQ(got.key, c.key);
        ASSERT_EQ(got.error.has_value(), c.error.has_value());
        if (!got.error)
            continue;
        EXPECT_EQ(got.error->kind(), *c.error);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(got.error->description(), c.text);
        }
        // Both failures keep the reply's body; only the HTTP one shows it.
        EXPECT_EQ(got.error->body(), QString::fromUtf8(c.body));
        // The status is the reply's for an HTTP failure and 0 otherwise: the 201 row reports 201,
        // while the "empty key" row reports 0 although the server answered 200.
        EXPECT_EQ(got.error->status(), *c.error == OAuthError::Kind::http ? c.status : 0);
    }
}

TEST(OpenRouterOAuth, ErrorTexts)
{
    // Two rows pin down what a description shows of a body: missingKey shows none of it, and a
    // 700-character HTTP body is cut to 600 characters followed by an ellipsis.
    const QList<QPair<OAuthError, QString>> cases{
        {OAuthError::callbackError(u"access_denied"_s), u"OpenRouter authorization failed: access_denied"_s},
        {OAuthError::badResponse(), u"No HTTP response from OpenRouter."_s},
        {OAuthError::timedOut(), u"Timed out waiting for OpenRouter authorization."_s},
        {OAuthError::cancelled(), u"OpenRouter authorization was cancelled."_s},
        {OAuthError::missingKey(u"{\"secret\":1}"_s), u"OpenRouter's response did not contain an API key."_s},
        {OAuthError::http(429, QString(700, u'x')), u"OpenRouter returned HTTP 429: "_s + QString(600, u'x') + u"…"_s},
    };
    for (const auto &[error, text] : cases) {
        EXPECT_EQ(error.description(), text);
        EXPECT_EQ(QString::fromUtf8(error.what()), text);
    }
}

TEST(OpenRouterOAuth, VerifierCodeAndKeyAreNeverLoggedNorShown)
{
    // Capturing starts before the session is made, so that messages from makeSession and both
    // exchanges are covered by the check at the end.
    const CapturedMessages log;
    LoopbackHttpServer server;
    const OpenRouterOAuth oauth = oauthOn(server);
    const OpenRouterOAuth::Session session = oauth.makeSession(server.url(u"/callback"_s).toString());
    const QString code = u"auth-code-3f9a7c"_s;
    const QString key = u"sk-or-v1-9d8c7b6a5f4e"_s;

    // A service that echoes the request in its refusal.
    server.setHandler([](const RecordedRequest &request) { return ScriptedResponse::json(400, request.body); });
    const Exchanged refused = exchangeOn(oauth, code, session.codeVerifier);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind(), OAuthError::Kind::http);
    // The echoed request holds both the code and the verifier, so they must have been taken out of
    // the stored body too, not just out of the description.
    for (const QString &shown : {refused.error->description(), refused.error->body()}) {
        EXPECT_FALSE(shown.contains(code)) << shown.toStdString();
        EXPECT_FALSE(shown.contains(session.codeVerifier)) << shown.toStdString();
    }

    // The same code and verifier are used again, now granted, so the key itself also passes
    // through the client before the log is searched.
    server.setHandler([key](const RecordedRequest &) {
        return ScriptedResponse::json(200, QJsonDocument(QJsonObject{{u"key"_s, key}}).toJson());
    });
    const Exchanged granted = exchangeOn(oauth, code, session.codeVerifier);
    EXPECT_EQ(granted.key, key);

    for (const QString &secret : {session.codeVerifier, code, key})
        EXPECT_FALSE(log.mention(secret)) << log.messages().join(u'\n').toStdString();
}

TEST(OpenRouterOAuth, TransportFailuresPassThrough)
{
    // A port that was just free: nothing listens on it.
    QTcpServer probe;
    // With no port given, the system picks a free one.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // Read before close(), as a server that no longer listens reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    const QUrl closed(u"http://127.0.0.1:%1/api/v1/auth/keys"_s.arg(port));
    const OpenRouterOAuth oauth(closed, closed);
    EXPECT_THROW(runTask(oauth.exchange(u"c"_s, u"v"_s)), TransportError);

    // An injected transport's own failure arrives unchanged.
    const OpenRouterOAuth injected(closed, closed, [](HttpRequest) -> QCoro::Task<HttpReply> {
        // Without co_await or co_return the lambda is an ordinary function, so this is thrown
        // while the transport is being called and not out of an awaited task.
        throw OAuthError::badResponse();
    });
    try {
        runTask(injected.exchange(u"c"_s, u"v"_s));
        // Without this line an exchange that returns normally would pass the test.
        ADD_FAILURE() << "the exchange succeeded";
    } catch (const OAuthError &error) {
        EXPECT_EQ(error.kind(), OAuthError::Kind::badResponse);
    }
}
