/*
 * Sends HTTP requests through the calling thread's network manager and turns each reply's Qt
 * signals into an EventStream of byte pieces that coroutines can await. `send` wires up one
 * request. `open` waits for its first piece, by which time the status is known, and then hands the
 * body over, follows a redirect or throws. The public calls build on `open`: openSSEStream returns
 * the unread body, readSSEStream feeds it on in pieces, and postJSON and `get` collect it with
 * `readWhole`. A shared flag, set before an abort, tells `finished` whether a cancelled transfer
 * was stopped here or timed out.
 */
#include "ModelKit/ProviderHTTP.h"

#include "ModelKit/ProviderError.h"
#include "ModelKit/TransportError.h"
#include "Support/NetworkManager.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Disconnects first because abort() emits `finished` before it returns, which would otherwise run
// the handlers connected in `send` while their stream is being torn down. The deletion itself
// waits for the event loop, since a reply may be released from inside one of its own signals.
struct LaterDeleter {
    void operator()(QNetworkReply *reply) const
    {
        if (!reply)
            return;
        reply->disconnect();
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
};

} // namespace

// The reply's signals feed an EventStream of byte pieces, so the reader awaits
// one thing whatever happens on the wire: data, the end, or a failure.
struct ResponseByteStream::Parts {
    // Declared first and so destroyed last: the piece stream goes while the reply still exists.
    std::unique_ptr<QNetworkReply, LaterDeleter> reply;
    EventStream<QByteArray> pieces;
    // Set before our own abort, so its OperationCanceledError reads as ours
    // and not as the transfer time-out that Qt reports the same way.
    std::shared_ptr<bool> abortedByUs = std::make_shared<bool>(false);
    // Bytes taken while waiting for the status, not yet handed out.
    std::optional<QByteArray> first;
};

// Lets `open` reach the private constructor. It has to stay outside the anonymous namespace,
// because the friend declaration in the header names a struct of the enclosing namespace.
struct ProviderHTTPAccess {
    static ResponseByteStream make(std::unique_ptr<ResponseByteStream::Parts> parts)
    {
        return ResponseByteStream(std::move(parts));
    }
};

// The special members are defined here because the header only declares Parts, and destroying a
// unique_ptr needs the complete type.
ResponseByteStream::ResponseByteStream(std::unique_ptr<Parts> parts) : m_parts(std::move(parts)) {}
ResponseByteStream::ResponseByteStream(ResponseByteStream &&) noexcept = default;
ResponseByteStream &ResponseByteStream::operator=(ResponseByteStream &&) noexcept = default;

ResponseByteStream::~ResponseByteStream()
{
    // A stream that was moved from has no parts left, hence the null check.
    if (m_parts && m_parts->reply)
        *m_parts->abortedByUs = true;
}

// Must not be called on a stream that was moved from, as the parts are used unchecked. The wait
// has no deadline of its own; a silent connection is ended by the request's transfer time-out,
// which arrives here as a failure of the stream.
QCoro::Task<std::optional<QByteArray>> ResponseByteStream::read(std::optional<CancelToken> cancel)
{
    // The piece that `open` took while waiting for the status comes before all others. The
    // exchange empties the slot, so it is handed out once.
    if (m_parts->first) {
        std::optional<QByteArray> piece = std::exchange(m_parts->first, std::nullopt);
        co_return piece;
    }
    auto waiting = m_parts->pieces.next(StreamWait{.cancel = std::move(cancel), .deadline = std::nullopt});
    std::optional<QByteArray> piece = co_await std::move(waiting);
    co_return piece;
}

QByteArray ResponseByteStream::contentType() const
{
    return m_parts && m_parts->reply ? m_parts->reply->rawHeader("Content-Type") : QByteArray();
}

namespace ProviderHTTP {

namespace {

// Starts the request and returns at once; failures arrive later through the piece stream. A verb
// other than "POST" is sent as a GET, and `body` is then ignored.
std::unique_ptr<ResponseByteStream::Parts> send(const QByteArray &verb, const QUrl &endpoint, const Headers &headers,
                                                const QByteArray &body)
{
    // `open` follows the redirects it is asked to, itself.
    QNetworkRequest request = keyedRequest(endpoint);
    if (verb == "POST")
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    // Qt matches raw header names without regard to case, so a caller's
    // entry replaces an earlier one of the same name.
    for (const auto &[name, value] : headers)
        request.setRawHeader(name.toLatin1(), value.toUtf8());

    auto parts = std::make_unique<ResponseByteStream::Parts>();
    auto [pieces, out] = EventStream<QByteArray>::create();
    parts->pieces = std::move(pieces);
    parts->reply.reset(verb == "POST" ? threadNetworkManager().post(request, body)
                                      : threadNetworkManager().get(request));
    QNetworkReply *reply = parts->reply.get();
    // The handlers hold their own reference to the flag, so it stays valid for them even when the
    // Parts are already gone.
    const auto abortedByUs = parts->abortedByUs;

    // With the reply as context object the connection ends with it. Connecting after the request
    // was started misses nothing, since Qt delivers these signals from the event loop.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, out] {
        QByteArray bytes = reply->readAll();
        if (!bytes.isEmpty())
            out.yield(std::move(bytes));
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, out, abortedByUs, endpoint] {
        // Bytes may still be unread when the reply finishes, and they must go out before the
        // stream ends. An aborted reply is already closed and cannot be read.
        if (reply->isOpen()) {
            QByteArray rest = reply->readAll();
            if (!rest.isEmpty())
                out.yield(std::move(rest));
        }
        // A reply such as a 404 ends the stream normally, so that `open` can read its status and
        // body.
        if (!failedBelowHTTP(*reply)) {
            out.finish();
            return;
        }
        const auto abort = *abortedByUs ? TransportError::Abort::ours : TransportError::Abort::transferTimeout;
        out.fail(TransportError::fromReply(reply->error(), endpoint, abort));
    });
    // The consumer leaving aborts the request at once.
    out.cancelToken().onCancel([reply = QPointer<QNetworkReply>(reply), abortedByUs] {
        // The token may fire after the reply was deleted, which the QPointer detects, or after it
        // finished, when there is nothing to abort. The flag has to be set before abort(), because
        // `finished` runs inside that call and reads it.
        if (reply && reply->isRunning()) {
            *abortedByUs = true;
            reply->abort();
        }
    });
    return parts;
}

// Other 3xx codes, such as 300 and 304, are not followed and end as ProviderError::http.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The body of a reply that failed, as lines each ended by "\n".
QString bodyLines(const QByteArray &raw)
{
    // "\n", "\r" and "\r\n" each end one line, and a last line without an ending gets one:
    // "a\r\nb" becomes "a\nb\n". Empty lines are kept, and an empty body gives an empty text.
    QString text;
    const QString decoded = QString::fromUtf8(raw);
    qsizetype from = 0;
    while (from < decoded.size()) {
        qsizetype end = from;
        while (end < decoded.size() && decoded[end] != u'\n' && decoded[end] != u'\r')
            ++end;
        text += QStringView(decoded).mid(from, end - from);
        text += u'\n';
        // Steps over the "\n" of a "\r\n" pair, which would otherwise count as an extra empty
        // line.
        if (end < decoded.size() && decoded[end] == u'\r' && end + 1 < decoded.size() && decoded[end + 1] == u'\n')
            ++end;
        from = end + 1;
    }
    return text;
}

// Sends one request and hands over a 200 reply's body unread. With
// `maxRedirects` above 0 a redirect is followed (as a GET) that many times at
// most; the caller's headers, which carry keys, go only to the origin they
// were meant for.
QCoro::Task<ResponseByteStream> open(QByteArray verb, QUrl endpoint, Headers headers, QByteArray body,
                                     std::optional<CancelToken> cancel, int maxRedirects)
{
    // Stays at the first address while `endpoint` moves on, so each hop is compared with the
    // origin the keys were given for.
    const QUrl origin = endpoint;
    for (int hop = 0;; ++hop) {
        // Owned by this pass of the loop: following a redirect destroys it, which drops the old
        // reply before the next request is sent.
        std::unique_ptr<ResponseByteStream::Parts> parts = send(verb, endpoint, headers, body);
        QNetworkReply *reply = parts->reply.get();
        std::optional<CancelRegistration> onCancel;
        if (cancel) {
            onCancel.emplace(*cancel, [reply = QPointer<QNetworkReply>(reply), flag = parts->abortedByUs] {
                if (reply && reply->isRunning()) {
                    *flag = true;
                    reply->abort();
                }
            });
        }

        // The first piece, or the end, comes after the status line and headers.
        std::optional<QByteArray> first;
        try {
            // Waits without the token. A cancel aborts the reply instead, which fails the stream
            // and so wakes this wait.
            auto waiting = parts->pieces.next();
            first = co_await std::move(waiting);
        } catch (const TransportError &) {
            // Our abort on `cancel` surfaces as a transport failure; say what it was.
            if (cancel && cancel->isCancelled())
                throw CancelledError();
            throw;
        }
        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusValue.isValid())
            throw ProviderError::badResponse();
        const int status = statusValue.toInt();
        // Other success codes, such as 204, are treated as failures too.
        if (status == 200) {
            // The piece already taken is read first.
            parts->first = std::move(first);
            co_return ProviderHTTPAccess::make(std::move(parts));
        }
        // A relative Location is resolved against the address of the current hop. A missing one
        // leaves an invalid URL, so the redirect is reported as an error status below.
        const QUrl location = reply->hasRawHeader("Location")
            ? endpoint.resolved(QUrl(QString::fromUtf8(reply->rawHeader("Location"))))
            : QUrl();
        // With a limit of 5, hops 0 to 4 may be followed, so at most six requests go out; a
        // redirect in the sixth reply is thrown with its status.
        if (isRedirect(status) && hop < maxRedirects && location.isValid()
            && (location.scheme() == u"https"_s || location.scheme() == u"http"_s)) {
            // Once cleared, the headers stay away for all later hops, even if one leads back to
            // the first origin. A change from https to http also counts as another origin.
            if (!sameOrigin(location, origin))
                headers.clear();
            endpoint = location;
            verb = "GET";
            body.clear();
            continue;
        }

        // The first piece was already taken from the stream to learn the status, so the error body
        // has to start with it.
        QByteArray raw = first.value_or(QByteArray());
        for (;;) {
            auto waiting = parts->pieces.next();
            std::optional<QByteArray> more = co_await std::move(waiting);
            if (!more)
                break;
            raw += *more;
        }
        std::optional<QByteArray> retryAfter;
        if (reply->hasRawHeader("Retry-After"))
            retryAfter = reply->rawHeader("Retry-After");
        throw ProviderError::http(status, bodyLines(raw), ProviderError::retryAfter(retryAfter));
    }
}

// Owns the stream, so throwing on an oversized body also drops the connection.
QCoro::Task<QByteArray> readWhole(ResponseByteStream stream, qint64 maxBytes, std::optional<CancelToken> cancel)
{
    QByteArray whole;
    for (;;) {
        auto reading = stream.read(cancel);
        std::optional<QByteArray> piece = co_await std::move(reading);
        if (!piece)
            break;
        whole += *piece;
        // Checked after each piece is added: a body of exactly `maxBytes` passes, and the buffer
        // can exceed the limit by at most the last piece. The message rounds down to whole
        // megabytes, 16,000,000 giving "16 MB".
        if (whole.size() > maxBytes)
            throw Error(u"the reply is larger than "_s + QString::number(maxBytes / 1000000) + u" MB"_s);
    }
    co_return whole;
}

} // namespace

QNetworkRequest keyedRequest(const QUrl &endpoint, int timeoutMs)
{
    QNetworkRequest request(endpoint);
    request.setTransferTimeout(timeoutMs);
    // A redirect thus comes back as an ordinary reply with its Location, which `open` judges
    // itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

bool failedBelowHTTP(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    const bool hasStatus = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // Qt reports HTTP error statuses as errors from ContentAccessDenied upwards: a 404 has a
    // status and such an error, so the result is false. A connection lost in the middle of a 200
    // reply also has a status, but its error lies below that bound, so the result is true.
    return error != QNetworkReply::NoError && !(hasStatus && error >= QNetworkReply::ContentAccessDenied);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // A port that is not written out compares as -1, so an address with an explicit 443 and one
    // without a port count as different origins.
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
}

QCoro::Task<ResponseByteStream> openSSEStream(QUrl endpoint, Headers headers, QByteArray body,
                                              std::optional<CancelToken> cancel)
{
    // A limit of 0 means a redirect is never followed for a POST, but thrown with its status.
    auto opening = open("POST", std::move(endpoint), std::move(headers), std::move(body), std::move(cancel), 0);
    co_return co_await std::move(opening);
}

QCoro::Task<QByteArray> postJSON(QUrl endpoint, Headers headers, QByteArray body, std::optional<CancelToken> cancel,
                                 qint64 maxBytes)
{
    // The token is copied, not moved, because it has to cover both the opening and the reading.
    auto opening = open("POST", std::move(endpoint), std::move(headers), std::move(body), cancel, 0);
    ResponseByteStream stream = co_await std::move(opening);
    auto reading = readWhole(std::move(stream), maxBytes, cancel);
    co_return co_await std::move(reading);
}

QCoro::Task<QByteArray> get(QUrl endpoint, Headers headers, std::optional<CancelToken> cancel, qint64 maxBytes)
{
    auto opening = open("GET", std::move(endpoint), std::move(headers), QByteArray(), cancel, maxRedirects);
    ResponseByteStream stream = co_await std::move(opening);
    auto reading = readWhole(std::move(stream), maxBytes, cancel);
    co_return co_await std::move(reading);
}

bool isJsonContentType(const QByteArray &contentType)
{
    // "Application/JSON; charset=utf-8" is cut at the semicolon and lowercased, so it matches;
    // "application/problem+json" and an empty value do not.
    const qsizetype semicolon = contentType.indexOf(';');
    return contentType.first(semicolon < 0 ? contentType.size() : semicolon).trimmed().toLower() == "application/json";
}

QCoro::Task<> readSSEStream(QUrl endpoint, Headers headers, QByteArray body, CancelToken cancel,
                            std::function<bool(QByteArrayView)> feed, std::function<void(const QByteArray &)> opened)
{
    auto opening = openSSEStream(std::move(endpoint), std::move(headers), std::move(body), cancel);
    ResponseByteStream response = co_await std::move(opening);
    if (opened)
        opened(response.contentType());
    for (;;) {
        auto reading = response.read(cancel);
        std::optional<QByteArray> piece = co_await std::move(reading);
        // `feed` gets a view into `piece`, which is valid only during the call, so it must copy
        // what it keeps. When it returns false, leaving the function drops the response and aborts
        // what is still arriving.
        if (!piece || !feed(*piece))
            break;
    }
}

} // namespace ProviderHTTP
} // namespace pellox
