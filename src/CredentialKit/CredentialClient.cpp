#include "CredentialKit/CredentialClient.h"

#include "CredentialKit/HTTPWire.h"
#include "CredentialKit/IntegrationCatalog.h"
#include "CredentialKit/SecretRedactor.h"
#include "Secrets/Keychain.h"
#include "Support/NetworkManager.h"
#include "Support/Text.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUnhandledException>
#include <QThreadPool>
#include <QtConcurrent>
#include <memory>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Redirects followed on one host before the last redirect becomes the response.
constexpr int maxRedirects = 10;

const CredentialEndpoint &chosenEndpoint(const Credential &credential, const std::optional<QString> &id)
{
    if (id) {
        for (const CredentialEndpoint &endpoint : credential.endpoints) {
            if (endpoint.id == *id)
                return endpoint;
        }
    }
    return credential.endpoints.first();
}

bool isLoopbackHost(const QString &host)
{
    QHostAddress address;
    if (address.setAddress(host))
        return address.isLoopback();
    return host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0;
}

QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString joinedPath(const QString &base, const QString &path)
{
    const bool baseSlash = base.endsWith(u'/');
    const bool pathSlash = path.startsWith(u'/');
    if (baseSlash && pathSlash)
        return base + path.mid(1);
    if (!baseSlash && !pathSlash)
        return base + u'/' + path;
    return base + path;
}

QString hostNotAllowed(const Credential &credential)
{
    return u"Host is not allowed for credential '"_s + credential.name + u"' (allowed: "_s
        + credential.allowedHosts().join(u", "_s) + u")."_s;
}

CredentialCandidate candidateOf(const Credential &credential)
{
    // The account is taken from the credential that was checked, not looked up again.
    const auto account = credential.secretSource.keychainAccount(credential.name);
    return {.credential = credential, .readSecret = [account]() -> std::optional<QString> {
                return account ? Keychain::get(*account) : std::nullopt;
            }};
}

// An HTTP-API integration of that name, as a credential that is stored nowhere.
std::optional<CredentialCandidate> integrationCandidate(const IntegrationStore &store, const QString &name)
{
    const auto instance = store.getInstance(name);
    if (!instance)
        return std::nullopt;
    const auto type = IntegrationCatalog::type(instance->typeID);
    if (!type)
        return std::nullopt;
    const auto *http = std::get_if<IntegrationSurfacing::HttpAPI>(&type->surfacing.surfacing);
    if (!http)
        return std::nullopt;
    const QString baseURL = instance->fields.value(http->baseURLField);
    const QList<IntegrationField> secrets = type->secretFields();
    if (baseURL.isEmpty() || secrets.isEmpty())
        return std::nullopt;
    QString envVar = name.toUpper();
    envVar.replace(u'-', u'_');
    const Credential credential{
        .name = name,
        .secretSource = {.source = SecretSource::Standalone{}},
        .description = instance->description,
        .inject = http->injection,
        .endpoints = {{.id = u"default"_s, .baseURL = baseURL, .envVar = envVar + u"_API"_s, .injectOverride = {}}},
    };
    const QString account = Keychain::integrationAccount(name, secrets.first().id);
    return CredentialCandidate{.credential = credential, .readSecret = [account] { return Keychain::get(account); }};
}

// The file and keychain reads of requests run on one thread that lives as long
// as the program: libsecret (GLib) keeps state per thread, which the short
// lives of a shared pool's threads would leave behind again and again.
QThreadPool &lookupPool()
{
    static QThreadPool *const pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(1);
        created->setExpiryTimeout(-1);
        return created;
    }();
    return *pool;
}

struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QCoro::Task<CredentialResponse> sendOverSession(CredentialRequest request)
{
    QNetworkAccessManager &manager = threadNetworkManager();
    for (int hop = 0;; ++hop) {
        QNetworkRequest outgoing(request.url);
        outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Only what the request holds is sent: no cookies picked up from earlier replies.
        outgoing.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        outgoing.setTransferTimeout(int(request.timeout.count()));
        for (const auto &[name, value] : request.headers)
            outgoing.setRawHeader(name.toLatin1(), value.toUtf8());
        const std::unique_ptr<QNetworkReply, LaterDeleter> reply(
            manager.sendCustomRequest(outgoing, request.method, request.body.value_or(QByteArray())));
        co_await reply.get();

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            if (reply->error() != QNetworkReply::NoError)
                throw Error(reply->errorString());
            throw CredentialError(u"Non-HTTP response."_s);
        }
        CredentialResponse response{.status = status.toInt(), .headers = reply->rawHeaderPairs(), .body = reply->readAll()};
        const QByteArray location = reply->rawHeader("Location");
        if (!isRedirect(response.status) || location.isEmpty() || hop >= maxRedirects)
            co_return response;
        const QUrl target = request.url.resolved(QUrl::fromEncoded(location));
        if (!CredentialClient::followsRedirect(request.url, target))
            co_return response;
        request = CredentialClient::redirected(std::move(request), target);
        // As browsers do: 303, and 301/302 after anything but GET or HEAD, continue as a GET without body.
        const bool keepsMethod = response.status == 307 || response.status == 308
            || ((response.status == 301 || response.status == 302)
                && (request.method == "GET" || request.method == "HEAD"));
        if (!keepsMethod) {
            request.method = "GET";
            request.body.reset();
            request.headers.removeIf([](const QPair<QString, QString> &header) {
                return header.first.compare(u"Content-Type"_s, Qt::CaseInsensitive) == 0;
            });
        }
    }
}

QString cut(const QString &text, qsizetype maxChars)
{
    if (Text::graphemeCount(text) <= maxChars)
        return text;
    return Text::leftGraphemes(text, maxChars) + u"\n…[response truncated]"_s;
}

QCoro::Task<HTTPRequestResult> performRequest(CredentialClient::Resolver resolve,
                                              CredentialClient::Transport transport, qsizetype maxBodyChars,
                                              HTTPRequestSpec requested)
{
    // File and keychain reads block: they run off the event loop.
    QFuture<QList<CredentialCandidate>> lookup = QtConcurrent::run(&lookupPool(), resolve, requested.credential);
    QList<CredentialCandidate> candidates;
    std::optional<QString> failure;
    try {
        candidates = co_await lookup;
    } catch (const QUnhandledException &wrapped) {
        // A resolver of the caller's may throw; no secret is known yet to leak.
        failure = u"Request failed: "_s + describeError(wrapped.exception());
    } catch (...) {
        failure = u"Request failed: "_s + describeError(std::current_exception());
    }
    if (failure)
        co_return HTTPRequestResult::failure(*failure);

    std::optional<Credential> credential;
    QString secret;
    for (const CredentialCandidate &candidate : candidates) {
        if (const auto refusal = CredentialClient::transportRefusal(candidate.credential, requested))
            co_return HTTPRequestResult::failure(*refusal);
        QFuture<std::optional<QString>> reading = QtConcurrent::run(&lookupPool(), candidate.readSecret);
        std::optional<QString> found;
        try {
            found = co_await reading;
        } catch (...) {
            // Read as no secret: the next candidate may still have one.
        }
        if (found) {
            credential = candidate.credential;
            secret = *found;
            break;
        }
    }
    if (!credential)
        co_return HTTPRequestResult::failure(u"No credential named '"_s + requested.credential
                                             + u"'. Add it in Settings → Credentials (or `pelloxctl creds add`)."_s);

    const SecretRedactor redactor({{credential->name, secret}});
    std::optional<CredentialRequest> request;
    try {
        request = CredentialClient::buildRequest(*credential, requested, secret);
    } catch (const CredentialError &error) {
        failure = error.message();
    }
    if (failure)
        co_return HTTPRequestResult::failure(*failure);

    std::optional<CredentialResponse> response;
    try {
        QCoro::Task<CredentialResponse> sending = transport(std::move(*request));
        response = co_await std::move(sending);
    } catch (...) {
        failure = redactor.redact(u"Request failed: "_s + describeError(std::current_exception()));
    }
    if (failure)
        co_return HTTPRequestResult::failure(*failure);

    HTTPRequestResult result{.status = response->status,
                             .body = cut(redactor.redact(QString::fromUtf8(response->body)), maxBodyChars),
                             .headers = {},
                             .error = std::nullopt};
    // A service that echoes the key in a header does not show it either.
    for (const auto &[name, value] : response->headers)
        result.headers.insert(QString::fromUtf8(name), redactor.redact(QString::fromUtf8(value)));
    co_return result;
}

} // namespace

HTTPRequestResult HTTPRequestResult::failure(const QString &message)
{
    return {.status = 0, .body = {}, .headers = {}, .error = message};
}

std::optional<QString> CredentialRequest::header(const QString &name) const
{
    for (const auto &[field, value] : headers) {
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

void CredentialRequest::setHeader(const QString &name, const QString &value)
{
    headers.removeIf(
        [&](const QPair<QString, QString> &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

CredentialClient::CredentialClient(Resolver resolve, Transport transport, qsizetype maxBodyChars)
    : m_resolve(std::move(resolve))
    , m_transport(std::move(transport))
    , m_maxBodyChars(maxBodyChars)
{
}

QCoro::Task<HTTPRequestResult> CredentialClient::perform(HTTPRequestSpec requested) const
{
    // The work holds copies, so the client may go before the request ends.
    return performRequest(m_resolve, m_transport, m_maxBodyChars, std::move(requested));
}

std::optional<QString> CredentialClient::transportRefusal(const Credential &credential, const HTTPRequestSpec &requested)
{
    if (credential.endpoints.isEmpty())
        return std::nullopt;
    const QUrl base(chosenEndpoint(credential, requested.endpoint).baseURL, QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty())
        return std::nullopt;
    const QString scheme = base.scheme().toLower();
    if (scheme == u"https" || (scheme == u"http" && isLoopbackHost(base.host())))
        return std::nullopt;
    return u"Refused: the secret of credential '"_s + credential.name
        + u"' is sent only over https (plain http only to this machine), not to "_s + scheme + u"://"_s + base.host()
        + u"."_s;
}

CredentialRequest CredentialClient::buildRequest(const Credential &credential, const HTTPRequestSpec &requested,
                                                 const QString &secret)
{
    if (credential.endpoints.isEmpty())
        throw CredentialError(u"Credential has no endpoints."_s);
    const CredentialEndpoint &endpoint = chosenEndpoint(credential, requested.endpoint);
    QUrl url(endpoint.baseURL, QUrl::StrictMode);
    if (!url.isValid())
        throw CredentialError(u"Endpoint base URL is invalid: "_s + endpoint.baseURL);

    if (!requested.path.isEmpty())
        // Decoded mode: '%', '?' and '#' of the request path are path characters, encoded once more.
        url.setPath(joinedPath(url.path(QUrl::FullyDecoded), requested.path), QUrl::DecodedMode);

    const InjectionRule &rule = credential.injection(endpoint);
    const auto [ruleName, ruleValue] = rule.rendered(secret);
    QStringList items;
    for (auto it = requested.query.cbegin(); it != requested.query.cend(); ++it)
        items.append(percentEncoded(it.key()) + u'=' + percentEncoded(it.value()));
    if (rule.kind == InjectionRule::Kind::query)
        items.append(percentEncoded(ruleName) + u'=' + percentEncoded(ruleValue));
    if (!items.isEmpty())
        url.setQuery(items.join(u'&'), QUrl::StrictMode);

    if (!url.isValid() || url.host().isEmpty() || !credential.allows(url.host()))
        throw CredentialError(hostNotAllowed(credential));
    if (const auto refusal = transportRefusal(credential, requested))
        throw CredentialError(*refusal);

    CredentialRequest request{.url = url, .method = requested.method.toUpper().toUtf8(), .headers = {}, .body = {}};
    for (auto it = requested.headers.cbegin(); it != requested.headers.cend(); ++it)
        request.setHeader(it.key(), it.value());
    // After the caller's headers, so the secret's field wins in any letter case.
    if (rule.kind == InjectionRule::Kind::header)
        request.setHeader(ruleName, ruleValue);
    request.secret = CredentialRequest::Secret{
        .kind = rule.kind, .name = ruleName, .value = ruleValue, .base = QUrl(endpoint.baseURL, QUrl::StrictMode)};
    if (requested.body && !requested.body->isEmpty()) {
        request.body = requested.body->toUtf8();
        if (!request.header(u"Content-Type"_s))
            request.setHeader(u"Content-Type"_s, u"application/json"_s);
    }
    return request;
}

bool CredentialClient::followsRedirect(const QUrl &from, const QUrl &to)
{
    // The same origin only: another port may be another program, and another
    // scheme (even up to https) another server.
    if (!to.isValid() || to.host().isEmpty() || to.host().compare(from.host(), Qt::CaseInsensitive) != 0)
        return false;
    const QString scheme = to.scheme().toLower();
    if (scheme != from.scheme().toLower() || (scheme != u"https" && scheme != u"http"))
        return false;
    const int defaultPort = scheme == u"https" ? 443 : 80;
    return to.port(defaultPort) == from.port(defaultPort);
}

bool CredentialClient::isBelowBase(const QUrl &base, const QUrl &target)
{
    const QStringList baseSegments = base.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    const QStringList targetSegments = target.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    if (targetSegments.size() < baseSegments.size())
        return false;
    for (qsizetype i = 0; i < baseSegments.size(); ++i) {
        if (QUrl::fromPercentEncoding(targetSegments.at(i).toUtf8())
            != QUrl::fromPercentEncoding(baseSegments.at(i).toUtf8()))
            return false;
    }
    return HTTPWire::segmentsBelow(targetSegments.mid(baseSegments.size())).has_value();
}

CredentialRequest CredentialClient::redirected(CredentialRequest request, const QUrl &target)
{
    request.url = target;
    if (!request.secret)
        return request;
    const CredentialRequest::Secret &secret = *request.secret;
    const bool carried = isBelowBase(secret.base, target);
    if (secret.kind == InjectionRule::Kind::header) {
        if (carried)
            request.setHeader(secret.name, secret.value);
        else
            request.headers.removeIf([&](const QPair<QString, QString> &header) {
                return header.first.compare(secret.name, Qt::CaseInsensitive) == 0;
            });
        return request;
    }
    // The target's own query, without any item of the secret's name (a
    // service may send the query back in its Location), then the secret's
    // item where it belongs.
    QStringList items;
    for (const QString &item : target.query(QUrl::FullyEncoded).split(u'&', Qt::SkipEmptyParts)) {
        const QString key = item.section(u'=', 0, 0);
        if (QUrl::fromPercentEncoding(key.toUtf8()) != secret.name)
            items.append(item);
    }
    if (carried)
        items.append(percentEncoded(secret.name) + u'=' + percentEncoded(secret.value));
    QUrl url = target;
    if (items.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(items.join(u'&'), QUrl::StrictMode);
    request.url = url;
    return request;
}

CredentialClient::Transport CredentialClient::urlSession()
{
    return sendOverSession;
}

CredentialClient CredentialClient::live(CredentialStore store)
{
    return CredentialClient(
        [store](const QString &name) {
            QList<CredentialCandidate> candidates;
            if (const auto credential = store.get(name))
                candidates.append(candidateOf(*credential));
            return candidates;
        },
        urlSession());
}

CredentialClient CredentialClient::combined(CredentialStore credentialStore, IntegrationStore integrationStore)
{
    return CredentialClient(
        [credentialStore, integrationStore](const QString &name) {
            // A stored credential without a secret gives way to an integration of the same name.
            QList<CredentialCandidate> candidates;
            if (const auto credential = credentialStore.get(name))
                candidates.append(candidateOf(*credential));
            if (auto integration = integrationCandidate(integrationStore, name))
                candidates.append(std::move(*integration));
            return candidates;
        },
        urlSession());
}

} // namespace pellox
