#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

namespace pellox {

// One account-service request; `path` begins with "/" and follows the base address.
struct BackendRequest {
    QString method{};
    QString path{};
    QMap<QString, QString> headers{};
    std::optional<QByteArray> body{};

    friend bool operator==(const BackendRequest &, const BackendRequest &) = default;
};

// One reply as received, whatever its status (0: not an HTTP reply).
struct BackendResponse {
    int status = 0;
    QByteArray body{};

    bool isSuccess() const { return status >= 200 && status < 300; }
    // The body as UTF-8, each invalid sequence replaced by U+FFFD.
    QString bodyString() const { return QString::fromUtf8(body); }
};

// Performs one exchange with the account service. Returns every HTTP reply;
// throws when none came (BackendError status 0 for an address that cannot be
// formed, the network's failure otherwise).
class BackendTransport {
public:
    virtual ~BackendTransport() = default;
    virtual QCoro::Task<BackendResponse> send(BackendRequest request, QUrl baseURL) = 0;
};

// The transport of the application: the calling thread's long-lived network
// manager, 60 seconds per request, no cookies kept, redirects not followed
// (a redirect is a reply like any other).
class URLSessionTransport : public BackendTransport {
public:
    static constexpr std::chrono::seconds timeout{60};

    QCoro::Task<BackendResponse> send(BackendRequest request, QUrl baseURL) override;

    // The base address with one trailing "/" dropped, then the path; none when
    // that does not form an absolute URL.
    static std::optional<QUrl> address(const QUrl &baseURL, const QString &path, QString *text = nullptr);
};

} // namespace pellox
