#pragma once

#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "support/app/BoardsFixture.h"
#include "support/app/FakeNotificationServer.h"
#include "support/app/WorkspaceFixture.h"

#include <QDBusConnection>

namespace pellox::test {

// A workspace fixture whose workspace notifies through a notifier on the
// test bus, to a notification server that shows actions, and has a board
// model over a board store in a temporary folder. Board notifications are
// on. Needs the session bus of scripts/test-env.sh (skips without it).
class NotifyingWorkspaceFixture : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "run inside scripts/test-env.sh for a session bus";
        ASSERT_TRUE(server.isRegistered());
        SessionDefaults::setBoardNotificationsEnabled(true);
        services.notifier = &notifier;
        services.boards = &boards;
        boards.setNotifier(&notifier);
    }
    // The workspace, with the board model following its live sessions and
    // the boards written so far loaded.
    WorkspaceViewModel &makeWithBoards()
    {
        WorkspaceViewModel &made = make();
        boards.setWorkspace(&made);
        runTask(boards.load());
        return made;
    }
    // A new live session on the home folder, not isolated.
    AgentViewModel *spawn()
    {
        return runTask(workspace->spawnCardSession(QUrl::fromLocalFile(m_home.root()), false));
    }
    void TearDown() override
    {
        // Before the notifier and the board model go.
        runTask(boards.flush());
        workspace.reset();
    }

    FakeNotificationServer server;
    BoardNotifier notifier{{}, QDBusConnection::sessionBus()};
    TempWorkspace m_boardFolder;
    BoardsViewModel boards{std::make_shared<BoardStore>(BoardStore::Options{.directory = m_boardFolder.root()})};
};

} // namespace pellox::test
