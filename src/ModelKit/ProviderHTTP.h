#pragma once

#include "Support/CancelToken.h"
#include "Support/EventStream.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <exception>
#include <memory>
#include <optional>

class QNetworkReply;
class QNetworkRequest;

namespace pellox {

// The open body of a successful streamed reply, read as it arrives. Dropping
// it aborts the request.
class ResponseByteStream {
public:
    ResponseByteStream(ResponseByteStream &&) noexcept;
    ResponseByteStream &operator=(ResponseByteStream &&) noexcept;
    ~ResponseByteStream();

    // The bytes that arrived since the last read, waiting for some when none
    // did; nullopt once the body is complete. Throws TransportError when the
    // connection fails, CancelledError when `cancel` fires first.
    QCoro::Task<std::optional<QByteArray>> read(std::optional<CancelToken> cancel = std::nullopt);
    // The reply's "Content-Type" value as sent; empty when it had none.
    QByteArray contentType() const;

    struct Parts;

private:
    friend struct ProviderHTTPAccess;
    explicit ResponseByteStream(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> m_parts;
};

// The one place where requests to model services go out: streamed
// completions, and the whole replies of their other interfaces.
namespace ProviderHTTP {

// Header name and value; a name that repeats an earlier one (any case) replaces it.
using Headers = QList<QPair<QString, QString>>;

// The longest wait for data before a request fails as timed out.
constexpr int requestTimeoutMs = 60'000;

// A request that carries a key: Qt follows no redirect (it would resend the
// key wherever one points), keeps no cookies, and gives up after `timeoutMs`
// without data.
QNetworkRequest keyedRequest(const QUrl &endpoint, int timeoutMs = requestTimeoutMs);
// Whether a finished reply failed below HTTP. An error status still carries
// its body, which is the service's answer, so it is not such a failure.
bool failedBelowHTTP(const QNetworkReply &reply);

// POSTs `body` as JSON and, once the reply's status is known, hands a 200
// reply's body over unread. Any other status is read whole and thrown as
// ProviderError::http with the body (each line ended by "\n") and the
// "Retry-After" delay; a reply without HTTP status is ProviderError::badResponse;
// a failure below HTTP is TransportError; `cancel` aborts with CancelledError.
// Runs on the calling thread's event loop, with that thread's network manager.
QCoro::Task<ResponseByteStream> openSSEStream(QUrl endpoint, Headers headers, QByteArray body,
                                              std::optional<CancelToken> cancel = std::nullopt);

// Same scheme, host and port: where a key meant for `b` may also go.
bool sameOrigin(const QUrl &a, const QUrl &b);

// The largest reply body postJSON and get read by default.
constexpr qint64 defaultMaxReplyBytes = 16'000'000;
// How many redirects get follows.
constexpr int maxRedirects = 5;

// POSTs `body` as JSON and reads a 200 reply's body whole; fails as
// openSSEStream does, and with Error when the body grows past `maxBytes`.
QCoro::Task<QByteArray> postJSON(QUrl endpoint, Headers headers, QByteArray body,
                                 std::optional<CancelToken> cancel = std::nullopt,
                                 qint64 maxBytes = defaultMaxReplyBytes);
// GETs `endpoint` and reads a 200 reply's body whole, following up to
// maxRedirects redirects. `headers` (keys) go only to the endpoint's own
// origin: a redirect to another host or port is followed without them.
QCoro::Task<QByteArray> get(QUrl endpoint, Headers headers, std::optional<CancelToken> cancel = std::nullopt,
                            qint64 maxBytes = defaultMaxReplyBytes);

// openSSEStream, then the reply's body handed to `feed` piece by piece as it
// arrives, until the body ends or `feed` returns false. `opened`, when given,
// is told the reply's content type before the first piece. Throws as
// openSSEStream and ResponseByteStream::read do.
QCoro::Task<> readSSEStream(QUrl endpoint, Headers headers, QByteArray body, CancelToken cancel,
                            std::function<bool(QByteArrayView)> feed,
                            std::function<void(const QByteArray &)> opened = {});

// Whether a "Content-Type" value names JSON ("application/json", any
// parameters after it).
bool isJsonContentType(const QByteArray &contentType);

// The producer of a provider's stream: sends the request and reads the reply
// with `reader` (feed(piece, sink) returning false once the reply said it is
// done, end(sink, endpoint) at the end of the body), yielding what it reads
// into `out`. A reader that can read a whole JSON reply (expectWholeBody())
// is told so when the service answers with JSON instead of an event stream.
// Any failure ends the stream with that error.
template<typename Reader, typename Continuation>
QCoro::Task<> pumpSSEStream(Continuation out, QUrl endpoint, Headers headers, QByteArray body, Reader reader)
{
    try {
        const typename Reader::Sink sink = [&out](auto event) { out.yield(std::move(event)); };
        const std::function<bool(QByteArrayView)> feed = [&](QByteArrayView piece) { return reader.feed(piece, sink); };
        std::function<void(const QByteArray &)> opened;
        if constexpr (requires { reader.expectWholeBody(); }) {
            opened = [&](const QByteArray &contentType) {
                if (isJsonContentType(contentType))
                    reader.expectWholeBody();
            };
        }
        auto reading = readSSEStream(endpoint, std::move(headers), std::move(body), out.cancelToken(), feed, opened);
        co_await std::move(reading);
        reader.end(sink, endpoint);
        out.finish();
    } catch (...) {
        out.fail(std::current_exception());
    }
}

} // namespace ProviderHTTP
} // namespace pellox
