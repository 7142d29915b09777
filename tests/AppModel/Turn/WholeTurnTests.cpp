// A whole turn from the composer: submit() runs the model choice, the
// assembly with its tools, the agent against a loopback server replaying a
// recorded OpenRouter stream, the events into the transcript, and the end
// that saves the session and tells the host.
#include "AppModel/Session/AgentViewModel.h"

#include "ModelKit/EnvironmentKeys.h"
#include "ModelKit/ModelCatalog.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/app/SessionStoreFixture.h"
#include "support/app/WorkspaceFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::runTask;

namespace {

class WholeTurnTest : public pellox::test::SessionStoreFixture {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(EnvironmentKeys::key(Backend::openRouter));
        ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
        QFile recorded(test::testData(u"ModelKit/model-streams/streams/openrouter/reasoning_then_content_cost.sse"_s));
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        const QByteArray stream = recorded.readAll();
        // Every model request (the turn's, and a helper's acknowledgement) gets the recorded reply.
        server.setHandler([stream](const test::RecordedRequest &) {
            return test::ScriptedResponse::eventStream(stream, 64);
        });
    }
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    // Every test here stores OpenRouter's keyring item.
    pellox::test::KeyringLock m_keyringLock;
    test::LoopbackHttpServer server;
};

TEST_F(WholeTurnTest, ASentMessageRunsATurnStreamsItsAnswerAndSavesTheSession)
{
    std::unique_ptr<AgentViewModel> session = make(m_folder.root());
    session->setBackend(Backend::openRouter);
    session->setModel(ModelCatalog::defaultCloud.toString());
    session->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
    struct Completion {
        bool success = false;
        QString finalAnswer;
    };
    std::optional<Completion> completed;
    session->setOnTurnComplete([&completed](bool success, double, QString finalAnswer) {
        completed = Completion{success, finalAnswer};
    });

    session->setInput(u"What is the capital of France?"_s);
    runTask(session->submit());
    ASSERT_TRUE(test::waitFor([&] { return completed.has_value(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(session->isRunning());

    // The user's row, then the answer streamed into one "pellox" row.
    QList<TranscriptItem> rows = session->transcript()->items();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first().kind, TranscriptItem::Kind::user);
    EXPECT_EQ(rows.first().body, u"What is the capital of France?"_s);
    const auto answer = std::find_if(rows.begin(), rows.end(),
                                     [](const TranscriptItem &row) { return row.kind == TranscriptItem::Kind::assistant; });
    ASSERT_NE(answer, rows.end());
    EXPECT_EQ(answer->title, u"pellox"_s);
    EXPECT_EQ(answer->body, u"The capital of France is **Paris**."_s);
    EXPECT_TRUE(completed->success);
    EXPECT_EQ(completed->finalAnswer, u"The capital of France is **Paris**."_s);
    EXPECT_GT(session->turnCostUSD(), 0.0);

    // The turn's request offered the wired tools, with the stored key.
    const auto turnRequest = std::find_if(server.requests().begin(), server.requests().end(),
                                          [](const test::RecordedRequest &request) {
                                              return QJsonDocument::fromJson(request.body).object().contains(u"tools"_s);
                                          });
    ASSERT_NE(turnRequest, server.requests().end());
    EXPECT_EQ(turnRequest->headers.value("authorization"), "Bearer or-key");
    QStringList offered;
    for (const QJsonValue &tool : QJsonDocument::fromJson(turnRequest->body).object().value(u"tools"_s).toArray())
        offered.append(tool.toObject().value(u"function"_s).toObject().value(u"name"_s).toString());
    for (const QString &name : {u"read_file"_s, u"edit_file"_s, u"bash"_s, u"run_code"_s, u"query_sql"_s,
                                u"todo_write"_s, u"ask_user"_s})
        EXPECT_TRUE(offered.contains(name)) << name.toStdString() << " in " << offered.join(u", "_s).toStdString();

    // The session was saved with the conversation.
    ASSERT_TRUE(test::waitFor([&] { return m_files.load(session->sessionID()).has_value(); }));
    const std::optional<PersistedSession> saved = m_files.load(session->sessionID());
    ASSERT_TRUE(saved);
    ASSERT_GE(saved->history.size(), 2);
    EXPECT_EQ(saved->history.last().content, u"The capital of France is **Paris**."_s);
}

} // namespace
