#include "AppModel/Shell/StartupGate.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Settings/SettingsView.h"
#include "AppUI/Shell/RootView.h"
#include "pellox/PelloxApp.h"
#include "support/Deadlines.h"
#include "support/app/Screenshots.h"
#include "AppTestSupport.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace pellox {
namespace {

using Scenes = test::AppTest;

QString pelloxBinary()
{
    // The build puts the application one folder above the test binaries.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../pellox");
}

TEST_F(Scenes, StartOpensOneMainWindowAndTheTrayPanelBringsItBack)
{
    const auto app = PelloxApp::start();
    ASSERT_TRUE(app);
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("co.brennwick.pellox"));
    ASSERT_EQ(app->mainWindows().size(), 1);
    QMainWindow *window = app->mainWindows().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::scaledMs(5000)));
    EXPECT_EQ(window->objectName(), QStringLiteral("main"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("pellox"));
    EXPECT_EQ(window->size(), QSize(1200, 820));
    EXPECT_TRUE(qobject_cast<RootView *>(window->centralWidget()));
    test::saveScreenshot(*window, QStringLiteral("pellox-main-window"));

    // Open with a main window present: it comes to the front, no second one.
    QWidget *panel = app->showTrayPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, test::scaledMs(5000)));
    test::saveScreenshot(*panel, QStringLiteral("pellox-tray-panel"));
    QTest::mouseClick(panel->findChild<QWidget *>(QStringLiteral("openMainWindow")), Qt::LeftButton);
    EXPECT_EQ(app->mainWindows(), QList<QMainWindow *>{window});

    // With none (closed outside the event loop, so nothing quits): a new one.
    window->close();
    EXPECT_TRUE(test::eventually([&] { return app->mainWindows().isEmpty(); }, std::chrono::seconds(5)));
    panel = app->showTrayPanel();
    QTest::mouseClick(panel->findChild<QWidget *>(QStringLiteral("openMainWindow")), Qt::LeftButton);
    ASSERT_EQ(app->mainWindows().size(), 1);
    EXPECT_TRUE(app->mainWindows().first()->objectName().startsWith(QStringLiteral("main")));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(app->mainWindows().first(), test::scaledMs(5000)));

    QWidget *settings = app->showSettingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, test::scaledMs(5000)));
    EXPECT_TRUE(settings->findChild<SettingsView *>());
    EXPECT_FALSE(qobject_cast<QMainWindow *>(settings));
    EXPECT_EQ(app->showSettingsWindow(), settings) << "one settings window";
}

// The names of this process's child processes, from every thread's list.
QStringList childProcessNames()
{
    QStringList names;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
            if (!pid.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly))
                names.append(QString::fromLocal8Bit(comm.readAll().trimmed()));
        }
    }
    return names;
}

// Remembers the child processes running when the main window first paints,
// and whether the start still held its gate then (a window that takes over a
// second to paint, on a loaded machine, lets the gate open first).
class FirstPaintChildren : public QObject
{
public:
    FirstPaintChildren() { qApp->installEventFilter(this); }
    ~FirstPaintChildren() override { qApp->removeEventFilter(this); }
    std::optional<QStringList> atFirstPaint;
    bool gateHeld = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!atFirstPaint && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window()->objectName() == QStringLiteral("main")) {
            atFirstPaint = childProcessNames();
            gateHeld = StartupGate::isHeld();
        }
        return false;
    }
};

TEST_F(Scenes, TheGitAndGhChecksStartOnceTheFirstWindowHasPainted)
{
    ASSERT_TRUE(childProcessNames().isEmpty()) << childProcessNames().join(u' ').toStdString();
    const FirstPaintChildren watcher;
    const auto app = PelloxApp::start();
    ASSERT_TRUE(app);
    const WorkspaceViewModel &workspace = WorkspaceViewModel::shared();
    const QStringList atStart = childProcessNames();
    EXPECT_TRUE(atStart.isEmpty()) << "started with the window: " << atStart.join(u' ').toStdString();
    EXPECT_TRUE(workspace.devToolStatuses().isEmpty());
    EXPECT_TRUE(StartupGate::isHeld());

    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->mainWindows().first(), test::scaledMs(5000)));
    ASSERT_TRUE(test::eventually([&] { return watcher.atFirstPaint.has_value(); }, std::chrono::seconds(10)));
    if (watcher.gateHeld) {
        EXPECT_TRUE(watcher.atFirstPaint->isEmpty())
            << "running at the first paint: " << watcher.atFirstPaint->join(u' ').toStdString();
    }
    // Then they run, as before.
    EXPECT_TRUE(test::eventually([&] { return workspace.gitStatus() && workspace.ghStatus(); },
                                 std::chrono::seconds(60)));
}

TEST_F(Scenes, WindowsOpenWhollyOnTheScreenAndTheSettingsWindowCentredOverTheMainOne)
{
    const auto app = PelloxApp::start();
    ASSERT_TRUE(app);
    QMainWindow *window = app->mainWindows().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect screen = window->screen()->availableGeometry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.contains(window->frameGeometry()); }, 5000))
        << "main window frame off the screen";

    // A small main window at the bottom of the screen: centred over it, the
    // settings window would reach past the bottom edge.
    window->resize(window->minimumSize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == window->minimumSize(); }, 5000));
    const int frameHeight = window->frameGeometry().height();
    window->move(window->x(), screen.bottom() + 1 - frameHeight);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->frameGeometry().bottom() >= screen.bottom() - 2; }, 5000))
        << window->frameGeometry().bottom();
    ASSERT_GT(window->frameGeometry().center().y() + 620 / 2, screen.bottom()) << "the case needs a low window";
    window->activateWindow();
    QWidget *settings = app->showSettingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.contains(settings->frameGeometry()); }, 5000))
        << "settings frame " << settings->frameGeometry().y() << " + " << settings->frameGeometry().height();
    // Sideways it stays centred over the main window.
    EXPECT_NEAR(settings->frameGeometry().center().x(), window->frameGeometry().center().x(), 2);
    EXPECT_NE(settings->minimumSize(), settings->maximumSize()) << "the settings window can be resized";
    EXPECT_EQ(settings->size(), QSize(760, 620));
}

TEST_F(Scenes, SecondStartOnTheSameDataFolderRaisesTheFirstAndExitsZero)
{
    const auto app = PelloxApp::start();
    ASSERT_TRUE(app);
    // With its window closed, the raise request shows in a window opening again.
    app->mainWindows().first()->close();
    ASSERT_TRUE(test::eventually([&] { return app->mainWindows().isEmpty(); }, std::chrono::seconds(5)));

    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(pelloxBinary(), {});
    ASSERT_TRUE(second.waitForStarted()) << pelloxBinary().toStdString();
    // This process answers the request from its event loop while waiting.
    ASSERT_TRUE(test::eventually([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_EQ(app->mainWindows().size(), 1);
    EXPECT_TRUE(app->mainWindows().first()->isVisible());
}

TEST_F(Scenes, StartTakesOverFromAnInstanceThatWasKilled)
{
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(pelloxBinary(), {});
    ASSERT_TRUE(first.waitForStarted());
    const QString lock = m_data.path(QStringLiteral("pellox/instance.lock"));
    // Its lock is taken before its socket opens, and both before its window.
    ASSERT_TRUE(test::eventually([&] { return QFile::exists(lock); }, std::chrono::seconds(60)));
    ASSERT_TRUE(test::eventually([&] { return QFile(lock).size() > 0; }, std::chrono::seconds(10)));
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished());
    ASSERT_TRUE(QFile::exists(lock)) << "a killed holder leaves its lock";

    const auto app = PelloxApp::start();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->mainWindows().size(), 1);
}

} // namespace
} // namespace pellox
