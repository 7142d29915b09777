// A long paste in the real application, across a restart: pasted with
// Ctrl+V on the display's keyboard into the composer, it becomes a chip that
// says how much of it goes to the model; sent in a turn the service fails, it
// is kept whole beside the session, and the application started again over
// the same home opens the whole of it from the saved row. Deleting the
// session deletes it, and the session's activity log. Each run of the
// application is a process of its own (its models are the process's): the
// test runs this binary twice over one home, once to paste and send, once to
// reopen.
#include "AgentCore/FileSessionLog.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Kit/WholeTextView.h"
#include "AppUI/SessionPane/AttachmentChips.h"
#include "AppUI/SessionPane/ComposerField.h"
#include "AppUI/SessionPane/TranscriptRowDelegate.h"
#include "AppUI/Transcript/TranscriptScrollView.h"
#include "AppModel/Transcript/TranscriptGroupsModel.h"
#include "ModelKit/Backend.h"
#include "Secrets/Keychain.h"
#include "SessionStore/AsyncFileStore.h"
#include "SessionStore/FileStore.h"
#include "Support/Ids.h"
#include "support/Deadlines.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/app/SeededSession.h"
#include "support/app/WidgetDriving.h"
#include "support/app/e2e/AppHarness.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPointer>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>


using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::ScriptedResponse;

// Which run of the application this process is, and over which home.
constexpr auto phaseVariable = "PELLOX_TEST_PASTE_PHASE";
constexpr auto homeVariable = "PELLOX_TEST_PASTE_HOME";
constexpr auto sessionVariable = "PELLOX_TEST_PASTE_SESSION";

constexpr qsizetype pasteBytes = 5'200'000;
constexpr qsizetype sentCap = 200'000;

// 5.2 MB of log lines, some characters two bytes long, the same in every run.
QString pastedLog()
{
    QByteArray bytes;
    bytes.reserve(pasteBytes + 64);
    for (int line = 0; bytes.size() < pasteBytes; ++line)
        bytes += "2026-12-29 06:00:" + QByteArray::number(line % 60).rightJustified(2, '0') + " Zeile ä "
                 + QByteArray::number(line) + " …\n";
    bytes.truncate(pasteBytes - 1);
    bytes += 'x';
    return QString::fromUtf8(bytes);
}

QString sessionFolder(const QString &home)
{
    return home + u"/pellox/sessions"_s;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PasteEndToEnd : public test::AppHarness {
protected:
    // One run of this test's process with `phase`, over `home`; its exit code.
    static int runPhase(const QString &phase, const QString &home, const QString &session = {})
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(phaseVariable), phase);
        env.insert(QString::fromLatin1(homeVariable), home);
        env.insert(QString::fromLatin1(sessionVariable), session);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--gtest_filter=%1.%2"_s.arg(QString::fromLatin1(info->test_suite_name()),
                                                   QString::fromLatin1(info->name()))});
        if (!child.waitForStarted(test::scaledMs(10000)))
            return -1;
        if (!test::eventually([&] { return child.state() == QProcess::NotRunning; }, std::chrono::seconds(240))) {
            child.kill();
            child.waitForFinished();
            return -2;
        }
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -3;
    }

    // The session's transcript list, its delegate, and where its user row lies.
    struct ShownRow {
        TranscriptScrollView *list = nullptr;
        TranscriptRowDelegate *delegate = nullptr;
        QRect rect;
    };
    ShownRow userRow(const AgentViewModel &session)
    {
        ShownRow shown;
        shown.list = find<TranscriptScrollView>(u"TranscriptScrollView"_s, &mainWindow());
        if (!shown.list)
            return shown;
        shown.delegate = shown.list->findChild<TranscriptRowDelegate *>();
        for (const TranscriptItem &item : session.transcript()->items()) {
            if (item.kind != TranscriptItem::Kind::user)
                continue;
            const QModelIndex index = shown.list->model()->index(shown.list->groups().rowOfItem(item.id), 0);
            shown.list->scrollTo(index);
            shown.rect = shown.list->visualRect(index);
            break;
        }
        return shown;
    }

    void sendAndFail(const QString &home);
    void reopen(const QString &home, const QUuid &id);
};

// The first run: paste, send, see the turn fail, quit.
void PasteEndToEnd::sendAndFail(const QString &home)
{
    const test::ScopedEnv dataHome("XDG_DATA_HOME", home.toUtf8());
    test::KeyringLock keyringLock;
    ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
    const auto removeKey = qScopeGuard([] { Keychain::remove(keychainAccount(Backend::openRouter)); });
    // Every call fails at once, and the agent's retries come without a wait.
    LoopbackHttpServer server;
    server.setHandler([](const RecordedRequest &) {
        return ScriptedResponse::json(500, R"({"error":{"message":"upstream down"}})").header("Retry-After", "0");
    });
    start();
    AgentViewModel &session = openRouterSession(u"logs"_s, server.url());
    std::optional<bool> succeeded;
    session.setOnTurnComplete([&succeeded](bool success, double, QString) { succeeded = success; });
    auto *field = waitForVisible<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);
    field->setFocus();
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));

    // Pasted as a person pastes: the clipboard, then Ctrl+V on the keyboard.
    const QString whole = pastedLog();
    QApplication::clipboard()->setText(whole);
    ASSERT_TRUE(test::pressOnDisplay(u"ctrl+v"_s));
    ASSERT_TRUE(waitFor([&] { return session.attachments().size() == 1; }));
    EXPECT_TRUE(field->toPlainText().isEmpty());
    auto *chip = waitForVisible<AttachmentChip>(u"attachmentChip"_s);
    ASSERT_TRUE(chip);
    auto *note = find<QWidget>(u"attachmentNote"_s, chip);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->accessibleName(), u"5.2 MB · first 200 KB sent"_s);
    EXPECT_EQ(chip->toolTip(), u"Pasted text.txt · 5.2 MB · first 200 KB sent"_s);
    screenshot(u"pasted-chip"_s);

    type(field, u"Why does this log stop?"_s);
    key(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return succeeded.has_value(); }, std::chrono::seconds(120)));
    EXPECT_FALSE(*succeeded);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(FileStore::defaultDirectory() + u'/'
                                                       + Ids::uuidText(session.sessionID()) + u".json"_s); }));

    // The model got the first 200 KB and a word that the rest was cut.
    const auto turnRequest = std::find_if(server.requests().begin(), server.requests().end(),
                                          [](const RecordedRequest &request) {
                                              return QJsonDocument::fromJson(request.body).object().contains(u"tools"_s);
                                          });
    ASSERT_NE(turnRequest, server.requests().end());
    const QJsonArray messages = QJsonDocument::fromJson(turnRequest->body).object().value(u"messages"_s).toArray();
    ASSERT_FALSE(messages.isEmpty());
    const QString sent = messages.last().toObject().value(u"content"_s).toString();
    const qsizetype at = sent.indexOf(whole.first(1000));
    ASSERT_GE(at, 0);
    const QString sentPaste = sent.mid(at, sent.indexOf(u"\n[the rest of Pasted text.txt was cut here]"_s) - at);
    EXPECT_TRUE(whole.startsWith(sentPaste));
    EXPECT_LE(sentPaste.toUtf8().size(), sentCap);
    EXPECT_GT(sentPaste.toUtf8().size(), sentCap - 4);
    EXPECT_TRUE(sent.contains(u"--- Pasted text.txt (cut: only its first 200 KB of 5.2 MB follow) ---"_s));

    // The failed turn's row still has its paste, whose tile says what was sent.
    ASSERT_TRUE(waitFor([&] {
        const ShownRow row = userRow(session);
        return row.delegate && row.rect.height() > 40;
    }));
    screenshot(u"failed-turn"_s);
    ASSERT_TRUE(waitFor([] { return WorkspaceViewModel::shared().store()->idle(); }));
}

// The second run, over the same home: the saved row opens the whole paste,
// and deleting the session deletes it.
void PasteEndToEnd::reopen(const QString &home, const QUuid &id)
{
    const test::ScopedEnv dataHome("XDG_DATA_HOME", home.toUtf8());
    start();
    WorkspaceViewModel &workspace = WorkspaceViewModel::shared();
    auto opening = workspace.open(id);
    const TranscriptItem *question = nullptr;
    ASSERT_TRUE(waitFor([&] {
        AgentViewModel *shown = workspace.selectedSession();
        if (!shown || shown->sessionID() != id)
            return false;
        for (const TranscriptItem &item : shown->transcript()->items()) {
            if (item.kind == TranscriptItem::Kind::user)
                question = &item;
        }
        return question != nullptr;
    }));
    AgentViewModel &session = *workspace.selectedSession();
    EXPECT_EQ(question->body, u"Why does this log stop?"_s);
    ASSERT_EQ(question->attachments.size(), 1);
    EXPECT_EQ(question->attachments.first().sizeNote(), u"5.2 MB · first 200 KB sent"_s);

    ShownRow row;
    QList<QRect> tiles;
    ASSERT_TRUE(waitFor([&] {
        row = userRow(session);
        tiles = row.delegate && row.rect.height() > 40
                    ? row.delegate->attachmentTiles(row.rect, *question, row.list->viewport())
                    : QList<QRect>();
        return tiles.size() == 1 && row.list->viewport()->rect().contains(tiles.first());
    }));
    screenshot(u"reopened-row"_s);
    QTest::mouseClick(row.list->viewport(), Qt::LeftButton, {}, tiles.first().center());
    WholeTextWindow *opened = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<WholeTextWindow *>(top); window && window->isVisible())
                opened = window;
        }
        return opened != nullptr;
    }, std::chrono::seconds(60)));
    EXPECT_TRUE(opened->view()->wholeText() == pastedLog()) << "the whole paste did not open";
    opened->view()->moveCursor(QTextCursor::Start);
    screenshot(u"whole-paste"_s, opened);
    // It deletes itself once closed.
    const QPointer<WholeTextWindow> first(opened);
    opened->close();
    ASSERT_TRUE(waitFor([&] { return !first; }));

    // By keys alone: Tab walks the transcript's controls to the paste's tile,
    // and Return on the display's keyboard opens it again.
    mainWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow(), test::scaledMs(5000)));
    row.list->setFocus(Qt::TabFocusReason);
    const auto onPaste = [&] {
        const std::optional<TranscriptScrollView::KeyStop> stop = row.list->keyStop();
        return row.list->hasFocus() && stop && stop->key == u"paste:0"_s;
    };
    for (int press = 0; press < 40 && !onPaste(); ++press)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &mainWindow(), Qt::Key_Tab);
    ASSERT_TRUE(onPaste()) << "Tab never reached the paste's tile";
    ASSERT_TRUE(test::pressOnDisplay(u"Return"_s));
    ASSERT_TRUE(waitFor([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<WholeTextWindow *>(top); window && window->isVisible())
                return window->view()->wholeText().size() == pastedLog().size();
        }
        return false;
    }, std::chrono::seconds(60)));

    workspace.remove(id);
    const QString folder = sessionFolder(home);
    ASSERT_TRUE(waitFor([&] {
        return !QFileInfo::exists(folder + u'/' + Ids::uuidText(id) + u".json"_s)
               && !QFileInfo::exists(folder + u'/' + Ids::uuidText(id) + u".pastes"_s);
    }));
}

TEST_F(PasteEndToEnd, APasteSentInAFailedTurnOpensWholeAfterARestartAndGoesWithItsSession)
{
    const QString phase = qEnvironmentVariable(phaseVariable);
    if (phase == u"send"_s) {
        sendAndFail(qEnvironmentVariable(homeVariable));
        return;
    }
    if (phase == u"reopen"_s) {
        const std::optional<QUuid> id = Ids::parseUuid(qEnvironmentVariable(sessionVariable));
        ASSERT_TRUE(id);
        reopen(qEnvironmentVariable(homeVariable), *id);
        return;
    }

    // Both runs over one home, which also holds a session that has no paste.
    const test::TempWorkspace home;
    const FileStore files(FileStore::Options{sessionFolder(home.root())});
    const PersistedSession other =
        test::seededSession(u"Quarterly numbers"_s, std::nullopt, QDateTime::currentDateTimeUtc(), false);
    files.save(other);
    const QByteArray otherBytes = bytesOf(files.sessionPath(other.id));
    ASSERT_FALSE(otherBytes.isEmpty());

    ASSERT_EQ(runPhase(u"send"_s, home.root()), 0) << "the first run failed";
    const QStringList saved = QDir(files.location()).entryList({u"*.pastes"_s}, QDir::Dirs);
    ASSERT_EQ(saved.size(), 1) << "no paste kept beside the session";
    const QString pastes = files.location() + u'/' + saved.first();
    const QUuid id = *Ids::parseUuid(saved.first().chopped(7));
    const QStringList kept = QDir(pastes).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    const QString pasteFile = pastes + u'/' + kept.first();
    EXPECT_TRUE(bytesOf(pasteFile) == pastedLog().toUtf8());
    EXPECT_EQ(test::modeOf(pasteFile), 0600);
    EXPECT_EQ(test::modeOf(pastes), 0700);
    // The session file names the paste and holds only what was sent of it.
    const QByteArray sessionBytes = bytesOf(files.sessionPath(id));
    EXPECT_TRUE(sessionBytes.contains(kept.first().toUtf8()));
    EXPECT_FALSE(sessionBytes.contains(pastedLog().toUtf8().mid(sentCap + 10'000, 200)));
    EXPECT_LT(sessionBytes.size(), 2 * pasteBytes / 5);

    // The failed turn's activity log, with the part of the paste it sent.
    const QString log = home.root() + u"/pellox/logs/"_s + FileSessionLog::sessionLogName(id) + u".jsonl"_s;
    ASSERT_TRUE(QFileInfo::exists(log)) << log.toStdString();

    ASSERT_EQ(runPhase(u"reopen"_s, home.root(), Ids::uuidText(id)), 0) << "the second run failed";
    EXPECT_FALSE(QFileInfo::exists(pasteFile));
    EXPECT_FALSE(QFileInfo::exists(pastes));
    EXPECT_FALSE(QFileInfo::exists(log)) << "the deleted session's activity log stayed";
    // The session without a paste is as it was, byte for byte.
    EXPECT_EQ(bytesOf(files.sessionPath(other.id)), otherBytes);
}

} // namespace
} // namespace pellox
