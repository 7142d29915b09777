// The provider ranking of a session's turns: the first turn logs the orders in
// use, promotes a staged ranking unless another session is mid-turn, and
// refreshes the ranking from the listings of the session's book (a loopback
// server here) into its cache file; the session's OpenRouter providers follow
// the book's orders.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/FileSessionLog.h"
#include "AgentCore/LogEntry.h"
#include "AppModel/Turn/TurnAssembly.h"
#include "AppModel/Turn/TurnModelChoice.h"
#include "ModelKit/ProviderOrderBook.h"
#include "Support/Dates.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/app/SessionStoreFixture.h"
#include "support/model/FakeProvider.h"
#include "support/model/StreamCollect.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeProvider;
using pellox::test::runTask;

namespace {

const QString kModel = u"z-ai/glm-4.7-flash"_s; // built in as deepinfra > venice

class ProviderRankingTest : public pellox::test::SessionStoreFixture {
protected:
    std::unique_ptr<AgentViewModel> session()
    {
        std::unique_ptr<AgentViewModel> model = make(m_folder.root());
        model->setExternalAgentEnv(ExternalAgentEnv{.searchPaths = {m_bin.path(u"none"_s)}});
        return model;
    }

    static bool assemble(AgentViewModel &model)
    {
        TurnModelChoice choice;
        choice.model = u"openai/gpt-5-mini"_s;
        choice.provider = std::make_shared<FakeProvider>();
        return bool(runTask(model.assembleTurn(u"do it"_s, choice, ApprovalPolicy::manual, {Modality::text}, {}),
                            std::chrono::seconds(60)));
    }

    // The "provider_order" entries of the session's log, in order.
    static QList<LogEntry> orderEntries(const AgentViewModel &model)
    {
        QList<LogEntry> entries;
        if (!model.sessionLog())
            return entries;
        QFile file(model.sessionLog()->url());
        if (!file.open(QIODevice::ReadOnly))
            return entries;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const LogEntry entry = LogEntry::fromJson(QJsonDocument::fromJson(line).object());
            if (entry.kind == u"provider_order"_s)
                entries.append(entry);
        }
        return entries;
    }

    static void waitForRefresh(const AgentViewModel &model)
    {
        ASSERT_TRUE(model.rankingRefresh());
        runTask(TaskHandle::wait(model.rankingRefresh()), std::chrono::seconds(60));
    }

    std::optional<ProviderOrderBook::CacheFile> savedRanking() const
    {
        QFile file(m_ranking.cachePath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return ProviderOrderBook::CacheFile::decode(file.readAll());
    }

    pellox::test::TempWorkspace m_bin;
};

TEST_F(ProviderRankingTest, TheFirstTurnLogsTheOrdersAndRefreshesTheRankingFromTheListings)
{
    m_ranking.serve(kModel, {u"venice"_s, u"deepinfra"_s});
    std::unique_ptr<AgentViewModel> first = session();
    ASSERT_TRUE(assemble(*first));

    QList<LogEntry> entries = orderEntries(*first);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.at(0).text.value_or(QString()), u"baked defaults"_s);
    ASSERT_TRUE(entries.at(0).detail);
    EXPECT_EQ(entries.at(0).detail->size(), OpenRouterProvider::allowedProviders().size());
    EXPECT_EQ(entries.at(0).detail->value(kModel), u"deepinfra > venice"_s);

    // Every built-in model's listing, from the loopback server; what ranked is
    // saved and staged, not yet in use.
    waitForRefresh(*first);
    QSet<QByteArray> asked;
    for (const pellox::test::RecordedRequest &request : m_ranking.server().requests()) {
        EXPECT_EQ(request.method, "GET");
        asked.insert(request.path);
    }
    QSet<QByteArray> listings;
    for (const QString &model : OpenRouterProvider::allowedProviders().keys())
        listings.insert(("/api/v1/models/" + model + "/endpoints").toUtf8());
    EXPECT_EQ(asked, listings);
    const std::optional<ProviderOrderBook::CacheFile> saved = savedRanking();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->orders, (ProviderOrderBook::Orders{{kModel, {u"venice"_s, u"deepinfra"_s}}}));
    EXPECT_EQ(m_ranking.book().currentOrders().value(kModel), (QStringList{u"deepinfra"_s, u"venice"_s}));

    // Once per view model: a later turn neither logs nor refreshes again.
    const int fetches = m_ranking.fetches();
    const TaskHandlePtr refresh = first->rankingRefresh();
    ASSERT_TRUE(assemble(*first));
    EXPECT_EQ(orderEntries(*first).size(), 1);
    EXPECT_EQ(first->rankingRefresh(), refresh);

    // The next session's first turn promotes the staged ranking; its refresh
    // finds the saved ranking fresh and asks nothing.
    std::unique_ptr<AgentViewModel> second = session();
    ASSERT_TRUE(assemble(*second));
    entries = orderEntries(*second);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries.at(0).text->startsWith(u"live ranking (promoted "_s)) << entries.at(0).text->toStdString();
    EXPECT_EQ(entries.at(0).detail->value(kModel), u"venice > deepinfra"_s);
    waitForRefresh(*second);
    EXPECT_EQ(m_ranking.fetches(), fetches);
    EXPECT_EQ(m_ranking.book().currentOrders().value(kModel), (QStringList{u"venice"_s, u"deepinfra"_s}));

    // The session's OpenRouter providers route by its book's orders.
    pellox::test::LoopbackHttpServer service;
    service.enqueue(pellox::test::ScriptedResponse::eventStream(
        "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"ok\"}}]}\n\ndata: [DONE]\n\n", 16));
    second->setProviderEnvironment({.hosts = {{Backend::openRouter, service.url()}}, .openRouterOrders = {}});
    const std::optional<TurnModelChoice> choice =
        runTask(second->chooseTurnModel(u"hi"_s, kModel, {Modality::text}, {}));
    ASSERT_TRUE(choice);
    ModelRequest request;
    request.model = kModel;
    request.messages = {ChatMessage{ChatMessage::Role::user, u"hi"_s}};
    EXPECT_EQ(pellox::test::collectStream(choice->provider->stream(request)).text, u"ok"_s);
    ASSERT_EQ(service.requests().size(), 1);
    const QJsonObject routing =
        QJsonDocument::fromJson(service.requests().at(0).body).object().value(u"provider"_s).toObject();
    EXPECT_EQ(routing.value(u"order"_s).toVariant().toStringList(), (QStringList{u"venice"_s, u"deepinfra"_s}));
}

TEST_F(ProviderRankingTest, ASecondSessionMidTurnDefersThePromotionForGood)
{
    // A ranking saved by an earlier run, younger than twelve hours: the
    // first reading of the orders comes from it, and a refresh stages it anew.
    const ProviderOrderBook::CacheFile cached{
        .fetchedAt = ProviderOrderBook::CacheFile::secondsSinceReference(QDateTime::currentDateTimeUtc()) - 60,
        .orders = {{kModel, {u"venice"_s}}}};
    {
        QFile file(m_ranking.cachePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(cached.encode());
    }
    std::unique_ptr<AgentViewModel> busy = session();
    busy->setIsRunning(true);

    std::unique_ptr<AgentViewModel> deferred = session();
    ASSERT_TRUE(assemble(*deferred));
    QList<LogEntry> entries = orderEntries(*deferred);
    ASSERT_EQ(entries.size(), 1);
    const QString source = u"disk cache (fetched %1)"_s.arg(Dates::toIso8601(cached.fetchedDate()));
    EXPECT_EQ(entries.at(0).text.value_or(QString()), source + u" · promotion deferred: another session mid-turn"_s);
    EXPECT_EQ(entries.at(0).detail->value(kModel), u"venice"_s);
    waitForRefresh(*deferred);
    EXPECT_EQ(m_ranking.fetches(), 0);

    // A ranking staged meanwhile waits: this session never promotes, even
    // once the other one is idle; the next new session does.
    m_ranking.serve(kModel, {u"deepinfra"_s});
    runTask(m_ranking.book().refreshIfStale(0), std::chrono::seconds(60));
    busy->setIsRunning(false);
    ASSERT_TRUE(assemble(*deferred));
    EXPECT_EQ(orderEntries(*deferred).size(), 1);
    EXPECT_EQ(m_ranking.book().currentOrders().value(kModel), QStringList{u"venice"_s});

    std::unique_ptr<AgentViewModel> next = session();
    ASSERT_TRUE(assemble(*next));
    entries = orderEntries(*next);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries.at(0).text->startsWith(u"live ranking (promoted "_s)) << entries.at(0).text->toStdString();
    EXPECT_EQ(m_ranking.book().currentOrders().value(kModel), QStringList{u"deepinfra"_s});
    waitForRefresh(*next);
}

} // namespace
