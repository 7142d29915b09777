// The session pane in the real application: a message typed in the composer
// and sent with Return runs a turn against a loopback server speaking
// OpenRouter's stream format, and the streamed answer shows as an assistant
// card. Typing in the composer never lays the transcript out again. Each
// state reached is saved as a screenshot in the light and dark schemes.
#include "AgentCore/FileSessionLog.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Transcript/WittyStatus.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/SessionPane/ComposerField.h"
#include "AppModel/Transcript/TranscriptGroupsModel.h"
#include "AppUI/SessionPane/QuestionCards.h"
#include "AppUI/Transcript/TranscriptScrollView.h"
#include "ModelKit/Backend.h"
#include "ModelKit/ModelCatalog.h"
#include "pellox/PelloxApp.h"
#include "Secrets/Keychain.h"
#include "support/GitRepo.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempWorkspace.h"
#include "support/app/e2e/AppHarness.h"
#include "support/Deadlines.h"
#include "AppTestSupport.h"
#include "support/model/OpenRouterScript.h"

#include <QVariantAnimation>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QToolButton>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QMainWindow>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::ScriptedReply;
using test::ScriptedResponse;

using test::scriptTurn;

// notes.txt in the session's folder, greeting the world; its path.
QString writeNotes(const AgentViewModel &session)
{
    // The session holds its folder as a URL, so it is turned into a local path before the file
    // name is joined to it.
    const QString notes = QDir(session.workingDirectory().toLocalFile()).filePath(u"notes.txt"_s);
    QFile file(notes);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // These words must contain the old_string of editNotes(), or the scripted edit would find
    // nothing to replace. The file is flushed and closed when it goes out of scope, before a turn
    // can read it.
    file.write("greeting = hello world\n");
    return notes;
}

// The model's call that makes the notes greet the shop.
ScriptedReply editNotes()
{
    // The path is relative, so the edit lands in the notes that writeNotes() made only if the tool
    // resolves it against the session's folder. Applied to "greeting = hello world\n", the call
    // gives "greeting = hello shop\n".
    return {.toolName = u"edit_file"_s,
            .toolArguments = {{u"path"_s, u"notes.txt"_s}, {u"old_string"_s, u"hello world"_s},
                              {u"new_string"_s, u"hello shop"_s}}};
}

// Fixture for the tests below. SetUp leaves the application unstarted, so a test can first prepare
// files or replace the server's handler. It then calls start(), and openSession() after that, and
// drives the widgets by their object names while reading the result from the session's view model.
class SessionPaneEndToEnd : public test::AppHarness {
protected:
    // Stores the API key and gives the server a default answer. A failed assertion here skips the
    // test's body, but TearDown still runs and removes the key.
    void SetUp() override
    {
        // The key is stored under the account that belongs to the OpenRouter backend, before the
        // application starts. Its text is arbitrary, as the handlers in these tests do not look at
        // the request's headers.
        ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
        QFile recorded(test::testData(u"ModelKit/model-streams/streams/openrouter/reasoning_then_content_cost.sse"_s));
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        const QByteArray stream = recorded.readAll();
        // The recording is captured by value because the handler outlives this method. Whatever
        // the request holds, it gets the same recorded stream, which is why two turns in one
        // session can both end with an answer.
        server.setHandler([stream](const RecordedRequest &) { return ScriptedResponse::eventStream(stream, 64); });
    }
    // Runs after a failed test too, so the key does not stay behind in the keyring for the next
    // one.
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    static WorkspaceViewModel &workspace() { return WorkspaceViewModel::shared(); }

    // A new session in a project folder, selected, its OpenRouter provider
    // talking to the loopback server.
    AgentViewModel &openSession()
    {
        // The pull request test builds its repository at this same path before it calls
        // openSession(), so the session opens inside that repository.
        const QString folder = projects().path(u"shop"_s);
        AgentViewModel &session = test::openNewSession(folder);
        session.setBackend(Backend::openRouter);
        session.setModel(ModelCatalog::defaultCloud.toString());
        // The server's address is known only at run time, so it is handed to the session here.
        // This has to happen before the first message, or the turn would go to the backend's usual
        // host.
        session.setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
        return session;
    }

    // Declared before the server and built before SetUp, it is destroyed after TearDown. The lock
    // therefore spans both the writing and the removal of the key.
    test::KeyringLock keyringLock;
    // Lives as long as the fixture. Its handler can be replaced in mid-test, as the failure test
    // does for its two cases.
    LoopbackHttpServer server;
};

TEST_F(SessionPaneEndToEnd, AMessageSentWithReturnStreamsItsAnswerIntoAnAssistantCard)
{
    start();
    AgentViewModel &session = openSession();
    QMainWindow &window = mainWindow();
    auto *field = waitForVisible<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);
    // Nothing has been clicked yet: opening a session must itself put the focus in the composer.
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
    auto *transcript = find<TranscriptScrollView>(u"TranscriptScrollView"_s, &window);
    ASSERT_TRUE(transcript);
    screenshot(u"opened"_s);

    // Fifty characters typed: the transcript is not laid out again.
    const int passes = transcript->layoutPasses();
    // The text is exactly 50 characters long, which the size check below relies on. A change to
    // the wording has to keep that number in step, as well as the body compared further down.
    type(field, u"Summarise the three open invoices for the bakery!!"_s);
    // Lets layout requests that were posted rather than run at once take effect, so a late pass
    // would still be counted before the comparison.
    QCoreApplication::processEvents();
    // Fatal on purpose: if the typing had not reached the view model, an unchanged number of
    // layout passes would prove nothing.
    ASSERT_EQ(session.input().size(), 50);
    EXPECT_EQ(transcript->layoutPasses(), passes);
    screenshot(u"typed"_s);

    const TranscriptModel &rows = *session.transcript();
    // Used only in the failure message: one line per transcript item, its kind and the first 80
    // characters of its body.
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

    // Both indexes start at -1 for "not found", and the last match wins. Assistant items with an
    // empty body are passed over: user, empty assistant, assistant with text gives user 0 and
    // assistant 2.
    qsizetype user = -1;
    qsizetype assistant = -1;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (rows.at(row).kind == TranscriptItem::Kind::user)
            user = row;
        if (rows.at(row).kind == TranscriptItem::Kind::assistant && !rows.at(row).body.isEmpty())
            assistant = row;
    }
    // Must stop the test here, because the next line would otherwise read row -1.
    ASSERT_GE(user, 0);
    EXPECT_EQ(rows.at(user).body, u"Summarise the three open invoices for the bakery!!"_s);
    // Checks two things at once: as user is at least 0, a greater index also means that an answer
    // was found.
    ASSERT_GT(assistant, user);
    // The answer's card has its height once it no longer streams.
    // The list's rows are the transcript's groups.
    const auto shownRow = [&](qsizetype item) {
        // An item's index is not its row in the list, since items are shown in groups. The item's
        // id is looked up to get the row of the group that holds it.
        return transcript->model()->index(transcript->groups().rowOfItem(rows.at(item).id), 0);
    };
    // The height is polled because the card is laid out some time after the run has ended. The
    // user's row comes earlier in the list and is checked without a wait of its own.
    ASSERT_TRUE(waitFor([&] { return transcript->visualRect(shownRow(assistant)).height() > 40; }));
    EXPECT_GT(transcript->visualRect(shownRow(user)).height(), 40);
    screenshot(u"answered"_s);
}

// The session's activity log over two turns with one system prompt: each
// turn makes a log of its own, and the prompt is written once.
TEST_F(SessionPaneEndToEnd, TwoTurnsWithOnePromptWriteItOnceInTheSessionLog)
{
    start();
    AgentViewModel &session = openSession();
    auto *field = waitForVisible<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);
    const TranscriptModel &rows = *session.transcript();
    // Counts the answers in the whole transcript, not those of the latest turn, so the loop below
    // compares the count with the turn's number.
    const auto answers = [&rows] {
        int answered = 0;
        for (const TranscriptItem &item : rows.items())
            if (item.kind == TranscriptItem::Kind::assistant && !item.body.isEmpty())
                ++answered;
        return answered;
    };
    for (int turn = 1; turn <= 2; ++turn) {
        type(field, u"Summarise invoice %1."_s.arg(turn));
        key(field, Qt::Key_Return);
        // Waiting for the run to be over would not be enough, as that may also hold just after
        // Return, before the run has begun. The count closes that gap: turn 2 needs a second
        // answer beside the first.
        ASSERT_TRUE(waitFor([&] { return answers() >= turn && !session.isRunning(); }, std::chrono::seconds(30)))
            << "turn " << turn << " did not end";
    }
    // The log is found by the session's ID, so both turns are looked for in one file.
    QFile log(QDir(FileSessionLog::logsDirectory()).filePath(FileSessionLog::sessionLogName(session.sessionID())
                                                              + u".jsonl"_s));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList prompts;
    int systemRecords = 0;
    // The log holds one JSON object per line. The empty piece after the last line break parses to
    // an empty object, has no kind and is skipped like the records of other kinds.
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.value(u"kind"_s) != u"system"_s)
            continue;
        ++systemRecords;
        // A system record either carries the prompt as text or says in its detail that the prompt
        // is unchanged. Two turns should give one record of each form: 2 records in all, 1 entry
        // in prompts.
        if (record.contains(u"text"_s))
            prompts.append(record.value(u"text"_s).toString());
        else
            EXPECT_EQ(record.value(u"detail"_s).toObject().value(u"prompt"_s), u"unchanged"_s);
    }
    EXPECT_EQ(systemRecords, 2);
    ASSERT_EQ(prompts.size(), 1) << "the unchanged prompt was written again";
    // Guards against a record that has a text field but holds just a stub of the prompt.
    EXPECT_GT(prompts.first().size(), 1000);
}

// A FIFO in place of the session's activity log and of the one-liner log: a
// turn runs to its answer without either log, Quit ends the application with
// nothing left waiting on them, and both stay FIFOs.
TEST_F(SessionPaneEndToEnd, FifosInPlaceOfTheLogsHoldUpNeitherATurnNorQuit)
{
    // This log's path does not depend on a session, so its FIFO can be put in place before the
    // application starts and first opens it.
    const QString witty = WittyStatus::logFilePath();
    // mkfifo() does not create missing parent directories.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(witty).absolutePath()));
    // mkfifo() fails if the path exists, so its success also shows that no ordinary log file was
    // there already.
    ASSERT_EQ(::mkfifo(QFile::encodeName(witty).constData(), 0600), 0);
    start();
    AgentViewModel &session = openSession();
    const QString sessionLog = QDir(FileSessionLog::logsDirectory())
                                   .filePath(FileSessionLog::sessionLogName(session.sessionID()) + u".jsonl"_s);
    // The name contains the session's ID, so this FIFO can be made only now. It has to come before
    // the first message, since a log file already written would make mkfifo() fail.
    ASSERT_EQ(::mkfifo(QFile::encodeName(sessionLog).constData(), 0600), 0);
    // lstat() looks at the path itself and does not follow a link, so a log swapped for a regular
    // file or a symbolic link is noticed. A missing path counts as no FIFO.
    const auto isFifo = [](const QString &path) {
        struct stat status {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
    };
    // Whatever is still held on a FIFO at the end is let go, so the test ends.
    const auto release = [&] {
        // Opening a FIFO for writing blocks until there is a reader. On Linux an open with O_RDWR
        // succeeds at once and supplies both ends, which wakes a writer stuck in its own open.
        for (const QString &fifo : {witty, sessionLog}) {
            // Left open: the held writer's entry fits the pipe and it ends.
            (void)::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
        }
    };

    auto *field = waitForVisible<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);
    type(field, u"Summarise the three open invoices."_s);
    key(field, Qt::Key_Return);
    const TranscriptModel &rows = *session.transcript();
    // The outcome is kept and checked with EXPECT, not ASSERT, so that a turn that hangs does not
    // skip the quit and the release of the FIFOs below.
    const bool answered = waitFor(
        [&] {
            // With no request received yet, a session that is not running has simply not started
            // its turn, so that state must not count as finished.
            if (server.requests().isEmpty() || session.isRunning())
                return false;
            for (const TranscriptItem &item : rows.items())
                if (item.kind == TranscriptItem::Kind::assistant && !item.body.isEmpty())
                    return true;
            return false;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(answered) << "the turn did not end";

    // Quit as Ctrl+Q asks it: the application quits unasked, and what it
    // runs off the GUI thread is done within Quit's usual time.
    const test::QuitWatcher watcher;
    // Ends the event loop with code 1 if Quit does not, so a blocked quit shows as a failed
    // comparison with 0 instead of a test that hangs.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    // The zero timer fires once exec() is running. A quit asked for before that would have no
    // event loop to end.
    QTimer::singleShot(0, &app(), [this] { app().requestQuit(); });
    guard.start(test::scaledMs(30000));
    EXPECT_EQ(QCoreApplication::exec(), 0) << "Quit did not end the application";
    EXPECT_GT(watcher.quits(), 0);
    // Returns false if pool work is still going when the time is up. That is how a log write
    // blocked on a FIFO would show, even though the event loop has already ended.
    const bool drained = QThreadPool::globalInstance()->waitForDone(test::scaledMs(10000));
    EXPECT_TRUE(drained) << "a log write still waits on its FIFO, holding up the quit";
    // Only the failing case needs this. The FIFOs are opened first, because the second wait has no
    // time limit and would last as long as a writer stayed blocked.
    if (!drained) {
        release();
        QThreadPool::globalInstance()->waitForDone();
    }
    // Still being FIFOs shows that neither log was replaced by a regular file to get round the
    // block.
    EXPECT_TRUE(isFifo(witty));
    EXPECT_TRUE(isFifo(sessionLog));
}

TEST_F(SessionPaneEndToEnd, AnEditAskedUnderTheManualPolicyIsAllowedFromTheBar)
{
    start();
    AgentViewModel &session = openSession();
    const QString notes = writeNotes(session);
    // Replaces the fixture's recorded stream. The turn takes two requests: the first is answered
    // with the edit_file call, and the one that follows the tool's result with the closing text.
    scriptTurn(server, {editNotes(), {.text = u"Done: the notes greet the **shop**."_s}});
    // Set before the message is sent, so that the edit stops and waits for the bar instead of
    // being applied at once.
    session.setApprovalPolicy(ApprovalPolicy::manual);
    auto *field = waitForVisible<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);
    type(field, u"Make the notes greet the shop."_s);
    key(field, Qt::Key_Return);

    // The long limit covers the trip to the server, as the bar cannot show before the model's call
    // has arrived.
    auto *bar = waitForVisible(u"approvalBar"_s, std::chrono::seconds(30));
    ASSERT_TRUE(bar);
    EXPECT_EQ(find<QLabel>(u"approvalTitle"_s, bar)->text(), u"Approve edit_file?"_s);
    EXPECT_EQ(find<QLabel>(u"approvalDetail"_s, bar)->text(), u"Edit notes.txt"_s);
    EXPECT_TRUE(find<QWidget>(u"approvalDiff"_s, bar)->isVisible());
    screenshot(u"approval"_s);
    click(find<QPushButton>(u"allowButton"_s, bar));
    // The answered approval and the end of the turn are separate events, since a further request
    // follows the edit. The file is read after both, when the edit has been written.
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
    // The two bodies differ in form as well as in status: the code is a number in the first and a
    // string in the second. Both must lead to a hint for the user.
    const Case cases[] = {
        {401, R"({"error":{"code":401,"message":"No auth credentials found"}})",
         u"Authentication failed — check this backend's API key in Settings (Ctrl+,)."_s},
        {404, R"({"error":{"code":"model_not_found","message":"No endpoints found"}})",
         u"Model not available on this account — pick another model or backend."_s},
    };
    for (const Case &c : cases) {
        // The case is copied into the handler, which stays installed after this pass of the loop
        // and also answers the retry.
        server.setHandler([c](const RecordedRequest &) { return ScriptedResponse::json(c.status, c.body); });
        type(field, u"Total the invoices."_s);
        key(field, Qt::Key_Return);
        auto *bar = waitForVisible(u"retryBar"_s, std::chrono::seconds(30));
        ASSERT_TRUE(bar) << c.status;
        EXPECT_EQ(find<QLabel>(u"retryTitle"_s, bar)->text(), u"Request failed"_s);
        EXPECT_EQ(find<QLabel>(u"retryHint"_s, bar)->text(), c.hint);
        screenshot(u"failed-"_s + QString::number(c.status));
        click(find<QPushButton>(u"copyErrorButton"_s, bar));
        // The message is optional, so its presence is asserted before it is dereferenced for the
        // clipboard and the label.
        ASSERT_TRUE(session.lastErrorMessage());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), *session.lastErrorMessage());
        EXPECT_EQ(find<QLabel>(u"retryMessage"_s, bar)->text(), *session.lastErrorMessage());

        // Retry runs the same turn again: the server is asked once more.
        const qsizetype asked = server.requests().size();
        // The number of requests was taken before this click, so the wait below cannot be
        // satisfied by the request that has already failed.
        click(find<QPushButton>(u"retryButton"_s, bar));
        ASSERT_TRUE(waitFor([&] { return server.requests().size() > asked && !session.isRunning(); },
                            std::chrono::seconds(30)));
        // The handler still returns the same error, so the retried turn fails too and the bar has
        // to come back.
        ASSERT_TRUE(waitFor([&] { return bar->isVisible(); }));
        // Clears the failed state between the cases. Otherwise the bar left from 401 could be
        // taken for the one that 404 should bring up.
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
    // Escape is to arrive during a turn under way, so the test waits until the session runs and
    // the server has its request.
    ASSERT_TRUE(waitFor([&] { return session.isRunning() && !server.requests().isEmpty(); }));
    EXPECT_TRUE(find<QWidget>(u"runStatusRow"_s)->isVisible());
    screenshot(u"running"_s);
    // Focus on a drawer's button, outside the session pane: Escape still stops.
    auto *drawerButton = find<QWidget>(u"drawerActivityButton"_s);
    ASSERT_TRUE(drawerButton);
    drawerButton->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitFor([&] { return drawerButton->hasFocus(); }));
    // The key goes to the button, so the composer's own key handling cannot be what stops the
    // turn.
    key(drawerButton, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !session.isRunning(); }, std::chrono::seconds(10)));
    // It fades out.
    EXPECT_TRUE(waitFor([&] { return !find<QWidget>(u"runStatusRow"_s)->isVisible(); }));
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
    // The handle is gripped where it rests, once the panel has slid in.
    auto *slide = window.findChild<QVariantAnimation *>(u"sidePanelSlide"_s);
    // The animation is looked up by name so its end can be awaited. While it runs, the handle's
    // position and the panel's width are still changing.
    ASSERT_TRUE(slide);
    ASSERT_TRUE(waitFor([&] { return slide->state() != QAbstractAnimation::Running; }));
    // Taken after the slide has ended, or the panel's own growth would be added to the 80 pixels
    // of the drag.
    const int before = panel->width();
    QWidget *handle = waitForVisible(u"panelResizeHandle"_s);
    // The drag is sent to the window as a whole, so the handle's centre is converted from its own
    // coordinates to the window's.
    const QPoint grip = handle->mapTo(&window, handle->rect().center());
    drag(window.windowHandle(), grip, grip - QPoint(80, 0));
    // Moving the edge left widens the panel by the same distance: one that was 300 wide has to end
    // at 380.
    ASSERT_TRUE(waitFor([&] { return panel->width() == before + 80; }));
    EXPECT_EQ(SettingsStore::standard().doubleValue(u"pellox.sidePanelWidth"_s), double(before + 80));
    screenshot(u"panel-dragged"_s);
    // Hides the panel again before the title and the command menu are tried.
    click(find(u"filesToggle"_s));

    // Rename by double-click, Return.
    QWidget *title = waitForVisible(u"titleRow"_s);
    QTest::mouseDClick(title, Qt::LeftButton, {}, title->rect().center());
    auto *titleField = waitForVisible<QLineEdit>(u"titleField"_s);
    ASSERT_TRUE(titleField);
    ASSERT_TRUE(waitFor([&] { return titleField->hasFocus(); }));
    // Without the selection the typed text would be inserted into the old title instead of
    // replacing it.
    titleField->selectAll();
    type(titleField, u"Invoice review"_s);
    key(titleField, Qt::Key_Return);
    // Read straight after the key press with no wait, so Return must store the new title before it
    // returns.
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
    // Two steps down and one up from the first row: 0, 1, 2, 1. Trying both directions shows that
    // the arrows move the highlight in the list and not the cursor in the text.
    EXPECT_EQ(menu->currentRow(), 1);
    screenshot(u"commands"_s);
    // The suggestions follow what is in the composer, so the highlighted command is copied before
    // Return changes the text.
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
    // A list widget receives its clicks through its viewport, and visualItemRect() gives positions
    // in the viewport's coordinates.
    click(menu->viewport(), menu->visualItemRect(menu->item(0)).center());
    ASSERT_TRUE(waitFor([&] { return session.transcript()->size() > rows; }));
    EXPECT_TRUE(field->hasFocus());
    screenshot(u"help"_s);
}

// The last request's tool results, joined: what the agent was told.
QString lastToolResults(const LoopbackHttpServer &server)
{
    // Searches the requests from newest to oldest and stops at the first that offers tools. Its
    // tool messages are joined in their order, so results of earlier calls in the same
    // conversation can be among them.
    QStringList results;
    const QList<RecordedRequest> requests = server.requests();
    for (auto request = requests.crbegin(); request != requests.crend(); ++request) {
        const QJsonObject body = QJsonDocument::fromJson(request->body).object();
        // A request without tools is not one of the agent's steps in a turn. Skipping it keeps
        // such a request, if it came last, from hiding the results.
        if (!body.contains(u"tools"_s))
            continue;
        for (const QJsonValue &message : body.value(u"messages"_s).toArray()) {
            if (message.toObject().value(u"role"_s).toString() == u"tool"_s)
                results.append(message.toObject().value(u"content"_s).toString());
        }
        break;
    }
    return results.join(u'\n');
}

TEST_F(SessionPaneEndToEnd, DenyLeavesTheFileAndAllowAllSwitchesThePolicy)
{
    start();
    AgentViewModel &session = openSession();
    const QString notes = writeNotes(session);
    // One script serves both messages below: the denied turn and the allowed one each get the edit
    // call and then the closing text.
    scriptTurn(server, {editNotes(), {.text = u"Finished."_s}});
    session.setApprovalPolicy(ApprovalPolicy::manual);
    auto *field = waitForVisible<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);
    // Opens the file afresh at each call, so it sees what is on disk now. A file that cannot be
    // opened reads as empty, which matches neither of the expected texts.
    const auto readNotes = [&notes] {
        QFile file(notes);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    type(field, u"Make the notes greet the shop."_s);
    key(field, Qt::Key_Return);
    auto *bar = waitForVisible(u"approvalBar"_s, std::chrono::seconds(30));
    ASSERT_TRUE(bar);
    click(find<QPushButton>(u"denyButton"_s, bar));
    // A denial does not break the turn off: the agent is told of it, and the turn runs on to its
    // end.
    ASSERT_TRUE(waitFor([&] { return !session.isRunning(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(readNotes(), "greeting = hello world\n");
    // Denying must leave the policy as it was. The second message depends on it, because it needs
    // the bar to come up again.
    EXPECT_EQ(session.approvalPolicy(), ApprovalPolicy::manual);
    screenshot(u"denied"_s);

    type(field, u"Please, make the notes greet the shop."_s);
    key(field, Qt::Key_Return);
    bar = waitForVisible(u"approvalBar"_s, std::chrono::seconds(30));
    ASSERT_TRUE(bar);
    auto *allowAll = find<QPushButton>(u"allowAllButton"_s, bar);
    // An ordinary edit gets the short label. The critical computer call in the last test names its
    // tool on the same button.
    EXPECT_EQ(allowAll->text(), u"Allow all"_s);
    click(allowAll);
    ASSERT_TRUE(waitFor([&] { return !session.isRunning(); }, std::chrono::seconds(30)));
    EXPECT_EQ(readNotes(), "greeting = hello shop\n");
    // The policy switched, and the toolbar's menu says so.
    EXPECT_EQ(session.approvalPolicy(), ApprovalPolicy::autoApproveAll);
    EXPECT_EQ(find<QToolButton>(u"approvalMenu"_s)->text(), u"All Auto"_s);
    screenshot(u"allowed-all"_s);
}

TEST_F(SessionPaneEndToEnd, QuestionsAskedByTheAgentAreAnsweredInThePane)
{
    start();
    AgentViewModel &session = openSession();
    auto *field = waitForVisible<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);

    // One free-text question: typed, Return.
    scriptTurn(server, {
        {.toolName = u"ask_user"_s,
         .toolArguments = {{u"question"_s, u"Which client is this for?"_s}, {u"kind"_s, u"text"_s}}},
        {.text = u"Thanks — noted."_s},
    });
    type(field, u"Draft the invoice."_s);
    key(field, Qt::Key_Return);
    auto *card = waitForVisible<QuestionCard>(u"QuestionCard"_s, std::chrono::seconds(30));
    ASSERT_TRUE(card);
    auto *answer = card->findChild<QLineEdit *>(u"questionField"_s);
    // The question's field must take the focus from the composer by itself, so the user can type
    // the answer at once.
    ASSERT_TRUE(waitFor([&] { return answer->hasFocus(); }));
    type(answer, u"The bakery"_s);
    screenshot(u"one-question"_s);
    key(answer, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !session.isRunning(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(session.pendingQuestions().isEmpty());
    // The scripted reply would be the same whatever was typed, so the test looks at what was sent
    // back to the model as the tool's result.
    EXPECT_TRUE(lastToolResults(server).contains(u"The bakery"_s)) << lastToolResults(server).toStdString();

    // Three at once: one card, answered by clicks and Send.
    scriptTurn(server, {
        {.toolName = u"ask_user"_s,
         .toolArguments = {{u"questions"_s,
                            QJsonArray{QJsonObject{{u"question"_s, u"Currency?"_s}, {u"kind"_s, u"select"_s},
                                                   {u"options"_s, QJsonArray{u"EUR"_s, u"USD"_s}}},
                                       QJsonObject{{u"question"_s, u"Which lines?"_s}, {u"kind"_s, u"multiselect"_s},
                                                   {u"options"_s, QJsonArray{u"Bread"_s, u"Cakes"_s, u"Coffee"_s}}},
                                       QJsonObject{{u"question"_s, u"Any note?"_s}, {u"kind"_s, u"text"_s}}}}}},
        {.text = u"Invoice drafted."_s},
    });
    type(field, u"Now the second invoice."_s);
    key(field, Qt::Key_Return);
    // Several questions in one call come up in a card of another type than the single question
    // above.
    auto *cards = waitForVisible<QuestionsCard>(u"QuestionsCard"_s, std::chrono::seconds(30));
    ASSERT_TRUE(cards);
    // Polls for a visible option with this label, because the card may not show its options at
    // once. Gives null if none turns up in time.
    const auto option = [&](const QString &label) -> QuestionOptionRow * {
        QuestionOptionRow *found = nullptr;
        waitFor([&] {
            for (auto *row : cards->findChildren<QuestionOptionRow *>()) {
                if (row->isVisible() && row->text() == label)
                    found = row;
            }
            return found != nullptr;
        });
        return found;
    };
    click(option(u"USD"_s));
    // Coffee is clicked before Bread on purpose. The transcript is expected to read "Bread,
    // Coffee", so the answers follow the order of the options and not that of the clicks.
    click(option(u"Coffee"_s));
    click(option(u"Bread"_s));
    QPushButton *send = nullptr;
    // More than one button may carry this name, so the one that is both visible and enabled is
    // taken. The free-text question is still empty here, so Send must not depend on it.
    ASSERT_TRUE(waitFor([&] {
        for (auto *button : cards->findChildren<QPushButton *>(u"questionSend"_s)) {
            if (button->isVisible() && button->isEnabled())
                send = button;
        }
        return send != nullptr;
    }));
    screenshot(u"three-questions"_s);
    click(send);
    ASSERT_TRUE(waitFor([&] { return !session.isRunning(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(find<QWidget>(u"questionCards"_s)->isVisible());
    const QString told = lastToolResults(server);
    EXPECT_TRUE(told.contains(u"USD"_s)) << told.toStdString();
    EXPECT_TRUE(told.contains(u"Bread"_s) && told.contains(u"Coffee"_s)) << told.toStdString();
    // The answers stand in the transcript as the user's.
    bool shown = false;
    // The whole text has to match: one line per answered question, and no line for the note that
    // was left empty.
    for (const TranscriptItem &item : session.transcript()->items())
        shown = shown || item.body == u"💬 Currency? → USD\nWhich lines? → Bread, Coffee"_s;
    EXPECT_TRUE(shown);
    screenshot(u"answered"_s);
}

TEST_F(SessionPaneEndToEnd, LeavingTheSandboxAsksFirstAndTheBannerTurnsItBackOn)
{
    start();
    AgentViewModel &session = openSession();
    ASSERT_TRUE(waitForVisible<ComposerField>(u"composerField"_s));
    auto *toggle = waitForVisible<QToolButton>(u"sandboxToggle"_s);
    ASSERT_TRUE(toggle);

    // Cancel leaves the session sandboxed.
    click(toggle);
    auto *box = waitForVisible<QMessageBox>(u"unsandboxConfirmation"_s);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->informativeText().contains(u"anything your Linux user can"_s)) << box->informativeText().toStdString();
    screenshot(u"confirmation"_s);
    click(box->button(QMessageBox::Cancel));
    // Waits until the first box can no longer be found, so the next lookup cannot return it in
    // place of the new one.
    ASSERT_TRUE(waitFor([&] { return !find<QMessageBox>(u"unsandboxConfirmation"_s); }));
    EXPECT_FALSE(session.sandboxDisabled());

    click(toggle);
    box = waitForVisible<QMessageBox>(u"unsandboxConfirmation"_s);
    ASSERT_TRUE(box);
    click(find<QPushButton>(u"runUnsandboxed"_s, box));
    // One confirmation changes two settings: it turns the sandbox off and lets the session reach
    // outside its folder.
    ASSERT_TRUE(waitFor([&] { return session.sandboxDisabled() && session.allowOutsideRoot(); }));
    auto *banner = waitForVisible(u"unsandboxedBanner"_s);
    ASSERT_TRUE(banner);
    EXPECT_EQ(toggle->text(), u"Unsandboxed"_s);
    // Leaving the sandbox must not loosen approvals as well: the policy is still the manual one.
    EXPECT_EQ(session.approvalPolicy(), ApprovalPolicy::manual);
    screenshot(u"unsandboxed"_s);

    click(find<QPushButton>(u"reenableSandbox"_s, banner));
    // Going back into the sandbox needs no confirmation; a single click on the banner is enough.
    ASSERT_TRUE(waitFor([&] { return !session.sandboxDisabled(); }));
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(SessionPaneEndToEnd, ABranchTwoCommitsAheadOffersCreatePRAndWarnsWhenGhCannotServe)
{
    // Declared first, so it is in place for the git commands below and for those of the
    // application, and lasts until the test ends.
    const test::IsolatedGitConfig gitConfig;

    // The same folder that openSession() uses. The repository must be complete before the session
    // opens there.
    const QString folder = projects().path(u"shop"_s);
    test::initRepository(folder);
    // The commits go on a branch of their own, so that main stays behind and there is something to
    // compare with.
    test::git(folder, {u"checkout"_s, u"-q"_s, u"-b"_s, u"invoices"_s});
    // One commit per file, so the branch ends 2 ahead of main, the number expected in the state
    // and in the label.
    for (const QString &name : {u"a.txt"_s, u"b.txt"_s}) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("line\n");
        // Closed here so that the text is on disk before git adds the file.
        file.close();
        test::git(folder, {u"add"_s, name});
        test::git(folder, {u"commit"_s, u"-q"_s, u"-m"_s, u"Add "_s + name});
    }

    start();
    // The pane takes whether gh is there when it is made: after the check answered.
    ASSERT_TRUE(waitFor([] { return workspace().ghStatus().has_value(); }, std::chrono::seconds(30)));
    // The git runner always searches /usr/bin, so a gh there cannot be hidden:
    // the warning stands whenever gh is missing or not signed in.
    const DevToolStatus gh = *workspace().ghStatus();
    // The warning is expected to be the opposite of this value. With gh installed but
    // authenticated false it is false, so the warning must show; the test thus fits machines with
    // and without a usable gh.
    const bool ghServes = gh.installed && gh.authenticated != false;
    AgentViewModel &session = openSession();
    // The refresh answers later, so the state is awaited before its count is read.
    session.refreshPRState();
    ASSERT_TRUE(waitFor([&] { return session.prState().has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(session.prState()->aheadCount, 2);
    auto *detail = waitForVisible<QLabel>(u"prBranchDetail"_s);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->text(), u"· 2 ahead of main"_s);
    auto *create = waitForVisible<QPushButton>(u"createPRButton"_s);
    ASSERT_TRUE(create);
    EXPECT_EQ(create->text(), u"Create PR"_s);
    EXPECT_TRUE(create->toolTip().endsWith(u" (base: main)"_s)) << create->toolTip().toStdString();
    EXPECT_EQ(find<QWidget>(u"ghWarning"_s)->isVisible(), !ghServes);
    screenshot(u"ahead"_s);
}

TEST_F(SessionPaneEndToEnd, ASecondCriticalComputerCallOffersAllowAllOnReturn)
{
    start();
    // A setting of the application rather than of the session, switched on before the session is
    // opened and off again at the end.
    SessionDefaults::setDesktopControlEnabled(true);
    AgentViewModel &session = openSession();
    session.setApprovalPolicy(ApprovalPolicy::manual);
    // A click in an app that is not there: asked as critical, then fails harmlessly.
    const QList<ScriptedReply> script = {
        {.toolName = u"computer"_s,
         .toolArguments = {{u"action"_s, u"click"_s}, {u"app"_s, u"No Such Player"_s}, {u"element"_s, u"Play"_s}}},
        {.text = u"Done."_s},
    };
    scriptTurn(server, script);
    auto *field = waitForVisible<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);
    auto *transcript = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    ASSERT_TRUE(transcript);

    // A message to send, and whether Return on the bar it brings up should allow all further calls
    // of the tool.
    struct Round {
        QString message;
        bool allowAll;
    };
    // The same call is made twice. The first time Return allows just that call; the second time it
    // takes the wider choice, so the two checks at the end expect false, false and then true,
    // true.
    for (const Round &round : {Round{u"Press play."_s, false}, Round{u"Press play again."_s, true}}) {
        type(field, round.message);
        key(field, Qt::Key_Return);
        auto *bar = waitForVisible(u"approvalBar"_s, std::chrono::seconds(30));
        ASSERT_TRUE(bar);
        EXPECT_EQ(find<QLabel>(u"approvalTitle"_s, bar)->text(), u"Approve computer?"_s);
        EXPECT_TRUE(find<QWidget>(u"approvalNote"_s, bar)->isVisible());
        auto *allowAll = find<QPushButton>(u"allowAllButton"_s, bar);
        // The button is there with this label in both rounds. What differs is whether Return picks
        // it.
        EXPECT_EQ(allowAll->text(), u"Allow all “computer” actions"_s);
        // Return belongs to the composer while it has focus: move it away.
        transcript->setFocus();
        screenshot(round.allowAll ? u"critical-again"_s : u"critical-first"_s);
        key(transcript, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return !session.pendingApproval() && !session.isRunning(); }, std::chrono::seconds(30)));
        // Allowing all from a critical call does two things: it switches the policy, and it lists
        // the tool among those the user has exempted.
        EXPECT_EQ(session.approvalPolicy() == ApprovalPolicy::autoApproveAll, round.allowAll);
        EXPECT_EQ(session.userExemptedTools().contains(u"computer"_s), round.allowAll);
        // Gives the focus back to the composer, where the next round's message is typed and sent.
        field->setFocus();
    }
    SessionDefaults::setDesktopControlEnabled(false);
}

} // namespace
} // namespace pellox
