// Starts beside a running application, over one data folder: a start that
// cannot reach the first (it hangs, or listens under another runtime folder)
// says why in a dialog instead of exiting unseen; a start that is refused
// leaves the files of the running one alone, while a start that runs removes
// what a save killed midway left behind.
#include "AppModel/Shell/SingleInstance.h"
#include "Support/Ids.h"
#include "Support/Paths.h"
#include "support/Deadlines.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/app/FakeNotificationServer.h"
#include "support/app/Screenshots.h"
#include "support/app/e2e/AppHarness.h"
#include "pellox/PelloxApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

// What a save killed between its temporary file and the rename leaves.
QString leaveTemporary(const QString &folder, const QString &fileName)
{
    EXPECT_TRUE(QDir().mkpath(folder));
    const QString path = folder + u'/' + fileName;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"id\":\"6F9619FF-8B86-D0");
    return path;
}

// The first instance holds the folder's lock but never answers: it hangs, or
// it listens under another XDG_RUNTIME_DIR. The second start waits for it,
// then says so in a dialog, and exits without starting, leaving the first
// one's files as they are.
TEST(SecondStart, AStartThatCannotReachTheFirstSaysWhyInADialogAndTouchesNothing)
{
    test::TempWorkspace data;
    const test::ScopedEnv dataHome("XDG_DATA_HOME", data.root().toUtf8());
    const QString sessions = Paths::userDataDir() + u"/sessions"_s;
    const QString leftover = leaveTemporary(sessions, Ids::newUuidText() + u".json.Ab12Cd"_s);
    QLockFile held(SingleInstance::lockFilePath(Paths::userDataDir()));
    ASSERT_TRUE(held.tryLock(0));

    std::optional<QString> shown;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&shown] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(top);
            if (!box || box->objectName() != u"anotherInstanceDoesNotAnswer"_s || !box->isVisible())
                continue;
            shown = box->text();
            test::saveScreenshot(*box, u"second-start-does-not-answer"_s);
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
        }
    });
    watch.start();
    int exitCode = 0;
    const std::unique_ptr<PelloxApp> app = PelloxApp::start(exitCode);
    watch.stop();

    EXPECT_FALSE(app);
    EXPECT_EQ(exitCode, 1);
    ASSERT_TRUE(shown) << "the start exited without a word";
    EXPECT_EQ(*shown, u"pellox is already running in another session and does not answer. Quit it there, or end "
                      u"it, then start pellox again."_s);
    EXPECT_TRUE(QFileInfo::exists(leftover)) << "a start that did not run removed the running one's file";
}

// Where no window of the start would be seen, the same words go to the
// desktop's notifications.
TEST(SecondStart, WithoutAWindowToShowTheReasonIsANotification)
{
    test::FakeNotificationServer server;
    ASSERT_TRUE(server.isRegistered()) << "no session bus, or another notification server holds the name";
    PelloxApp::sayAnotherInstanceDoesNotAnswer(false);
    ASSERT_EQ(server.notifyCalls().size(), 1);
    const test::FakeNotificationServer::NotifyCall &call = server.notifyCalls().first();
    EXPECT_EQ(call.appName, u"pellox"_s);
    EXPECT_EQ(call.summary, u"pellox"_s);
    EXPECT_EQ(call.body, u"pellox is already running in another session and does not answer. Quit it there, or end "
                         u"it, then start pellox again."_s);
    EXPECT_TRUE(call.actions.isEmpty());
}

class LeftTemporaries : public test::AppHarness {};

// A start that runs finds no writer of its folders alive: the temporary files
// killed saves left are gone before it shows its window. A second start while
// it runs is handed over to it, and removes nothing.
TEST_F(LeftTemporaries, AreGoneAfterTheNextStartAndAStartHandedOverLeavesThemAlone)
{
    const QString sessions = sessionFiles().location();
    const PersistedSession kept = seedSession(u"Quarterly numbers"_s);
    const QString boards = Paths::userDataDir() + u"/boards"_s;
    const QStringList left = {
        leaveTemporary(sessions, Ids::uuidText(kept.id) + u".json.Ab12Cd"_s),
        leaveTemporary(sessions, Ids::uuidText(kept.id) + u".meta.json.Zy98Xw"_s),
        leaveTemporary(sessions + u'/' + Ids::uuidText(kept.id) + u".pastes"_s, Ids::newUuidText() + u"-1.txt.q1W2e3"_s),
        leaveTemporary(boards, Ids::newUuidText() + u".json.Mn45Op"_s),
    };

    start();
    for (const QString &path : left)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(sessionFiles().sessionPath(kept.id)));

    // One left while this instance runs belongs to a save of its own: a
    // second start is refused, and leaves it.
    const QString ours = leaveTemporary(sessions, Ids::uuidText(kept.id) + u".json.Cd34Ef"_s);
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QCoreApplication::applicationDirPath() + u"/../pellox"_s, {});
    ASSERT_TRUE(second.waitForStarted(test::scaledMs(10000)));
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << "the second start was not handed over";
    EXPECT_TRUE(QFileInfo::exists(ours));
}

} // namespace
} // namespace pellox
