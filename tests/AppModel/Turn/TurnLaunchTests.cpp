// Sends and launches on a real session over a real store: what a send does
// while a turn runs, empty and refused sends, the launch's rows, title and
// record, retries and board instructions. No key is stored for OpenRouter,
// so no helper model answers, and every launched turn waits before its model
// is chosen: these tests look at the launch alone.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Workspace/SettingsStore.h"
#include "ModelKit/EnvironmentKeys.h"
#include "ModelKit/ModelCatalog.h"
#include "Secrets/Keychain.h"
#include "Support/OneShot.h"
#include "support/KeyringLock.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/app/SessionStoreFixture.h"
#include "support/app/WorkspaceFixture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <future>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::runTask;

namespace {

using Kind = TranscriptItem::Kind;

const QString kSetup = u"Add an OpenRouter key in Settings (Ctrl+,), or pick the on-device model."_s;
const QString kImage = u"data:image/png;base64,iVBORw0KGgo="_s;

QCoro::Task<> heldUntil(OneShot<bool> gate)
{
    co_await gate;
}

// Holds the global thread pool to one thread, kept busy until release(), so
// that a key lookup handed to the pool is still out at a given moment: on a
// busy machine it could otherwise end before the test looks.
class HeldPool {
public:
    HeldPool()
        : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([held = m_release.get_future().share()] { held.wait(); });
    }
    ~HeldPool()
    {
        release();
        QThreadPool::globalInstance()->setMaxThreadCount(m_threads);
    }
    void release()
    {
        if (!m_released)
            m_release.set_value();
        m_released = true;
    }

private:
    const int m_threads;
    std::promise<void> m_release;
    bool m_released = false;
};

class TurnLaunchTest : public pellox::test::SessionStoreFixture {
protected:
    // These turns need OpenRouter's item absent, which other suites store
    // and remove: held from before SetUp removes it until the test ends.
    const pellox::test::KeyringLock m_keyringLock;

    void SetUp() override
    {
        Keychain::remove(keychainAccount(Backend::openRouter));
        ASSERT_FALSE(EnvironmentKeys::key(Backend::openRouter));
        session = make(m_folder.root());
        session->setBackend(Backend::openRouter);
        session->setModel(ModelCatalog::autoID.toString());
        // A turn waits for a pending worktree isolation before it runs: this
        // one never ends while the test runs.
        auto [gate, open] = OneShot<bool>::create(false);
        m_openTurns.emplace(std::move(open));
        session->setIsolationTask(TaskHandle::start(heldUntil(std::move(gate))));
    }
    void TearDown() override
    {
        session.reset();
        m_openTurns.reset(); // the waiting turns find their session gone
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // What the end of a launched turn leaves for these tests: an idle session.
    void endTheTurn() { session->setIsRunning(false); }

    QList<std::pair<Kind, QString>> rows() const
    {
        QList<std::pair<Kind, QString>> out;
        for (const TranscriptItem &item : session->transcript()->items())
            out.append({item.kind, item.body});
        return out;
    }

    // Sends `text` and lets the send finish (the turn itself runs on).
    void send(const QString &text)
    {
        session->setInput(text);
        runTask(session->submit());
    }

    std::unique_ptr<AgentViewModel> session;
    std::optional<OneShot<bool>::Answer> m_openTurns;
};

TEST_F(TurnLaunchTest, SendsWhileATurnRunsNeverLaunch)
{
    struct Case {
        QString typed;
        QString inputAfter;
        QList<std::pair<Kind, QString>> asides;
    };
    const Case cases[] = {
        {u"  /stop  "_s, QString(), {}}, // a command, before the running test (the turn's end reports a stop)
        // A live-status question: asked and answered beside the turn (no model here).
        {u"how far along?"_s, QString(), {{Kind::user, u"how far along?"_s}, {Kind::assistant, u"…"_s}}},
        {u"   "_s, u"   "_s, {}}, // nothing to ask
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        session->setIsRunning(true);
        HeldPool pool; // the aside's answer waits until its placeholder is seen
        send(c.typed);
        EXPECT_EQ(session->input(), c.inputAfter);
        EXPECT_EQ(rows(), c.asides);
        pool.release();
        EXPECT_FALSE(session->lastTurn());
        EXPECT_TRUE(session->isRunning());
        if (!c.asides.isEmpty()) {
            EXPECT_TRUE(test::waitFor([&] { return rows().last().second != u"…"_s; }));
            session->transcript()->reset();
        }
    }
}

TEST_F(TurnLaunchTest, RefusedAndEmptySends)
{
    // Blank composer, idle: nothing at all.
    send(u" \n\t "_s);
    EXPECT_TRUE(rows().isEmpty());

    // A cloud model without a key: one setup row per refused send, the composer kept.
    session->setModel(ModelCatalog::defaultCloud.toString());
    const Attachment file{.name = u"notes.txt"_s, .content = u"x"_s, .bytes = 1};
    session->setAttachments({file});
    send(u"fix it"_s);
    send(u"fix it"_s);
    EXPECT_EQ(rows(), (QList<std::pair<Kind, QString>>{{Kind::system, kSetup}, {Kind::system, kSetup}}));
    EXPECT_EQ(session->transcript()->items().first().title, u"setup"_s);
    EXPECT_EQ(session->input(), u"fix it"_s);
    EXPECT_EQ(session->attachments(), QList<Attachment>{file});
    EXPECT_FALSE(session->lastTurn());

    // Two Returns while the key is being looked up: one check, one row.
    session->transcript()->reset({});
    HeldPool pool; // the lookup is still out when the second Return comes
    QCoro::Task<> first = session->submit();
    QCoro::Task<> second = session->submit();
    pool.release();
    runTask(std::move(second));
    runTask(std::move(first));
    EXPECT_EQ(rows(), (QList<std::pair<Kind, QString>>{{Kind::system, kSetup}}));
}

TEST_F(TurnLaunchTest, LaunchesRecordTheTurn)
{
    const Attachment image{.name = u"shot.png"_s, .bytes = 10, .thumbnailData = QByteArray("png"), .imageDataURL = kImage};
    const Attachment text{.name = u"a.txt"_s, .content = u"alpha"_s, .bytes = 5};
    struct Case {
        QString typed;
        QList<Attachment> attachments;
        QStringList images;
        QSet<Modality> required;
        QString title;
    };
    const QString longText = QString(200, u'x');
    const Case cases[] = {
        {u"  plot the data  "_s, {}, {}, {Modality::text}, u"plot the data"_s},
        {longText, {}, {}, {Modality::text}, QString(60, u'x')},
        // Attachments alone: an empty row body and no title from it.
        {u"   "_s, {text}, {}, {Modality::text}, u"New session"_s},
        {u"what is this?"_s, {image}, {kImage}, {Modality::text, Modality::image}, u"what is this?"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.left(20).toStdString());
        session = make(m_folder.root());
        session->setModel(ModelCatalog::autoID.toString());
        QSignalSpy running(session.get(), &AgentViewModel::isRunningChanged);
        session->setAttachments(c.attachments);
        send(c.typed);

        const QString body = c.typed.trimmed();
        ASSERT_TRUE(session->lastTurn());
        const PendingTurn &turn = *session->lastTurn();
        EXPECT_EQ(turn.displayBody, body);
        EXPECT_EQ(turn.agentMessage, AgentViewModel::composedMessage(body, c.attachments));
        EXPECT_EQ(turn.titleSeed, body);
        EXPECT_EQ(turn.attachments, c.attachments);
        EXPECT_EQ(turn.images, c.images);
        EXPECT_EQ(turn.required, c.required);
        EXPECT_EQ(session->sessionTitle(), c.title);
        EXPECT_TRUE(session->input().isEmpty());
        EXPECT_TRUE(session->attachments().isEmpty());
        EXPECT_GE(running.count(), 1); // it ran
        ASSERT_FALSE(session->transcript()->items().isEmpty());
        const TranscriptItem &row = session->transcript()->items().first();
        EXPECT_EQ(row.kind, Kind::user);
        EXPECT_EQ(row.title, u"you"_s);
        EXPECT_EQ(row.body, body);
        EXPECT_EQ(row.attachments, c.attachments);
        // The conversation cell mirrors the row; a blank one writes none.
        const qsizetype cells = session->notebook().cells.size();
        EXPECT_EQ(cells, body.isEmpty() ? 0 : 1);
    }
}

TEST_F(TurnLaunchTest, RetryRelaunchesTheSameTurn)
{
    EXPECT_FALSE(session->canRetry());
    const Attachment text{.name = u"a.txt"_s, .content = u"alpha"_s, .bytes = 5};
    session->setAttachments({text});
    send(u"summarize"_s);
    ASSERT_TRUE(session->lastTurn());
    const PendingTurn first = *session->lastTurn();
    endTheTurn();

    session->setLastTurnErrored(true);
    session->setLastErrorMessage(u"The model service is unreachable."_s);
    session->setTurnSteps(7);
    session->setTurnCostUSD(0.5);
    EXPECT_TRUE(session->canRetry());
    EXPECT_EQ(session->lastErrorText(), u"The model service is unreachable."_s);

    // Running: no retry.
    session->setIsRunning(true);
    EXPECT_FALSE(session->canRetry());
    session->retry();
    EXPECT_EQ(session->transcript()->items().size(), 1);
    session->setIsRunning(false);

    // A retry skips the model check (the model needs a key now) and relaunches unchanged.
    session->setModel(ModelCatalog::defaultCloud.toString());
    session->retry();
    ASSERT_TRUE(session->lastTurn());
    const PendingTurn &again = *session->lastTurn();
    EXPECT_EQ(again.displayBody, first.displayBody);
    EXPECT_EQ(again.agentMessage, first.agentMessage);
    EXPECT_EQ(again.titleSeed, first.titleSeed);
    EXPECT_EQ(again.attachments, first.attachments);
    EXPECT_EQ(again.images, first.images);
    EXPECT_EQ(again.required, first.required);
    EXPECT_FALSE(session->lastTurnErrored());
    EXPECT_FALSE(session->lastErrorText());
    EXPECT_EQ(session->turnSteps(), 0);
    EXPECT_EQ(session->turnCostUSD(), 0.0);
    const QList<TranscriptItem> &items = session->transcript()->items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].kind, Kind::user);
    EXPECT_EQ(items[1].body, u"summarize"_s);
    EXPECT_EQ(items[1].attachments, QList<Attachment>{text});
}

TEST_F(TurnLaunchTest, BoardInstructions)
{
    int contextCalls = 0;
    session->setBoardTurnContext([&contextCalls] {
        ++contextCalls;
        return u"Card: Ship it"_s;
    });
    session->setBoardRef(BoardRef{.boardID = QUuid::createUuid(), .cardID = QUuid::createUuid(),
                                  .boardTitle = u"Launch"_s, .cardTitle = u"Ship the release"_s});

    // Blank or while running: nothing.
    runTask(session->runBoardInstruction(u"  \n"_s));
    session->setIsRunning(true);
    runTask(session->runBoardInstruction(u"write the notes"_s));
    session->setIsRunning(false);
    EXPECT_TRUE(session->transcript()->items().isEmpty());
    EXPECT_EQ(contextCalls, 0);

    runTask(session->runBoardInstruction(u"  write the notes \n"_s));
    ASSERT_TRUE(session->lastTurn());
    EXPECT_EQ(session->lastTurn()->displayBody, u"write the notes"_s);
    EXPECT_EQ(session->lastTurn()->agentMessage, u"write the notes"_s); // the context joins the task only
    EXPECT_EQ(session->lastTurn()->titleSeed, u"Ship the release"_s);
    EXPECT_EQ(session->sessionTitle(), u"Ship the release"_s);
    EXPECT_EQ(contextCalls, 1);
    ASSERT_EQ(session->transcript()->items().size(), 1);
    EXPECT_EQ(session->transcript()->items().first().body, u"write the notes"_s);
    endTheTurn();

    // Refused without a usable model: only the setup row.
    session->setModel(ModelCatalog::defaultCloud.toString());
    runTask(session->runBoardInstruction(u"again"_s));
    EXPECT_EQ(session->transcript()->items().last().kind, Kind::system);
    EXPECT_EQ(contextCalls, 1);
}

TEST_F(TurnLaunchTest, StartProjectAndBoardFraming)
{
    runTask(session->startProject(u"Start a web project: shop"_s, u"You are setting up…"_s, u"shop"_s));
    ASSERT_TRUE(session->lastTurn());
    EXPECT_EQ(session->lastTurn()->agentMessage, u"You are setting up…"_s);
    EXPECT_EQ(session->sessionTitle(), u"shop"_s);
    EXPECT_EQ(session->transcript()->items().first().body, u"Start a web project: shop"_s);

    EXPECT_EQ(session->boardFramed(u"base"_s, {}), u"base"_s);
    session->setBoardFraming([] { return u"You work on a card."_s; });
    EXPECT_EQ(session->boardFramed(u"base"_s, {u"creds"_s, u"integrations"_s}),
              u"base\n\nYou work on a card.\n\ncreds\n\nintegrations"_s);
}

} // namespace
