/*
 * Checks a store that keeps HTML pages under an address made from the SHA-256 of their UTF-8 text,
 * so equal text gives an equal URL. Holds are counted for each address: every hold needs its own
 * release, and the bytes go with the last one.
 */
#include "AppModel/Notebook/PageStore.h"
#include "support/Printers.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

TEST(PageStore, EqualTextEqualAddress)
{
    const QString page = u"<!doctype html><p>é</p>"_s;
    const QUrl url = PageStore::address(page);
    EXPECT_EQ(url.toString(), u"pellox-page://outputs/"_s
                                  + QString::fromLatin1(QCryptographicHash::hash(page.toUtf8(), QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(PageStore::address(QString(page)), url);
    EXPECT_NE(PageStore::address(page + u' '), url);
}

TEST(PageStore, APageLivesWhileAnyViewHoldsIt)
{
    PageStore store;
    const QString page = u"<p>shared</p>"_s;
    const QUrl url = store.hold(page);
    EXPECT_EQ(store.hold(page), url); // a second view
    EXPECT_EQ(store.page(url), page.toUtf8());
    EXPECT_EQ(store.size(), 1);
    store.release(url);
    EXPECT_EQ(store.page(url), page.toUtf8());
    store.release(url);
    EXPECT_EQ(store.page(url), std::nullopt);
    EXPECT_EQ(store.size(), 0);
    store.release(url); // nothing left: nothing happens
    // Only this scheme's host names a page.
    store.hold(page);
    // The page is held again here and the path is its right hash, so only the wrong scheme, and
    // below the wrong host, can make the lookup fail.
    EXPECT_EQ(store.page(QUrl(u"pellox-asset://outputs"_s + url.path())), std::nullopt);
    EXPECT_EQ(store.page(QUrl(u"pellox-page://other"_s + url.path())), std::nullopt);
}

} // namespace
