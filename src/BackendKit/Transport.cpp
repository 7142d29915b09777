/*
 * Sends one request over Qt's network stack and hands back status and body. The address is formed
 * first, so a bad one fails before anything is sent.
 */
#include "BackendKit/Transport.h"

#include "BackendKit/BackendError.h"
#include "Support/NetworkManager.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// The coroutine can resume from inside the reply's own finished signal, where a direct delete
// would destroy the object still emitting.
struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

std::optional<QUrl> URLSessionTransport::address(const QUrl &baseURL, const QString &path, QString *text)
{
    QString base = baseURL.toString(QUrl::FullyEncoded);
    if (base.endsWith(u'/'))
        base.chop(1);
    const QString joined = base + path;
    // Written before the checks, so send can quote the text that was refused.
    if (text)
        *text = joined;
    const QUrl url(joined, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QCoro::Task<BackendResponse> URLSessionTransport::send(BackendRequest request, QUrl baseURL)
{
    QString text;
    const auto url = address(baseURL, request.path, &text);
    if (!url)
        throw BackendError(0, u"Invalid URL: "_s + text);

    QNetworkRequest outgoing(*url);
    // Qt takes milliseconds, here 60000, and counts them as time without any bytes transferred.
    outgoing.setTransferTimeout(int(std::chrono::milliseconds(timeout).count()));
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    outgoing.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        outgoing.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    // Owned by the coroutine frame, so the reply is released on the throw below as well.
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(threadNetworkManager().sendCustomRequest(
        outgoing, request.method.toUtf8(), request.body.value_or(QByteArray())));
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt also sets an error for statuses such as 404, so the status is tested first; only a
    // failure without one throws.
    if (!status.isValid() && reply->error() != QNetworkReply::NoError)
        throw Error(reply->errorString());
    co_return BackendResponse{.status = status.isValid() ? status.toInt() : 0, .body = reply->readAll()};
}

} // namespace pellox
