#pragma once

#include "NotebookKit/JSONValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <variant>

namespace pellox {

// The id of a request. Ours are integers; a server may number its own
// requests with strings, and those must be answered with the same id.
using JSONRPCId = std::variant<qint64, QString>;

// One request sent to a server.
struct JSONRPCRequest {
    QString jsonrpc = QStringLiteral("2.0");
    qint64 id = 0;
    QString method{};
    std::optional<JSONValue> params{};  // absent writes no key at all

    QByteArray encode() const;  // one compact JSON object, no line break
};

// A message that expects no answer.
struct JSONRPCNotification {
    QString jsonrpc = QStringLiteral("2.0");
    QString method{};
    std::optional<JSONValue> params{};

    QByteArray encode() const;
};

// The error object of a failed request, and the readable failure it stands for.
struct JSONRPCError {
    qint64 code = 0;
    QString message{};
    std::optional<JSONValue> data{};

    QString description() const;  // "MCP error <code>: <message>"
    friend bool operator==(const JSONRPCError &, const JSONRPCError &) = default;
};

// Our answer to a request the server made: a result, or an error when set.
struct JSONRPCResponse {
    QString jsonrpc = QStringLiteral("2.0");
    JSONRPCId id{};
    JSONValue result{};
    std::optional<JSONRPCError> error{};

    QByteArray encode() const;
};

// Any incoming message. A request from the server has id and method, a
// response id only, a notification method only.
struct JSONRPCEnvelope {
    std::optional<QString> jsonrpc{};
    std::optional<JSONRPCId> id{};
    std::optional<QString> method{};
    std::optional<JSONValue> result{};
    std::optional<JSONRPCError> error{};
    std::optional<JSONValue> params{};

    // None when the line is not a JSON object or a member has the wrong type.
    // A null member counts as absent.
    static std::optional<JSONRPCEnvelope> decode(QByteArrayView line);
};

namespace JSONRPC {

// JSON text as a value; empty or undecodable text gives an empty object.
JSONValue parse(const QString &text);

} // namespace JSONRPC

} // namespace pellox
