#pragma once

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "support/Deadlines.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QApplication>
#include <QDir>
#include <QUrl>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace pellox::test {

// Each test starts the application on a data folder of its own (one
// instance runs per data folder) with the shell's two settings absent.
class AppTest : public ::testing::Test {
protected:
    AppTest()
    {
        SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::colorSchemeKey));
        SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::showMenuBarIconKey));
    }
    ~AppTest() override
    {
        SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::colorSchemeKey));
        SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::showMenuBarIconKey));
    }

    TempWorkspace m_data;
    ScopedEnv m_dataHome{"XDG_DATA_HOME", m_data.root().toUtf8()};
};

// A new session of the running application in `folder` (made if missing),
// once it is the selected session and idle.
inline AgentViewModel &openNewSession(const QString &folder)
{
    WorkspaceViewModel &workspace = WorkspaceViewModel::shared();
    EXPECT_TRUE(QDir().mkpath(folder));
    workspace.newSession(QUrl::fromLocalFile(folder));
    EXPECT_TRUE(eventually([&] {
        return workspace.selectedSession() && workspace.selectedSession()->workingDirectory().toLocalFile() == folder;
    }));
    AgentViewModel &session = *workspace.selectedSession();
    EXPECT_TRUE(eventually([&] { return !session.isRunning(); }));
    return session;
}

// Counts the application's requests to quit and lets them through.
class QuitWatcher : public QObject {
public:
    QuitWatcher() { qApp->installEventFilter(this); }
    ~QuitWatcher() override { qApp->removeEventFilter(this); }
    int quits() const { return m_quits; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit)
            ++m_quits;
        return false;
    }

private:
    int m_quits = 0;
};

// Closes the window inside the application's event loop (Qt tells of the last
// window closing only there) and says whether the application then quit. The
// loop ends by itself when it quits, else once the closed window is gone.
inline bool closingQuits(QWidget *window)
{
    const QuitWatcher watcher;
    QPointer<QWidget> closing(window);
    QTimer gone;
    gone.setInterval(10);
    QObject::connect(&gone, &QTimer::timeout, [&closing] {
        if (!closing)
            QCoreApplication::exit(0);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    QTimer::singleShot(0, &gone, [&] {
        closing->close();
        gone.start();
    });
    guard.start(30000);
    const int result = QCoreApplication::exec();
    EXPECT_EQ(result, 0) << "the window was neither closed nor the application quit";
    return watcher.quits() > 0;
}

} // namespace pellox::test
