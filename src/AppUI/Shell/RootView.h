#pragma once

#include "AppModel/Shell/RootViewModel.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QDialog;
class QFileDialog;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace pellox {

class ArtifactListView;
class BannerOverlay;
class FolderProblemBanner;
class GradientEmptyState;
class BoardCanvasView;
class BoardsSidebarList;
class MainBodyGlassBackground;
class ResizeGhostLine;
class SessionListView;
class SessionView;
class SidebarDrawer;
class SidebarTabButton;
class SplitterHandle;

// The content of a main window: the sidebar (brand header, tabs, search, the
// chosen tab's list) beside the detail pane, the sidebar's resize handle and
// ghost line over both, the banners, the confirmations and the pickers. All
// state is the RootViewModel's; this view reads it again whenever it says so
// and publishes its menu record to the window.
class RootView : public QWidget
{
    Q_OBJECT
public:
    // When the first session pane is made: with the view, or once the
    // window's first frame is on the screen (a start's first window, whose
    // frame need not wait for the pane; the pane's own background shows
    // until then).
    enum class FirstSessionPane { withView, afterFirstFrame };

    // The application's shared objects.
    explicit RootView(QWidget *parent = nullptr, FirstSessionPane firstPane = FirstSessionPane::withView);
    // Objects of the caller's own (tests).
    explicit RootView(RootViewModel::Services services, QWidget *parent = nullptr,
                      FirstSessionPane firstPane = FirstSessionPane::withView);
    ~RootView() override;

    RootViewModel &model() { return *m_model; }

    static constexpr QSize minimumWindowSize{940, 580};

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildSidebar();
    QWidget *boardsList();
    QWidget *artifactList();
    QWidget *buildDetail();
    void relayout();
    void readTabs();
    void readDetail();
    void releaseSessionPane();
    void readDrawer();
    void readBanners();
    void readConfirmations();
    void readSheets();
    void readSearch();
    void publishMenu();

    std::unique_ptr<RootViewModel> m_model;
    QWidget *m_sidebar = nullptr;
    QWidget *m_detail = nullptr;
    SplitterHandle *m_handle = nullptr;
    ResizeGhostLine *m_ghostLine = nullptr;
    SidebarTabButton *m_sessionsTab = nullptr;
    SidebarTabButton *m_boardsTab = nullptr;
    SidebarTabButton *m_artifactsTab = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clearSearch = nullptr;
    QStackedWidget *m_lists = nullptr;
    SessionListView *m_sessionList = nullptr;
    FolderProblemBanner *m_sessionsFolderBanner = nullptr;
    BoardsSidebarList *m_boardsList = nullptr;
    // The boards list's last Tab stop, after which the artifacts list's go.
    QPointer<QWidget> m_boardsListLastStop;
    ArtifactListView *m_artifactList = nullptr;
    QStackedWidget *m_detailStack = nullptr;
    // The selected session's pane, made anew for each session.
    QPointer<SessionView> m_sessionView;
    // The selected session's activity drawer over the sidebar's bottom.
    QPointer<SidebarDrawer> m_drawer;
    GradientEmptyState *m_noSession = nullptr;
    // Shown in the session pane's place until the first frame is out; gone then.
    QWidget *m_sessionPaneHold = nullptr;
    bool m_releasingHeldPane = false;
    BoardCanvasView *m_boardView = nullptr;
    BannerOverlay *m_banners = nullptr;
    QPointer<QDialog> m_renameDialog;
    QPointer<QDialog> m_deleteDialog;
    QPointer<QFileDialog> m_movePicker;
    QPointer<QDialog> m_newSessionSheet;
    QPointer<QDialog> m_newCardSheet;
    // The board the open new-card sheet was built for: another one starts afresh.
    std::optional<QUuid> m_newCardSheetBoard;
    QPointer<QDialog> m_newBoardSheet;
    bool m_shown = false;
};

} // namespace pellox
