/*
 * Serves scripted HTTP answers on a loopback address and records the requests. A connection's
 * bytes gather in m_buffers until parseRequest finds a whole request, which is recorded, announced
 * by requestReceived and answered with what responseFor picks. The head is written at once, then a
 * ChunkWriter or FileWriter owned by the socket sends the body and closes the connection. Nothing
 * here starts a thread: the work is driven by the event loop, so a test that blocks the loop gets
 * no answer.
 */
#include "support/LoopbackHttpServer.h"

#include "support/RunTask.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <stdexcept>

namespace pellox::test {

namespace {

// An unlisted status still gives a complete status line: 418 becomes "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Parses one complete request from the front of `buffer`; false while incomplete.
bool parseRequest(QByteArray &buffer, RecordedRequest &request)
{
    // Nothing is removed from the buffer until head and body are both there, so a request that
    // comes in pieces is parsed again from its start on the next read.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() drops.
    // value() gives an empty text for a missing part, so a malformed request line leaves method or
    // path empty.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    request.headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const qsizetype bodyStart = headerEnd + 4;
    // Names were stored in lower case, so this finds any spelling. With the header end at 40 and a
    // length of 5, the body starts at 44 and parsing waits for 49 bytes.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() - bodyStart < length)
        return false;
    request.body = buffer.mid(bodyStart, length);
    buffer.remove(0, bodyStart + length);
    return true;
}

// scheduleNext waits for the next chunk's delay and writeNext sends that chunk and schedules
// again, until the chunks run out or the drop point is reached. The writer is the timer's context
// object, so a pending shot is dropped when the writer is deleted.
class ChunkWriter : public QObject {
public:
    ChunkWriter(QTcpSocket *socket, ScriptedResponse response)
        : QObject(socket), m_socket(socket), m_response(std::move(response)) {}

    void scheduleNext()
    {
        const int delay = m_index < m_response.chunks.size() ? m_response.chunks.at(m_index).delayMs : 0;
        QTimer::singleShot(delay, this, [this] { writeNext(); });
    }

private:
    void writeNext()
    {
        // Counts whole chunks: 2 sends two and then cuts the connection, 0 cuts it after the head,
        // and a negative value turns this off. It is tested before the normal end, so a value
        // equal to the number of chunks leaves out the final marker. abort() discards unsent data,
        // hence the flush.
        if (m_response.dropAfter >= 0 && m_index >= m_response.dropAfter) {
            m_socket->flush();
            m_socket->abort();
            return;
        }
        if (m_index >= m_response.chunks.size()) {
            if (m_response.streamed)
                m_socket->write("0\r\n\r\n");
            m_socket->disconnectFromHost();
            return;
        }
        const BodyChunk &chunk = m_response.chunks.at(m_index++);
        // Sizes are hexadecimal, so 26 bytes are announced as "1a". A size of 0 marks the end of
        // the body, so a streamed chunk must not be empty.
        if (m_response.streamed)
            m_socket->write(QByteArray::number(chunk.bytes.size(), 16) + "\r\n" + chunk.bytes + "\r\n");
        else
            m_socket->write(chunk.bytes);
        m_socket->flush();
        scheduleNext();
    }

    QTcpSocket *m_socket;
    // An own copy, since the one in respond() is gone by the time the timer fires.
    ScriptedResponse m_response;
    qsizetype m_index = 0;
};

// Sends part of a file, reading it as the socket drains, so that a body of
// gigabytes never sits in memory.
class FileWriter : public QObject {
public:
    static constexpr qint64 kPiece = 64 * 1024;
    // Writing pauses once this much is unsent, so at most about one piece more than this waits in
    // the socket. bytesWritten resumes it.
    static constexpr qint64 kBacklog = 1024 * 1024;

    FileWriter(QTcpSocket *socket, const QString &path, qint64 from, qint64 length, qint64 dropAfter)
        : QObject(socket), m_socket(socket), m_file(path), m_left(length), m_dropAfter(dropAfter)
    {
        m_file.open(QIODevice::ReadOnly);
        m_file.seek(from);
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { writeMore(); });
    }

    void writeMore()
    {
        while (m_left > 0 && m_socket->bytesToWrite() < kBacklog) {
            // With a drop after 100000 bytes, the pieces are 65536 and 34464 bytes, and the next
            // size is 0, which cuts the connection.
            qint64 size = std::min(kPiece, m_left);
            if (m_dropAfter >= 0)
                size = std::min(size, m_dropAfter - m_sent);
            if (size <= 0) {
                m_socket->flush();
                m_socket->abort();
                return;
            }
            const QByteArray piece = m_file.read(size);
            // The file could not be read or ended early, so the announced Content-Length cannot be
            // met and the connection is cut.
            if (piece.isEmpty()) {
                m_socket->abort();
                return;
            }
            m_socket->write(piece);
            m_left -= piece.size();
            m_sent += piece.size();
        }
        // bytesWritten goes on firing while the backlog drains, so the flag keeps the close to a
        // single call. A length of 0 comes straight here.
        if (m_left == 0 && !m_closing) {
            m_closing = true;
            m_socket->disconnectFromHost();
        }
    }

private:
    QTcpSocket *m_socket;
    QFile m_file;
    qint64 m_left;
    qint64 m_sent = 0;
    qint64 m_dropAfter;
    bool m_closing = false;
};

// The byte range a "Range: bytes=<from>-[<to>]" header asks for within `size`;
// none for a missing or malformed header.
std::optional<std::pair<qint64, qint64>> requestedRange(const RecordedRequest &request, qint64 size)
{
    // For a size of 1000, "bytes=200-" gives 200 to 999, and "bytes=200-5000" is cut to the same.
    // "bytes=-500" has no start number and a comma means several ranges; both give none, so the
    // whole file is sent.
    const QByteArray header = request.headers.value("range");
    if (!header.startsWith("bytes=") || header.contains(','))
        return std::nullopt;
    const QList<QByteArray> ends = header.mid(6).split('-');
    bool fromOk = false;
    const qint64 from = ends.value(0).toLongLong(&fromOk);
    if (!fromOk || ends.size() != 2)
        return std::nullopt;
    bool toOk = false;
    const qint64 to = ends.value(1).isEmpty() ? size - 1 : std::min(ends.value(1).toLongLong(&toOk), size - 1);
    if (!ends.value(1).isEmpty() && !toOk)
        return std::nullopt;
    return std::make_pair(from, to);
}

} // namespace

ScriptedResponse ScriptedResponse::file(const QString &path, const QByteArray &contentType)
{
    ScriptedResponse response;
    response.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    response.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
    // A set bodyFile is what makes respond() choose respondWithFile. The file is opened when a
    // request comes, so it must still exist then.
    response.bodyFile = path;
    return response;
}

ScriptedResponse ScriptedResponse::html(const QByteArray &body)
{
    return text(200, body, "text/html; charset=utf-8");
}

ScriptedResponse ScriptedResponse::unfinishedPage(const QByteArray &start)
{
    ScriptedResponse response;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    response.streamed = true;
    // The end is due an hour after the start, so the page stays in loading until the client gives
    // up.
    response.chunks = {{start, 0}, {"</body></html>", 3'600'000}};
    return response;
}

ScriptedResponse ScriptedResponse::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    ScriptedResponse response;
    response.status = status;
    response.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    response.chunks.append(BodyChunk{body, 0});
    return response;
}

ScriptedResponse ScriptedResponse::json(int status, const QByteArray &body)
{
    return text(status, body, "application/json");
}

ScriptedResponse ScriptedResponse::eventStream(const QByteArray &body, int chunkSize, int delayMs)
{
    ScriptedResponse response;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/event-stream")));
    response.streamed = true;
    // A step of 0 would never end, hence the minimum of 1. Ten bytes in steps of 4 become chunks
    // of 4, 4 and 2, and a cut may fall inside an event or a UTF-8 character.
    const int size = qMax(1, chunkSize);
    for (qsizetype at = 0; at < body.size(); at += size)
        response.chunks.append(BodyChunk{body.mid(at, size), delayMs});
    return response;
}

ScriptedResponse &ScriptedResponse::header(const QByteArray &name, const QByteArray &value)
{
    headers.append(qMakePair(name, value));
    return *this;
}

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : LoopbackHttpServer(QHostAddress(QHostAddress::LocalHost), parent) {}

LoopbackHttpServer::LoopbackHttpServer(const QHostAddress &address, QObject *parent) : QObject(parent)
{
    if (!address.isLoopback())
        throw std::invalid_argument("the test server listens on loopback addresses only");
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
    // Port 0 lets the system pick a free one, so test programs running side by side don't collide.
    if (!m_server.listen(address, 0))
        throw std::runtime_error("loopback server cannot listen: " + m_server.errorString().toStdString());
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

QUrl LoopbackHttpServer::url(const QString &path) const
{
    const QHostAddress address = m_server.serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']'
                                                                             : address.toString();
    // The path goes in last, so a percent sign in it is not taken for a placeholder. It needs its
    // own leading slash, as nothing else parts it from the port.
    return QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(port()).arg(path));
}

void LoopbackHttpServer::enqueue(ScriptedResponse response)
{
    m_queue.push_back(std::move(response));
}

void LoopbackHttpServer::route(const QByteArray &path, ScriptedResponse response)
{
    m_routes.insert(path, std::move(response));
}

int LoopbackHttpServer::openConnections() const
{
    int count = 0;
    // A closed socket remains a child until its deleteLater runs, so the state decides, not the
    // number of children.
    for (const QTcpSocket *socket : findChildren<QTcpSocket *>())
        count += socket->state() == QAbstractSocket::ConnectedState;
    return count;
}

bool LoopbackHttpServer::waitUntilNoConnections(std::chrono::milliseconds timeout)
{
    return eventually([this] { return openConnections() == 0; }, timeout);
}

void LoopbackHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The buffer is keyed by the socket's address and must go with it, or a later socket at
        // that address would start with old bytes. Deletion is deferred because the socket is
        // still emitting this signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    RecordedRequest request;
    if (!parseRequest(buffer, request))
        return;
    m_requests.append(request);
    // Further reads on this connection are ignored: one request per connection.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // Emitted after recording and before the answer is chosen, so a directly connected slot sees
    // the request and can still set its route.
    Q_EMIT requestReceived();
    respond(socket, request);
}

ScriptedResponse LoopbackHttpServer::responseFor(const RecordedRequest &request)
{
    // A handler bypasses routes and queue. Otherwise the full path wins over the one without its
    // query: "/a?x=1" is looked up before "/a".
    if (m_handler)
        return m_handler(request);
    const QByteArray pathOnly = request.path.split('?').value(0);
    if (m_routes.contains(request.path))
        return m_routes.value(request.path);
    if (m_routes.contains(pathOnly))
        return m_routes.value(pathOnly);
    // A route answers any number of times, while a queued response is used up by the first request
    // without a route, whatever its path, even one for a favicon.
    if (!m_queue.empty()) {
        ScriptedResponse next = std::move(m_queue.front());
        m_queue.pop_front();
        return next;
    }
    return ScriptedResponse::text(404, "no scripted response for " + request.path);
}

void LoopbackHttpServer::respond(QTcpSocket *socket, const RecordedRequest &request)
{
    const ScriptedResponse response = responseFor(request);
    if (!response.bodyFile.isEmpty()) {
        respondWithFile(socket, request, response);
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n";
    if (response.streamed) {
        head += "Transfer-Encoding: chunked\r\n\r\n";
    } else {
        qsizetype length = 0;
        for (const auto &chunk : response.chunks)
            length += chunk.bytes.size();
        head += "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
    }
    socket->write(head);

    // The pieces go out one after another on timers, so delays and splits reach
    // the client as separate reads. The writer dies with its socket.
    auto *writer = new ChunkWriter(socket, response);
    writer->scheduleNext();
}

void LoopbackHttpServer::respondWithFile(QTcpSocket *socket, const RecordedRequest &request, const ScriptedResponse &response)
{
    const qint64 size = QFileInfo(response.bodyFile).size();
    int status = response.status;
    qint64 from = 0;
    qint64 length = size;
    QByteArray extra;
    // For a size of 1000, "bytes=200-299" gives status 206 and a length of 100, as both ends are
    // included. "bytes=1000-" starts past the last byte and gets 416 with no body.
    if (const auto range = requestedRange(request, size); range && status == 200) {
        if (range->first >= size) {
            status = 416;
            length = 0;
            extra = "Content-Range: bytes */" + QByteArray::number(size) + "\r\n";
        } else {
            status = 206;
            from = range->first;
            length = range->second - range->first + 1;
            extra = "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(range->second) + '/'
                + QByteArray::number(size) + "\r\n";
        }
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += extra + "Connection: close\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
    socket->write(head);
    // The drop limit counts body bytes from the start of the range, without the head.
    auto *writer = new FileWriter(socket, response.bodyFile, from, length, response.dropAfterBytes);
    writer->writeMore();
}

QList<RecordedRequest> LoopbackHttpServer::pageRequests() const
{
    QList<RecordedRequest> pages;
    for (const RecordedRequest &request : m_requests)
        if (!request.path.startsWith("/favicon.ico"))
            pages.append(request);
    return pages;
}

} // namespace pellox::test
