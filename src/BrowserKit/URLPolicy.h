#pragma once

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace pellox {

// Which addresses a fetch or a page may reach. With private hosts blocked, a
// name is resolved first and refused when any of its addresses is private,
// loopback, link-local, unique-local, unspecified or an IPv4-mapped private
// one, before any connection is made; only http and https are ever allowed.
// A value type: copies are independent.
class URLPolicy {
public:
    explicit URLPolicy(bool blockPrivateHosts);

    // A copy that also admits these addresses although they are private
    // (a test's loopback server).
    URLPolicy allowing(QList<QHostAddress> addresses) const;

    // nullopt when `url` may be fetched, else the refusal text. Resolves the
    // host without blocking the caller's thread.
    QCoro::Task<std::optional<QString>> check(QUrl url) const;

    // The refusal for a host already resolved to `addresses`; nullopt when
    // every address is allowed.
    std::optional<QString> checkAddresses(const QString &host, const QList<QHostAddress> &addresses) const;

    // Private, loopback, link-local, unique-local, unspecified, multicast,
    // IPv4-mapped forms of these, or a 6to4 or Teredo address that embeds one.
    static bool isPrivate(const QHostAddress &address);

private:
    bool m_blockPrivateHosts;
    QList<QHostAddress> m_allowed;
};

} // namespace pellox
