#include "ModelKit/HttpExchange.h"

#include "ModelKit/TransportError.h"
#include "Support/Error.h"
#include "Support/NetworkManager.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

namespace pellox::HttpExchange {

namespace {

struct LaterDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

QCoro::Task<HttpReply> send(HttpRequest request, std::optional<CancelToken> cancel)
{
    if (cancel)
        cancel->throwIfCancelled();
    QNetworkRequest outgoing(request.url);
    outgoing.setTransferTimeout(int(request.timeout.count()));
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    outgoing.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto &[name, value] : request.headers)
        outgoing.setRawHeader(name, value);
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(
        threadNetworkManager().sendCustomRequest(outgoing, request.method, request.body));

    // Set before our own abort: Qt reports a transfer time-out the same way.
    const auto abortedByUs = std::make_shared<bool>(false);
    std::optional<CancelRegistration> onCancel;
    if (cancel) {
        onCancel.emplace(*cancel, [raw = reply.get(), abortedByUs] {
            if (raw->isRunning()) {
                *abortedByUs = true;
                raw->abort();
            }
        });
    }
    if (!reply->isFinished())
        co_await reply.get();
    onCancel.reset();
    if (cancel && cancel->isCancelled())
        throw CancelledError();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // An error status still carries its body: that is the service's answer.
    if (error != QNetworkReply::NoError && !(status.isValid() && error >= QNetworkReply::ContentAccessDenied)) {
        const auto abort = *abortedByUs ? TransportError::Abort::ours : TransportError::Abort::transferTimeout;
        throw TransportError::fromReply(error, request.url, abort);
    }
    HttpReply answer{.status = status.isValid() ? status.toInt() : 0, .body = reply->readAll(), .retryAfter = {}};
    if (reply->hasRawHeader("Retry-After"))
        answer.retryAfter = reply->rawHeader("Retry-After");
    co_return answer;
}

} // namespace pellox::HttpExchange
