/*
 * Keeps generated pages under content-derived addresses and counts their holders, so hold, release
 * and page must turn a URL into the same key.
 */
#include "AppModel/Notebook/PageStore.h"

#include <QCryptographicHash>

using namespace Qt::StringLiterals;

namespace pellox {

QUrl PageStore::address(const QString &html, const QString &host)
{
    const QByteArray digest = QCryptographicHash::hash(html.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QUrl(u"pellox-page://"_s + host + u'/' + QString::fromLatin1(digest));
}

QString PageStore::key(const QUrl &url)
{
    if (url.scheme() != u"pellox-page" || (url.host() != u"outputs" && url.host() != u"files"))
        return {};
    return url.host() + url.path();
}

QUrl PageStore::hold(const QString &html, const QString &host)
{
    const QUrl url = address(html, host);
    Entry &entry = m_pages[key(url)];
    // A repeat hold skips the text, which is the same because the address is its hash.
    if (entry.holders++ == 0)
        entry.text = html.toUtf8();
    return url;
}

void PageStore::release(const QUrl &url)
{
    const auto found = m_pages.find(key(url));
    if (found != m_pages.end() && --found->holders <= 0)
        m_pages.erase(found);
}

std::optional<QByteArray> PageStore::page(const QUrl &url) const
{
    const auto found = m_pages.constFind(key(url));
    if (found == m_pages.constEnd())
        return std::nullopt;
    return found->text;
}

} // namespace pellox
