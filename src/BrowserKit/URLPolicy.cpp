#include "BrowserKit/URLPolicy.h"

#include <QFuture>
#include <QHostInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace pellox {

namespace {

// The ranges that reach this machine or a private network rather than the
// public internet.
const QList<QPair<QHostAddress, int>> &privateRanges()
{
    static const QList<QPair<QHostAddress, int>> ranges = [] {
        QList<QPair<QHostAddress, int>> list;
        for (const char *range : {"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16",
                                  "172.16.0.0/12", "192.0.0.0/24", "192.168.0.0/16", "198.18.0.0/15",
                                  "224.0.0.0/4", "240.0.0.0/4", "::/128", "::1/128", "fc00::/7", "fe80::/10",
                                  "fec0::/10", "ff00::/8", "64:ff9b:1::/48"})
            list.append(QHostAddress::parseSubnet(QString::fromLatin1(range)));
        return list;
    }();
    return ranges;
}

// An IPv6 form that carries an IPv4 address (mapped ::ffff:a.b.c.d, the old
// compatible ::a.b.c.d, or the NAT64 prefix 64:ff9b::/96) stands for that
// IPv4 address.
QHostAddress unwrapped(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    static const Q_IPV6ADDR nat64 = QHostAddress(u"64:ff9b::"_s).toIPv6Address();
    bool compatible = true;
    bool translated = true;
    for (int i = 0; i < 12; ++i) {
        compatible = compatible && bytes[i] == 0;
        translated = translated && bytes[i] == nat64[i];
    }
    if ((compatible && (bytes[12] | bytes[13]) != 0) || translated)
        return QHostAddress(quint32(bytes[12]) << 24 | quint32(bytes[13]) << 16 | quint32(bytes[14]) << 8 | bytes[15]);
    return address;
}

quint32 ipv4At(const Q_IPV6ADDR &bytes, int first)
{
    return quint32(bytes[first]) << 24 | quint32(bytes[first + 1]) << 16 | quint32(bytes[first + 2]) << 8
        | bytes[first + 3];
}

// The IPv4 addresses a tunnelling form routes to: 6to4 (2002::/16) carries
// one in bits 16-47; Teredo (2001::/32) its server in bits 32-63 and its
// client, inverted, in the last 32 bits. Either reaches that IPv4 host.
QList<QHostAddress> tunnelled(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return {};
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    if (bytes[0] == 0x20 && bytes[1] == 0x02)
        return {QHostAddress(ipv4At(bytes, 2))};
    if (bytes[0] == 0x20 && bytes[1] == 0x01 && bytes[2] == 0 && bytes[3] == 0)
        return {QHostAddress(ipv4At(bytes, 4)), QHostAddress(~ipv4At(bytes, 12))};
    return {};
}

bool isPrivatePlain(const QHostAddress &plain)
{
    for (const auto &[network, length] : privateRanges()) {
        if (plain.isInSubnet(network, length))
            return true;
    }
    return plain.isBroadcast();
}

QString hostOf(const QUrl &url)
{
    QString host = url.host();
    while (host.endsWith(u'.'))
        host.chop(1);
    return host;
}

} // namespace

URLPolicy::URLPolicy(bool blockPrivateHosts) : m_blockPrivateHosts(blockPrivateHosts) {}

URLPolicy URLPolicy::allowing(QList<QHostAddress> addresses) const
{
    URLPolicy copy = *this;
    for (const QHostAddress &address : addresses)
        copy.m_allowed.append(unwrapped(address));
    return copy;
}

bool URLPolicy::isPrivate(const QHostAddress &address)
{
    if (address.isNull())
        return true;
    if (isPrivatePlain(unwrapped(address)))
        return true;
    const QList<QHostAddress> embedded = tunnelled(address);
    return std::any_of(embedded.cbegin(), embedded.cend(), isPrivatePlain);
}

std::optional<QString> URLPolicy::checkAddresses(const QString &host, const QList<QHostAddress> &addresses) const
{
    if (!m_blockPrivateHosts)
        return std::nullopt;
    if (addresses.isEmpty())
        return u"Blocked: %1 has no address"_s.arg(host);
    // Every address counts: the browser or the network stack may pick any of them.
    for (const QHostAddress &address : addresses) {
        if (isPrivate(address) && !m_allowed.contains(unwrapped(address)))
            return u"Blocked: %1 resolves to the private or local address %2"_s.arg(host, address.toString());
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> URLPolicy::check(QUrl url) const
{
    if (!url.isValid())
        co_return u"Blocked: not a valid URL"_s;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http"_s && scheme != u"https"_s)
        co_return u"Blocked: only http and https URLs may be fetched (not %1)"_s.arg(scheme.isEmpty() ? u"a relative URL"_s : scheme + u":"_s);
    const QString host = hostOf(url);
    if (host.isEmpty())
        co_return u"Blocked: the URL has no host"_s;
    if (!m_blockPrivateHosts)
        co_return std::nullopt;

    const QHostAddress literal(host);
    if (!literal.isNull())
        co_return checkAddresses(host, {literal});
    // Resolved on a pool thread: the system resolver blocks. Whatever form
    // the host takes (a bare number, "localhost", a name), the addresses it
    // resolves to decide.
    const QFuture<QHostInfo> lookup = QtConcurrent::run([host] { return QHostInfo::fromName(host); });
    const QHostInfo info = co_await lookup;
    if (info.error() != QHostInfo::NoError)
        co_return u"Blocked: %1 could not be resolved (%2)"_s.arg(host, info.errorString());
    co_return checkAddresses(host, info.addresses());
}

} // namespace pellox
