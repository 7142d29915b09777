#pragma once

#include "BoardKit/BoardStore.h"
#include "SessionStore/FileStore.h"
#include "support/Processes.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/app/WidgetDriving.h"

#include <QApplication>
#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

class QWindow;

namespace pellox {
class AgentViewModel;
class PelloxApp;
}

namespace pellox::test {

// The real application, built in the test process by its start-up function
// (QTest drives only widgets of its own process), on data and settings folders
// of the test's own. Stores are seeded through the real FileStore and
// BoardStore before start(); the test then finds windows and widgets by object
// name, drives them with QTest in window coordinates, waits with deadlines
// and saves each state it reaches as <build>/screenshots/<Suite.Test>/<state>.png.
//
// The application's models are process-wide (one workspace, one board store),
// so one test runs per process, as ctest runs them.
class AppHarness : public ::testing::Test {
protected:
    AppHarness();
    ~AppHarness() override;

    // --- Seeding, before start() ------------------------------------------
    // A stored session written straight into the application's session folder.
    PersistedSession seedSession(const QString &title, const std::optional<QString> &folder = std::nullopt,
                                 const QDateTime &updatedAt = QDateTime::currentDateTimeUtc(), bool archived = false);
    void seedSession(const PersistedSession &session);
    // A board saved through the application's board store.
    PersistedBoard seedBoard(const QString &title);
    void seedBoard(const PersistedBoard &board);
    // The board as a fresh board store reads it from the application's folder.
    std::optional<PersistedBoard> boardOnDisk(const QUuid &id) const;
    const FileStore &sessionFiles() const { return *m_files; }
    // A folder of the test's own for projects, outside the data folder.
    const TempWorkspace &projects() const { return m_projects; }

    // --- The application ----------------------------------------------------
    // Starts it as main() does and waits until its first main window is
    // shown, active, and has listed the seeded sessions.
    PelloxApp &start();
    PelloxApp &app() const { return *m_app; }
    // The first main window (or the `index`th one opened and still open).
    QMainWindow &mainWindow(int index = 0) const;
    // A new session in the project folder `name` (made, with a "notes.txt"
    // saying "hello"), selected and idle, its OpenRouter provider at `router`.
    AgentViewModel &openRouterSession(const QString &name, const QUrl &router);

    // --- Finding ----------------------------------------------------------
    // The first widget of that type and object name in any top-level window
    // (`in` narrows the search to one widget and its children).
    template <typename T = QWidget>
    static T *find(const QString &objectName, const QWidget *in = nullptr)
    {
        if (in)
            return in->findChild<T *>(objectName);
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *self = qobject_cast<T *>(top); self && top->objectName() == objectName)
                return self;
            if (T *child = top->findChild<T *>(objectName))
                return child;
        }
        return nullptr;
    }
    // The same, once it is visible; fails the test when it is not within `timeout`.
    template <typename T = QWidget>
    static T *waitForVisible(const QString &objectName, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                             const QWidget *in = nullptr)
    {
        T *found = nullptr;
        const bool shown = waitFor(
            [&] {
                found = find<T>(objectName, in);
                return found && found->isVisible();
            },
            timeout);
        EXPECT_TRUE(shown) << "no visible " << objectName.toStdString();
        return shown ? found : nullptr;
    }
    // Runs the event loop until `done` holds or `timeout` passes; whether it held.
    static bool waitFor(const std::function<bool()> &done,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // --- Driving ------------------------------------------------------------
    static void click(QWidget *widget, std::optional<QPoint> at = std::nullopt,
                      Qt::MouseButton button = Qt::LeftButton);
    // Key presses go to the window's focus, as a keyboard's would.
    static void key(QWidget *window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Types any text: QTest's key clicks carry ASCII only, so other
    // characters come as the key events a keyboard layout gives.
    static void type(QWidget *widget, const QString &text);
    // A mouse drag in window coordinates: press at `from`, `steps` moves to
    // `to` (`atStep` runs after each, with the step's number from 1), release.
    static void drag(QWindow *window, QPoint from, QPoint to, int steps = 4,
                     const std::function<void(int step)> &atStep = {});
    // A real pointer drag through the X server (XTest, driven by xdotool from
    // outside the process, since a QDrag runs its own loop on the X pointer):
    // press at the first screen point, move through the others in small
    // steps, stay `holdAtEnd` at the last, release. With `jumpLastLeg` the
    // last point is reached in one move (what follows an entry into a target
    // at once, however loaded the machine). The event loop runs meanwhile;
    // whether xdotool did it all.
    static bool pointerDrag(const QList<QPoint> &screenPath,
                            std::chrono::milliseconds holdAtEnd = std::chrono::milliseconds(200),
                            bool jumpLastLeg = false);
    // The wheel turned `notches` notches (down when positive, up when
    // negative) with the pointer at a screen point, through the X server as
    // above; whether xdotool did it.
    static bool pointerWheel(QPoint screenAt, int notches);
    // Context menus, dialog buttons and the session list as shown:
    // support/app/WidgetDriving.h.

    // --- Screenshots ----------------------------------------------------------
    // <build>/screenshots/<Suite.Test>/<state>.png of `widget` (the first main
    // window by default); with `bothSchemes` the scheme setting is switched
    // to dark and back, as the settings window would, for <state>-light.png
    // and <state>-dark.png.
    void screenshot(const QString &state, QWidget *widget = nullptr, bool bothSchemes = true);

private:
    // Runs xdotool with `args` while the event loop runs; whether it did it all.
    static bool runXdotool(const QStringList &args);
    // Ends what the process-wide models keep running until the process ends.
    void endProcessWideChildren();

    // The test environment's own children (its window manager) stay.
    const QSet<qint64> m_startedWith;
    TempWorkspace m_data;
    TempWorkspace m_projects;
    ScopedEnv m_dataHome{"XDG_DATA_HOME", m_data.root().toUtf8()};
    std::unique_ptr<FileStore> m_files;
    std::unique_ptr<BoardStore> m_boards;
    std::unique_ptr<PelloxApp> m_app;
};

} // namespace pellox::test
