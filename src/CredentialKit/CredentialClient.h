#pragma once

#include "CredentialKit/Credential.h"
#include "CredentialKit/CredentialStore.h"
#include "CredentialKit/IntegrationStore.h"
#include "Support/Error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

namespace pellox {

// One credentialed request as a caller asks for it.
struct HTTPRequestSpec {
    QString credential{};
    // None (or an id no endpoint has) selects the first endpoint.
    std::optional<QString> endpoint{};
    QString method = QStringLiteral("GET");
    // Relative to the endpoint's base address; may be empty.
    QString path{};
    QMap<QString, QString> query{};
    QMap<QString, QString> headers{};
    std::optional<QString> body{};
};

struct HTTPRequestResult {
    // 0 when no response was obtained.
    int status = 0;
    // Redacted, then cut.
    QString body{};
    QMap<QString, QString> headers{};
    // Set only when no response was obtained.
    std::optional<QString> error{};

    bool isError() const { return error.has_value() || status >= 400; }
    static HTTPRequestResult failure(const QString &message);
    friend bool operator==(const HTTPRequestResult &, const HTTPRequestResult &) = default;
};

// The client's own failure; its message never holds a secret.
class CredentialError : public Error {
public:
    using Error::Error;
    const QString &message() const { return description(); }
    friend bool operator==(const CredentialError &a, const CredentialError &b) { return a.message() == b.message(); }
};

// A request ready to send: the secret is in it.
struct CredentialRequest {
    QUrl url{};
    QByteArray method{};
    // In the order set; no two names equal ignoring letter case.
    QList<QPair<QString, QString>> headers{};
    std::optional<QByteArray> body{};
    std::chrono::milliseconds timeout = std::chrono::seconds(60);

    // Where the secret rides (a header, or a query item, by name and rendered
    // value) and the endpoint's base address it belongs below; none when the
    // request carries no secret. A redirect carries it only below that base.
    struct Secret {
        InjectionRule::Kind kind = InjectionRule::Kind::header;
        QString name{};
        QString value{};
        QUrl base{};
    };
    std::optional<Secret> secret{};

    std::optional<QString> header(const QString &name) const;
    // Replaces a field of the same name in any letter case.
    void setHeader(const QString &name, const QString &value);
};

// What the transport brings back.
struct CredentialResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers{};
    QByteArray body{};
};

// A credential a name resolves to, with the means to read its secret. Reading
// is separate so that a request that may not be sent (plain http to another
// machine) is refused before any keychain look-up.
struct CredentialCandidate {
    Credential credential{};
    // Blocking (keychain); none when no secret is stored.
    std::function<std::optional<QString>()> readSecret{};
};

// Performs one HTTP request with a named credential for a caller that never
// sees the secret: resolves the credential, confines the address to its
// hosts, puts the secret in by its injection rule, and returns the status,
// headers and a redacted, cut body. Every failure comes back as a result with
// status 0 and an error text. Immutable; requests may run concurrently.
class CredentialClient {
public:
    // The candidates of a name, best first; blocking file reads, run off the event loop.
    using Resolver = std::function<QList<CredentialCandidate>(const QString &name)>;
    // Sends a built request; throws (CredentialError or any Error) when no HTTP response came.
    using Transport = std::function<QCoro::Task<CredentialResponse>(CredentialRequest)>;

    static constexpr qsizetype defaultMaxBodyChars = 8000;

    CredentialClient(Resolver resolve, Transport transport, qsizetype maxBodyChars = defaultMaxBodyChars);

    // Never throws.
    QCoro::Task<HTTPRequestResult> perform(HTTPRequestSpec requested) const;

    // Throws CredentialError.
    static CredentialRequest buildRequest(const Credential &credential, const HTTPRequestSpec &requested,
                                          const QString &secret);

    // Why the secret of `credential` may not go where `requested` would send it:
    // only https carries a secret, or plain http to a loopback host. None
    // when it may, or when the address is unusable for other reasons (which
    // buildRequest reports).
    static std::optional<QString> transportRefusal(const Credential &credential, const HTTPRequestSpec &requested);

    // The network stack of the calling thread (one long-lived manager per
    // thread). Follows a redirect only to the same scheme, host and port; any
    // other redirect response is the response. A followed redirect carries
    // the secret only to a path below the endpoint's base path.
    static Transport urlSession();
    // The redirect rule of `urlSession`.
    static bool followsRedirect(const QUrl &from, const QUrl &to);
    // Whether `target` lies at or below the path of `base`: no segment climbs
    // out, even as a server that decodes once more would read it.
    static bool isBelowBase(const QUrl &base, const QUrl &target);
    // `request` sent on to `target` after a redirect that is followed: the
    // secret's header or query item is put back below the base path and
    // taken out anywhere else.
    static CredentialRequest redirected(CredentialRequest request, const QUrl &target);

    // Credentials of the store only.
    static CredentialClient live(CredentialStore store);
    // Credentials first, then integrations whose type is an HTTP API.
    static CredentialClient combined(CredentialStore credentialStore, IntegrationStore integrationStore);

    qsizetype maxBodyChars() const { return m_maxBodyChars; }

private:
    Resolver m_resolve;
    Transport m_transport;
    qsizetype m_maxBodyChars;
};

} // namespace pellox
