#pragma once

#include "MCPKit/LaunchSpec.h"
#include "MCPKit/MCPClient.h"
#include "MCPKit/MCPServerStatus.h"
#include "Support/Error.h"
#include "ToolKit/Tool.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

namespace pellox {

// The running MCP servers: one client per configured server, connected in
// the background, and their tools for the agent. Belongs to the thread that
// made it (the application's main thread).
class MCPManager {
public:
    using StatusCallback = std::function<void(QString serverID, MCPServerStatus status)>;

    // A connection test failed. The text is the failure, then (when the
    // server wrote to standard error) a line feed and its last 10 lines.
    class TestError : public Error {
    public:
        static constexpr qsizetype stderrLineCount = 10;
        TestError(QString underlying, QStringList stderrLines);
        const QString &underlying() const { return m_underlying; }
        const QStringList &stderrLines() const { return m_stderr; }

    private:
        QString m_underlying;
        QStringList m_stderr;
    };

    // `onStatusChange` hears every status change of a managed server, on
    // this thread, in the order they happen.
    explicit MCPManager(StatusCallback onStatusChange = {}, MCPClient::Options clientOptions = {});
    // Stops every managed server.
    ~MCPManager();
    MCPManager(const MCPManager &) = delete;
    MCPManager &operator=(const MCPManager &) = delete;

    // Makes the managed servers exactly the enabled ones of `specs` (one per
    // id, the first listed), without waiting: servers no
    // longer listed (or whose launch changed) are stopped, new ones are
    // reported `connecting` and connected in the background, and their
    // outcome arrives through the status callback.
    void configure(QList<LaunchSpec> specs);

    // One agent tool per tool of every connected server, in configuration
    // order then listing order; empty when none is connected. A server that
    // said its tool list changed is listed again first.
    QCoro::Task<QList<std::shared_ptr<Tool>>> tools();

    // Starts a separate client for `spec`, performs the handshake and lists
    // the tools (each request given `timeout` to answer), stops it, and
    // returns the tool names in listing order. Throws TestError.
    QCoro::Task<QStringList> testConnection(LaunchSpec spec, std::chrono::milliseconds timeout);

    // The ids of the managed servers, in configuration order.
    QStringList serverIDs() const;
    // Stops every managed server and waits until they have gone.
    QCoro::Task<> shutdown();

private:
    struct State;
    static QCoro::Task<> connectServer(std::weak_ptr<State> weakState, std::shared_ptr<MCPClient> client,
                                       quint64 generation);
    static void launchNext(const std::shared_ptr<State> &state);
    static QCoro::Task<> stopClient(std::weak_ptr<State> weakState, std::shared_ptr<MCPClient> client);
    std::shared_ptr<State> m_state;
};

} // namespace pellox
