// The session pane in the real application: a message typed in the composer
// and sent with Return runs a turn against a loopback server speaking
// OpenRouter's stream format, and the streamed answer shows as an assistant
// card. Typing in the composer never lays the transcript out again. Each
// state reached is saved as a screenshot in the light and dark schemes.
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/SessionPane/ComposerField.h"
#include "AppUI/Transcript/TranscriptScrollView.h"
#include "ModelKit/Backend.h"
#include "ModelKit/ModelCatalog.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempWorkspace.h"
#include "support/app/e2e/AppHarness.h"
#include "support/model/OpenRouterScript.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QMainWindow>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::ScriptedReply;
using test::ScriptedResponse;
using test::scriptTurn;

class SessionPaneEndToEnd : public test::AppHarness {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
        QFile recorded(test::testData(u"ModelKit/model-streams/streams/openrouter/reasoning_then_content_cost.sse"_s));
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        const QByteArray stream = recorded.readAll();
        server.setHandler([stream](const RecordedRequest &) { return ScriptedResponse::eventStream(stream, 64); });
    }
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    static WorkspaceViewModel &workspace() { return WorkspaceViewModel::shared(); }

    // A new session in a project folder, selected, its OpenRouter provider
    // talking to the loopback server.
    AgentViewModel &openSession()
    {
        const QString folder = projects().path(u"shop"_s);
        EXPECT_TRUE(QDir().mkpath(folder));
        workspace().newSession(QUrl::fromLocalFile(folder));
        EXPECT_TRUE(waitFor([&] {
            return workspace().selectedSession()
                   && workspace().selectedSession()->workingDirectory().toLocalFile() == folder;
        }));
        AgentViewModel &session = *workspace().selectedSession();
        EXPECT_TRUE(waitFor([&] { return !session.isRunning(); }));
        session.setBackend(Backend::openRouter);
        session.setModel(ModelCatalog::defaultCloud.toString());
        session.setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
        return session;
    }

    test::KeyringLock keyringLock;
    LoopbackHttpServer server;
};

TEST_F(SessionPaneEndToEnd, AMessageSentWithReturnStreamsItsAnswerIntoAnAssistantCard)
{
    start();
    AgentViewModel &session = openSession();
    QMainWindow &window = mainWindow();
    auto *field = waitForVisible<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
    auto *transcript = find<TranscriptScrollView>(u"TranscriptScrollView"_s, &window);
    ASSERT_TRUE(transcript);
    screenshot(u"opened"_s);

    // Fifty characters typed: the transcript is not laid out again.
    const int passes = transcript->layoutPasses();
    type(field, u"Summarise the three open invoices for the bakery!!"_s);
    QCoreApplication::processEvents();
    ASSERT_EQ(session.input().size(), 50);
    EXPECT_EQ(transcript->layoutPasses(), passes);
    screenshot(u"typed"_s);

    const TranscriptModel &rows = *session.transcript();
    const auto shown = [&rows] {
        QStringList lines;
        for (const TranscriptItem &item : rows.items())
            lines.append(toString(item.kind) + u": "_s + item.body.left(80));
        return lines.join(u'\n').toStdString();
    };
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(session.canSend());
    key(field, Qt::Key_Return);
    // The turn ran: the message left the composer and the server was asked.
    ASSERT_TRUE(waitFor([&] { return !server.requests().isEmpty() && !session.isRunning(); }, std::chrono::seconds(30)))
        << shown() << " input: " << session.input().toStdString() << " model: " << session.model().toStdString()
        << " requests: " << server.requests().size() << " running: " << session.isRunning();
    EXPECT_EQ(field->toPlainText(), QString());

    qsizetype user = -1;
    qsizetype assistant = -1;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (rows.at(row).kind == TranscriptItem::Kind::user)
            user = row;
        if (rows.at(row).kind == TranscriptItem::Kind::assistant && !rows.at(row).body.isEmpty())
            assistant = row;
    }
    ASSERT_GE(user, 0);
    EXPECT_EQ(rows.at(user).body, u"Summarise the three open invoices for the bakery!!"_s);
    ASSERT_GT(assistant, user);
    // The answer's card has its height once it no longer streams.
    ASSERT_TRUE(waitFor([&] { return transcript->visualRect(transcript->model()->index(int(assistant), 0)).height() > 40; }));
    EXPECT_GT(transcript->visualRect(transcript->model()->index(int(user), 0)).height(), 40);
    screenshot(u"answered"_s);
}

TEST_F(SessionPaneEndToEnd, AnEditAskedUnderTheManualPolicyIsAllowedFromTheBar)
{
    start();
    AgentViewModel &session = openSession();
    const QString notes = QDir(session.workingDirectory().toLocalFile()).filePath(u"notes.txt"_s);
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("greeting = hello world\n");
    }
    scriptTurn(server, {
        {.toolName = u"edit_file"_s,
         .toolArguments = {{u"path"_s, u"notes.txt"_s}, {u"old_string"_s, u"hello world"_s}, {u"new_string"_s, u"hello shop"_s}}},
        {.text = u"Done: the notes greet the **shop**."_s},
    });
    session.setApprovalPolicy(ApprovalPolicy::manual);
    auto *field = waitForVisible<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);
    type(field, u"Make the notes greet the shop."_s);
    key(field, Qt::Key_Return);

    auto *bar = waitForVisible(u"approvalBar"_s, std::chrono::seconds(30));
    ASSERT_TRUE(bar);
    EXPECT_EQ(find<QLabel>(u"approvalTitle"_s, bar)->text(), u"Approve edit_file?"_s);
    EXPECT_EQ(find<QLabel>(u"approvalDetail"_s, bar)->text(), u"Edit notes.txt"_s);
    EXPECT_TRUE(find<QWidget>(u"approvalDiff"_s, bar)->isVisible());
    screenshot(u"approval"_s);
    click(find<QPushButton>(u"allowButton"_s, bar));
    ASSERT_TRUE(waitFor([&] { return !session.isRunning() && !session.pendingApproval(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(bar->isVisible());
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "greeting = hello shop\n");
    screenshot(u"allowed"_s);
}

TEST_F(SessionPaneEndToEnd, FailedRequestsShowTheRetryBarWithTheirHintsAndRetryRunsAgain)
{
    start();
    AgentViewModel &session = openSession();
    auto *field = waitForVisible<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);
    struct Case {
        int status;
        QByteArray body;
        QString hint;
    };
    const Case cases[] = {
        {401, R"({"error":{"code":401,"message":"No auth credentials found"}})",
         u"Authentication failed — check this backend's API key in Settings (Ctrl+,)."_s},
        {404, R"({"error":{"code":"model_not_found","message":"No endpoints found"}})",
         u"Model not available on this account — pick another model or backend."_s},
    };
    for (const Case &c : cases) {
        server.setHandler([c](const RecordedRequest &) { return ScriptedResponse::json(c.status, c.body); });
        type(field, u"Total the invoices."_s);
        key(field, Qt::Key_Return);
        auto *bar = waitForVisible(u"retryBar"_s, std::chrono::seconds(30));
        ASSERT_TRUE(bar) << c.status;
        EXPECT_EQ(find<QLabel>(u"retryTitle"_s, bar)->text(), u"Request failed"_s);
        EXPECT_EQ(find<QLabel>(u"retryHint"_s, bar)->text(), c.hint);
        screenshot(u"failed-"_s + QString::number(c.status));
        click(find<QPushButton>(u"copyErrorButton"_s, bar));
        ASSERT_TRUE(session.lastErrorMessage());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), *session.lastErrorMessage());
        EXPECT_EQ(find<QLabel>(u"retryMessage"_s, bar)->text(), *session.lastErrorMessage());

        // Retry runs the same turn again: the server is asked once more.
        const qsizetype asked = server.requests().size();
        click(find<QPushButton>(u"retryButton"_s, bar));
        ASSERT_TRUE(waitFor([&] { return server.requests().size() > asked && !session.isRunning(); },
                            std::chrono::seconds(30)));
        ASSERT_TRUE(waitFor([&] { return bar->isVisible(); }));
        session.setLastTurnErrored(false);
        QCoreApplication::processEvents();
    }
}

TEST_F(SessionPaneEndToEnd, EscapeStopsASlowStream)
{
    QFile recorded(test::testData(u"ModelKit/model-streams/streams/openrouter/reasoning_then_content_cost.sse"_s));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QByteArray stream = recorded.readAll();
    // A few bytes every half second: the turn is still running when Escape comes.
    server.setHandler([stream](const RecordedRequest &) { return ScriptedResponse::eventStream(stream, 16, 500); });
    start();
    AgentViewModel &session = openSession();
    auto *field = waitForVisible<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);
    type(field, u"Take your time."_s);
    key(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return session.isRunning() && !server.requests().isEmpty(); }));
    EXPECT_TRUE(find<QWidget>(u"RunningPhraseText"_s)->isVisible());
    screenshot(u"running"_s);
    key(field, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !session.isRunning(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(find<QWidget>(u"RunningPhraseText"_s)->isVisible());
    screenshot(u"stopped"_s);
}

TEST_F(SessionPaneEndToEnd, SidePanelDragRenameInPlaceAndSlashCommands)
{
    start();
    AgentViewModel &session = openSession();
    QMainWindow &window = mainWindow();
    auto *field = waitForVisible<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);

    // An 80 px drag of the side panel's edge to the left stores a panel 80 wider.
    click(waitForVisible(u"filesToggle"_s));
    QWidget *panel = waitForVisible(u"sidePanel"_s);
    ASSERT_TRUE(panel);
    const int before = panel->width();
    QWidget *handle = waitForVisible(u"panelResizeHandle"_s);
    const QPoint grip = handle->mapTo(&window, handle->rect().center());
    drag(window.windowHandle(), grip, grip - QPoint(80, 0));
    ASSERT_TRUE(waitFor([&] { return panel->width() == before + 80; }));
    EXPECT_EQ(SettingsStore::standard().doubleValue(u"pellox.sidePanelWidth"_s), double(before + 80));
    screenshot(u"panel-dragged"_s);
    click(find(u"filesToggle"_s));

    // Rename by double-click, Return.
    QWidget *title = waitForVisible(u"titleRow"_s);
    QTest::mouseDClick(title, Qt::LeftButton, {}, title->rect().center());
    auto *titleField = waitForVisible<QLineEdit>(u"titleField"_s);
    ASSERT_TRUE(titleField);
    ASSERT_TRUE(waitFor([&] { return titleField->hasFocus(); }));
    titleField->selectAll();
    type(titleField, u"Invoice review"_s);
    key(titleField, Qt::Key_Return);
    EXPECT_EQ(session.sessionTitle(), u"Invoice review"_s);
    EXPECT_EQ(find<QLabel>(u"sessionTitle"_s)->text(), u"Invoice review"_s);

    // "/" lists the commands; Down, Up and Return run the highlighted one.
    field->setFocus();
    type(field, u"/"_s);
    auto *menu = waitForVisible<QListWidget>(u"CommandMenu"_s);
    ASSERT_TRUE(menu);
    key(field, Qt::Key_Down);
    key(field, Qt::Key_Down);
    key(field, Qt::Key_Up);
    EXPECT_EQ(menu->currentRow(), 1);
    screenshot(u"commands"_s);
    const SlashCommand picked = session.commandSuggestions().at(1);
    const qsizetype rows = session.transcript()->size();
    key(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !menu->isVisible(); }));
    // A command without an argument runs at once; one with waits for it.
    EXPECT_EQ(session.input(), picked.argHint.isEmpty() ? QString() : u'/' + picked.name + u' ');

    // A click on a command picks it as Return does.
    session.setInput(QString());
    type(field, u"/he"_s);
    ASSERT_TRUE(waitFor([&] { return menu->isVisible() && menu->count() >= 1; }));
    click(menu->viewport(), menu->visualItemRect(menu->item(0)).center());
    ASSERT_TRUE(waitFor([&] { return session.transcript()->size() > rows; }));
    EXPECT_TRUE(field->hasFocus());
    screenshot(u"help"_s);
}

} // namespace
} // namespace pellox
