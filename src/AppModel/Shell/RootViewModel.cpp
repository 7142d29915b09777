/*
 * Keeps the main window's own state (tab, selected board, sheets, confirmations, hover) and passes
 * the work on to the shared services. The constructor connects the services' signals and fills the
 * lists; `windowShown` must follow before tray requests are taken. Menu actions and tray requests
 * end in the same methods, which store a change before they emit its signal. Rename, delete and
 * move take two steps: `perform` notes the target and presents a question or picker, and a later
 * call carries it out or drops it. Coroutines check that the model still exists before writing to
 * it after an await.
 */
#include "AppModel/Shell/RootViewModel.h"

#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/TranscriptModel.h"
#include "AppModel/SessionPane/ReadOnlyBar.h"
#include "AppModel/Sidebar/CreditMonitor.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "ModelKit/CreditThresholds.h"
#include "SessionStore/AsyncFileStore.h"

#include <QPointer>

#include <algorithm>

namespace pellox {

using namespace Qt::StringLiterals;

double RootViewModel::clampSidebarWidth(double width)
{
    return std::clamp(width, sidebarMinWidth, sidebarMaxWidth);
}

RootViewModel::Services RootViewModel::Services::application()
{
    // The monitor's alerts reach the desktop and the windows' notice.
    CreditMonitor::shared().setAlertTargets(&BoardNotifier::shared(), &WorkspaceViewModel::shared());
    return {
        .workspace = &WorkspaceViewModel::shared(),
        .boards = &BoardsViewModel::shared(),
        .creditMonitor = &CreditMonitor::shared(),
        .tray = &TrayBridge::shared(),
        .settings = &SettingsStore::standard(),
        .now = {},
        .locale = QLocale(),
    };
}

RootViewModel::RootViewModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_sessions(*m_services.settings)
{
    m_sidebarHandle.width = [this] { return sidebarColumnWidth(); };
    // Each proposal is measured from the width at the start of the drag, so a pointer that
    // overshoots a limit and returns brings the edge back with it instead of drifting.
    m_sidebarHandle.propose = [](double start, double delta) { return clampSidebarWidth(start + delta); };
    // The sidebar starts at the container's left edge: its width is its edge's x.
    m_sidebarHandle.ghostX = [](double width) { return width; };
    m_sidebarHandle.commit = [this](double width) { setSidebarWidth(width); };
    m_sidebarHandle.ghost = &m_sidebarGhost;
    m_sidebarHandle.hitWidth = sidebarHandleHitWidth;
    m_sidebarHandle.restLine = false;

    WorkspaceViewModel &workspace = *m_services.workspace;
    // Sessions that have just become live need their signals connected as well as their rows
    // listed; the other list signals need only the rows.
    connect(&workspace, &WorkspaceViewModel::liveChanged, this, [this] {
        watchLive();
        refreshSessions();
    });
    connect(&workspace, &WorkspaceViewModel::savedChanged, this, &RootViewModel::refreshSessions);
    connect(&workspace, &WorkspaceViewModel::archivedChanged, this, &RootViewModel::refreshSessions);
    connect(&workspace, &WorkspaceViewModel::artifactsChanged, this, &RootViewModel::refreshArtifacts);
    // What the stored rows show beside their titles.
    connect(&workspace, &WorkspaceViewModel::prStatesChanged, &m_sessions, &SessionListModel::announceRows);
    connect(&workspace, &WorkspaceViewModel::artifactCountsChanged, &m_sessions, &SessionListModel::announceRows);
    // The boards count the window's live sessions as running or waiting.
    if (!m_services.boards->workspace())
        m_services.boards->setWorkspace(&workspace);
    // A board added or removed can change both the New Card item, which needs at least one board,
    // and `boardCount`.
    connect(m_services.boards, &BoardsViewModel::boardsChanged, this, &RootViewModel::menuActionsChanged);
    connect(m_services.boards, &BoardsViewModel::boardsChanged, this, &RootViewModel::tabChanged);
    connect(m_services.boards, &BoardsViewModel::totalNeedsYouChanged, this, &RootViewModel::tabChanged);
    // The width's change is announced from the store and not from `setSidebarWidth`, so a write to
    // the key from elsewhere is picked up too; other keys are ignored.
    connect(m_services.settings, &SettingsStore::keyChanged, this, [this](const QString &key) {
        if (key == QLatin1String(sidebarWidthKey))
            Q_EMIT sidebarWidthChanged();
    });
    connect(&workspace, &WorkspaceViewModel::noticeChanged, this, &RootViewModel::bannersChanged);
    connect(m_services.creditMonitor, &CreditMonitor::lowCreditBalanceChanged, this, &RootViewModel::bannersChanged);
    // The signals tell only of later changes, so what the workspace already holds is read once
    // here.
    watchLive();
    refreshSessions();
    refreshArtifacts();
}

RootViewModel::~RootViewModel() = default;

void RootViewModel::windowShown()
{
    // Without this guard a second showing would connect the tray again and each change would be
    // handled twice.
    if (m_shown)
        return;
    m_shown = true;
    connect(m_services.tray, &TrayBridge::pendingChanged, this,
            [this] { handleTrayRequest(m_services.tray->pending()); });
    // A request made before the connection above has no change left to announce it, so it is taken
    // up here.
    handleTrayRequest(m_services.tray->pending());
}

// -- the lists

void RootViewModel::watchLive()
{
    // The old connections go first; otherwise a session that stays live would be connected once
    // more at each change of the list and would refresh or announce repeatedly. Disconnecting one
    // whose session is already gone does nothing.
    for (const QMetaObject::Connection &connection : m_liveConnections)
        disconnect(connection);
    m_liveConnections.clear();
    // What a row is searched, titled and grouped by.
    for (AgentViewModel *session : m_services.workspace->live()) {
        m_liveConnections.append(
            connect(session, &AgentViewModel::sessionTitleChanged, this, &RootViewModel::refreshSessions));
        m_liveConnections.append(
            connect(session, &AgentViewModel::workingDirectoryChanged, this, &RootViewModel::refreshSessions));
        m_liveConnections.append(
            connect(session, &AgentViewModel::repoHomeChanged, this, &RootViewModel::refreshSessions));
        // What the live row shows beside its title: only that row redraws.
        const QUuid id = session->id();
        const auto announce = [this, id] { m_sessions.announceRow(id); };
        for (auto signal : {&AgentViewModel::isRunningChanged, &AgentViewModel::pendingApprovalChanged,
                            &AgentViewModel::pendingQuestionsChanged, &AgentViewModel::currentToolActivityChanged,
                            &AgentViewModel::sessionTagsChanged, &AgentViewModel::prStateChanged,
                            &AgentViewModel::notebookChanged, &AgentViewModel::boardRefChanged,
                            &AgentViewModel::loadFailureChanged})
            m_liveConnections.append(connect(session, signal, this, announce));
        TranscriptModel *transcript = session->transcript();
        // These two share a signal signature, which one initializer list needs; `modelReset` and
        // `dataChanged` take other arguments and are connected one by one.
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            m_liveConnections.append(connect(transcript, signal, this, announce));
        m_liveConnections.append(connect(transcript, &QAbstractItemModel::modelReset, this, announce));
        m_liveConnections.append(connect(transcript, &QAbstractItemModel::dataChanged, this, announce));
    }
}

void RootViewModel::refreshSessions()
{
    const WorkspaceViewModel &workspace = *m_services.workspace;
    // The sources are gathered afresh and handed over in one step, so the list does not see live
    // rows from one moment beside stored rows from another.
    SessionListModel::Sources sources;
    for (const AgentViewModel *session : workspace.live())
        sources.live.append(SidebarLiveEntry::of(*session));
    sources.recent = workspace.recentNotLive();
    sources.archived = workspace.archivedNotLive();
    // Dates are taken from the full saved and archived lists, not from the two not-live lists
    // above, so an entry does not depend on whether the session is live.
    for (const QList<SessionSummary> *list : {&workspace.saved(), &workspace.archived()})
        for (const SessionSummary &summary : *list)
            sources.storedDates.insert(summary.id, summary.updatedAt);
    for (auto it = workspace.unreadableSessions().cbegin(); it != workspace.unreadableSessions().cend(); ++it)
        sources.unreadable.insert(it.key());
    m_sessions.setSources(std::move(sources));
}

void RootViewModel::refreshArtifacts()
{
    m_artifacts.setArtifacts(m_services.workspace->artifacts());
    Q_EMIT tabChanged();
}

void RootViewModel::newSessionInFolder(const QString &folderID)
{
    // The folder's id is its local path, which is why it can open the folder in the list and also
    // serve as the new session's directory.
    m_sessions.expandFolder(folderID);
    m_services.workspace->newSession(QUrl::fromLocalFile(folderID));
}

QCoro::Task<> RootViewModel::openArtifact(ArtifactRef artifact)
{
    // The tab is left before the await, so the window switches at once and does not wait for the
    // artifact to open.
    m_browsingArtifacts = false;
    Q_EMIT tabChanged();
    Q_EMIT menuActionsChanged();
    co_await m_services.workspace->openArtifact(std::move(artifact));
}

// -- sheets and search

void RootViewModel::setShowNewSession(bool shown)
{
    // The old value comes back from `std::exchange`, so a repeated call with the same flag emits
    // nothing. The two setters below work alike.
    if (std::exchange(m_showNewSession, shown) != shown)
        Q_EMIT sheetsChanged();
}

void RootViewModel::setShowNewBoard(bool shown)
{
    if (std::exchange(m_showNewBoard, shown) != shown)
        Q_EMIT sheetsChanged();
}

void RootViewModel::setShowNewCard(bool shown)
{
    if (std::exchange(m_showNewCard, shown) != shown)
        Q_EMIT sheetsChanged();
}

void RootViewModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    // Both lists get the text whichever tab is shown, so the search still holds after a switch of
    // tabs.
    m_searchText = text;
    m_sessions.setSearchText(text);
    m_artifacts.setSearchText(text);
    Q_EMIT searchTextChanged();
}

// -- confirmations

void RootViewModel::setRenameText(const QString &text)
{
    if (std::exchange(m_renameText, text) != text)
        Q_EMIT confirmationsChanged();
}

void RootViewModel::setRenamePresented(bool presented)
{
    // Only a dismissal does something here: presenting starts in `perform`, which sets the id
    // along with the text and the refusal. A second dismissal finds no id and emits nothing.
    if (presented || !m_renamingID)
        return;
    m_renamingID.reset();
    m_renameRefusal.reset();
    Q_EMIT confirmationsChanged();
}

void RootViewModel::setDeletePresented(bool presented)
{
    if (presented || !m_pendingDelete)
        return;
    m_pendingDelete.reset();
    Q_EMIT confirmationsChanged();
}

void RootViewModel::confirmRename()
{
    // With a refusal the confirmation just closes. The rename comes before `setRenamePresented`,
    // which clears the id it needs.
    if (m_renamingID && !m_renameRefusal)
        m_services.workspace->rename(*m_renamingID, m_renameText);
    setRenamePresented(false);
}

void RootViewModel::confirmDelete()
{
    // Copied, because the next call clears the pending target; the confirmation is closed before
    // the session is removed.
    const std::optional<DeleteTarget> target = m_pendingDelete;
    setDeletePresented(false);
    if (target)
        m_services.workspace->remove(target->id);
}

QString RootViewModel::renameTitle()
{
    return u"Rename session"_s;
}

QString RootViewModel::deleteTitle()
{
    return u"Delete session?"_s;
}

std::optional<QString> RootViewModel::deleteMessage() const
{
    if (!m_pendingDelete)
        return std::nullopt;
    return SessionRows::deleteMessage(*m_pendingDelete);
}

void RootViewModel::movePickerFinished(const std::optional<QUrl> &folder)
{
    // Taking the id out also forgets it on a cancel, so an abandoned move leaves no target behind.
    const std::optional<QUuid> sessionID = std::exchange(m_movingSessionID, std::nullopt);
    m_showMovePicker = false;
    Q_EMIT sheetsChanged();
    if (folder && sessionID)
        m_services.workspace->moveProject(*sessionID, *folder);
}

// -- tabs

void RootViewModel::showAll()
{
    // Emits nothing itself: each caller changes its tab flags next and then emits `tabChanged` and
    // `menuActionsChanged` for both changes together.
    m_sidebarVisibility = SidebarVisibility::all;
}

void RootViewModel::setSelectedBoardID(std::optional<QUuid> id)
{
    if (std::exchange(m_selectedBoardID, id) != id)
        Q_EMIT tabChanged();
}

void RootViewModel::showSessions()
{
    showAll();
    // Sessions has no flag of its own: it is the tab shown when both of these are false.
    m_browsingArtifacts = false;
    m_browsingBoards = false;
    Q_EMIT tabChanged();
    Q_EMIT menuActionsChanged();
}

void RootViewModel::showArtifacts()
{
    showAll();
    m_browsingArtifacts = true;
    m_browsingBoards = false;
    Q_EMIT tabChanged();
    Q_EMIT menuActionsChanged();
}

// With no board asked for, the last selection is kept while that board is still listed; otherwise
// the first board takes its place, or none when the list is empty. With boards A and B and B
// selected, B stays; once B is deleted, the next call selects A.
void RootViewModel::showBoardsView(std::optional<QUuid> selecting)
{
    showAll();
    m_browsingArtifacts = false;
    m_browsingBoards = true;
    const BoardsViewModel &boards = *m_services.boards;
    if (selecting) {
        // Not looked up: a board made a moment ago may not be listed yet.
        m_selectedBoardID = selecting;
    } else if (!m_selectedBoardID || !boards.board(*m_selectedBoardID)) {
        m_selectedBoardID = boards.boards().isEmpty() ? std::nullopt : std::optional(boards.boards().first().id);
    }
    Q_EMIT tabChanged();
    Q_EMIT menuActionsChanged();
}

void RootViewModel::presentNewCardSheet()
{
    showBoardsView(std::nullopt);
    const QList<PersistedBoard> &boards = m_services.boards->boards();
    const std::optional<QUuid> target =
        m_selectedBoardID ? m_selectedBoardID : boards.isEmpty() ? std::nullopt : std::optional(boards.first().id);
    if (!target) {
        m_services.workspace->notify(u"Create a board before adding cards."_s);
        return;
    }
    setSelectedBoardID(target);
    m_newCardBoardID = target;
    // Set directly and always announced, unlike `setShowNewCard`, so a sheet that is already open
    // can learn of a changed `m_newCardBoardID`.
    m_showNewCard = true;
    Q_EMIT sheetsChanged();
}

void RootViewModel::newSession()
{
    showSessions();
    setShowNewSession(true);
}

void RootViewModel::newSessionFromTab()
{
    // Unlike `newSession`, this leaves the sidebar as it is: a hidden one stays hidden.
    m_browsingArtifacts = false;
    m_browsingBoards = false;
    Q_EMIT tabChanged();
    Q_EMIT menuActionsChanged();
    setShowNewSession(true);
}

void RootViewModel::newBoard()
{
    showBoardsView(std::nullopt);
    setShowNewBoard(true);
}

void RootViewModel::boardCreated(const QUuid &boardID)
{
    showBoardsView(boardID);
}

void RootViewModel::cardCreated(const QUuid &boardID, const QUuid &)
{
    showBoardsView(boardID);
    m_services.workspace->notify(u"Created card"_s);
}

void RootViewModel::openSessionFromBoard(const QUuid &id)
{
    // While this flag is set `detail` answers board, so without clearing it the session would be
    // selected but not shown.
    m_browsingBoards = false;
    Q_EMIT tabChanged();
    Q_EMIT menuActionsChanged();
    m_services.workspace->setSelectedID(id);
}

// -- hover and drawer

void RootViewModel::hover(const QUuid &id, bool inside)
{
    if (inside) {
        if (std::exchange(m_hoveredRow, id) != id)
            Q_EMIT hoveredRowChanged();
        return;
    }
    // A late leave of one row must not erase the hover the next row has set.
    if (m_hoveredRow == id) {
        m_hoveredRow.reset();
        Q_EMIT hoveredRowChanged();
    }
}

SessionRows::Highlight RootViewModel::rowHighlight(const QUuid &id, bool selected) const
{
    return SessionRows::rowHighlight(id, selected, m_hoveredRow);
}

void RootViewModel::setExpandedDrawerSection(std::optional<DrawerSection> section)
{
    if (std::exchange(m_expandedDrawerSection, section) != section)
        Q_EMIT expandedDrawerSectionChanged();
}

bool RootViewModel::drawerShown() const
{
    return m_services.workspace->selectedSession() != nullptr;
}

// -- sidebar

double RootViewModel::sidebarWidth() const
{
    return m_services.settings->doubleValue(QString::fromLatin1(sidebarWidthKey)).value_or(defaultSidebarWidth);
}

void RootViewModel::setSidebarWidth(double width)
{
    // Stored as given; every reader clamps.
    m_services.settings->setDouble(QString::fromLatin1(sidebarWidthKey), width);
}

void RootViewModel::setSidebarVisibility(SidebarVisibility visibility)
{
    if (std::exchange(m_sidebarVisibility, visibility) == visibility)
        return;
    Q_EMIT tabChanged();
    Q_EMIT menuActionsChanged();
}

void RootViewModel::toggleSidebar()
{
    setSidebarVisibility(m_sidebarVisibility == SidebarVisibility::detailOnly ? SidebarVisibility::all
                                                                              : SidebarVisibility::detailOnly);
}

// -- menu, detail, tray

PelloxMenuActions RootViewModel::menuActions()
{
    // The record is copied out to the menu and may outlive this model; an action chosen after that
    // finds the pointer null and does nothing.
    const QPointer<RootViewModel> self(this);
    const auto run = [self](void (RootViewModel::*action)()) {
        return [self, action] {
            if (self)
                (self.data()->*action)();
        };
    };
    // The flags are a snapshot and go stale with the next change, which is why the methods that
    // alter a tab or the sidebar emit `menuActionsChanged`.
    return {
        .newSession = run(&RootViewModel::newSession),
        .newBoard = run(&RootViewModel::newBoard),
        .newCard = run(&RootViewModel::presentNewCardSheet),
        .showSessions = run(&RootViewModel::showSessions),
        .showBoards = [self] {
            if (self)
                self->showBoardsView(std::nullopt);
        },
        .showArtifacts = run(&RootViewModel::showArtifacts),
        .toggleSidebar = run(&RootViewModel::toggleSidebar),
        .canCreateCard = !m_services.boards->boards().isEmpty(),
        .isShowingSessions = !m_browsingArtifacts && !m_browsingBoards,
        .isShowingBoards = m_browsingBoards,
        .isShowingArtifacts = m_browsingArtifacts,
        .isSidebarVisible = m_sidebarVisibility != SidebarVisibility::detailOnly,
    };
}

RootViewModel::Detail RootViewModel::detail() const
{
    // Boards win over a selected session. The artifacts tab has no case of its own: the selected
    // session stays beside it.
    if (m_browsingBoards)
        return Detail::board;
    return m_services.workspace->selectedSession() ? Detail::session : Detail::empty;
}

bool RootViewModel::ghAvailable() const
{
    const std::optional<DevToolStatus> status = m_services.workspace->ghStatus();
    // No check has answered yet: offer it rather than hide it.
    if (!status)
        return true;
    return status->installed && status->authenticated != false;
}

int RootViewModel::boardCount() const
{
    return int(m_services.boards->boards().size());
}

bool RootViewModel::boardsNeedAttention() const
{
    return m_services.boards->totalNeedsYou() > 0;
}

int RootViewModel::artifactCount() const
{
    return int(m_services.workspace->artifacts().size());
}

std::optional<double> RootViewModel::lowCreditBalance() const
{
    return m_services.creditMonitor->lowCreditBalance();
}

std::optional<QUrl> RootViewModel::topUpURL()
{
    const QUrl url = CreditThresholds::topUpURL();
    return url.isValid() && !url.isEmpty() ? std::optional(url) : std::nullopt;
}

std::optional<QString> RootViewModel::notice() const
{
    return m_services.workspace->notice();
}

void RootViewModel::dismissNotice()
{
    m_services.workspace->dismissNotice();
}

void RootViewModel::handleTrayRequest(const std::optional<TrayBridge::Request> &request)
{
    if (!request)
        return;
    // Cleared first, so each request runs once; the change this announces
    // arrives here with no request.
    const TrayBridge::Request taken = *request;
    m_services.tray->setPending(std::nullopt);
    // The last branch catches whatever type is not named above it and opens the card sheet; a
    // further kind of request needs its own branch before it.
    std::visit(
        [this](const auto &r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, TrayBridge::ShowBoard>)
                showBoardsView(r.boardID);
            else if constexpr (std::is_same_v<R, TrayBridge::ShowSessions>)
                showSessions();
            else if constexpr (std::is_same_v<R, TrayBridge::NewSession>)
                newSession();
            else if constexpr (std::is_same_v<R, TrayBridge::NewBoard>)
                newBoard();
            else
                presentNewCardSheet();
        },
        taken);
}

// -- rows

QDateTime RootViewModel::now() const
{
    // An empty `now`, as `application` leaves it, means the system clock; a given one replaces it
    // for the row times worked out here.
    return m_services.now ? m_services.now() : QDateTime::currentDateTime();
}

QString RootViewModel::when(const QDateTime &date) const
{
    return SessionRows::when(date, now(), m_services.locale);
}

QString RootViewModel::artifactCaption(const ArtifactRef &artifact) const
{
    return when(artifact.createdAt);
}

RootViewModel::SavedRowView RootViewModel::savedRow(const SessionSummary &summary, bool showFolder) const
{
    const WorkspaceViewModel &workspace = *m_services.workspace;
    const QDateTime at = now();
    const auto found = workspace.prStates().constFind(summary.id);
    const std::optional<PRState> prState =
        found == workspace.prStates().constEnd() ? std::nullopt : std::optional(*found);
    const auto unreadable = workspace.unreadableSessions().constFind(summary.id);
    // An unreadable session shows its reason in the dot and a caption where the date would be; its
    // accessory gets no `prState` and a count of 0, whatever the workspace holds for it.
    if (unreadable != workspace.unreadableSessions().constEnd()) {
        return {
            .dot = SessionRows::unreadableDot(unreadable->reason),
            .secondLine = SessionRows::secondLine(summary, showFolder, QString::fromUtf8(SessionRows::unreadableCaption)),
            .accessory = SessionRows::trailingAccessory(summary, m_hoveredRow == summary.id, std::nullopt, 0, at),
            .highlight = rowHighlight(summary.id, false),
        };
    }
    return {
        .dot = SessionRows::savedDot(prState, at),
        .secondLine = SessionRows::secondLine(summary, showFolder, when(summary.updatedAt)),
        .accessory = SessionRows::trailingAccessory(summary, m_hoveredRow == summary.id, prState,
                                                    workspace.artifactCounts().value(summary.id), at),
        .highlight = rowHighlight(summary.id, false),
    };
}

QList<SessionRows::MenuEntry> RootViewModel::contextMenu(const SidebarSession &row) const
{
    if (const SessionSummary *summary = row.summary())
        return SessionRows::savedMenu(*summary);
    return SessionRows::liveMenu(row.model()->isIsolated());
}

// `row` is taken by value so the coroutine has its own copy across the awaits below. It must carry
// a live model or a summary: the id is read from whichever is there.
QCoro::Task<> RootViewModel::perform(SessionRows::Action action, SidebarSession row)
{
    using SessionRows::Action;
    WorkspaceViewModel &workspace = *m_services.workspace;
    AgentViewModel *live = row.model();
    const SessionSummary *summary = row.summary();
    // The stored-session id: what the store, rename, archive and delete take.
    const QUuid sessionID = live ? live->sessionID() : summary->id;
    switch (action) {
    case Action::select:
        // Selection goes by the row's own id, not by `sessionID`; archiving and closing a live
        // session below likewise use the live model's `id()`.
        workspace.setSelectedID(row.id());
        break;
    case Action::open:
        co_await workspace.open(sessionID);
        break;
    case Action::rename: {
        // Copied before the await below, so the field opens with the title as it was when the
        // rename was chosen.
        QString title = live ? live->sessionTitle() : summary->title;
        // A file a newer version wrote stays as it is: the confirmation says
        // so, in the words of the session's own read-only bar.
        bool readOnly = live && live->isReadOnly();
        // A live session knows its own state; a stored one has to be looked up in the store, and
        // without a store it counts as writable.
        if (!live && workspace.store()) {
            const QPointer<RootViewModel> self(this);
            // Held as a shared pointer so the store outlives the await even if the workspace lets
            // go of it.
            const std::shared_ptr<AsyncFileStore> store = workspace.store();
            readOnly = co_await store->isOfNewerSchema(sessionID);
            if (!self)
                co_return;
        }
        m_renameText = std::move(title);
        m_renamingID = sessionID;
        m_renameRefusal = readOnly ? std::optional(QStringList{QString::fromUtf8(ReadOnlyBar::title),
                                                               QString::fromUtf8(ReadOnlyBar::controlsHelp)})
                                   : std::nullopt;
        Q_EMIT confirmationsChanged();
        break;
    }
    case Action::moveProject:
        m_movingSessionID = sessionID;
        m_showMovePicker = true;
        Q_EMIT sheetsChanged();
        break;
    case Action::archive:
        if (live)
            workspace.archiveLive(live->id());
        else
            workspace.setArchived(true, sessionID);
        break;
    case Action::unarchive:
        workspace.setArchived(false, sessionID);
        break;
    case Action::close:
        if (live)
            workspace.close(live->id());
        break;
    case Action::requestDelete:
        if (live) {
            // A live session has its warning fetched before the question appears; a stored one is
            // asked about at once, without any.
            co_await requestLiveDelete(live);
        } else {
            m_pendingDelete = DeleteTarget{sessionID, summary->title, std::nullopt};
            Q_EMIT confirmationsChanged();
        }
        break;
    }
}

QCoro::Task<> RootViewModel::requestLiveDelete(QPointer<AgentViewModel> session)
{
    const QPointer<RootViewModel> self(this);
    // Read before the await, after which `session` may be gone and is not touched again; the
    // caller must pass one that exists.
    const QUuid sessionID = session->sessionID();
    // The title as it was when the delete was asked for.
    const QString title = session->sessionTitle();
    QPointer<WorkspaceViewModel> workspace(m_services.workspace);
    const std::optional<QString> warning = co_await workspace->unmergedWarning(sessionID);
    if (!self)
        co_return;
    // The confirmation appears only once the warning has been answered, so it is complete from the
    // start; an empty answer just means there is no warning text.
    m_pendingDelete = DeleteTarget{sessionID, title, warning};
    Q_EMIT confirmationsChanged();
}

} // namespace pellox
