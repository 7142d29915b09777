#pragma once

#include "AppModel/Shell/ArtifactListModel.h"
#include "AppModel/Shell/PelloxMenuActions.h"
#include "AppModel/Shell/ResizeGhost.h"
#include "AppModel/Shell/SessionListModel.h"
#include "AppModel/Shell/SessionRows.h"
#include "AppModel/Shell/SidebarSession.h"
#include "AppModel/Shell/SplitterHandleModel.h"
#include "AppModel/Sidebar/TrayBridge.h"
#include "AppModel/Transcript/DrawerSection.h"

#include <QCoroTask>
#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

namespace pellox {

class AgentViewModel;
class BoardsViewModel;
class CreditMonitor;
class SettingsStore;
class WorkspaceViewModel;

// The state of one main window and everything it does as a whole: the
// sidebar's tab, search, selections, sheets and confirmations, the sidebar's
// width and visibility, the menu record, the tray requests, and the actions
// of the session rows. The window's widgets read it and call it; they decide
// nothing of their own. Lives on the GUI thread, as long as its window.
class RootViewModel : public QObject
{
    Q_OBJECT
public:
    // Whether the sidebar column shows beside the detail pane.
    enum class SidebarVisibility { all, detailOnly };
    // What the detail pane shows.
    enum class Detail { board, session, empty };

    static constexpr double sidebarMinWidth = 230;
    static constexpr double sidebarMaxWidth = 460;
    static constexpr double defaultSidebarWidth = 256;
    static constexpr double sidebarHandleHitWidth = 14;
    static constexpr auto sidebarWidthKey = "pellox.sidebarWidth";
    static double clampSidebarWidth(double width);

    // The application-wide objects a window takes; tests hand in their own,
    // and a clock and locale for the date labels.
    struct Services {
        WorkspaceViewModel *workspace = nullptr;
        BoardsViewModel *boards = nullptr;
        CreditMonitor *creditMonitor = nullptr;
        TrayBridge *tray = nullptr;
        SettingsStore *settings = nullptr;
        std::function<QDateTime()> now{};
        QLocale locale{};

        // The shared objects and the standard settings.
        static Services application();
    };

    // Reads the collapse settings once, here.
    explicit RootViewModel(Services services, QObject *parent = nullptr);
    ~RootViewModel() override;

    // The window is on screen: a tray request posted before now runs, and
    // every later one as it comes.
    void windowShown();

    // The application-wide objects.
    WorkspaceViewModel &workspace() const { return *m_services.workspace; }
    BoardsViewModel &boards() const { return *m_services.boards; }
    CreditMonitor &creditMonitor() const { return *m_services.creditMonitor; }
    TrayBridge &tray() const { return *m_services.tray; }
    SettingsStore &settings() const { return *m_services.settings; }

    // Sheets.
    bool showNewSession() const { return m_showNewSession; }
    void setShowNewSession(bool shown);
    bool showNewBoard() const { return m_showNewBoard; }
    void setShowNewBoard(bool shown);
    bool showNewCard() const { return m_showNewCard; }
    void setShowNewCard(bool shown);
    const std::optional<QUuid> &newCardBoardID() const { return m_newCardBoardID; }

    // The sidebar's search text, as typed; filters the sessions and the artifacts.
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    // Rename and delete confirmations.
    const std::optional<QUuid> &renamingID() const { return m_renamingID; }
    const QString &renameText() const { return m_renameText; }
    // Why the session being renamed cannot be: it was written by a newer
    // version of Pellox and is open read-only ("This session is open
    // read-only", then why). None while it can.
    const std::optional<QStringList> &renameRefusal() const { return m_renameRefusal; }
    void setRenameText(const QString &text);
    const std::optional<DeleteTarget> &pendingDelete() const { return m_pendingDelete; }
    bool renamePresented() const { return m_renamingID.has_value(); }
    // False closes the confirmation; true does nothing.
    void setRenamePresented(bool presented);
    bool deletePresented() const { return m_pendingDelete.has_value(); }
    void setDeletePresented(bool presented);
    // "Rename": renames (a blank name changes nothing), then closes.
    void confirmRename();
    // "Delete": deletes the target's session; the confirmation closes.
    void confirmDelete();
    // The confirmation's title and message.
    static QString renameTitle();
    static QString deleteTitle();
    std::optional<QString> deleteMessage() const;

    // The move-project picker.
    const std::optional<QUuid> &movingSessionID() const { return m_movingSessionID; }
    bool showMovePicker() const { return m_showMovePicker; }
    // The picker reported: a folder, or none when it was cancelled or failed.
    void movePickerFinished(const std::optional<QUrl> &folder);

    // Tabs.
    bool browsingArtifacts() const { return m_browsingArtifacts; }
    bool browsingBoards() const { return m_browsingBoards; }
    const std::optional<QUuid> &selectedBoardID() const { return m_selectedBoardID; }
    void setSelectedBoardID(std::optional<QUuid> id);
    void showSessions();
    void showArtifacts();
    void showBoardsView(std::optional<QUuid> selecting);
    void presentNewCardSheet();
    // The new-session menu item and the tray's request.
    void newSession();
    // The Sessions tab's "plus": the same without touching the sidebar's visibility.
    void newSessionFromTab();
    void newBoard();
    // The sheets' completions.
    void boardCreated(const QUuid &boardID);
    void cardCreated(const QUuid &boardID, const QUuid &cardID);
    // The board view's open-session action.
    void openSessionFromBoard(const QUuid &id);

    // Hover and drawer.
    const std::optional<QUuid> &hoveredRow() const { return m_hoveredRow; }
    void hover(const QUuid &id, bool inside);
    SessionRows::Highlight rowHighlight(const QUuid &id, bool selected) const;
    const std::optional<DrawerSection> &expandedDrawerSection() const { return m_expandedDrawerSection; }
    void setExpandedDrawerSection(std::optional<DrawerSection> section);
    // The drawer shows while a session is selected.
    bool drawerShown() const;

    // Folder and archived collapse state (kept by the session list).
    const QSet<QString> &collapsedFolders() const { return m_sessions.collapsedFolders(); }
    bool archivedCollapsed() const { return m_sessions.archivedCollapsed(); }

    // The sidebar: the stored width (256 when absent, unclamped), the width
    // the column and the handle use, and the commit of a resize.
    double sidebarWidth() const;
    double sidebarColumnWidth() const { return clampSidebarWidth(sidebarWidth()); }
    void setSidebarWidth(double width);
    SidebarVisibility sidebarVisibility() const { return m_sidebarVisibility; }
    void setSidebarVisibility(SidebarVisibility visibility);
    void toggleSidebar();
    ResizeGhost &sidebarGhost() { return m_sidebarGhost; }
    // The handle on the sidebar's edge; absent while the sidebar is hidden.
    SplitterHandleModel &sidebarHandle() { return m_sidebarHandle; }
    bool sidebarHandleShown() const { return m_sidebarVisibility == SidebarVisibility::all; }

    // The record the main menu reads, built afresh from the state of this moment.
    PelloxMenuActions menuActions();

    // The detail pane.
    Detail detail() const;
    // Whether the session pane may offer the hosting service's client.
    bool ghAvailable() const;

    // Tab figures: boards and whether a card waits, artifacts.
    int boardCount() const;
    bool boardsNeedAttention() const;
    int artifactCount() const;

    // The banners at the bottom, low credit above the notice: the balance
    // while it is low, the top-up page (none when its address does not
    // parse) and the notice text; dismissing clears the notice.
    std::optional<double> lowCreditBalance() const;
    static std::optional<QUrl> topUpURL();
    std::optional<QString> notice() const;
    void dismissNotice();

    // Tray requests: none does nothing; otherwise the slot is cleared first.
    void handleTrayRequest(const std::optional<TrayBridge::Request> &request);

    // The lists.
    SessionListModel &sessionList() { return m_sessions; }
    ArtifactListModel &artifactList() { return m_artifacts; }
    // A folder section's "plus": opens the section, then a new session there.
    void newSessionInFolder(const QString &folderID);
    // An artifact row clicked: back to the sessions tab, its session opened
    // with its artifacts shown.
    QCoro::Task<> openArtifact(ArtifactRef artifact);

    // Rows: the date label, the stored row's parts, and the actions.
    QString when(const QDateTime &date) const;
    // An artifact row's second line: the date label of its creation alone
    // (the session's title is the row's help text, not its caption).
    QString artifactCaption(const ArtifactRef &artifact) const;
    QDateTime now() const;
    struct SavedRowView {
        SessionRows::Dot dot;
        SessionRows::SecondLine secondLine;
        SessionRows::Accessory accessory;
        SessionRows::Highlight highlight = SessionRows::Highlight::none;
    };
    SavedRowView savedRow(const SessionSummary &summary, bool showFolder) const;
    QList<SessionRows::MenuEntry> contextMenu(const SidebarSession &row) const;
    // Carries out a row action. A live row's delete waits for the unmerged-work
    // check before the confirmation opens.
    QCoro::Task<> perform(SessionRows::Action action, SidebarSession row);

Q_SIGNALS:
    // The tab, the selected board or the sidebar's visibility changed.
    void tabChanged();
    void sheetsChanged();
    void confirmationsChanged();
    void searchTextChanged();
    void hoveredRowChanged();
    void expandedDrawerSectionChanged();
    void sidebarWidthChanged();
    // The low-credit balance or the notice changed.
    void bannersChanged();
    // Something the menu record shows changed: publish menuActions() again.
    void menuActionsChanged();

private:
    void showAll();
    void refreshSessions();
    void refreshArtifacts();
    void watchLive();
    QCoro::Task<> requestLiveDelete(QPointer<AgentViewModel> session);

    Services m_services;
    bool m_showNewSession = false;
    bool m_showNewBoard = false;
    bool m_showNewCard = false;
    std::optional<QUuid> m_newCardBoardID;
    QString m_searchText;
    std::optional<QUuid> m_renamingID;
    QString m_renameText;
    std::optional<QStringList> m_renameRefusal;
    std::optional<DeleteTarget> m_pendingDelete;
    std::optional<QUuid> m_movingSessionID;
    bool m_showMovePicker = false;
    bool m_browsingArtifacts = false;
    bool m_browsingBoards = false;
    std::optional<QUuid> m_selectedBoardID;
    std::optional<QUuid> m_hoveredRow;
    std::optional<DrawerSection> m_expandedDrawerSection;
    SidebarVisibility m_sidebarVisibility = SidebarVisibility::all;
    ResizeGhost m_sidebarGhost;
    SplitterHandleModel m_sidebarHandle;
    SessionListModel m_sessions;
    ArtifactListModel m_artifacts;
    bool m_shown = false;
    QList<QMetaObject::Connection> m_liveConnections;
};

} // namespace pellox
