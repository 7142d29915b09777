#pragma once

#include "ModelKit/OpenRouterOAuth.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <optional>
#include <variant>

class QTcpSocket;
class QTimer;

namespace pellox {

// The one-shot callback listener of the router's browser sign-in: an HTTP
// listener on 127.0.0.1 at a port the system picks. Each connection is read
// up to its first line break (16,384 bytes or 5 s at most), answered once and
// closed. The first code, error parameter, time-out or cancellation finishes
// the capture and closes the listener; later ones are ignored. Runs on the
// GUI thread's event loop.
class LoopbackCapture : public QObject
{
    Q_OBJECT
public:
    using Result = std::variant<QString, OpenRouterOAuth::OAuthError>;

    static constexpr qsizetype maxRequestBytes = 16384;
    static constexpr int requestTimeoutMs = 5000;

    explicit LoopbackCapture(QObject *parent = nullptr);
    ~LoopbackCapture() override;

    // Listens; the port, or throws Error when the system refuses.
    quint16 start();
    bool isListening() const { return m_listener && m_listener->isListening(); }
    // Finishes with OAuthError::timedOut after `ms`, unless finished first.
    void finishAfter(int ms);
    void finish(Result result);
    bool isFinished() const { return m_result.has_value(); }
    const std::optional<Result> &result() const { return m_result; }
    // The code, or the error it finished with; waits while not finished.
    QCoro::Task<QString> waitForCode();

    // The second piece of the request's first non-empty line, else none.
    static std::optional<QString> requestTarget(const QString &request);
    // The page both 200 answers show.
    static QByteArray signInPage();

Q_SIGNALS:
    void finished();

private:
    void accept();
    void handle(QTcpSocket *socket);
    static void respond(QTcpSocket *socket, const QByteArray &status, const QByteArray &body);

    QPointer<QTcpServer> m_listener;
    std::optional<Result> m_result;
    QTimer *m_deadline = nullptr;
};

} // namespace pellox
