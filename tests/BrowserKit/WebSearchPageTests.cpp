/*
 * Checks the text side of web search without a browser or a network: building the query URL,
 * reading results out of stored pages, spotting a robot check, and reducing HTML to text or
 * lighter markup. The pages come from fixtures and go in as strings, so an expected value can be
 * compared exactly.
 */
#include "BrowserKit/HtmlText.h"
#include "BrowserKit/WebSearchPage.h"
#include "BrowserStandIns.h"
#include "support/TempWorkspace.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace pellox {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// WebSearchResult; otherwise a failed comparison would print raw bytes.
void PrintTo(const WebSearchResult &result, std::ostream *out)
{
    *out << "{" << result.title.toStdString() << " | " << result.url.toStdString() << " | "
         << result.snippet.toStdString() << "}";
}
} // namespace pellox

namespace {

TEST(WebSearchPage, ReadsOrganicResultsInOrderAndUnwrapsRedirects)
{
    const QUrl page(u"https://html.duckduckgo.com/html/?q=widgets"_s);
    const QList<WebSearchResult> results
        = WebSearchPage::parse(QString::fromUtf8(fixture(u"search-results.html"_s)), page);
    // The advert, the link inside a script and the javascript: link are left out.
    const QList<WebSearchResult> expected{
        {u"Pellox Widgets & Gadgets \u2014 Docs"_s, u"https://widgets.example/docs?page=2&lang=en"_s,
         u"The widgets guide: install, configure & run \u2014 in <5 minutes>."_s},
        {u"Why widgets matter"_s, u"https://blog.example/posts/widgets"_s, QString()},
        {u"\u00DCber plain"_s, u"http://plain.example/%C3%BCber"_s, u"\u00DCn\u00EFcode snippet"_s},
    };
    // Order counts in this comparison, and a result without a snippet is kept with an empty one.
    EXPECT_EQ(results, expected);
    EXPECT_FALSE(WebSearchPage::looksBlocked(QString::fromUtf8(fixture(u"search-results.html"_s))));
}

TEST(WebSearchPage, TellsARobotCheckFromAnEmptyPage)
{
    const QUrl page(u"https://html.duckduckgo.com/html/?q=widgets"_s);
    // Both pages yield no results, so an empty list alone cannot tell them apart; looksBlocked
    // makes the difference.
    EXPECT_TRUE(WebSearchPage::parse(QString::fromUtf8(fixture(u"search-blocked.html"_s)), page).isEmpty());
    EXPECT_TRUE(WebSearchPage::looksBlocked(QString::fromUtf8(fixture(u"search-blocked.html"_s))));
    EXPECT_TRUE(WebSearchPage::parse(u"<html><body>No results.</body></html>"_s, page).isEmpty());
    EXPECT_FALSE(WebSearchPage::looksBlocked(u"<html><body>No results.</body></html>"_s));
}

TEST(WebSearchPage, QueryTravelsWhole)
{
    // The endpoint already carries a query of its own: q must be replaced, not added a second
    // time, while kl stays.
    const QUrl endpoint(u"http://127.0.0.1:8080/html/?kl=us-en&q=old"_s);
    // Left unescaped, & would split the query into two items and # would cut it off as a fragment.
    for (const QString &query : {u"c++ & rust"_s, u"a=b#frag?x"_s, u"Zürich 100%"_s}) {
        const QUrl url = WebSearchPage::searchUrl(endpoint, query);
        const QUrlQuery items(url);
        EXPECT_EQ(items.queryItemValue(u"q"_s, QUrl::FullyDecoded), query) << url.toString().toStdString();
        EXPECT_EQ(items.queryItemValue(u"kl"_s), u"us-en"_s);
        EXPECT_EQ(items.allQueryItemValues(u"q"_s).size(), 1);
        EXPECT_EQ(url.path(), u"/html/"_s);
        EXPECT_TRUE(url.fragment().isEmpty());
    }
}

TEST(HtmlText, PlainTextAndDenoisedMarkup)
{
    // 128512 is 0x1F600, a valid code point, and is decoded. 0xD800 is half of a surrogate pair,
    // so it stays as written, like the unknown entity.
    EXPECT_EQ(HtmlText::plain(u"<b>A</b>&nbsp;&amp;\n  <i>b</i> &#128512; &#xD800; &bogus;"_s),
              u"A & b \U0001F600 &#xD800; &bogus;"_s);
    // The a<b inside the script must not be taken for a tag, and the upper-case STYLE must be
    // matched like a lower-case one.
    const QString html = u"<div style=\"color:red\">keep<!-- <p>gone</p> --><script type=x>if (a<b) drop()</script>"
                         "<STYLE>.x{}</STYLE><svg><path d='M0'/></svg>\n\n\n<p class=\"c\">also</p></div>"_s;
    EXPECT_EQ(HtmlText::denoised(html), u"<div>keep\n<p class=\"c\">also</p></div>"_s);
}

} // namespace
