/*
 * Accepts browser connections on a loopback port and turns the first usable request into one
 * stored result. Data runs from accept() through handle(), which cuts the request target out of
 * the first line, looks for a code or error parameter, answers through respond() and hands the
 * outcome to finish(). The deadline set by finishAfter() ends in finish() too, so m_result is
 * written in one place. start() has to run before a connection can arrive, while waitForCode() may
 * be called before or after the result exists.
 */
#include "AppModel/Settings/LoopbackCapture.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QRegularExpression>

namespace pellox {

LoopbackCapture::LoopbackCapture(QObject *parent) : QObject(parent) {}

LoopbackCapture::~LoopbackCapture()
{
    if (m_listener)
        m_listener->close();
}

quint16 LoopbackCapture::start()
{
    auto *listener = new QTcpServer(this);
    // IPv4 loopback by address: a host name could resolve to ::1.
    if (!listener->listen(QHostAddress::LocalHost, 0)) {
        const QString reason = listener->errorString();
        delete listener;
        throw Error(reason);
    }
    connect(listener, &QTcpServer::newConnection, this, &LoopbackCapture::accept);
    m_listener = listener;
    return listener->serverPort();
}

// A second call restarts the same timer with the new span instead of adding another deadline.
void LoopbackCapture::finishAfter(int ms)
{
    if (!m_deadline) {
        m_deadline = new QTimer(this);
        m_deadline->setSingleShot(true);
        connect(m_deadline, &QTimer::timeout, this, [this] { finish(OpenRouterOAuth::OAuthError::timedOut()); });
    }
    m_deadline->start(ms);
}

void LoopbackCapture::finish(Result result)
{
    if (m_result)
        return;
    // Stored before the signal goes out, because waitForCode() reads m_result as soon as
    // finished() resumes it.
    m_result = std::move(result);
    if (m_deadline)
        m_deadline->stop();
    if (m_listener) {
        // Connections already accepted are still answered; no new ones.
        m_listener->close();
    }
    Q_EMIT finished();
}

QCoro::Task<QString> LoopbackCapture::waitForCode()
{
    if (!m_result)
        co_await qCoro(this, &LoopbackCapture::finished);
    const Result outcome = *m_result;
    if (const auto *error = std::get_if<OpenRouterOAuth::OAuthError>(&outcome))
        throw *error;
    co_return std::get<QString>(outcome);
}

void LoopbackCapture::accept()
{
    // One newConnection signal can stand for several waiting sockets, so the queue is drained
    // until it returns null.
    while (QTcpSocket *socket = m_listener ? m_listener->nextPendingConnection() : nullptr) {
        // The socket belongs to this capture so that it is answered (or
        // dropped) while the capture lives; it deletes itself once closed.
        socket->setParent(this);
        auto *limit = new QTimer(socket);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, socket, [this, socket] { handle(socket); });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // peek() leaves the bytes in the socket, so a line that arrives in parts is seen whole
            // each time and handle() can still read it from its start.
            const QByteArray &seen = socket->peek(maxRequestBytes);
            if (seen.contains('\n') || seen.size() >= maxRequestBytes)
                handle(socket);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        limit->start(requestTimeoutMs);
        // Bytes that came in before the connect above raise no new signal, so the check is
        // triggered by hand.
        if (socket->bytesAvailable() > 0)
            Q_EMIT socket->readyRead();
    }
}

void LoopbackCapture::handle(QTcpSocket *socket)
{
    // Both the time limit and later data can call this for the same socket; the property lets only
    // the first call answer.
    if (socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QByteArray bytes = socket->read(maxRequestBytes);
    // Stateless makes a character cut off at the end count as an error. The text must be built
    // before hasError() is asked, as the decoding happens in that conversion.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    const std::optional<QString> target = bytes.isEmpty() || decoder.hasError() ? std::nullopt : requestTarget(text);
    if (!target) {
        respond(socket, "400 Bad Request", "Bad request");
        return;
    }
    const QUrl url = QUrl(QStringLiteral("http://127.0.0.1/")).resolved(QUrl(*target));
    const QUrlQuery query(url.isValid() ? url.query(QUrl::FullyEncoded) : QString());
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // For "GET /?code=a%2Fb HTTP/1.1" the target is "/?code=a%2Fb" and the code "a/b". An empty
    // code falls through, and a request with neither parameter gets 404 while the capture goes on
    // listening.
    if (query.hasQueryItem(QStringLiteral("code")) && !code.isEmpty()) {
        respond(socket, "200 OK", signInPage());
        finish(code);
        return;
    }
    if (query.hasQueryItem(QStringLiteral("error"))) {
        respond(socket, "200 OK", signInPage());
        finish(OpenRouterOAuth::OAuthError::callbackError(
            query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded)));
        return;
    }
    respond(socket, "404 Not Found", "Not found");
}

void LoopbackCapture::respond(QTcpSocket *socket, const QByteArray &status, const QByteArray &body)
{
    QByteArray response = "HTTP/1.1 " + status + "\r\n";
    response += "Content-Type: text/html; charset=utf-8\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += body;
    socket->write(response);
    // Closes only after the pending response bytes are written; the disconnected signal then
    // deletes the socket.
    socket->disconnectFromHost();
}

std::optional<QString> LoopbackCapture::requestTarget(const QString &request)
{
    // Leading blank lines are skipped, but the first line with text decides: "GET" alone has one
    // piece and gives none.
    for (const QString &line : request.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
        if (line.isEmpty())
            continue;
        const QStringList pieces = line.split(u' ', Qt::SkipEmptyParts);
        if (pieces.size() >= 2)
            return pieces[1];
        return std::nullopt;
    }
    return std::nullopt;
}

QByteArray LoopbackCapture::signInPage()
{
    return QByteArrayLiteral("<!doctype html><meta charset=utf-8><title>pellox</title><body style=\"font:15px "
                             "-apple-system;padding:3rem;text-align:center;color:#333\"><h2>Connected to pellox</h2>"
                             "<p>You can close this tab and return to the app.</p></body>");
}

} // namespace pellox
