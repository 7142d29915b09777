#pragma once

#include "MCPKit/JSONRPC.h"
#include "MCPKit/LaunchSpec.h"
#include "NotebookKit/JSONValue.h"
#include "Support/Error.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

// A request to a server failed: it answered with an error, did not answer in
// time, or the connection ended first.
class MCPClientError : public Error {
public:
    using Error::Error;
};

// One tool as a server lists it.
struct MCPServerTool {
    QString name{};
    std::optional<QString> title{};
    std::optional<QString> description{};
    JSONValue inputSchema{};  // the server's JSON Schema object; null when it gave none

    friend bool operator==(const MCPServerTool &, const MCPServerTool &) = default;
};

// What a tools/call answered: the content blocks as the server wrote them
// ({"type":"text","text":…}, {"type":"image","data":…,"mimeType":…}, …).
struct MCPToolCallResult {
    JSONValue::Array content{};
    bool isError = false;
};

// The connection to one MCP server: one child process started from a
// LaunchSpec, JSON-RPC 2.0 one message per line on its standard input and
// output. Belongs to the thread that made it; requests may overlap.
class MCPClient {
public:
    static constexpr qsizetype stderrCapacity = 200;
    static constexpr QLatin1String protocolVersion{"2025-06-18"};

    struct Options {
        // How long one request may wait for its answer.
        std::chrono::milliseconds requestTimeout{std::chrono::seconds(60)};
        // Declared in initialize. We serve none of the server-to-client
        // requests, so the default declares nothing; whatever is declared is
        // still answered with an error rather than left hanging.
        JSONValue::Object capabilities{};
    };

    explicit MCPClient(LaunchSpec spec);
    MCPClient(LaunchSpec spec, Options options);
    // A server still running is stopped (group, descendants and all).
    ~MCPClient();
    MCPClient(const MCPClient &) = delete;
    MCPClient &operator=(const MCPClient &) = delete;

    // Starts the server and performs the handshake (initialize, then
    // notifications/initialized). Throws MCPClientError when the program
    // cannot start, exits, or does not answer in time.
    QCoro::Task<> start();
    // Every tool, following the listing's cursor; clears toolsListChanged().
    QCoro::Task<QList<MCPServerTool>> listTools();
    // Calls one tool. `progressToken`, when given, asks the server for
    // progress notifications about the call.
    QCoro::Task<MCPToolCallResult> callTool(QString name, JSONValue arguments,
                                            std::optional<QString> progressToken = std::nullopt);
    // Any request; the result, or MCPClientError.
    QCoro::Task<JSONValue> request(QString method, std::optional<JSONValue> params);
    // Closes the server's standard input, stops it and everything it
    // started, fails the pending requests, and waits until it has gone.
    QCoro::Task<> shutdown();

    const LaunchSpec &spec() const { return m_spec; }
    bool isRunning() const;
    bool isClosed() const;
    qint64 nextRequestId() const;
    qsizetype pendingRequestCount() const;
    std::optional<JSONValue> serverInfo() const;
    std::optional<JSONValue> serverCapabilities() const;
    // Set by notifications/tools/list_changed until the next listTools().
    bool toolsListChanged() const;
    // How many notifications/progress arrived (each ends a wait-free path, so
    // counting them costs nothing and shows the pipe kept flowing).
    qint64 progressNotificationCount() const;
    // The last stderrCapacity lines the server wrote to standard error.
    QStringList stderrLines() const;
    // Called once when the server exits or the connection ends, with why.
    void setOnClosed(std::function<void(QString)> onClosed);

private:
    struct State;
    static QCoro::Task<JSONValue> send(std::shared_ptr<State> state, QString method, std::optional<JSONValue> params,
                                       std::chrono::milliseconds timeout);

    LaunchSpec m_spec;
    Options m_options;
    std::shared_ptr<State> m_state;
};

} // namespace pellox
