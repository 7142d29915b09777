// What the credential proxy adds to a request, like with like: the same
// in-process client (raw sockets on the main thread's event loop, one request
// per connection, as child processes send them) sends the same GET requests to
// a loopback service, once directly and once through the proxy, with 1, 16 and
// 64 requests in flight at a time. Each iteration sends one wave of that many
// requests and waits for every answer. The service answers on a thread of its
// own, the proxy on its own; the proxy's forwarding goes through the
// credentialed client (credential resolved per request, secret injected, reply
// redacted) and its network stack.
//
// The redactor alone, over 1 MB of command output holding no secret (what it
// meets nearly always), once as plain text and once full of JSON escapes and
// percent signs: the former exact-only replacement beside SecretRedactor,
// which also finds the encoded forms.
//
// Reproduce:
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 --target CredentialProxyBench
//   build/release/bench/CredentialProxyBench

#include "CredentialKit/CredentialProxy.h"
#include "CredentialKit/SecretRedactor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <future>
#include <memory>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

const QByteArray kToken = "bench-session-token";
const QByteArray kReply = R"({"items": [1, 2, 3], "note": "a small JSON answer from the service"})";

// The service: answers every request, once its head is in, with a fixed JSON reply, and closes.
class Service {
public:
    Service()
    {
        m_anchor.moveToThread(&m_thread);
        m_thread.start();
        std::promise<quint16> listening;
        auto port = listening.get_future();
        QMetaObject::invokeMethod(
            &m_anchor, [this, &listening] { listening.set_value(listen()); }, Qt::QueuedConnection);
        m_port = port.get();
    }
    ~Service()
    {
        QMetaObject::invokeMethod(&m_anchor, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }

private:
    quint16 listen()
    {
        m_server = new QTcpServer;
        m_server->setListenBacklogSize(1024);
        m_server->listen(QHostAddress::LocalHost, 0);
        QObject::connect(m_server, &QTcpServer::newConnection, m_server, [server = m_server] {
            while (QTcpSocket *socket = server->nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
                    buffer->append(socket->readAll());
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(kReply.size()) + "\r\nConnection: close\r\n\r\n" + kReply);
                    socket->disconnectFromHost();
                });
            }
        });
        return m_server->serverPort();
    }

    QThread m_thread;
    QObject m_anchor;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
};

// Sends `count` requests at once and returns when every answer is in; false on a failure.
bool wave(quint16 port, const QByteArray &request, int count)
{
    QEventLoop loop;
    int pending = count;
    bool ok = true;
    QList<QTcpSocket *> sockets;
    for (int i = 0; i < count; ++i) {
        auto *socket = new QTcpSocket;
        sockets.append(socket);
        auto answer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, &request] { socket->write(request); });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] { answer->append(socket->readAll()); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [&, answer] {
            if (!answer->startsWith("HTTP/1.1 200") || !answer->endsWith(kReply))
                ok = false;
            if (--pending == 0)
                loop.quit();
        });
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [&, socket](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError) {
                ok = false;
                socket->abort();
            }
        });
        socket->connectToHost(QHostAddress::LocalHost, port);
    }
    QTimer::singleShot(std::chrono::seconds(60), &loop, [&] {
        ok = false;
        loop.quit();
    });
    if (pending > 0)
        loop.exec();
    qDeleteAll(sockets);
    return ok;
}

void sendWaves(benchmark::State &state, quint16 port, const QByteArray &request)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        if (!wave(port, request, count)) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}

const QMap<QString, QString> kSecrets{{u"openai"_s, u"sk-proj-9f8e7d6c5b4a39281706f5e4d3c2b1a0"_s},
                                       {u"github"_s, u"ghp_0123456789abcdefghijABCDEFGHIJ012345"_s},
                                       {u"stripe"_s, u"sk_live_51Habcdefghijklmnopqrstuv"_s},
                                       {u"db"_s, u"correct-horse-battery-staple"_s}};

// About 1 MB of lines as a build or a test run prints them; `escaped` makes
// them JSON records with escapes and percent signs.
QString commandOutput(bool escaped)
{
    QString text;
    for (int line = 0; text.size() < 1'000'000; ++line) {
        if (escaped)
            text += u"{\"step\":%1,\"path\":\"src\\/module\\/file_%1.cpp\",\"done\":\"%2%\"}\n"_s.arg(line).arg(line % 100);
        else
            text += u"[%1/4000] Building CXX object src/module/file_%1.cpp.o\n"_s.arg(line);
    }
    return text;
}

// What the redactor did before it knew encoded forms.
QString exactOnly(const QList<SecretRedactor::Entry> &entries, QString text)
{
    for (const SecretRedactor::Entry &entry : entries) {
        if (text.contains(entry.value))
            text.replace(entry.value, entry.placeholder);
    }
    return text;
}

void redactExactOnly(benchmark::State &state)
{
    const SecretRedactor redactor(kSecrets);
    const QString text = commandOutput(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(exactOnly(redactor.entries(), text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

void redactAllForms(benchmark::State &state)
{
    const SecretRedactor redactor(kSecrets);
    const QString text = commandOutput(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(redactor.redact(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 "
                "--target CredentialProxyBench && build/release/bench/CredentialProxyBench\n");

    Service service;
    const Credential credential{
        .name = u"svc"_s,
        .secretSource = {},
        .description = {},
        .inject = InjectionRule::bearer(u"Authorization"_s),
        .endpoints = {{.id = u"api"_s,
                       .baseURL = u"http://127.0.0.1:"_s + QString::number(service.port()),
                       .envVar = u"SVC_API_URL"_s}}};
    CredentialProxy proxy(CredentialClient(
        [credential](const QString &name) {
            QList<CredentialCandidate> found;
            if (name == credential.name)
                found.append({.credential = credential,
                              .readSecret = [] { return std::optional<QString>(u"sk-bench-0123456789"_s); }});
            return found;
        },
        CredentialClient::urlSession()));
    const quint16 proxyPort = proxy.start();
    proxy.registerToken(QString::fromLatin1(kToken), {credential.name});

    const QByteArray direct = "GET /items?page=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n\r\n";
    const QByteArray proxied = "GET /svc/api/items?page=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n"
                               "X-Pellox-Proxy: " + kToken + "\r\n\r\n";
    const quint16 servicePort = service.port();
    benchmark::RegisterBenchmark("direct", [&](benchmark::State &state) { sendWaves(state, servicePort, direct); })
        ->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond)->MinTime(2)->UseRealTime();
    benchmark::RegisterBenchmark("proxy", [&](benchmark::State &state) { sendWaves(state, proxyPort, proxied); })
        ->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond)->MinTime(2)->UseRealTime();
    // Argument 0: plain text; 1: JSON lines with escapes and percent signs.
    benchmark::RegisterBenchmark("redact/exact-only", redactExactOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("redact/all-forms", redactAllForms)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
