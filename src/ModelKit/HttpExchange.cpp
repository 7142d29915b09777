/*
 * Performs one HTTP request as a coroutine and returns the whole reply. send() checks for
 * cancellation, starts the request, registers an abort callback, waits, and then sorts the
 * outcome: cancellation first, then transport failure, then an answer with its status. An HTTP
 * error status is thus left for the caller to judge, not thrown.
 */
#include "ModelKit/HttpExchange.h"

#include "ModelKit/ProviderHTTP.h"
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

// The coroutine can resume from within the reply's own finished signal, where Qt forbids deleting
// the sender directly; deleteLater() postpones it to the event loop.
struct LaterDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

QCoro::Task<HttpReply> send(HttpRequest request, std::optional<CancelToken> cancel)
{
    if (cancel)
        cancel->throwIfCancelled();
    QNetworkRequest outgoing = ProviderHTTP::keyedRequest(request.url, int(request.timeout.count()));
    for (const auto &[name, value] : request.headers)
        outgoing.setRawHeader(name, value);
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(
        threadNetworkManager().sendCustomRequest(outgoing, request.method, request.body));

    // Set before our own abort: Qt reports a transfer time-out the same way.
    const auto abortedByUs = std::make_shared<bool>(false);
    // Declared after the reply, so on any exit the registration goes before the reply that its
    // callback points to.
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
    // Tested before the reply is examined, so a cancel counts even when the answer had already
    // arrived.
    if (cancel && cancel->isCancelled())
        throw CancelledError();

    if (ProviderHTTP::failedBelowHTTP(*reply)) {
        const auto abort = *abortedByUs ? TransportError::Abort::ours : TransportError::Abort::transferTimeout;
        throw TransportError::fromReply(reply->error(), request.url, abort);
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    HttpReply answer{.status = status.isValid() ? status.toInt() : 0, .body = reply->readAll(), .retryAfter = {}};
    if (reply->hasRawHeader("Retry-After"))
        answer.retryAfter = reply->rawHeader("Retry-After");
    co_return answer;
}

} // namespace pellox::HttpExchange
