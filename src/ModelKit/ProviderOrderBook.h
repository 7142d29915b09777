#pragma once

#include "ModelKit/OpenRouterProvider.h"
#include "ModelKit/ProviderScorer.h"
#include "Support/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace pellox {

// The vetted upstream orders of the OpenRouter models, for the whole process:
// the built-in orders, overlaid by the last live ranking saved in
// "provider-order.json", overlaid by a live ranking made in the background.
// A new ranking is only staged; it is used once the application promotes it,
// so that orders never change under a turn that is running.
//
// Every operation may be called from any thread; a refresh runs on the calling
// thread's event loop and the book must outlive it (the shared one lives as
// long as the process). No operation reports an error: what fails leaves the
// orders that were in force.
class ProviderOrderBook {
public:
    using Orders = OpenRouterProvider::Orders;
    // Fetches one model's endpoint listing; `cancel` fires when a refresh's
    // time-out ends it.
    using Fetch = std::function<QCoro::Task<QByteArray>(QString model, CancelToken cancel)>;

    static constexpr auto bakedSource = "baked defaults";

    // The cache file: when the ranking was made and the models that ranked.
    struct CacheFile {
        // Seconds since 2001-01-01T00:00:00Z, with fraction.
        double fetchedAt = 0;
        Orders orders{};

        static double secondsSinceReference(const QDateTime &when);
        QDateTime fetchedDate() const;
        // Compact JSON {"fetchedAt": <seconds>, "orders": {<model>: [<slug>, ...]}}.
        QByteArray encode() const;
        // Throws DecodeError for anything else, and for a time no calendar holds.
        static CacheFile decode(const QByteArray &bytes);
    };

    // The one book of the process, on the user's cache file, the built-in
    // orders, the standard policy and OpenRouter's public listing.
    static ProviderOrderBook &shared();

    ProviderOrderBook(QString cacheURL, Orders baked, ProviderScorer::Policy policy, Fetch fetch);

    // "provider-order.json" in the user's data folder.
    static QString defaultCacheURL();

    // GETs "/api/v1/models/<model>/endpoints" (the model's "/" kept) from
    // `host` and returns a 200 reply's body unchanged; any other reply is
    // ProviderError::badResponse. Throws Error for a model id that would
    // change what the address names, TransportError or CancelledError.
    static QCoro::Task<QByteArray> liveFetch(QString model, CancelToken cancel,
                                             QUrl host = QUrl(QString::fromLatin1(OpenRouterProvider::defaultHost)));

    // `base` with every model of `over` put in (replaced or added).
    static Orders merged(const Orders &base, const Orders &over);

    // The orders in use. The first call settles them from the cache file
    // (whatever its age) over the built-in ones; later calls never read it.
    Orders currentOrders();
    // Where the orders in use came from: "baked defaults", "disk cache
    // (fetched <date>)" or "live ranking (promoted <date>)".
    QString sourceDescription();
    // Puts a staged ranking (over the built-in orders) in use.
    void promotePending();
    // Stages the cache file's ranking when it is younger than `maxAge` seconds,
    // else ranks every built-in model afresh, saves and stages the result.
    // Returns at once when a refresh is running. `timeout` (seconds, finite,
    // 0 or more) cancels the fetches still outstanding; what ranked by then is
    // kept.
    QCoro::Task<> refreshIfStale(double maxAge, std::optional<double> timeout = std::nullopt);

    ProviderOrderBook(const ProviderOrderBook &) = delete;
    ProviderOrderBook &operator=(const ProviderOrderBook &) = delete;

private:
    // `cacheUnreadable`: the cache file was there but did not decode when the
    // refresh began; it is set aside before the new ranking is saved.
    QCoro::Task<> performRefresh(CancelToken cancel, bool cacheUnreadable);
    // With m_mutex held.
    void stagePendingIfChanged(const Orders &orders);
    // The cache file, or none when it is absent or undecodable; a file that is
    // there but does not decode is reported, and `unreadable` (if given) set.
    std::optional<CacheFile> readCache(bool *unreadable = nullptr) const;
    // Saves `file`; an unreadable cache file is kept aside for a look first,
    // not overwritten.
    void writeCache(const CacheFile &file, bool setAsideFirst) const;

    QMutex m_mutex;
    std::optional<Orders> m_current;
    std::optional<Orders> m_pending;
    bool m_refreshing = false;
    QString m_source = QString::fromLatin1(bakedSource);

    const QString m_cacheURL;
    const Orders m_baked;
    const ProviderScorer::Policy m_policy;
    const Fetch m_fetch;
};

} // namespace pellox
