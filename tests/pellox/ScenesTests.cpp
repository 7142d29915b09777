#include "AppModel/Shell/StartupGate.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/SessionPane/SessionView.h"
#include "AppUI/Settings/SettingsView.h"
#include "AppUI/Shell/RootView.h"
#include "pellox/PelloxApp.h"
#include "support/Deadlines.h"
#include "support/app/Screenshots.h"
#include "AppTestSupport.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstdlib>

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

// Whether a region of a frame holds anything drawn over its background:
// a pixel well apart from the colour at the region's bottom-right corner.
bool holdsInk(const QImage &frame, const QRect &region)
{
    const QRect area = region.intersected(frame.rect());
    if (area.isEmpty())
        return false;
    const QRgb background = frame.pixel(area.bottomRight());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (test::isInk(frame.pixel(x, y), background))
                return true;
        }
    }
    return false;
}

// At the main window's first paint, whether the session pane was made; and,
// once that frame is on the screen, what the X server shows of the window.
// The grab is asked for from the paint, so it comes after what the window
// itself does once its frame is out and before the window paints again.
class FirstFrame : public QObject
{
public:
    FirstFrame() { qApp->installEventFilter(this); }
    ~FirstFrame() override { qApp->removeEventFilter(this); }
    std::optional<bool> paneAtPaint;
    bool holdAtPaint = false;
    QImage pixels;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (paneAtPaint || event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        QWidget *window = static_cast<QWidget *>(watched)->window();
        if (window->objectName() != QStringLiteral("main"))
            return false;
        paneAtPaint = window->findChild<SessionView *>() != nullptr;
        holdAtPaint = window->findChild<QWidget *>(QStringLiteral("sessionPaneHold")) != nullptr;
        QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(window)] {
            if (window)
                pixels = test::onScreen(*window);
        });
        return false;
    }
};

// The first window paints before its session pane is made: its first frame
// shows the pane's background where the pane goes, then the pane appears
// there with the caret in its composer, and nothing else in the window has
// moved or changed.
TEST_F(Scenes, TheFirstFrameShowsBeforeTheSessionPaneWhichThenAppearsWithNothingElseChanged)
{
    const FirstFrame first;
    const auto app = PelloxApp::start();
    ASSERT_TRUE(app);
    QMainWindow *window = app->mainWindows().first();
    EXPECT_FALSE(window->findChild<SessionView *>()) << "the pane was made before the window showed";
    EXPECT_TRUE(window->findChild<QWidget *>(QStringLiteral("sessionPaneHold")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::scaledMs(5000)));
    ASSERT_TRUE(test::eventually([&] { return !first.pixels.isNull(); }, std::chrono::seconds(10)));
    QPointer<SessionView> pane;
    ASSERT_TRUE(test::eventually([&] {
        pane = window->findChild<SessionView *>();
        return pane && pane->isVisible();
    }, std::chrono::seconds(10)));
    EXPECT_FALSE(window->findChild<QWidget *>(QStringLiteral("sessionPaneHold"))) << "the hold stays";
    // The window's focus, whether or not the window manager made it active.
    EXPECT_TRUE(test::eventually([&] { return pane && pane->isAncestorOf(window->focusWidget()); }))
        << "the composer did not get the caret";

    const QWidget *sidebar = window->findChild<QWidget *>(QStringLiteral("sidebar"));
    const QWidget *detail = window->findChild<QWidget *>(QStringLiteral("detail"));
    ASSERT_TRUE(sidebar && detail);
    const QRect sidebarArea(sidebar->mapTo(window, QPoint(0, 0)), sidebar->size());
    const QRect detailArea(detail->mapTo(window, QPoint(0, 0)), detail->size());
    QImage settled;
    // The pane's own paint, on the screen.
    ASSERT_TRUE(test::eventually([&] {
        settled = test::onScreen(*window);
        return holdsInk(settled, detailArea);
    }, std::chrono::seconds(10))) << "the pane never showed";
    test::saveScreenshot(*window, QStringLiteral("Scenes.FirstFrame/settled-rendered"));
    first.pixels.save(test::screenshotPath(QStringLiteral("Scenes.FirstFrame/first-frame")));
    settled.save(test::screenshotPath(QStringLiteral("Scenes.FirstFrame/settled")));
    ASSERT_TRUE(first.paneAtPaint.has_value());
    if (!first.holdAtPaint) {
        // A window whose first paint came over a second late: the pane was
        // made before it, as a window that never paints has it.
        EXPECT_TRUE(*first.paneAtPaint);
        return;
    }
    EXPECT_FALSE(*first.paneAtPaint);
    EXPECT_FALSE(holdsInk(first.pixels, detailArea.adjusted(1, 1, -1, -1)))
        << "the first frame's pane area shows more than its background";
    // The sidebar, the menu bar and all, as they were.
    const QRect rest(0, 0, window->width(), detailArea.top());
    EXPECT_EQ(first.pixels.copy(sidebarArea), settled.copy(sidebarArea)) << "the sidebar changed";
    EXPECT_EQ(first.pixels.copy(rest), settled.copy(rest)) << "the window above the columns changed";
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
