#pragma once

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Shell/RootViewModel.h"
#include "AppModel/Sidebar/CreditMonitor.h"
#include "AppModel/Sidebar/TrayBridge.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "BoardKit/BoardStore.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/app/WorkspaceFixture.h"

#include <memory>

namespace pellox::test {

// A main window's model over a real workspace (real session store), a real
// board store in a temporary folder, the window's own tray channel and a
// settings file of its own; the date labels read `now`.
class RootFixture : public WorkspaceFixture {
protected:
    ~RootFixture() override { root.reset(); }

    // Seeds boards through the real store, then makes the workspace, the
    // board model (loaded once) and the root model.
    RootViewModel &makeRoot(const QList<PersistedBoard> &seededBoards = {})
    {
        for (const PersistedBoard &board : seededBoards)
            boardStore->save(board);
        boards = std::make_unique<BoardsViewModel>(boardStore);
        runTask(boards->load());
        if (!workspace)
            make();
        root = std::make_unique<RootViewModel>(RootViewModel::Services{
            .workspace = workspace.get(),
            .boards = boards.get(),
            .creditMonitor = &credits,
            .tray = &tray,
            .settings = &settings,
            .now = [this] { return now; },
            .locale = QLocale(QLocale::English, QLocale::UnitedStates),
        });
        return *root;
    }

    static PersistedBoard board(const QString &title, int waitingCards = 0)
    {
        PersistedBoard board;
        board.id = QUuid::createUuid();
        board.title = title;
        board.createdAt = QDateTime::currentDateTimeUtc();
        board.updatedAt = board.createdAt;
        for (int i = 0; i < waitingCards; ++i) {
            Card card;
            card.id = QUuid::createUuid();
            card.title = QStringLiteral("Card %1").arg(i);
            card.pendingQuestion = QStringLiteral("Which colour?");
            board.cards.append(card);
        }
        return board;
    }

    TempWorkspace projects;
    TempWorkspace m_boardsFolder;
    TempWorkspace m_settingsFolder;
    std::shared_ptr<BoardStore> boardStore =
        std::make_shared<BoardStore>(BoardStore::Options{.directory = m_boardsFolder.root()});
    SettingsStore settings{m_settingsFolder.path(QStringLiteral("pellox.conf"))};
    CreditMonitor credits;
    TrayBridge tray;
    QDateTime now = QDateTime::currentDateTime();
    std::unique_ptr<BoardsViewModel> boards;
    std::unique_ptr<RootViewModel> root;
};

} // namespace pellox::test
