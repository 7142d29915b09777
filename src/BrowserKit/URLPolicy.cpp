#include "BrowserKit/URLPolicy.h"

using namespace Qt::Literals::StringLiterals;

namespace pellox {

URLPolicy::URLPolicy(bool blockPrivateHosts) : m_blockPrivateHosts(blockPrivateHosts) {}

URLPolicy URLPolicy::allowing(QList<QHostAddress> addresses) const
{
    URLPolicy copy = *this;
    copy.m_allowed.append(addresses);
    return copy;
}

bool URLPolicy::isPrivate(const QHostAddress &) { return true; }

std::optional<QString> URLPolicy::checkAddresses(const QString &host, const QList<QHostAddress> &) const
{
    return u"not yet: "_s + host;
}

QCoro::Task<std::optional<QString>> URLPolicy::check(QUrl url) const
{
    co_return u"not yet: "_s + url.toString();
}

} // namespace pellox
