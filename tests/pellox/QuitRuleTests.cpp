#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "SessionStore/AsyncFileStore.h"
#include "pellox/AppDelegate.h"
#include "pellox/PelloxApp.h"
#include "AppTestSupport.h"
#include "support/Deadlines.h"
#include "support/RunTask.h"
#include "support/app/e2e/TrayHost.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

namespace pellox {
namespace {

TEST(AppDelegate, LastWindowClosingQuitsUnlessTheTrayIconIsReallyShown)
{
    struct Case {
        bool showMenuBarIcon;
        bool systemTrayAvailable;
        bool quits;
    };
    const Case cases[] = {
        {true, true, false},
        // The setting alone would leave a process nobody can reach.
        {true, false, true},
        {false, true, true},
        {false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << c.showMenuBarIcon << ", tray " << c.systemTrayAvailable);
        EXPECT_EQ(AppDelegate::applicationShouldTerminateAfterLastWindowClosed(c.showMenuBarIcon, c.systemTrayAvailable),
                  c.quits);
    }
}

using test::TrayHost;
using QuitRule = test::AppTest;

TEST_F(QuitRule, WithATrayHostTheIconShowsAndClosingTheWindowKeepsTheApplication)
{
    TrayHost tray;
    ASSERT_TRUE(tray.waitUntilAvailable()) << "trayer did not provide a system tray";

    const auto app = PelloxApp::start();
    ASSERT_TRUE(app);
    // The icon comes once the window has painted.
    ASSERT_TRUE(test::eventually([&] { return app->trayIcon() != nullptr; }, std::chrono::seconds(10)));
    EXPECT_TRUE(app->trayIcon()->isVisible());
    // Embedded in the tray, the icon has a place on the screen.
    EXPECT_TRUE(test::eventually([&] { return !app->trayIcon()->geometry().isEmpty(); }, std::chrono::seconds(10)));

    EXPECT_FALSE(test::closingQuits(app->mainWindows().first()));
    EXPECT_TRUE(app->mainWindows().isEmpty());

    // The panel brings a main window back.
    QWidget *panel = app->showTrayPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, test::scaledMs(5000)));
    const QRect icon = app->trayIcon()->geometry();
    EXPECT_TRUE(panel->geometry().left() == icon.left() || panel->geometry().right() == panel->screen()->availableGeometry().right())
        << "panel at the icon";
    auto *open = panel->findChild<QWidget *>(QStringLiteral("openMainWindow"));
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_EQ(app->mainWindows().size(), 1);
    EXPECT_TRUE(app->mainWindows().first()->isVisible());
    EXPECT_FALSE(panel->isVisible());

    // Turning the setting off removes the icon at once; closing then quits.
    SettingsStore::standard().setBool(QString::fromLatin1(SessionDefaults::showMenuBarIconKey), false);
    EXPECT_FALSE(app->trayIcon());
    EXPECT_TRUE(test::closingQuits(app->mainWindows().first()));
}

TEST_F(QuitRule, WithoutATrayHostClosingTheLastWindowQuits)
{
    if (!test::eventually([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(5)))
        GTEST_SKIP() << "the display has a system tray of its own";

    const auto app = PelloxApp::start();
    ASSERT_TRUE(app);
    // The setting is on (absent reads as on), but no tray can show the icon.
    EXPECT_TRUE(SessionDefaults::showMenuBarIcon());
    ASSERT_EQ(app->mainWindows().size(), 1);
    EXPECT_TRUE(test::closingQuits(app->mainWindows().first()));
}

// Closing the last main window where that quits, while a session could not be
// saved: the window stays and asks "Quit without saving?" with the session;
// Cancel keeps it open, Quit Anyway quits. With the work saved it closes unasked.
TEST_F(QuitRule, ClosingTheLastWindowWithUnsavedWorkAsksFirst)
{
    if (!test::eventually([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(5)))
        GTEST_SKIP() << "the display has a system tray of its own";

    const auto app = PelloxApp::start();
    ASSERT_TRUE(app);
    ASSERT_EQ(app->mainWindows().size(), 1);
    // Watched: closing and quitting delete it.
    QPointer<QMainWindow> window = app->mainWindows().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::scaledMs(5000)));
    WorkspaceViewModel &workspace = WorkspaceViewModel::shared();
    ASSERT_FALSE(workspace.live().isEmpty());
    AgentViewModel *session = workspace.live().first();
    session->setSessionTitle(QStringLiteral("Parser"));
    session->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = QStringLiteral("hi")}});
    // A folder in the session file's place stops the write, also for root.
    const QString path = session->store()->sessionPath(session->sessionID());
    ASSERT_TRUE(QDir().mkpath(path));
    test::runTask(session->persist(true));
    ASSERT_TRUE(session->saveFailure());

    const auto question = [&window]() -> QMessageBox * {
        return window ? window->findChild<QMessageBox *>(QStringLiteral("quitConfirmation")) : nullptr;
    };
    // The question comes as the window is asked to close, before it goes.
    {
        const test::QuitWatcher watcher;
        EXPECT_FALSE(window->close()) << "the window closed without asking";
        ASSERT_TRUE(test::eventually([&] { return question() && question()->isVisible(); }));
        EXPECT_EQ(question()->windowTitle(), QStringLiteral("Quit without saving?"));
        EXPECT_TRUE(question()->text().contains(QStringLiteral("The session “Parser”"))) << question()->text().toStdString();
        EXPECT_TRUE(window->isVisible());
        QPushButton *cancel = nullptr;
        for (QAbstractButton *button : question()->buttons())
            if (button->text() == QStringLiteral("Cancel"))
                cancel = qobject_cast<QPushButton *>(button);
        ASSERT_TRUE(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_TRUE(test::eventually([&] { return !question(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(window && window->isVisible());
        EXPECT_EQ(watcher.quits(), 0);
    }

    // Saved, the window closes and quits unasked.
    ASSERT_TRUE(QDir(path).removeRecursively());
    test::runTask(session->retrySave());
    ASSERT_FALSE(session->saveFailure());
    EXPECT_TRUE(test::closingQuits(window));
    EXPECT_FALSE(question());

    // Unsaved again, in a new window: Quit Anyway quits.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    session->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = QStringLiteral("again")}});
    test::runTask(session->persist(true));
    ASSERT_TRUE(session->saveFailure());
    window = app->showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::scaledMs(5000)));
    const test::QuitWatcher watcher;
    QTimer::singleShot(0, window, [&window] { window->close(); });
    ASSERT_TRUE(window);
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QMessageBox *box = question();
        if (!box || !box->isVisible())
            return;
        for (QAbstractButton *button : box->buttons())
            if (button->text() == QStringLiteral("Quit Anyway"))
                button->click();
    });
    answer.start();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(test::scaledMs(30000));
    EXPECT_EQ(QCoreApplication::exec(), 0) << "nothing asked or nothing quit";
    EXPECT_GT(watcher.quits(), 0);
    ASSERT_TRUE(QDir(path).removeRecursively());
}

// A command's answer saves nothing by itself: the row of the last command
// before Quit is saved by Quit, and is there when the session is read again.
TEST_F(QuitRule, QuitSavesTheRowOfTheLastCommand)
{
    const auto app = PelloxApp::start();
    ASSERT_TRUE(app);
    WorkspaceViewModel &workspace = WorkspaceViewModel::shared();
    ASSERT_FALSE(workspace.live().isEmpty());
    AgentViewModel *session = workspace.live().first();
    session->setSessionTitle(QStringLiteral("Parser"));
    session->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = QStringLiteral("hi")}});
    test::runTask(session->persist(true));
    ASSERT_FALSE(session->saveFailure());
    const QString path = session->store()->sessionPath(session->sessionID());
    const auto savedRows = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly)
                   ? QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("transcript")).toArray()
                   : QJsonArray();
    };
    const qsizetype before = savedRows().size();

    session->setInput(QStringLiteral("/cwd"));
    test::runTask(session->submit());
    ASSERT_EQ(session->transcript()->items().last().title, QStringLiteral("cwd"));
    test::runTask(session->store()->modificationDate(session->sessionID())); // what the store had to do is done
    EXPECT_EQ(savedRows().size(), before) << "the command saved by itself";

    QTimer::singleShot(0, app.get(), [&app] { app->requestQuit(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(test::scaledMs(30000));
    ASSERT_EQ(QCoreApplication::exec(), 0) << "Quit asked or did not quit";
    const QJsonArray rows = savedRows();
    ASSERT_EQ(rows.size(), before + 1);
    EXPECT_EQ(rows.last().toObject().value(QStringLiteral("title")).toString(), QStringLiteral("cwd"));
    EXPECT_EQ(rows.last().toObject().value(QStringLiteral("body")).toString(),
              session->workingDirectory().toLocalFile());
}

} // namespace
} // namespace pellox
