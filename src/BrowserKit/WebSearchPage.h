#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace pellox {

struct WebSearchResult {
    QString title;
    QString url;
    QString snippet;

    friend bool operator==(const WebSearchResult &, const WebSearchResult &) = default;
};

// The results page of the search engine the web search reads (DuckDuckGo's
// HTML endpoint by default): where to ask, and what came back.
namespace WebSearchPage {

// DuckDuckGo's results page without scripts, which a headless browser can read.
QUrl defaultEndpoint();
// The engine a visible browser re-runs a blocked search on.
QUrl defaultVisibleEndpoint();

// `endpoint` with the query added as its "q" parameter (other parameters kept).
QUrl searchUrl(const QUrl &endpoint, const QString &query);

// The organic results of a results page, in page order: title, the target
// address (the engine's redirect links unwrapped) and the snippet. Adverts and
// results that do not lead to an http(s) address are left out. `pageUrl`
// resolves relative links.
QList<WebSearchResult> parse(const QString &html, const QUrl &pageUrl);

// Whether the page is the engine's challenge for suspected robots rather than results.
bool looksBlocked(const QString &html);

} // namespace WebSearchPage

} // namespace pellox
