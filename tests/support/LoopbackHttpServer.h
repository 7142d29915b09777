#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>
#include <chrono>
#include <deque>
#include <functional>

class QTcpSocket;

namespace pellox::test {

// A piece of a response body, written after `delayMs`.
struct BodyChunk {
    QByteArray bytes;
    int delayMs = 0;
};

// One scripted reply. A `streamed` body goes out with chunked transfer encoding
// in exactly the pieces given (so server-sent events can be split anywhere, even
// inside a UTF-8 character); `dropAfter` closes the connection abruptly after
// that many pieces, before the body is complete.
//
// A `bodyFile` reply sends that file's bytes instead of `chunks`, read as they
// go out (a large sparse file costs no memory), and answers a request's
// "Range: bytes=<from>-[<to>]" with 206 and that part, or 416 when the range
// starts past the end; `dropAfterBytes` then closes the connection abruptly
// once that many body bytes went out.
struct ScriptedResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QList<BodyChunk> chunks;
    bool streamed = false;
    int dropAfter = -1;
    QString bodyFile{};
    qint64 dropAfterBytes = -1;

    static ScriptedResponse text(int status, const QByteArray &body, const QByteArray &contentType = "text/plain");
    static ScriptedResponse json(int status, const QByteArray &body);
    // `body` cut into pieces of `chunkSize` bytes, `delayMs` apart, as an event stream.
    static ScriptedResponse eventStream(const QByteArray &body, int chunkSize, int delayMs = 0);
    // The bytes of the file at `path`, with ranges honoured.
    static ScriptedResponse file(const QString &path, const QByteArray &contentType = "application/octet-stream");
    // A whole HTML page, UTF-8, status 200.
    static ScriptedResponse html(const QByteArray &body);
    // An HTML page whose `start` arrives at once and whose end never does
    // (within the hour): a page that never finishes loading.
    static ScriptedResponse unfinishedPage(const QByteArray &start);
    ScriptedResponse &header(const QByteArray &name, const QByteArray &value);
};

struct RecordedRequest {
    QByteArray method;
    QByteArray path;            // with the query
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
};

// An HTTP/1.1 server on 127.0.0.1 (or another loopback address) with an
// ephemeral port that answers from a script and records every request it
// received. Each connection serves one request and is then closed.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest &)>;

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    // Listens on `address`, which must be a loopback one (127.0.0.2 stands
    // for a second host in tests of address policies).
    explicit LoopbackHttpServer(const QHostAddress &address, QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    quint16 port() const { return m_server.serverPort(); }
    QUrl url(const QString &path = QStringLiteral("/")) const;

    // Replies in the order queued; a path route answers every request for it.
    void enqueue(ScriptedResponse response);
    void route(const QByteArray &path, ScriptedResponse response);
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    const QList<RecordedRequest> &requests() const { return m_requests; }
    // The requests less the "/favicon.ico" a browser asks for on its own, at a
    // moment of its choosing: what a browser test means by "the last request".
    QList<RecordedRequest> pageRequests() const;
    // Connections accepted so far, whether or not a request came on them.
    int connectionCount() const { return m_connections; }

    // Connections a client holds open right now.
    int openConnections() const;
    // Runs the event loop until no connection is open or `timeout` passed;
    // true when none is: how a test sees a client hang up.
    bool waitUntilNoConnections(std::chrono::milliseconds timeout);

Q_SIGNALS:
    void requestReceived();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const RecordedRequest &request);
    void respondWithFile(QTcpSocket *socket, const RecordedRequest &request, const ScriptedResponse &response);
    ScriptedResponse responseFor(const RecordedRequest &request);

    QTcpServer m_server;
    std::deque<ScriptedResponse> m_queue;
    QHash<QByteArray, ScriptedResponse> m_routes;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    int m_connections = 0;
};

} // namespace pellox::test
