// The order book of vetted upstream orders: its cache file (missing, fresh,
// stale, from the future, corrupt), staging and promotion of live rankings,
// one refresh at a time, the refresh time-out, the public listing fetched from
// the loopback server, and the OpenRouter providers that take its orders.

#include "ModelKit/OpenRouterProvider.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/ProviderFactory.h"
#include "ModelKit/ProviderOrderBook.h"
#include "Support/Dates.h"
#include "Support/Error.h"
#include "support/CapturedMessages.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/model/ProviderListing.h"
#include "support/model/StreamRecordings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

using Orders = ProviderOrderBook::Orders;
using CacheFile = ProviderOrderBook::CacheFile;

// A refresh makes one fetch for each of these four models, which is where the counts of 4 and 8
// below come from.
const Orders kBaked{
    {u"m/one"_s, {u"a"_s, u"b"_s}},
    {u"m/two"_s, {u"c"_s}},
    {u"m/three"_s, {u"d"_s}},
    {u"m/four"_s, {u"e"_s}},
};

QByteArray listingPath(const QString &model)
{
    return ("/api/v1/models/" + model + "/endpoints").toUtf8();
}

// Gives a time in the form the cache file stores it. A negative argument gives a time in the
// future: secondsAgo(-3600) is one hour ahead.
double secondsAgo(double seconds)
{
    return CacheFile::secondsSinceReference(QDateTime::currentDateTimeUtc()) - seconds;
}

QString diskSource(double fetchedAt)
{
    return u"disk cache (fetched %1)"_s.arg(Dates::toIso8601(CacheFile{fetchedAt, {}}.fetchedDate()));
}

// A listing that is there without a request. The bytes are taken by value, so the coroutine owns
// them for as long as it runs.
QCoro::Task<QByteArray> ready(QByteArray bytes)
{
    co_return bytes;
}

// A book on a cache file in a temporary folder whose listings come from the
// loopback server; counts its fetches.
class OrderBookTest : public ::testing::Test {
protected:
    // folder must stay declared before cachePath, whose initialiser calls it; members are
    // initialised in the order of their declaration.
    TempWorkspace folder;
    LoopbackHttpServer server;
    QString cachePath = folder.path(u"data/provider-order.json"_s);
    // Shared with the closure that fromServer returns, so the count stays valid for as long as
    // either the fixture or a book holds it.
    std::shared_ptr<int> fetches = std::make_shared<int>(0);

    // The count goes up when a fetch is asked for, whatever becomes of it, so failed and cancelled
    // listings count too.
    ProviderOrderBook::Fetch fromServer()
    {
        return [url = server.url(), count = fetches](QString model, CancelToken cancel) {
            ++*count;
            return ProviderOrderBook::liveFetch(model, cancel, url);
        };
    }
    // Each call makes a separate book on the same path, so a test can write the file first and
    // then see it read from scratch.
    std::unique_ptr<ProviderOrderBook> book(Orders baked = kBaked)
    {
        return std::make_unique<ProviderOrderBook>(cachePath, std::move(baked), ProviderScorer::Policy(), fromServer());
    }
    void writeCache(double fetchedAt, const Orders &orders)
    {
        folder.write(u"data/provider-order.json"_s, CacheFile{fetchedAt, orders}.encode());
    }
    std::optional<CacheFile> savedCache() const
    {
        QFile file(cachePath);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return CacheFile::decode(file.readAll());
    }
    // Models left out of the map get no route and so a 404; a model with an empty list gets a
    // listing without qualifying providers.
    void serveRankings(const QMap<QString, QStringList> &rankings)
    {
        for (auto it = rankings.begin(); it != rankings.end(); ++it)
            server.route(listingPath(it.key()), ScriptedResponse::json(200, providerListing(it.value())));
    }
};

} // namespace

TEST_F(OrderBookTest, WithoutACacheFileTheBuiltInOrdersServe)
{
    const auto orders = book();
    EXPECT_EQ(orders->currentOrders(), kBaked);
    EXPECT_EQ(orders->sourceDescription(), u"baked defaults"_s);
    orders->promotePending();
    EXPECT_EQ(orders->currentOrders(), kBaked);
    EXPECT_EQ(orders->sourceDescription(), u"baked defaults"_s);
    EXPECT_EQ(*fetches, 0);
}

TEST_F(OrderBookTest, TheCacheFileOverlaysTheBuiltInOrdersOnceWhateverItsAge)
{
    // 400,000 seconds are more than four and a half days, far beyond the 43,200 seconds that the
    // refresh tests allow. Age decides whether a refresh fetches, not whether the file is read.
    const double fetchedAt = secondsAgo(400'000);
    writeCache(fetchedAt, {{u"m/one"_s, {u"z"_s}}, {u"m/new"_s, {u"n"_s}}});
    const auto orders = book();
    // An order from the file replaces the whole built-in one: "m/one" becomes z alone, not z
    // followed by a and b.
    Orders expected = kBaked;
    expected.insert(u"m/one"_s, {u"z"_s});
    expected.insert(u"m/new"_s, {u"n"_s});
    EXPECT_EQ(orders->currentOrders(), expected);
    EXPECT_EQ(orders->sourceDescription(), diskSource(fetchedAt));
    EXPECT_TRUE(orders->sourceDescription().endsWith(u"Z)"_s));

    // Read once: a later change of the file does not reach the orders in use.
    writeCache(secondsAgo(0), {{u"m/two"_s, {u"y"_s}}});
    EXPECT_EQ(orders->currentOrders(), expected);
    EXPECT_EQ(orders->sourceDescription(), diskSource(fetchedAt));
}

TEST_F(OrderBookTest, ACorruptCacheIsReportedAndKeptAsideWhenANewRankingIsSaved)
{
    // The rows go from an empty and a cut-off text to valid JSON of the wrong shape: no fetchedAt,
    // a date as text, an order that is not a list, a list holding a number. In the last one the
    // shape is right, but fetchedAt is 1e300, far beyond what a date can hold.
    const QList<QByteArray> corrupt{
        "",
        "{\"fetchedAt\": 1, \"orders\": {",
        "[]",
        R"({"orders":{"m/one":["z"]}})",
        R"({"fetchedAt":"2026-12-17T07:14:05Z","orders":{}})",
        R"({"fetchedAt":1,"orders":{"m/one":"z"}})",
        R"({"fetchedAt":1,"orders":{"m/one":[1]}})",
        R"({"fetchedAt":1e300,"orders":{}})",
    };
    for (const QByteArray &bytes : corrupt) {
        SCOPED_TRACE(bytes.toStdString());
        // Removes the copy set aside by the row before; otherwise the count of one below would
        // fail from the second row on.
        QDir(folder.path(u"data"_s)).removeRecursively();
        folder.write(u"data/provider-order.json"_s, bytes);
        // Must be created before the book reads the file, or the message naming the path would be
        // missed.
        const CapturedMessages log;
        const auto orders = book();
        EXPECT_EQ(orders->currentOrders(), kBaked);
        EXPECT_EQ(orders->sourceDescription(), u"baked defaults"_s);
        EXPECT_TRUE(log.mention(cachePath)) << log.messages().join(u'\n').toStdString();

        // A corrupt file is no fresh ranking: the refresh ranks afresh.
        serveRankings({{u"m/one"_s, {u"x"_s}}});
        runTask(orders->refreshIfStale(43'200));
        const std::optional<CacheFile> saved = savedCache();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->orders, (Orders{{u"m/one"_s, {u"x"_s}}}));
        // ... and the bytes it replaces are still there, beside it.
        const QStringList aside = QDir(folder.path(u"data"_s)).entryList({u"provider-order.json.corrupt-*"_s});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(folder.read(u"data/"_s + aside.first()), bytes);
        EXPECT_TRUE(log.mention(aside.first()));
    }
}

TEST_F(OrderBookTest, AStaleCacheIsRankedAfreshAndTheRankingWaitsForPromotion)
{
    // 13 hours are 46,800 seconds, more than the 43,200 allowed, so the refresh ranks again.
    writeCache(secondsAgo(13 * 3600), {{u"m/one"_s, {u"old"_s}}, {u"m/extra"_s, {u"x"_s}}});
    // Two of four models rank: one listing has no qualifying provider, one is missing.
    serveRankings({{u"m/one"_s, {u"a2"_s, u"b2"_s}}, {u"m/two"_s, {u"c2"_s}}, {u"m/four"_s, {}}});
    const auto orders = book();
    const Orders before = orders->currentOrders();
    EXPECT_EQ(before.value(u"m/one"_s), QStringList{u"old"_s});
    const QString diskText = orders->sourceDescription();

    const double startedAt = secondsAgo(0);
    runTask(orders->refreshIfStale(43'200));
    // The fetches follow the built-in models, not the cache's: "m/extra" is in use but is not
    // asked for.
    EXPECT_EQ(*fetches, 4);
    const std::optional<CacheFile> saved = savedCache();
    ASSERT_TRUE(saved);
    const Orders ranked{{u"m/one"_s, {u"a2"_s, u"b2"_s}}, {u"m/two"_s, {u"c2"_s}}};
    // The file holds just what ranked, not the merged orders; the built-in ones are laid under it
    // when it is read.
    EXPECT_EQ(saved->orders, ranked);
    EXPECT_GE(saved->fetchedAt, startedAt - 1);
    EXPECT_LE(saved->fetchedAt, secondsAgo(0) + 1);
    // Written compact.
    EXPECT_FALSE(folder.read(u"data/provider-order.json"_s).contains('\n'));

    // Nothing changes under running turns until the application promotes.
    EXPECT_EQ(orders->currentOrders(), before);
    EXPECT_EQ(orders->sourceDescription(), diskText);
    orders->promotePending();
    Orders expected = kBaked;
    expected.insert(u"m/one"_s, {u"a2"_s, u"b2"_s});
    expected.insert(u"m/two"_s, {u"c2"_s});
    // The models that did not rank have their built-in orders again; what only
    // the old cache had is gone.
    EXPECT_EQ(orders->currentOrders(), expected);
    EXPECT_TRUE(orders->sourceDescription().startsWith(u"live ranking (promoted "_s));
}

TEST_F(OrderBookTest, AFreshCacheIsStagedOnlyWhenItDiffersAndNothingElseWaits)
{
    struct Case {
        const char *name;
        double fetchedAt;
        Orders fileOrders;
        // Whether currentOrders is called before the file is written, which fixes the built-in
        // orders as those in use.
        bool readBeforeRefresh;
        bool staged;
    };
    // Each age is below the 1,000 seconds allowed, so none of the rows fetches. The file from the
    // future has an age of -3,600 seconds and counts as fresh as well. The first row's file names
    // "m/one" alone, yet laid over the built-in orders it changes nothing, so there is nothing to
    // stage.
    const QList<Case> cases{
        {"equal to the orders in use", secondsAgo(60), {{u"m/one"_s, {u"a"_s, u"b"_s}}}, true, false},
        {"different", secondsAgo(60), {{u"m/one"_s, {u"q"_s}}}, true, true},
        {"from the future", secondsAgo(-3600), {{u"m/one"_s, {u"q"_s}}}, true, true},
        {"read before any orders were in use", secondsAgo(60), {{u"m/one"_s, {u"q"_s}}}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the row before must be gone before the new book reads, or its orders would
        // be the ones in use.
        QFile::remove(cachePath);
        const auto orders = book();
        if (c.readBeforeRefresh)
            orders->currentOrders();
        writeCache(c.fetchedAt, c.fileOrders);
        runTask(orders->refreshIfStale(1'000));
        EXPECT_EQ(*fetches, 0);
        orders->promotePending();
        if (c.staged) {
            EXPECT_EQ(orders->currentOrders(), ProviderOrderBook::merged(kBaked, c.fileOrders));
            EXPECT_TRUE(orders->sourceDescription().startsWith(u"live ranking (promoted "_s));
        } else if (c.readBeforeRefresh) {
            EXPECT_EQ(orders->currentOrders(), kBaked);
            EXPECT_EQ(orders->sourceDescription(), u"baked defaults"_s);
        } else {
            // The orders come from the file when first asked for, not as a promotion.
            EXPECT_EQ(orders->currentOrders(), ProviderOrderBook::merged(kBaked, c.fileOrders));
            EXPECT_EQ(orders->sourceDescription(), diskSource(c.fetchedAt));
        }
    }

    // A staged ranking is not replaced by a fresh file.
    QFile::remove(cachePath);
    serveRankings({{u"m/one"_s, {u"live"_s}}});
    const auto orders = book();
    orders->currentOrders();
    runTask(orders->refreshIfStale(1'000));
    // The live refresh has just saved its own file. This one replaces it with different, fresh
    // orders, so the next refresh has no reason to fetch and would stage "m/two" if nothing were
    // waiting.
    writeCache(secondsAgo(0), {{u"m/two"_s, {u"file"_s}}});
    runTask(orders->refreshIfStale(1'000));
    orders->promotePending();
    EXPECT_EQ(orders->currentOrders(), ProviderOrderBook::merged(kBaked, {{u"m/one"_s, {u"live"_s}}}));
}

TEST_F(OrderBookTest, ALiveRankingEqualToTheOrdersInUseIsStillStaged)
{
    serveRankings({{u"m/one"_s, {u"a"_s}}});
    const auto orders = book({{u"m/one"_s, {u"a"_s}}});
    EXPECT_EQ(orders->currentOrders(), (Orders{{u"m/one"_s, {u"a"_s}}}));
    // A fresh file equal to the orders in use is not staged, but a live ranking is. The orders
    // look the same either way, so the source text is what shows the promotion.
    runTask(orders->refreshIfStale(43'200));
    orders->promotePending();
    EXPECT_EQ(orders->currentOrders(), (Orders{{u"m/one"_s, {u"a"_s}}}));
    EXPECT_TRUE(orders->sourceDescription().startsWith(u"live ranking (promoted "_s));
}

TEST_F(OrderBookTest, WhenEveryModelFailsNothingIsSavedOrStagedAndTheNextRefreshTriesAgain)
{
    // No routes: every listing is a 404.
    const auto orders = book();
    orders->currentOrders();
    runTask(orders->refreshIfStale(43'200));
    EXPECT_EQ(*fetches, 4);
    // With no file saved there is nothing fresh to hold back the second refresh, which fetches the
    // four listings again: 4 + 4 = 8.
    EXPECT_FALSE(QFile::exists(cachePath));
    orders->promotePending();
    EXPECT_EQ(orders->sourceDescription(), u"baked defaults"_s);
    runTask(orders->refreshIfStale(43'200));
    EXPECT_EQ(*fetches, 8);
}

TEST_F(OrderBookTest, OneRefreshAtATime)
{
    // The first refresh waits on listings that never come, until its time-out.
    ScriptedResponse never = ScriptedResponse::json(200, providerListing({u"late"_s}));
    never.chunks.first().delayMs = 120'000;
    server.setHandler([never](const RecordedRequest &) { return never; });
    const auto orders = book();
    // The task runs up to its first wait as soon as it is created, so all four fetches have been
    // asked for before anything awaits it.
    QCoro::Task<> first = orders->refreshIfStale(43'200, 0.5);
    EXPECT_EQ(*fetches, 4);
    // The second returns at once, without a fetch of its own.
    runTask(orders->refreshIfStale(43'200));
    EXPECT_EQ(*fetches, 4);
    // Ends by the time-out. No model ranked, so no cache file is written and the next refresh
    // fetches again.
    runTask(std::move(first));
    // Once the first is over, a refresh runs again.
    runTask(orders->refreshIfStale(43'200, 0.5));
    EXPECT_EQ(*fetches, 8);
}

TEST_F(OrderBookTest, ATimeOutCancelsOutstandingFetchesAndKeepsWhatRanked)
{
    ScriptedResponse never = ScriptedResponse::json(200, providerListing({u"late"_s}));
    never.chunks.first().delayMs = 120'000;
    server.setHandler([never](const RecordedRequest &) { return never; });
    auto cancelled = std::make_shared<QStringList>();
    // "m/one" ranks at once; the others wait on the server until cancelled.
    ProviderOrderBook::Fetch fetch = [url = server.url(), cancelled](QString model, CancelToken cancel) {
        if (model == u"m/one"_s)
            return ready(providerListing({u"quick"_s}));
        cancel.onCancel([cancelled, model] { cancelled->append(model); });
        return ProviderOrderBook::liveFetch(model, cancel, url);
    };
    ProviderOrderBook orders(cachePath, kBaked, ProviderScorer::Policy(), fetch);
    orders.currentOrders();
    // The refresh gets 0.2 seconds against a server delay of 120, so the three waiting listings
    // cannot arrive in time.
    runTask(orders.refreshIfStale(43'200, 0.2), std::chrono::seconds(60));
    // The order in which the fetches are cancelled is not part of the check; sorted by name,
    // "m/four" comes before "m/three" and "m/two".
    cancelled->sort();
    EXPECT_EQ(*cancelled, (QStringList{u"m/four"_s, u"m/three"_s, u"m/two"_s}));
    const std::optional<CacheFile> saved = savedCache();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->orders, (Orders{{u"m/one"_s, {u"quick"_s}}}));
    orders.promotePending();
    EXPECT_EQ(orders.currentOrders(), ProviderOrderBook::merged(kBaked, {{u"m/one"_s, {u"quick"_s}}}));
}

TEST_F(OrderBookTest, ACacheFileThatCannotBeWrittenStillStagesTheRanking)
{
    // A folder where the file should be: the write fails, the ranking is kept.
    folder.mkdir(u"data/provider-order.json/inside"_s);
    serveRankings({{u"m/two"_s, {u"c9"_s}}});
    const auto orders = book();
    orders->currentOrders();
    runTask(orders->refreshIfStale(43'200));
    EXPECT_TRUE(QFileInfo(cachePath).isDir());
    orders->promotePending();
    EXPECT_EQ(orders->currentOrders().value(u"m/two"_s), QStringList{u"c9"_s});
}

TEST_F(OrderBookTest, TheRecordedListingIsFetchedAndReadAsItsSidecarSays)
{
    const QList<Recording> recordings = loadRecordings({u"http/openrouter"_s}, u".body"_s);
    const auto recorded = std::find_if(recordings.begin(), recordings.end(), [](const Recording &r) {
        return r.name.endsWith(u"/model_endpoints_200.body"_s);
    });
    ASSERT_NE(recorded, recordings.end());
    const QJsonObject &sidecar = recorded->sidecar;
    ASSERT_EQ(recorded->body.size(), sidecar["bytes"_L1].toInteger());
    // The path is the recorded one, while liveFetch builds its own from the model id. If the two
    // differ, the server has no route and the fetch fails.
    server.route(sidecar["path"_L1].toString().toUtf8(),
                 ScriptedResponse::json(sidecar["status"_L1].toInt(), recorded->body));

    const QByteArray body = runTask(ProviderOrderBook::liveFetch(u"openai/gpt-4"_s, CancelToken(), server.url()));
    EXPECT_EQ(body, recorded->body);
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest &sent = server.requests().first();
    EXPECT_EQ(sent.method, sidecar["method"_L1].toString().toUtf8());
    EXPECT_EQ(sent.path, sidecar["path"_L1].toString().toUtf8());
    EXPECT_FALSE(sent.headers.contains("authorization"));

    const QList<ProviderEndpoint> endpoints = EndpointsResponse::fromJson(body).data.endpoints;
    const QJsonArray expected = recorded->expected["endpoints"_L1].toArray();
    // A mismatch has to end the test, as the loop indexes both lists by the same number.
    ASSERT_EQ(endpoints.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QJsonObject want = expected.at(i).toObject();
        EXPECT_EQ(endpoints[i].provider_name, want["provider_name"_L1].toString());
        EXPECT_EQ(endpoints[i].tag, want["tag"_L1].toString());
        EXPECT_EQ(endpoints[i].status, want["status"_L1].toInteger());
        EXPECT_EQ(endpoints[i].pricing.prompt, want["prompt_price_per_token"_L1].toString());
        EXPECT_EQ(endpoints[i].pricing.completion, want["completion_price_per_token"_L1].toString());
        EXPECT_EQ(endpoints[i].slug(), want["tag"_L1].toString());
    }
    // The listing publishes no cache-read price, so nobody is ranked from it.
    EXPECT_EQ(ProviderScorer::rank(endpoints), QStringList());
}

TEST_F(OrderBookTest, ListingFetchFailures)
{
    server.route(listingPath(u"m/gone"_s), ScriptedResponse::json(404, R"({"error":{"message":"No such model"}})"));
    // A usable listing with status 201 is refused like the 404, and both end as badResponse, not
    // as an HTTP error with a status.
    server.route(listingPath(u"m/made"_s), ScriptedResponse::json(201, providerListing({u"a"_s})));
    for (const QString &model : {u"m/gone"_s, u"m/made"_s}) {
        try {
            runTask(ProviderOrderBook::liveFetch(model, CancelToken(), server.url()));
            ADD_FAILURE() << model.toStdString() << " succeeded";
        } catch (const ProviderError &error) {
            EXPECT_EQ(error.kind(), ProviderError::Kind::badResponse);
        }
    }
    // A model id never changes what the address names.
    for (const QString &model : {u""_s, u"../../key"_s, u"m//x"_s, u"m/./x"_s, u"/m"_s})
        EXPECT_THROW(runTask(ProviderOrderBook::liveFetch(model, CancelToken(), server.url())), Error)
            << model.toStdString();
    // Still the two requests from above: the five ids were refused before anything was sent.
    // Empty, "." and ".." segments would let the address name something other than a listing.
    EXPECT_EQ(server.requests().size(), 2);
    // No route matches, so the fetch fails; the empty handlers drop the outcome because just the
    // requested path matters here.
    runTask(ProviderOrderBook::liveFetch(u"m/odd?x=1#y"_s, CancelToken(), server.url()).then(
        [](QByteArray) {}, [](const std::exception &) {}));
    ASSERT_EQ(server.requests().size(), 3);
    // "?" and "#" are escaped, as they would otherwise start a query and a fragment; "=" has no
    // such meaning in a path, and the slash stays a separator.
    EXPECT_EQ(server.requests().last().path, "/api/v1/models/m/odd%3Fx=1%23y/endpoints");
}

TEST(OrderBookShared, OpenRouterProvidersTakeTheSharedBooksOrders)
{
    ProviderOrderBook &shared = ProviderOrderBook::shared();
    EXPECT_EQ(&shared, &ProviderOrderBook::shared());
    const Orders current = shared.currentOrders();
    // The built-in table must be covered in full, but this check lets the shared book hold more
    // models or other orders for them.
    for (auto it = OpenRouterProvider::allowedProviders().begin(); it != OpenRouterProvider::allowedProviders().end();
         ++it)
        EXPECT_TRUE(current.contains(it.key())) << it.key().toStdString();
    EXPECT_EQ(OpenRouterProvider::allowedProviders().value(u"z-ai/glm-4.7-flash"_s),
              (QStringList{u"deepinfra"_s, u"venice"_s}));

    // The factory's result is cast down to the concrete type; a provider of another type gives
    // null, which the next check stops before use.
    const auto built = std::dynamic_pointer_cast<const OpenRouterProvider>(ProviderFactory::makeCloud(
        u"deepseek/deepseek-v4-flash"_s, Backend::openRouter, u"k"_s, std::nullopt, std::nullopt));
    ASSERT_TRUE(built);
    EXPECT_EQ(built->vettedOrders(), current);
    // Follows the orders to where they are used: the routing for this model lists the shared
    // book's providers in the same sequence.
    const QJsonObject routing = OpenRouterProvider::providerRouting(built->model(), built->vettedOrders());
    EXPECT_EQ(routing["order"_L1].toArray(),
              QJsonArray::fromStringList(current.value(u"deepseek/deepseek-v4-flash"_s)));

    const OpenRouterProvider direct(u"k"_s, u"m"_s, Capabilities{});
    EXPECT_EQ(direct.vettedOrders(), current);
    // Given orders are taken as they are, also when empty.
    const OpenRouterProvider given(u"k"_s, u"m"_s, Capabilities{}, Orders());
    // An empty map is a given value, not a missing one, so it is not filled from the shared book.
    EXPECT_TRUE(given.vettedOrders().isEmpty());
}
