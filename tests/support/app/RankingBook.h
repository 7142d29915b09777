#pragma once

#include "ModelKit/OpenRouterProvider.h"
#include "ModelKit/ProviderOrderBook.h"
#include "ModelKit/ProviderScorer.h"
#include "support/Deadlines.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempWorkspace.h"
#include "support/model/ProviderListing.h"

#include <QCoreApplication>
#include <chrono>
#include <memory>

namespace pellox::test {

// The provider ranking book of test sessions: the application's built-in
// orders and policy, its cache file in a temporary folder, and its endpoint
// listings from a loopback server of its own, which answers 404 for every
// model no test serves (a refresh then ranks nothing and writes nothing).
// Its end waits for the fetches a refresh still has out.
class RankingBook {
public:
    RankingBook() = default;
    ~RankingBook() { drain(); }
    RankingBook(const RankingBook &) = delete;
    RankingBook &operator=(const RankingBook &) = delete;

    ProviderOrderBook &book() { return m_book; }
    LoopbackHttpServer &server() { return m_server; }
    QString cachePath() const { return m_cachePath; }
    // Listing requests made so far.
    int fetches() const { return m_counts->started; }

    // `model`'s listing in which `slugs` qualify, cheapest first: they rank in this order.
    void serve(const QString &model, const QStringList &slugs)
    {
        m_server.route(("/api/v1/models/" + model + "/endpoints").toUtf8(),
                       ScriptedResponse::json(200, providerListing(slugs)));
    }

    // Runs the event loop until no listing request is out (what awaits the
    // last one goes on in the same step); whether none is.
    bool drain(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        const std::shared_ptr<Counts> counts = m_counts;
        (void)eventually([counts] { return counts->open == 0; }, timeout);
        QCoreApplication::processEvents();
        return m_counts->open == 0;
    }

private:
    struct Counts {
        int started = 0;
        int open = 0;
    };

    static QCoro::Task<QByteArray> counted(std::shared_ptr<Counts> counts, QString model, CancelToken cancel, QUrl host)
    {
        ++counts->started;
        ++counts->open;
        struct Close {
            Counts *counts;
            ~Close() { --counts->open; }
        } close{counts.get()};
        co_return co_await ProviderOrderBook::liveFetch(std::move(model), std::move(cancel), std::move(host));
    }

    TempWorkspace m_folder;
    LoopbackHttpServer m_server;
    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
    QString m_cachePath = m_folder.path(QStringLiteral("provider-order.json"));
    ProviderOrderBook m_book{m_cachePath, OpenRouterProvider::allowedProviders(), ProviderScorer::Policy::standard(),
                             [counts = m_counts, host = m_server.url()](QString model, CancelToken cancel) {
                                 return counted(counts, std::move(model), std::move(cancel), host);
                             }};
};

} // namespace pellox::test
