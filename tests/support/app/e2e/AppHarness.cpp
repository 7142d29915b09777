/*
 * Runs the real application inside the test process and drives it in two ways: clicks, typing and
 * in-window drags are Qt events sent to its widgets, while pointer drags and wheel turns come from
 * an xdotool child that works through the X server. Seeding writes to disk through stores of the
 * harness's own, and start() counts what is there, builds the application and waits until the
 * workspace lists at least that many sessions, so seeds must come first. Teardown drops the
 * application object, ends the children of the process-wide models, then waits until nothing the
 * test started is still running.
 */
#include "support/app/e2e/AppHarness.h"

#include "AppModel/Connections/MCPCoordinator.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "SessionStore/AsyncFileStore.h"
#include "support/Deadlines.h"
#include "support/RunTask.h"
#include "support/app/QuietWait.h"
#include "support/app/Screenshots.h"
#include "support/app/SeededSession.h"
#include "ModelKit/ModelCatalog.h"
#include "pellox/PelloxApp.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QWindow>

namespace pellox::test {

namespace {

QString settingKey(const char *key)
{
    return QString::fromLatin1(key);
}

// Each test builds the application once: its models are the process's.
bool startedInThisProcess = false;

} // namespace

// The child processes that exist now are recorded before anything else, so that teardown can tell
// them from those the test starts. The member initialisers have run when the body begins, so the
// two stores are made with XDG_DATA_HOME already pointing at the test's folder.
AppHarness::AppHarness() : m_startedWith(descendantsOf(QCoreApplication::applicationPid()))
{
    // The shell's own settings start absent, whatever ran before in this settings folder.
    SettingsStore::standard().remove(settingKey(SessionDefaults::colorSchemeKey));
    SettingsStore::standard().remove(settingKey(SessionDefaults::showMenuBarIconKey));
    m_files = std::make_unique<FileStore>();
    m_boards = std::make_unique<BoardStore>();
}

AppHarness::~AppHarness()
{
    // Reset by hand because members are destroyed only after this body, which would be after the
    // wait for quiet below.
    m_app.reset();
    // A test that never called start() skips this step, so teardown does not reach for the shared
    // models on its account.
    if (startedInThisProcess)
        endProcessWideChildren();
    // What the workspace started (its reload, the check of git and gh, a
    // pull-request look-up) ends before the folders go. Work that outlives
    // the application is a leak: it fails the test, named.
    const QStringList still = waitUntilQuiet(m_startedWith);
    // A failed expectation does not leave the destructor, so the settings below are removed even
    // when something is still busy.
    EXPECT_TRUE(still.isEmpty()) << "still busy after the application ended:\n"
                                 << still.join(u'\n').toStdString();
    SettingsStore::standard().remove(settingKey(SessionDefaults::colorSchemeKey));
    SettingsStore::standard().remove(settingKey(SessionDefaults::showMenuBarIconKey));
}

void AppHarness::endProcessWideChildren()
{
    // The workspace and the MCP coordinator are the process's: they outlive
    // the application object, and their long-lived children (each session's
    // Python kernel, the MCP servers) end only with the process, whose
    // reapers follow it. This process goes on, so they end here, through
    // their owners, as they would then; anything else still running after
    // that is a leak.
    for (AgentViewModel *session : WorkspaceViewModel::shared().live())
        session->setKernel(nullptr);
    // This runs from the destructor, which is noexcept: an exception that got out would terminate
    // the process. Caught here, it becomes a test failure and the wait for quiet still follows.
    try {
        runTask(MCPCoordinator::shared().shutdown(), std::chrono::seconds(30));
    } catch (const std::exception &error) {
        ADD_FAILURE() << "the MCP servers did not stop: " << error.what();
    }
}

PersistedSession AppHarness::seedSession(const QString &title, const std::optional<QString> &folder,
                                         const QDateTime &updatedAt, bool archived)
{
    const PersistedSession session = seededSession(title, folder, updatedAt, archived);
    seedSession(session);
    return session;
}

// The check only records a failure; the session is saved either way. The order matters because
// start() counts the stored sessions once, before the application exists.
void AppHarness::seedSession(const PersistedSession &session)
{
    EXPECT_FALSE(m_app) << "seed before start()";
    m_files->save(session);
}

PersistedBoard AppHarness::seedBoard(const QString &title)
{
    EXPECT_FALSE(m_app) << "seed before start()";
    PersistedBoard board;
    board.id = QUuid::createUuid();
    board.title = title;
    board.createdAt = QDateTime::currentDateTimeUtc();
    // Copied rather than read from the clock again, so a new board's two times are exactly equal.
    board.updatedAt = board.createdAt;
    seedBoard(board);
    return board;
}

void AppHarness::seedBoard(const PersistedBoard &board)
{
    EXPECT_FALSE(m_app) << "seed before start()";
    m_boards->save(board);
}

std::optional<PersistedBoard> AppHarness::boardOnDisk(const QUuid &id) const
{
    return BoardStore().load(id);
}

AgentViewModel &AppHarness::openRouterSession(const QString &name, const QUrl &router)
{
    WorkspaceViewModel &workspace = WorkspaceViewModel::shared();
    const QString folder = m_projects.path(name);
    EXPECT_TRUE(QDir().mkpath(folder));
    QFile notes(QDir(folder).filePath(QStringLiteral("notes.txt")));
    EXPECT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("hello\n");
    // Closing flushes the text, so the file is complete on disk before a session opens on the
    // folder.
    notes.close();
    workspace.newSession(QUrl::fromLocalFile(folder));
    // Another session may be selected until the new one takes over, so having a selection is not
    // enough: the working directory must be this project's folder.
    EXPECT_TRUE(waitFor([&] {
        return workspace.selectedSession() && workspace.selectedSession()->workingDirectory().toLocalFile() == folder;
    }));
    AgentViewModel &session = *workspace.selectedSession();
    // The backend and model are changed only once the session is idle, not under a running turn.
    EXPECT_TRUE(waitFor([&] { return !session.isRunning(); }));
    session.setBackend(Backend::openRouter);
    session.setModel(ModelCatalog::defaultCloud.toString());
    // Only OpenRouter gets a host here, and the provider orders stay empty.
    session.setProviderEnvironment({.hosts = {{Backend::openRouter, router}}, .openRouterOrders = {}});
    return session;
}

PelloxApp &AppHarness::start()
{
    // Fatal for the test (not only a failed check): a second application in
    // one process would share the first one's models.
    if (startedInThisProcess)
        ADD_FAILURE() << "one end-to-end test per process (run it through ctest or with --gtest_filter)";
    startedInThisProcess = true;
    // Counted from disk before the application starts, so sessions that it adds itself are not
    // included. Both shelves count: three sessions not archived and one archived give 4.
    int stored = 0;
    for (const FileStore::Shelf shelf : {FileStore::Shelf::notArchived, FileStore::Shelf::archived})
        stored += int(m_files->list(shelf).summaries.size());

    m_app = PelloxApp::start();
    if (!m_app) {
        ADD_FAILURE() << "the application did not start";
        std::abort();
    }
    QMainWindow &window = mainWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, scaledMs(5000)));
    // Activation is only a request to the window system, hence the second wait: keyboard input
    // needs a window that really is active.
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window, scaledMs(5000)));
    const WorkspaceViewModel &workspace = WorkspaceViewModel::shared();
    // Rows of saved() marked archived are skipped, since archived() has already supplied that part
    // of the sum. With 4 stored, one archived row and three others reach 4. The test is "at least"
    // because the application may list sessions of its own, and a non-empty tool status shows that
    // the start-up check has reported.
    EXPECT_TRUE(waitFor([&] {
        int listed = int(workspace.archived().size());
        for (const SessionSummary &summary : workspace.saved())
            listed += summary.archived ? 0 : 1;
        return listed >= stored && !workspace.devToolStatuses().isEmpty();
    })) << "the workspace did not list the " << stored << " seeded sessions";
    QCoreApplication::processEvents();
    return *m_app;
}

QMainWindow &AppHarness::mainWindow(int index) const
{
    const QList<QMainWindow *> windows = m_app->mainWindows();
    if (index >= windows.size()) {
        ADD_FAILURE() << "no main window " << index;
        // The function returns a reference, so without a window there is nothing valid to hand
        // back and the process stops here.
        std::abort();
    }
    return *windows.at(index);
}

bool AppHarness::waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    return eventually(done, timeout);
}

// A null widget records a failure and returns from this function only; the calling test goes on.
// Without a point, the click lands in the widget's centre.
void AppHarness::click(QWidget *widget, std::optional<QPoint> at, Qt::MouseButton button)
{
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, button, {}, at.value_or(widget->rect().center()));
}

void AppHarness::key(QWidget *window, int key, Qt::KeyboardModifiers modifiers)
{
    ASSERT_TRUE(window);
    QTest::keyClick(window, Qt::Key(key), modifiers);
}

void AppHarness::type(QWidget *widget, const QString &text)
{
    ASSERT_TRUE(widget);
    for (const QChar character : text) {
        // For example, "a" (0x61) goes through QTest, while "é" (0xE9) is sent below as a press
        // and release that carry the text with key code 0.
        if (character.unicode() < 0x80) {
            QTest::keyClick(widget, character.toLatin1());
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        // sendEvent delivers before it returns, which is why the events can live on the stack.
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(widget, &release);
    }
}

void AppHarness::drag(QWindow *window, QPoint from, QPoint to, int steps, const std::function<void(int)> &atStep)
{
    ASSERT_TRUE(window);
    QTest::mouseMove(window, from);
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    for (int step = 1; step <= steps; ++step) {
        // Each point is computed from the start, not from the previous point, so rounding does not
        // add up and the last move lands exactly on `to`. From (0,0) to (40,20) in 4 steps the
        // pointer visits (10,5), (20,10), (30,15) and (40,20).
        QTest::mouseMove(window, from + (to - from) * step / steps);
        QCoreApplication::processEvents();
        if (atStep)
            atStep(step);
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
    QCoreApplication::processEvents();
}

// The whole gesture becomes one chained xdotool command line, so a single child process plays it
// with its own pauses. A path of fewer than two points is refused before anything is pressed.
bool AppHarness::pointerDrag(const QList<QPoint> &screenPath, std::chrono::milliseconds holdAtEnd, bool jumpLastLeg)
{
    if (screenPath.size() < 2)
        return false;
    // xdotool's sleep takes seconds, so 150 ms is written as "0.150".
    const auto seconds = [](qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 3); };
    const auto moveTo = [](QStringList &args, QPoint at) {
        args << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y());
    };
    QStringList args;
    moveTo(args, screenPath.first());
    args << QStringLiteral("sleep") << seconds(150) << QStringLiteral("mousedown") << QStringLiteral("1")
         << QStringLiteral("sleep") << seconds(150);
    for (qsizetype i = 1; i < screenPath.size(); ++i) {
        const QPoint from = screenPath.at(i - 1);
        const QPoint to = screenPath.at(i);
        // Steps of at most 8 pixels, 10 ms apart: the drag starts past its
        // threshold, and every drop target on the way sees the pointer move.
        const bool jump = jumpLastLeg && i == screenPath.size() - 1;
        // A leg from (0,0) to (100,60) has a Manhattan length of 160 and gets 20 steps of (5,3). A
        // leg shorter than 8 divides to 0, and the lower bound of 1 still moves the pointer to its
        // end.
        const int steps = jump ? 1 : std::max(1, (to - from).manhattanLength() / 8);
        for (int step = 1; step <= steps; ++step) {
            moveTo(args, from + (to - from) * step / steps);
            args << QStringLiteral("sleep") << seconds(10);
        }
    }
    args << QStringLiteral("sleep") << seconds(holdAtEnd.count()) << QStringLiteral("mouseup") << QStringLiteral("1");
    return runXdotool(args);
}

// Zero notches succeed without starting xdotool. For -3, button 4 is clicked three times, 80 ms
// apart.
bool AppHarness::pointerWheel(QPoint screenAt, int notches)
{
    if (notches == 0)
        return true;
    // Buttons 4 and 5 are the wheel's notches up and down.
    return runXdotool({QStringLiteral("mousemove"), QString::number(screenAt.x()), QString::number(screenAt.y()),
                       QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("click"), QStringLiteral("--repeat"),
                       QString::number(std::abs(notches)), QStringLiteral("--delay"), QStringLiteral("80"),
                       notches > 0 ? QStringLiteral("5") : QStringLiteral("4")});
}

bool AppHarness::runXdotool(const QStringList &args)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForStarted(5000))
        return false;
    // Waiting through the event loop instead of blocking on the process lets the application
    // handle the pointer events while xdotool is still producing them. If the time runs out,
    // QProcess's destructor kills the child.
    if (!waitFor([&] { return tool.state() == QProcess::NotRunning; }, std::chrono::seconds(60)))
        return false;
    // The drop's own work (a move, a save) is queued behind the release.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // The exit code means something only after a normal exit, so both are checked.
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

void AppHarness::screenshot(const QString &state, QWidget *widget, bool bothSchemes)
{
    QWidget &shown = widget ? *widget : mainWindow();
    // GoogleTest returns null here when no test is running, so screenshots can be taken only
    // during a test.
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString folder = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name()) + u'/';
    const auto save = [&](const QString &name) {
        // Whatever a change of state queued (a layout, a repaint) lands first.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_FALSE(saveScreenshot(shown, folder + name).isEmpty()) << name.toStdString();
    };
    if (!bothSchemes) {
        save(state);
        return;
    }
    SettingsStore &settings = SettingsStore::standard();
    const QString key = settingKey(SessionDefaults::colorSchemeKey);
    // Kept as an optional so that an absent setting is removed again afterwards, not left behind
    // with a value.
    const std::optional<QString> before = settings.stringValue(key);
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        settings.setString(key, scheme);
        save(state + u'-' + scheme);
    }
    if (before)
        settings.setString(key, *before);
    else
        settings.remove(key);
    // Lets the application react to the restored scheme before the test continues.
    QCoreApplication::processEvents();
}

} // namespace pellox::test
