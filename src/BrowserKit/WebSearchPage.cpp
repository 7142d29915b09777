#include "BrowserKit/WebSearchPage.h"

#include "BrowserKit/HtmlText.h"

#include <QRegularExpression>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace pellox::WebSearchPage {

namespace {

// One attribute's value out of a tag's text.
QString attribute(const QString &tag, const QString &name)
{
    const QRegularExpression pattern(u"\\b"_s + QRegularExpression::escape(name)
                                         + u"\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"_s,
                                     QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(tag);
    if (!match.hasMatch())
        return {};
    for (int group = 1; group <= 3; ++group)
        if (match.capturedStart(group) >= 0)
            return HtmlText::decodeEntities(match.captured(group));
    return {};
}

// The engine's redirect ("/l/?uddg=<target>") gives way to its target.
QString targetOf(const QString &href, const QUrl &pageUrl)
{
    QUrl url = pageUrl.resolved(QUrl(href.startsWith(u"//"_s) ? u"https:"_s + href : href));
    const QUrlQuery query(url);
    if (url.path().startsWith(u"/l/"_s) && query.hasQueryItem(u"uddg"_s))
        url = QUrl(query.queryItemValue(u"uddg"_s, QUrl::FullyDecoded));
    if (url.scheme() != u"http"_s && url.scheme() != u"https"_s)
        return {};
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

QUrl defaultEndpoint()
{
    return QUrl(u"https://html.duckduckgo.com/html/"_s);
}

QUrl defaultVisibleEndpoint()
{
    return QUrl(u"https://www.google.com/search"_s);
}

QUrl searchUrl(const QUrl &endpoint, const QString &query)
{
    QUrl url = endpoint;
    QUrlQuery items(url);
    items.removeAllQueryItems(u"q"_s);
    items.addQueryItem(u"q"_s, QString::fromUtf8(QUrl::toPercentEncoding(query)));
    url.setQuery(items.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

QList<WebSearchResult> parse(const QString &page, const QUrl &pageUrl)
{
    // Scripts and comments may hold markup that is not on the page.
    const QString html = HtmlText::denoised(page);
    // Each result's link carries the class "result__a"; its snippet follows
    // before the next result's link, in an element of class "result__snippet".
    static const QRegularExpression link(
        u"(<a\\b[^>]*\\bclass\\s*=\\s*\"[^\"]*\\bresult__a\\b[^\"]*\"[^>]*>)(.*?)</a\\s*>"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression snippet(
        u"<(a|div|td|span)\\b[^>]*\\bclass\\s*=\\s*\"[^\"]*\\bresult__snippet\\b[^\"]*\"[^>]*>(.*?)</\\1\\s*>"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression resultContainer(u"class\\s*=\\s*\"(result(?:\\s[^\"]*)?)\""_s);

    QList<QRegularExpressionMatch> links;
    for (auto it = link.globalMatch(html); it.hasNext();)
        links.append(it.next());

    QList<WebSearchResult> results;
    for (qsizetype i = 0; i < links.size(); ++i) {
        const auto &match = links[i];
        const qsizetype end = i + 1 < links.size() ? links[i + 1].capturedStart() : html.size();
        const qsizetype previousEnd = i > 0 ? links[i - 1].capturedEnd() : 0;
        // An advert's container opens between the previous result and this link.
        const QString lead = html.mid(previousEnd, match.capturedStart() - previousEnd);
        QRegularExpressionMatch container;
        if (lead.lastIndexOf(resultContainer, -1, &container) >= 0 && container.captured(1).contains(u"result--ad"_s))
            continue;
        const QString url = targetOf(attribute(match.captured(1), u"href"_s), pageUrl);
        const QString title = HtmlText::plain(match.captured(2));
        if (url.isEmpty() || title.isEmpty())
            continue;
        const auto found = snippet.match(html.mid(match.capturedEnd(), end - match.capturedEnd()));
        results.append({title, url, found.hasMatch() ? HtmlText::plain(found.captured(2)) : QString()});
    }
    return results;
}

bool looksBlocked(const QString &html)
{
    static const QRegularExpression challenge(
        u"anomaly-modal|challenge-form|bots use DuckDuckGo too|unusual traffic|captcha"_s,
        QRegularExpression::CaseInsensitiveOption);
    return challenge.match(html).hasMatch();
}

} // namespace pellox::WebSearchPage
