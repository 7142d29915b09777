#include "CredentialKit/CredentialProxy.h"

#include "CredentialKit/CredentialStore.h"
#include "CredentialKit/IntegrationStore.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <future>

using namespace Qt::StringLiterals;

namespace pellox {

struct CredentialProxy::State {
    CredentialClient client;
    Limits limits;

    mutable QMutex lock;
    // Guarded by `lock`.
    QHash<QString, QSet<QString>> sessions;
    std::optional<quint16> port;

    // Touched on the proxy's thread only.
    int openConnections = 0;

    std::optional<QSet<QString>> namesOf(const QString &token) const
    {
        const QMutexLocker locker(&lock);
        const auto found = sessions.constFind(token);
        if (found == sessions.cend())
            return std::nullopt;
        return *found;
    }
};

struct CredentialProxy::Runtime {
    // Serialises start and stop against each other.
    QMutex startLock;
    QThread thread;
    // Lives on `thread`: the parent of the listener and the connections.
    QObject *home = nullptr;
    // Touched on `thread` only.
    QPointer<QTcpServer> server;
};

namespace {

using Reply = std::pair<int, QString>;

// Fields about this hop that must not reach the service: the proxy's own
// token, what framed the body on the way in, and the encodings the client
// accepts (the network stack asks for its own and decodes them).
bool isForwarded(const QString &name)
{
    static const QSet<QString> dropped{
        u"x-pellox-proxy"_s, u"host"_s, u"content-length"_s, u"transfer-encoding"_s, u"expect"_s,
        u"connection"_s, u"keep-alive"_s, u"te"_s, u"trailer"_s, u"upgrade"_s, u"proxy-connection"_s,
        u"proxy-authorization"_s, u"accept-encoding"_s};
    return !dropped.contains(name);
}

QCoro::Task<Reply> answer(std::shared_ptr<CredentialProxy::State> state, HTTPWire::Request request)
{
    const auto token = request.headers.constFind(QString::fromLatin1(CredentialProxy::tokenHeader));
    const auto names = token == request.headers.cend() ? std::nullopt : state->namesOf(*token);
    if (!names)
        co_return Reply{401, u"missing or invalid proxy token"_s};

    // Split at the first "?" only, dropping empty pieces.
    QStringList pieces;
    if (const qsizetype mark = request.path.indexOf(u'?'); mark >= 0)
        pieces = {request.path.first(mark), request.path.sliced(mark + 1)};
    else
        pieces = {request.path};
    pieces.removeAll(QString());
    const QString pathPart = pieces.value(0);
    const QString queryText = pieces.value(1);

    const QStringList segments = pathPart.split(u'/', Qt::SkipEmptyParts);
    if (segments.size() < 2)
        co_return Reply{400, u"expected /<credential>/<endpoint>/<path>"_s};
    const QString &credential = segments[0];
    if (!names->contains(credential))
        co_return Reply{403, u"credential '"_s + credential + u"' not allowed for this session"_s};

    // The client encodes the path it is given: hand it the path as meant, not
    // as escaped on the wire, and only one that stays below the endpoint's base
    // path, which the secret is meant for.
    const std::optional<QStringList> rest = HTTPWire::segmentsBelow(segments.mid(2));
    if (!rest)
        co_return Reply{403, u"the path must stay below the endpoint's base path"_s};
    HTTPRequestSpec spec{.credential = credential,
                         .endpoint = segments[1],
                         .method = request.method,
                         .path = u"/"_s + rest->join(u'/'),
                         .query = HTTPWire::parseQuery(queryText),
                         .headers = {},
                         .body = std::nullopt};
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        if (isForwarded(it.key()))
            spec.headers.insert(it.key(), it.value());
    }
    if (!request.body.isEmpty())
        spec.body = QString::fromUtf8(request.body);

    QCoro::Task<HTTPRequestResult> performing = state->client.perform(std::move(spec));
    const HTTPRequestResult result = co_await std::move(performing);
    if (result.error)
        co_return Reply{502, *result.error};
    co_return Reply{result.status == 0 ? 502 : result.status, result.body};
}

// One client connection: reads one request within the limits, answers it, and
// closes.
class ProxyConnection : public QObject {
public:
    ProxyConnection(QTcpSocket *socket, std::shared_ptr<CredentialProxy::State> state, QObject *parent)
        : QObject(parent)
        , m_socket(socket)
        , m_state(std::move(state))
        , m_reader(m_state->limits.wire)
    {
        ++m_state->openConnections;
        m_socket->setParent(this);
        m_idle.setSingleShot(true);
        m_idle.setInterval(m_state->limits.idleTimeout);
        connect(&m_idle, &QTimer::timeout, this, [this] {
            if (m_answered) {
                m_socket->abort();
                return;
            }
            m_timedOut = true;
            respond(408, u"request timed out"_s);
        });
        m_head.setSingleShot(true);
        m_head.setInterval(m_state->limits.headTimeout);
        connect(&m_head, &QTimer::timeout, this, [this] {
            if (m_answered || m_reader.headRead())
                return;
            m_timedOut = true;
            respond(408, u"request timed out"_s);
        });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { onReadable(); });
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { onWritten(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                deleteLater();
        });
        m_idle.start();
        m_head.start();
        onReadable();
    }

    ~ProxyConnection() override { --m_state->openConnections; }

    void respond(int status, const QString &body)
    {
        if (m_answered)
            return;
        m_answered = true;
        m_idle.start();
        m_socket->write(HTTPWire::response(status, body));
        onWritten();
    }

private:
    void onReadable()
    {
        // Read in bounded pieces; after the answer, what arrives is dropped.
        while (m_socket->bytesAvailable() > 0) {
            const QByteArray bytes = m_socket->read(65536);
            if (m_answered || m_serving)
                continue;
            m_idle.start();
            const HTTPWire::Progress progress = m_reader.feed(bytes);
            if (m_reader.headRead())
                m_head.stop();
            switch (progress.state) {
            case HTTPWire::Progress::State::incomplete:
                if (progress.expectsContinue && !m_sentContinue) {
                    m_sentContinue = true;
                    m_socket->write(HTTPWire::continueResponse());
                }
                break;
            case HTTPWire::Progress::State::refused:
                respond(progress.status, progress.reason);
                break;
            case HTTPWire::Progress::State::complete:
                // The client waits for us now: no idle limit while the service answers.
                m_serving = true;
                m_idle.stop();
                serve(m_state, QPointer<ProxyConnection>(this), *progress.request);
                break;
            }
        }
    }

    void onWritten()
    {
        if (!m_answered || m_closing || m_socket->bytesToWrite() > 0)
            return;
        m_closing = true;
        // A client refused in the middle of its request may still be sending:
        // closing now would reset the connection and lose the answer, so its
        // bytes are dropped until it closes or goes quiet. Otherwise all is said.
        if (m_serving || m_timedOut)
            m_socket->disconnectFromHost();
    }

    static QCoro::Task<> serve(std::shared_ptr<CredentialProxy::State> state, QPointer<ProxyConnection> connection,
                               HTTPWire::Request request)
    {
        Reply reply{502, u"Request failed."_s};
        try {
            QCoro::Task<Reply> answering = answer(std::move(state), std::move(request));
            reply = co_await std::move(answering);
        } catch (...) {
            reply = {502, u"Request failed: "_s + describeError(std::current_exception())};
        }
        if (connection)
            connection->respond(reply.first, reply.second);
    }

    QTcpSocket *m_socket;
    std::shared_ptr<CredentialProxy::State> m_state;
    HTTPWire::RequestReader m_reader;
    QTimer m_idle;
    QTimer m_head;
    bool m_sentContinue = false;
    bool m_serving = false;
    bool m_answered = false;
    bool m_timedOut = false;
    bool m_closing = false;
};

void acceptConnections(QTcpServer *server, const std::shared_ptr<CredentialProxy::State> &state, QObject *home)
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        if (state->openConnections >= state->limits.maxConnections) {
            socket->setParent(home);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->write(HTTPWire::response(503, u"too many connections"_s));
            socket->disconnectFromHost();
            continue;
        }
        new ProxyConnection(socket, state, home);
    }
}

// Runs `work` on `home`'s thread and waits at most `timeout` for its result.
template <typename Result, typename Work>
std::optional<Result> runOn(QObject *home, Work work, std::chrono::milliseconds timeout)
{
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    QMetaObject::invokeMethod(home, [promise, work = std::move(work)]() mutable { promise->set_value(work()); },
                              Qt::QueuedConnection);
    if (future.wait_for(timeout) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

} // namespace

CredentialProxy::CredentialProxy(CredentialClient client, Limits limits)
    : m_state(std::make_shared<State>(std::move(client), limits))
    , m_runtime(std::make_unique<Runtime>())
{
    m_runtime->thread.setObjectName(u"co.brennwick.pellox.credproxy"_s);
}

CredentialProxy::~CredentialProxy()
{
    if (!m_runtime->thread.isRunning())
        return;
    stop();
    QObject *home = m_runtime->home;
    // The connections go with the thread's objects, on the thread.
    QMetaObject::invokeMethod(home, [home] { delete home; }, Qt::BlockingQueuedConnection);
    m_runtime->thread.quit();
    m_runtime->thread.wait();
}

CredentialProxy &CredentialProxy::shared()
{
    // Never destroyed: it serves until the process exits.
    static CredentialProxy *const proxy =
        new CredentialProxy(CredentialClient::combined(CredentialStore(), IntegrationStore()));
    return *proxy;
}

std::unique_ptr<CredentialProxy> CredentialProxy::live(CredentialStore store)
{
    return std::make_unique<CredentialProxy>(CredentialClient::live(std::move(store)));
}

quint16 CredentialProxy::start()
{
    const QMutexLocker starting(&m_runtime->startLock);
    if (const auto listening = port())
        return *listening;
    if (!m_runtime->thread.isRunning()) {
        m_runtime->home = new QObject;
        m_runtime->home->moveToThread(&m_runtime->thread);
        m_runtime->thread.start();
    }
    Runtime *runtime = m_runtime.get();
    std::shared_ptr<State> state = m_state;
    const auto listened = runOn<std::optional<quint16>>(
        runtime->home,
        [runtime, state]() -> std::optional<quint16> {
            auto *server = new QTcpServer(runtime->home);
            // Qt's default queue of 50 would drop a burst of children connecting
            // at once, and each dropped one waits a second to try again.
            server->setListenBacklogSize(state->limits.maxConnections);
            if (!server->listen(QHostAddress::LocalHost, 0)) {
                delete server;
                return std::nullopt;
            }
            QObject::connect(server, &QTcpServer::newConnection, server,
                             [server, state, home = runtime->home] { acceptConnections(server, state, home); });
            runtime->server = server;
            return server->serverPort();
        },
        startTimeout);
    if (!listened || !*listened) {
        // A listener that comes up after we gave up is closed again.
        QMetaObject::invokeMethod(runtime->home, [runtime] { delete runtime->server.data(); }, Qt::QueuedConnection);
        throw CredentialError(u"Proxy failed to start."_s);
    }
    const QMutexLocker locker(&m_state->lock);
    m_state->port = **listened;
    return **listened;
}

void CredentialProxy::stop()
{
    const QMutexLocker starting(&m_runtime->startLock);
    {
        const QMutexLocker locker(&m_state->lock);
        m_state->port.reset();
        m_state->sessions.clear();
    }
    if (!m_runtime->thread.isRunning())
        return;
    Runtime *runtime = m_runtime.get();
    // Waits, so that the port is closed when stop returns.
    runOn<bool>(
        runtime->home,
        [runtime] {
            delete runtime->server.data();
            return true;
        },
        startTimeout);
}

std::optional<quint16> CredentialProxy::port() const
{
    const QMutexLocker locker(&m_state->lock);
    return m_state->port;
}

void CredentialProxy::registerToken(const QString &token, const QSet<QString> &names)
{
    const QMutexLocker locker(&m_state->lock);
    m_state->sessions.insert(token, names);
}

void CredentialProxy::unregisterToken(const QString &token)
{
    const QMutexLocker locker(&m_state->lock);
    m_state->sessions.remove(token);
}

} // namespace pellox
