#pragma once

#include "ModelKit/HttpExchange.h"
#include "Support/Error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>

namespace pellox {

// Obtains an OpenRouter key by authorising in the user's browser with a proof
// key for code exchange (S256): one session makes a random verifier, its
// challenge and the page to open; the code the browser brings back is then
// traded with that verifier for a key. The verifier, the code and the key are
// secrets: nothing here logs them, and no error text carries them.
class OpenRouterOAuth {
public:
    // Sends one request and returns the whole reply; fails when none came.
    using Transport = std::function<QCoro::Task<HttpReply>(HttpRequest request)>;

    static constexpr auto challengeMethod = "S256";
    static constexpr auto authorizePath = "/auth";
    static constexpr auto keysPath = "/api/v1/auth/keys";

    // One authorisation. The verifier stays in memory until the exchange.
    struct Session {
        QUrl authorizationURL;
        QString codeVerifier;
        QString callbackURL;
    };

    class OAuthError : public Error {
    public:
        enum class Kind { http, missingKey, callbackError, badResponse, timedOut, cancelled };

        // "OpenRouter returned HTTP <status>: <concise body>".
        static OAuthError http(int status, QString body);
        // The body is kept for diagnosis, never shown.
        static OAuthError missingKey(QString body);
        static OAuthError callbackError(const QString &message);
        static OAuthError badResponse();
        static OAuthError timedOut();
        static OAuthError cancelled();

        Kind kind() const { return m_kind; }
        // http: the status; 0 otherwise.
        int status() const { return m_status; }
        // http and missingKey: the reply's body.
        const QString &body() const { return m_body; }

    private:
        OAuthError(Kind kind, QString description) : Error(std::move(description)), m_kind(kind) {}

        Kind m_kind;
        int m_status = 0;
        QString m_body;
    };

    // HttpExchange::send; a reply that is not HTTP is OAuthError::badResponse.
    static QCoro::Task<HttpReply> defaultTransport(HttpRequest request);

    OpenRouterOAuth(QUrl authorizeEndpoint, QUrl keysEndpoint, Transport transport = defaultTransport);

    const QUrl &authorizeEndpoint() const { return m_authorizeEndpoint; }
    const QUrl &keysEndpoint() const { return m_keysEndpoint; }

    // A fresh verifier, and the authorisation page with exactly the query
    // "callback_url", "code_challenge", "code_challenge_method" (any query of
    // the endpoint dropped).
    Session makeSession(const QString &callbackURL) const;

    // POSTs {"code", "code_verifier", "code_challenge_method"} and returns the
    // reply's "key" (or "data" / "key") when it is a non-empty text. Throws
    // OAuthError::missingKey for a 200 reply without one, OAuthError::http
    // for any other status; the transport's own failures pass through.
    QCoro::Task<QString> exchange(QString code, QString verifier) const;

    // The S256 challenge: SHA-256 of the verifier's UTF-8, in URL-safe Base64
    // without padding.
    static QString codeChallenge(const QString &verifier);
    // 32 bytes from the system's secure random source, encoded as above:
    // 43 characters of A-Z, a-z, 0-9, "-" and "_".
    static QString randomCodeVerifier();
    // The verifier text of given bytes (the encoding of randomCodeVerifier).
    static QString codeVerifier(const QByteArray &bytes);

private:
    QUrl m_authorizeEndpoint;
    QUrl m_keysEndpoint;
    Transport m_transport;
};

} // namespace pellox
