#pragma once

// Whole turns from the composer: a session whose OpenRouter provider talks to
// a loopback server, which answers the turn's model calls with scripted
// streams shaped as OpenRouter sends them.
#include "AppModel/Session/AgentViewModel.h"

#include "ModelKit/EnvironmentKeys.h"
#include "ModelKit/ModelCatalog.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempWorkspace.h"
#include "support/app/SessionStoreFixture.h"
#include "support/model/OpenRouterScript.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace pellox::test {

using namespace Qt::StringLiterals;

// What onTurnComplete was told.
struct Completion {
    bool success = false;
    double costUSD = 0.0;
    QString finalAnswer;
};

class WholeTurnTest : public SessionStoreFixture {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(EnvironmentKeys::key(Backend::openRouter));
        ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
        QFile recorded(testData(u"ModelKit/model-streams/streams/openrouter/reasoning_then_content_cost.sse"_s));
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        const QByteArray stream = recorded.readAll();
        // Every model request (the turn's, and a helper's acknowledgement) gets the recorded reply.
        server.setHandler([stream](const RecordedRequest &) { return ScriptedResponse::eventStream(stream, 64); });
    }
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    // The turn's model calls get `script`'s replies by their step; the
    // helpers' calls are refused, so no row of theirs joins the turn's.
    void scriptTurn(QList<ScriptedReply> script)
    {
        server.setHandler([script = std::move(script)](const RecordedRequest &request) {
            if (!isTurnRequest(request))
                return ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
            const qsizetype step = std::min(toolResultsIn(bodyOf(request)), script.size() - 1);
            return ScriptedResponse::eventStream(script[step].sse(u"call_"_s + QString::number(step)), 48);
        });
    }

    std::unique_ptr<AgentViewModel> openRouterSession()
    {
        std::unique_ptr<AgentViewModel> session = make(m_folder.root());
        session->setBackend(Backend::openRouter);
        session->setModel(ModelCatalog::defaultCloud.toString());
        session->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
        session->setOnTurnComplete([this](bool success, double costUSD, QString finalAnswer) {
            completed = Completion{success, costUSD, std::move(finalAnswer)};
        });
        return session;
    }

    // The bodies of the turn's model calls so far.
    QList<QJsonObject> turnBodies() const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : server.requests()) {
            if (isTurnRequest(request))
                bodies.append(bodyOf(request));
        }
        return bodies;
    }

    std::optional<Completion> completed;

    // Every test here stores OpenRouter's keyring item.
    KeyringLock m_keyringLock;
    LoopbackHttpServer server;
};

} // namespace pellox::test
