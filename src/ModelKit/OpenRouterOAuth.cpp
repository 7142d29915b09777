/*
 * Runs the key side of an OAuth login with PKCE: a session pairs a fresh random verifier with an
 * authorization address that carries just the verifier's hash. Once the login has produced a code,
 * the exchange posts that code with the same session's verifier and reads the API key from the
 * reply. The verifier therefore has to be kept between the two steps. HTTP goes through a
 * replaceable transport, and failures are thrown as OAuthError.
 */
#include "ModelKit/OpenRouterOAuth.h"

#include "ModelKit/ProviderError.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <cerrno>
#include <sys/random.h>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// 32 bytes are 256 bits, which unpadded base64 writes as 43 characters, the shortest verifier PKCE
// accepts.
constexpr qsizetype kVerifierBytes = 32;

QByteArray secureRandomBytes(qsizetype count)
{
    // The buffer starts uninitialized, so every byte must be written before it is returned.
    QByteArray bytes(count, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < count) {
        const ssize_t got = ::getrandom(bytes.data() + filled, std::size_t(count - filled), 0);
        if (got < 0 && errno == EINTR)
            continue;
        // A short read goes round the loop again for the rest; an interrupted call is retried
        // above, and any other failure leaves `filled` below `count` for the fallback.
        if (got <= 0)
            break;
        filled += got;
    }
    if (filled < count) {
        // The fallback is the system generator too (the kernel's source through
        // Qt), never a seeded pseudo-random one: the verifier guards the key.
        QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    }
    return bytes;
}

QString base64Url(const QByteArray &bytes)
{
    // The URL alphabet uses "-" and "_" in place of "+" and "/", and dropping the "=" padding
    // keeps the text as PKCE defines it.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A query value as the address carries it: what a query allows stays, but
// not what would end or split the pair.
QString queryValue(const QString &value)
{
    // "&", "=", "+", "#" and "%" are not in the kept set and get escaped: "/cb?a=1&b=2" becomes
    // "/cb?a%3D1%26b%3D2", which stays one value.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "!$'()*,;:@/?"));
}

QString nonEmptyKey(const QJsonValue &value)
{
    // A missing or non-string value becomes an empty string, which the caller reads as no key.
    return value.isString() ? value.toString() : QString();
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references could dangle after the first suspension.
QCoro::Task<QString> exchangeWith(OpenRouterOAuth::Transport transport, QUrl keysEndpoint, QString code,
                                  QString verifier)
{
    const QJsonObject payload{
        {u"code"_s, code},
        {u"code_verifier"_s, verifier},
        {u"code_challenge_method"_s, QString::fromLatin1(OpenRouterOAuth::challengeMethod)},
    };
    HttpRequest request{.method = "POST",
                        .url = keysEndpoint,
                        .headers = {{"Content-Type", "application/json"}},
                        .body = QJsonDocument(payload).toJson(QJsonDocument::Compact),
                        .timeout = std::chrono::seconds(60)};
    const HttpReply reply = co_await transport(std::move(request));
    QString body = QString::fromUtf8(reply.body);
    // Success is exactly 200; another 2xx status is reported as an error too.
    if (reply.status != 200) {
        // A service that echoes what it was sent must not put the secrets into
        // a text that is shown and may be logged.
        for (const QString &secret : {code, verifier}) {
            // An empty search text matches at every position, so replacing it would scatter the
            // mark through the whole body.
            if (!secret.isEmpty())
                body.replace(secret, u"[redacted]"_s);
        }
        throw OpenRouterOAuth::OAuthError::http(reply.status, std::move(body));
    }
    // A body that is not a JSON object gives an empty object here, so it ends as missingKey and
    // not as a parse error.
    const QJsonObject object = QJsonDocument::fromJson(reply.body).object();
    QString key = nonEmptyKey(object.value("key"_L1));
    // The key may also sit one level down, as in {"data": {"key": "..."}}; the top-level one wins
    // when both are filled.
    if (key.isEmpty())
        key = nonEmptyKey(object.value("data"_L1).toObject().value("key"_L1));
    if (key.isEmpty())
        throw OpenRouterOAuth::OAuthError::missingKey(std::move(body));
    co_return key;
}

} // namespace

OpenRouterOAuth::OAuthError OpenRouterOAuth::OAuthError::http(int status, QString body)
{
    // The message is built from `body` before the body is moved into the error below; the other
    // order would read a moved-from string.
    OAuthError error(Kind::http,
                     u"OpenRouter returned HTTP "_s + QString::number(status) + u": "_s + ProviderError::concise(body));
    error.m_status = status;
    error.m_body = std::move(body);
    return error;
}

OpenRouterOAuth::OAuthError OpenRouterOAuth::OAuthError::missingKey(QString body)
{
    OAuthError error(Kind::missingKey, u"OpenRouter's response did not contain an API key."_s);
    error.m_body = std::move(body);
    return error;
}

OpenRouterOAuth::OAuthError OpenRouterOAuth::OAuthError::callbackError(const QString &message)
{
    return OAuthError(Kind::callbackError, u"OpenRouter authorization failed: "_s + message);
}

OpenRouterOAuth::OAuthError OpenRouterOAuth::OAuthError::badResponse()
{
    return OAuthError(Kind::badResponse, u"No HTTP response from OpenRouter."_s);
}

OpenRouterOAuth::OAuthError OpenRouterOAuth::OAuthError::timedOut()
{
    return OAuthError(Kind::timedOut, u"Timed out waiting for OpenRouter authorization."_s);
}

OpenRouterOAuth::OAuthError OpenRouterOAuth::OAuthError::cancelled()
{
    return OAuthError(Kind::cancelled, u"OpenRouter authorization was cancelled."_s);
}

QCoro::Task<HttpReply> OpenRouterOAuth::defaultTransport(HttpRequest request)
{
    const HttpReply reply = co_await HttpExchange::send(std::move(request));
    // Status 0 means no HTTP status came back; passed on, it would surface from the exchange as
    // "HTTP 0".
    if (reply.status == 0)
        throw OAuthError::badResponse();
    co_return reply;
}

OpenRouterOAuth::OpenRouterOAuth(QUrl authorizeEndpoint, QUrl keysEndpoint, Transport transport)
    : m_authorizeEndpoint(std::move(authorizeEndpoint))
    , m_keysEndpoint(std::move(keysEndpoint))
    , m_transport(std::move(transport))
{
}

OpenRouterOAuth::Session OpenRouterOAuth::makeSession(const QString &callbackURL) const
{
    const QString verifier = randomCodeVerifier();
    QUrl url = m_authorizeEndpoint;
    // The values are already escaped, so strict mode takes the query as written without repairing
    // it. Setting it replaces any query the authorize endpoint had.
    url.setQuery(u"callback_url="_s + queryValue(callbackURL) + u"&code_challenge="_s +
                     queryValue(codeChallenge(verifier)) + u"&code_challenge_method="_s +
                     QString::fromLatin1(challengeMethod),
                 QUrl::StrictMode);
    return Session{.authorizationURL = url, .codeVerifier = verifier, .callbackURL = callbackURL};
}

QCoro::Task<QString> OpenRouterOAuth::exchange(QString code, QString verifier) const
{
    // This is a plain function that hands copies of the transport and endpoint to the coroutine,
    // so the running task does not refer back to this object.
    return exchangeWith(m_transport, m_keysEndpoint, std::move(code), std::move(verifier));
}

QString OpenRouterOAuth::codeChallenge(const QString &verifier)
{
    // The hash covers the verifier's text, not the random bytes behind it, because the service
    // repeats it over the code_verifier string it receives.
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QString OpenRouterOAuth::codeVerifier(const QByteArray &bytes)
{
    return base64Url(bytes);
}

QString OpenRouterOAuth::randomCodeVerifier()
{
    return codeVerifier(secureRandomBytes(kVerifierBytes));
}

} // namespace pellox
