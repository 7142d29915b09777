#pragma once

#include "Support/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>
#include <chrono>
#include <optional>

namespace pellox {

// One request to a model service whose reply is read whole: account queries,
// listings, the key exchange.
struct HttpRequest {
    QByteArray method = "GET";
    QUrl url{};
    QList<QPair<QByteArray, QByteArray>> headers{};
    QByteArray body{};
    // The longest wait for data.
    std::chrono::milliseconds timeout{60'000};
};

// The whole reply, whatever its status; status 0 when the answer was not HTTP.
struct HttpReply {
    int status = 0;
    QByteArray body{};
    std::optional<QByteArray> retryAfter{};
};

namespace HttpExchange {

// Sends `request` with the calling thread's network manager, no cookies and no
// redirects followed (a key must never be resent elsewhere). Throws
// TransportError when no reply came, CancelledError when `cancel` fired first.
QCoro::Task<HttpReply> send(HttpRequest request, std::optional<CancelToken> cancel = std::nullopt);

} // namespace HttpExchange
} // namespace pellox
