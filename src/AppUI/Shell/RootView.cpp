/*
 * Lays out a main window's content: a sidebar of tabs and lists, the detail pane beside it and
 * banners beneath. The view model holds the state; its signals lead to read methods that each copy
 * a part of it into the widgets, and clicks go back as calls on the model. The boards and
 * artifacts lists, the board canvas and the session pane are made when first needed. Dialogs open
 * when the model's flags ask for them. Column geometry is computed by hand in relayout, and
 * paintEvent draws the separator in the gap left there.
 */
#include "AppUI/Shell/RootView.h"

#include "AppUI/Transcript/SidebarDrawer.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Sidebar/BannerPresenter.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Boards/BoardCanvasView.h"
#include "AppUI/Boards/BoardsSidebarList.h"
#include "AppUI/Boards/NewCardSheet.h"
#include "AppUI/CardDetail/NewBoardSheet.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/ReadingOrder.h"
#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Shell/AfterFirstPaint.h"
#include "AppUI/Shell/AppIcon.h"
#include "AppUI/Shell/MainBodyGlassBackground.h"
#include "AppUI/Shell/MainMenu.h"
#include "AppUI/Shell/NewSessionSheet.h"
#include "AppUI/Shell/SessionListView.h"
#include "AppUI/Shell/SidebarTabButton.h"
#include "AppUI/Shell/SplitterHandle.h"
#include "AppUI/SessionPane/SessionView.h"
#include "AppUI/Transcript/SidebarDrawer.h"
#include "AppUI/Sidebar/Banners.h"
#include "AppUI/Sidebar/GradientEmptyState.h"

#include <cmath>
#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

RootView::RootView(QWidget *parent, FirstSessionPane firstPane)
    : RootView(RootViewModel::Services::application(), parent, firstPane)
{
}

// The columns are built first, then the signals are connected, and the read methods run last,
// because they use the built widgets without checking them. The signals announce changes only, so
// the starting state has to be read once by hand.
RootView::RootView(RootViewModel::Services services, QWidget *parent, FirstSessionPane firstPane)
    : QWidget(parent), m_model(std::make_unique<RootViewModel>(std::move(services)))
{
    setObjectName(u"RootView"_s);
    m_sidebar = buildSidebar();
    m_detail = buildDetail();
    if (firstPane == FirstSessionPane::afterFirstFrame) {
        // The pane's own background, nothing else: the pane then appears
        // over it without anything else moving.
        m_sessionPaneHold = new QWidget(m_detailStack);
        m_sessionPaneHold->setObjectName(u"sessionPaneHold"_s);
        // readDetail keeps this page in front for a selected session until releaseSessionPane
        // takes it away.
        m_detailStack->addWidget(m_sessionPaneHold);
        // It keeps the keyboard for the pane's composer: the window would
        // otherwise give it to the search field, whose caret would show in
        // the first frame and go in the next.
        m_sessionPaneHold->setFocusPolicy(Qt::ClickFocus);
        m_sessionPaneHold->setFocus(Qt::OtherFocusReason);
        // The callback may come after this view is gone, hence the QPointer instead of a bare
        // this.
        AfterFirstPaint::run(window(), [view = QPointer<RootView>(this)] {
            if (view)
                view->releaseSessionPane();
        });
    }
    m_handle = new SplitterHandle(m_model->sidebarHandle(), this);
    m_handle->setObjectName(u"SplitterHandle"_s);
    m_ghostLine = new ResizeGhostLine(m_model->sidebarGhost(), this);
    m_banners = new BannerOverlay([this] { m_model->dismissNotice(); }, this);
    // A banner that comes or goes changes the height left for the columns.
    connect(m_banners, &BannerOverlay::roomChanged, this, &RootView::relayout);

    RootViewModel &model = *m_model;
    WorkspaceViewModel &workspace = model.workspace();
    connect(&model, &RootViewModel::tabChanged, this, [this] {
        readTabs();
        readDetail();
        relayout();
    });
    connect(&model, &RootViewModel::sidebarWidthChanged, this, &RootView::relayout);
    connect(&model, &RootViewModel::searchTextChanged, this, &RootView::readSearch);
    connect(&model, &RootViewModel::confirmationsChanged, this, &RootView::readConfirmations);
    connect(&model, &RootViewModel::sheetsChanged, this, &RootView::readSheets);
    connect(&model, &RootViewModel::bannersChanged, this, &RootView::readBanners);
    connect(&model, &RootViewModel::menuActionsChanged, this, &RootView::publishMenu);
    connect(&model, &RootViewModel::expandedDrawerSectionChanged, this, [this] {
        if (m_drawer)
            m_drawer->readExpanded();
    });
    // These signals may come while the same session stays selected; readDetail then keeps the pane
    // it has.
    connect(&workspace, &WorkspaceViewModel::selectedIDChanged, this, &RootView::readDetail);
    connect(&workspace, &WorkspaceViewModel::liveChanged, this, &RootView::readDetail);
    connect(&workspace, &WorkspaceViewModel::artifactsChanged, this, &RootView::readTabs);
    connect(&workspace, &WorkspaceViewModel::noticeChanged, this, &RootView::readBanners);
    // The gh check may answer after the first pane was built, and again later.
    connect(&workspace, &WorkspaceViewModel::devToolStatusesChanged, this, [this] {
        if (m_sessionView)
            m_sessionView->setGhAvailable(m_model->ghAvailable());
    });
    connect(&model.boards(), &BoardsViewModel::boardsChanged, this, [this] {
        readTabs();
        readDetail();
    });

    // Geometry is not set here: showEvent and resizeEvent call relayout.
    readTabs();
    readSearch();
    readDetail();
    readBanners();
    publishMenu();
    // A view without a parent is its own window() and is left alone. showEvent repeats this for a
    // view that was put into its window after construction.
    if (QWidget *window = this->window(); window != this)
        window->setMinimumSize(minimumWindowSize);
}

// Qt deletes child widgets in the base class destructor, after the members and so after m_model
// are gone; these widgets would then outlive what they read. The dialogs are children of the
// window, not of this view, so they would not even go with it. The drawer goes with the sidebar
// and the session pane with the detail column. Deleting a null pointer does nothing, so dialogs
// that are not open need no check.
RootView::~RootView()
{
    // The dialogs and the lists read the model: they go first.
    delete m_renameDialog.data();
    delete m_deleteDialog.data();
    delete m_movePicker.data();
    delete m_newSessionSheet.data();
    delete m_newCardSheet.data();
    delete m_newBoardSheet.data();
    delete m_sidebar;
    delete m_detail;
    delete m_handle;
    delete m_ghostLine;
}

// Builds the column from top to bottom and connects it to the model. What changes later is filled
// in by readTabs, readSearch and readDrawer, so a new control with state belongs in one of those
// as well.
QWidget *RootView::buildSidebar()
{
    auto *sidebar = new QWidget(this);
    sidebar->setObjectName(u"sidebar"_s);
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Brand header.
    auto *header = new QWidget(sidebar);
    header->setObjectName(u"brandHeader"_s);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 12, 12, 2);
    headerRow->setSpacing(7);
    const qreal ratio = devicePixelRatioF();
    // The image is asked for in device pixels and drawn in points. At a ratio of 1.5 it is scaled
    // to 36 pixels, and setDevicePixelRatio makes those 36 cover 24 points; without that call the
    // pixmap would count as 36 points and not fit the label. With no image the header starts with
    // the name.
    if (const std::optional<QImage> image = AppIcon::image(int(std::ceil(24 * ratio)))) {
        auto *icon = new QLabel(header);
        QPixmap pixmap = QPixmap::fromImage(
            image->scaled(QSize(24, 24) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        icon->setPixmap(pixmap);
        icon->setFixedSize(24, 24);
        headerRow->addWidget(icon);
    }
    auto *brand = new QLabel(u"pellox"_s, header);
    brand->setFont(Kit::systemFont(16, QFont::DemiBold));
    headerRow->addWidget(brand);
    headerRow->addStretch();
    column->addWidget(header);

    // Tabs.
    auto *tabs = new QWidget(sidebar);
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(8, 10, 8, 8);
    tabRow->setSpacing(4);
    m_sessionsTab = new SidebarTabButton(u"Sessions"_s, u"bubble.left.and.bubble.right"_s, tabs);
    m_sessionsTab->setHasPlus(true);
    m_boardsTab = new SidebarTabButton(u"Boards"_s, u"rectangle.split.3x1"_s, tabs);
    m_artifactsTab = new SidebarTabButton(u"Artifacts"_s, u"cube"_s, tabs);
    // The tabs share the row by what they hold.
    tabRow->addWidget(m_sessionsTab);
    tabRow->addWidget(m_boardsTab);
    tabRow->addWidget(m_artifactsTab);
    column->addWidget(tabs);
    // The clicks only tell the model; the selected look of the tabs is set in readTabs.
    connect(m_sessionsTab, &QAbstractButton::clicked, this, [this] { m_model->showSessions(); });
    connect(m_sessionsTab, &SidebarTabButton::plusClicked, this, [this] { m_model->newSessionFromTab(); });
    connect(m_boardsTab, &QAbstractButton::clicked, this, [this] { m_model->showBoardsView(std::nullopt); });
    connect(m_artifactsTab, &QAbstractButton::clicked, this, [this] { m_model->showArtifacts(); });

    // Search.
    auto *searchOuter = new QWidget(sidebar);
    auto *outerRow = new QHBoxLayout(searchOuter);
    outerRow->setContentsMargins(8, 0, 8, 8);
    auto *capsule = new Kit::CapsuleBackground(searchOuter);
    capsule->setObjectName(u"searchField"_s);
    auto *searchRow = new QHBoxLayout(capsule);
    searchRow->setContentsMargins(8, 5, 8, 5);
    searchRow->setSpacing(6);
    auto *glass = new QLabel(capsule);
    const int glassSize = QFontMetrics(Kit::font(Kit::TextStyle::caption)).height();
    glass->setPixmap(Kit::icon(u"magnifyingglass"_s, ColorRole::secondary, this, glassSize));
    searchRow->addWidget(glass);
    m_search = new QLineEdit(capsule);
    m_search->setObjectName(u"search"_s);
    m_search->setPlaceholderText(u"Search"_s);
    // No frame and no background of its own: the capsule behind the line edit is what looks like
    // the field.
    m_search->setFrame(false);
    m_search->setFont(Kit::font(Kit::TextStyle::callout));
    m_search->setAttribute(Qt::WA_TranslucentBackground);
    m_search->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
    searchRow->addWidget(m_search, 1);
    // Round the capsule; its corners are half its height, which the radius is clamped to.
    Kit::showsKeyboardFocusRingAround(m_search, capsule, 999);
    m_clearSearch = new QToolButton(capsule);
    m_clearSearch->setObjectName(u"clearSearch"_s);
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setCursor(Qt::ArrowCursor);
    m_clearSearch->setIcon(Kit::symbolIcon(u"xmark.circle.fill"_s, Kit::color(ColorRole::secondary, this)));
    m_clearSearch->setIconSize(QSize(glassSize, glassSize));
    m_clearSearch->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 0; }"_s);
    searchRow->addWidget(m_clearSearch);
    outerRow->addWidget(capsule);
    column->addWidget(searchOuter);
    // textEdited is emitted for typing but not for setText, so what readSearch writes into the
    // field does not come back here.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) { m_model->setSearchText(text); });
    // Clears the model's text, not the field; the field empties when searchTextChanged runs
    // readSearch.
    connect(m_clearSearch, &QToolButton::clicked, this, [this] { m_model->setSearchText(QString()); });

    auto *divider = new Kit::Divider(sidebar);
    divider->setObjectName(u"sidebarDivider"_s);
    column->addWidget(divider);

    // Over the sessions list only: the boards panel has its own.
    m_sessionsFolderBanner = new FolderProblemBanner(
        u"sessionsFolderBanner"_s, QString::fromLatin1(BannerPresenter::sessionsFolderTitle), sidebar);
    column->addWidget(m_sessionsFolderBanner);
    // readTabs decides about this banner because it depends on the tab as well as on the problem.
    connect(&m_model->workspace(), &WorkspaceViewModel::sessionsFolderProblemChanged, this, &RootView::readTabs);

    m_lists = new QStackedWidget(sidebar);
    m_sessionList = new SessionListView(*m_model, m_lists);
    m_lists->addWidget(m_sessionList);
    // Arrows show a session and keep walking the list; Return or a click opens it for typing.
    connect(m_sessionList, &SessionListView::liveSessionReached, this, [this] {
        if (m_sessionView)
            m_sessionView->opensWithoutCaret();
    });
    // The caret moves only if the session pane is the page in front. The pane can exist behind the
    // board canvas, where it must not take the keyboard.
    connect(m_sessionList, &SessionListView::liveSessionOpened, this, [this] {
        if (m_sessionView && m_detailStack->currentWidget() == m_sessionView)
            m_sessionView->takeCaret();
    });
    // The boards and artifacts lists are made when first browsed (readTabs).
    column->addWidget(m_lists, 1);
    return sidebar;
}

// Makes the boards list on the first call and returns the same one afterwards. Code that only
// wants to update an existing list should test m_boardsList instead, as readTabs does, or it would
// build the list for nothing.
QWidget *RootView::boardsList()
{
    if (m_boardsList)
        return m_boardsList;
    m_boardsList = new BoardsSidebarList(m_model->boards(), m_lists);
    connect(m_boardsList, &BoardsSidebarList::boardSelected, this,
            [this](const QUuid &id) { m_model->setSelectedBoardID(id); });
    connect(m_boardsList, &BoardsSidebarList::newBoardRequested, this, [this] { m_model->newBoard(); });
    // Index 1 is right after the sessions list. If the artifacts list was made first and sits at
    // 1, it moves to 2, so the page order does not depend on which tab was opened first.
    m_lists->insertWidget(1, m_boardsList);
    // The last stop is remembered so that an artifacts list made later can follow it. If that list
    // already exists, placing the boards right after the sessions list puts them ahead of it, so
    // Tab goes through sessions, boards and artifacts in either case.
    m_boardsListLastStop = Kit::placeInTabOrder(m_boardsList, m_sessionList);
    return m_boardsList;
}

// Made on first use like the boards list, but appended, since it is the last page.
QWidget *RootView::artifactList()
{
    if (m_artifactList)
        return m_artifactList;
    m_artifactList = new ArtifactListView(*m_model, m_lists);
    m_lists->addWidget(m_artifactList);
    // After the boards list's last control, if it was made first.
    Kit::placeInTabOrder(m_artifactList, m_boardsListLastStop ? m_boardsListLastStop.data() : m_sessionList);
    return m_artifactList;
}

QWidget *RootView::buildDetail()
{
    auto *detail = new MainBodyGlassBackground(this);
    detail->setObjectName(u"detail"_s);
    auto *column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_detailStack = new QStackedWidget(detail);
    m_noSession = new GradientEmptyState(u"square.and.pencil"_s, u"No session"_s, u"Create a session to begin."_s,
                                         {ColorRole::indigo, ColorRole::blue}, false, m_detailStack);
    m_noSession->setObjectName(u"noSession"_s);
    // The first page added to a stack becomes the current one, so this shows until readDetail
    // chooses. Unlike the session pane it is kept, as the page to fall back on.
    m_detailStack->addWidget(m_noSession);
    // The board canvas is made when a board is first shown (readDetail).
    column->addWidget(m_detailStack, 1);
    return detail;
}

// Places everything by hand, since this view has no layout of its own. It depends on the view's
// size, the sidebar's width and visibility and the banners' room, so a change to any of these must
// lead here.
void RootView::relayout()
{
    const bool sidebarShown = m_model->sidebarVisibility() == RootViewModel::SidebarVisibility::all;
    const int width = sidebarShown ? qRound(m_model->sidebarColumnWidth()) : 0;
    m_sidebar->setVisible(sidebarShown);
    m_handle->setVisible(m_model->sidebarHandleShown());
    // The banners take their own strip at the bottom, under both columns.
    const int columnHeight = std::max(0, height() - (m_banners ? m_banners->room() : 0));
    // A hidden sidebar keeps its last geometry; the detail pane then starts at 0 and takes the
    // full width.
    if (sidebarShown)
        m_sidebar->setGeometry(0, 0, width, columnHeight);
    // A one-point separator between the columns, painted by this view.
    const int detailLeft = sidebarShown ? width + 1 : 0;
    // In a view 1000 wide with a sidebar of 240, the sidebar covers 0 to 239, the separator is at
    // 240, and the detail pane starts at 241 and is 759 wide.
    m_detail->setGeometry(detailLeft, 0, this->width() - detailLeft, columnHeight);
    const int hit = int(RootViewModel::sidebarHandleHitWidth);
    // The strip that takes the mouse is centred on the sidebar's edge and overlaps both columns,
    // so it has to be raised above them. With a hit width of 8 and a sidebar of 240 it would start
    // at 236.
    m_handle->setGeometry(width - hit / 2, 0, hit, height());
    m_handle->raise();
    m_ghostLine->place();
    update();
}

// Sets the tabs, the list in front and the folder banner from the model. Safe to describe as one
// step: the sessions tab counts as chosen only when neither artifacts nor boards are being
// browsed.
void RootView::readTabs()
{
    RootViewModel &model = *m_model;
    const bool sessions = !model.browsingArtifacts() && !model.browsingBoards();
    m_sessionsTab->setState(sessions, 0, false);
    m_boardsTab->setState(model.browsingBoards(), model.boardCount(), model.boardsNeedAttention());
    m_artifactsTab->setState(model.browsingArtifacts(), model.artifactCount(), false);
    // Only the chosen branch is evaluated, so browsing one list does not build the other.
    // Artifacts are asked for first and win should both flags be set.
    m_lists->setCurrentWidget(model.browsingArtifacts() ? artifactList()
                              : model.browsingBoards()  ? boardsList()
                                                        : static_cast<QWidget *>(m_sessionList));
    // Tests the member instead of calling boardsList(), which would build the list just to mark a
    // row in it.
    if (m_boardsList)
        m_boardsList->setSelectedBoardID(model.selectedBoardID());
    // On the other tabs the banner is given no problem, which clears it; coming back to the
    // sessions sets it again.
    m_sessionsFolderBanner->setProblem(sessions ? model.workspace().sessionsFolderProblem() : std::nullopt);
}

// Chooses the page of the detail stack and creates it if needed. Each path ends in readDrawer,
// because the drawer depends on the selected session too.
void RootView::readDetail()
{
    switch (m_model->detail()) {
    case RootViewModel::Detail::board: {
        // Noted before the canvas is made: a new one is already fresh, so startAfresh is only for
        // a canvas that existed and was not in front. Changing boards while the canvas shows does
        // not reset it this way.
        const bool shownBefore = m_boardView != nullptr;
        if (!m_boardView) {
            m_boardView = new BoardCanvasView(m_model->boards(), m_detailStack);
            connect(m_boardView, &BoardCanvasView::openSession, this,
                    [this](const QUuid &id) { m_model->openSessionFromBoard(id); });
            m_detailStack->addWidget(m_boardView);
        }
        // Each return to the boards starts the board's own view state afresh.
        if (shownBefore && m_detailStack->currentWidget() != m_boardView)
            m_boardView->startAfresh();
        m_boardView->setSelectedBoardID(m_model->selectedBoardID());
        m_detailStack->setCurrentWidget(m_boardView);
        break;
    }
    case RootViewModel::Detail::session:
        if (AgentViewModel *session = m_model->workspace().selectedSession()) {
            // While the hold exists no pane is built, however often this runs; releaseSessionPane
            // calls again once the hold is out of the way.
            if (m_sessionPaneHold) {
                m_detailStack->setCurrentWidget(m_sessionPaneHold);
                break;
            }
            // Another session gets a fresh pane: drafts, focus and follow start over.
            if (!m_sessionView || !m_sessionView->shows(session)) {
                // m_sessionView is a QPointer and becomes null with this delete, so handlers that
                // test it see no pane until the new one is assigned.
                delete m_sessionView.data();
                // The pane held back for the first frame is made as it would
                // have been before the window showed: its bars take their
                // states at once instead of fading into them.
                const bool animations = Kit::animationsEnabled();
                // The setting is shared beyond this view, so it is switched off only while the
                // pane is constructed and then put back to what it was, not simply to on.
                if (m_releasingHeldPane)
                    Kit::setAnimationsEnabled(false);
                m_sessionView = new SessionView(*session, m_model->ghAvailable(), m_model->settings(), m_detailStack);
                Kit::setAnimationsEnabled(animations);
                m_detailStack->addWidget(m_sessionView);
            }
            m_detailStack->setCurrentWidget(m_sessionView);
            break;
        }
        // A session detail without a selected session is shown like an empty one.
        [[fallthrough]];
    case RootViewModel::Detail::empty:
        // With no session to show the pane is deleted. The board case above leaves it alone, so
        // going to the boards and back finds the same pane.
        delete m_sessionView.data();
        m_detailStack->setCurrentWidget(m_noSession);
        break;
    }
    readDrawer();
}

// Swaps the hold for the real pane after the first frame. Later calls do nothing, as the member is
// null by then.
void RootView::releaseSessionPane()
{
    if (!m_sessionPaneHold)
        return;
    // The member is cleared first, since readDetail would otherwise bring the hold to the front
    // again. The widget itself lives on for the focus test below.
    QWidget *hold = std::exchange(m_sessionPaneHold, nullptr);
    m_releasingHeldPane = true;
    readDetail();
    m_releasingHeldPane = false;
    // The caret goes to the pane only if the window's focus is still on the hold, so a control the
    // user has moved to in the meantime keeps it. With no session selected there is no pane and
    // nothing to focus.
    if (m_sessionView && window()->focusWidget() == hold)
        m_sessionView->takeCaret();
    // Deleted last: a deleted widget loses the focus, and the test above could no longer match.
    delete hold;
}

// Gives the sidebar a drawer for the selected session, or none when the model says it is not
// shown. A drawer that already shows this session is kept, so repeated calls do not rebuild it.
void RootView::readDrawer()
{
    AgentViewModel *session = m_model->drawerShown() ? m_model->workspace().selectedSession() : nullptr;
    if (m_drawer && m_drawer->shows(session))
        return;
    delete m_drawer.data();
    QLayout *column = m_sidebar->layout();
    if (!session) {
        // Without a drawer the list gets back the room at the bottom.
        column->setContentsMargins(0, 0, 0, 0);
        return;
    }
    // The drawer's callbacks hold this bare pointer. That works because the drawer is a child of
    // the sidebar, which the destructor deletes before the model.
    RootViewModel *model = m_model.get();
    m_drawer = new SidebarDrawer(*session,
                                 {[model] { return model->expandedDrawerSection(); },
                                  [model](std::optional<DrawerSection> section) { model->setExpandedDrawerSection(section); }},
                                 m_sidebar);
    // A child made after its parent became visible starts hidden, so it has to be shown
    // explicitly.
    m_drawer->show();
    m_drawer->place();
    // The drawer is not in the column's layout but lies over it; the bottom margin keeps the list
    // clear of its collapsed height. An expanded drawer covers part of the list instead of
    // squeezing it.
    column->setContentsMargins(0, 0, 0, m_drawer->collapsedRoom());
}

// Credit and notice change on different signals, but the overlay is given the full set each time.
void RootView::readBanners()
{
    m_banners->setBanners(m_model->lowCreditBalance(), RootViewModel::topUpURL(), m_model->notice());
}

void RootView::readSearch()
{
    // setText moves the caret to the end, so while the user types in the middle of the text the
    // field must not be rewritten with what it already holds.
    if (m_search->text() != m_model->searchText())
        m_search->setText(m_model->searchText());
    m_clearSearch->setVisible(!m_model->searchText().isEmpty());
    // The artifacts list is repainted when the search text changes; it may not have been made yet.
    if (m_artifactList)
        m_artifactList->viewport()->update();
}

// Matches the two dialogs to the model's flags. A set flag without a dialog opens one, a cleared
// flag with a dialog closes it, and when both agree nothing happens, so the method may run at any
// change.
void RootView::readConfirmations()
{
    RootViewModel &model = *m_model;
    if (model.renamePresented() && !m_renameDialog) {
        auto *dialog = new QDialog(window());
        dialog->setObjectName(u"renameConfirmation"_s);
        dialog->setWindowTitle(RootViewModel::renameTitle());
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto *column = new QVBoxLayout(dialog);
        auto *title = new QLabel(RootViewModel::renameTitle(), dialog);
        title->setFont(Kit::font(Kit::TextStyle::headline));
        column->addWidget(title);
        auto *field = new QLineEdit(model.renameText(), dialog);
        field->setObjectName(u"renameField"_s);
        field->setPlaceholderText(u"Name"_s);
        field->setMinimumWidth(320);
        // Selected whole, so that typing replaces the old name.
        field->selectAll();
        column->addWidget(field);
        // A session a newer version wrote: said why, and nothing to confirm.
        const std::optional<QStringList> &refusal = model.renameRefusal();
        if (refusal) {
            // In the look of the session's own read-only bar: an eye, the
            // title, why.
            auto *note = new QWidget(dialog);
            note->setObjectName(u"renameRefusal"_s);
            note->setAccessibleName(refusal->join(u": "_s));
            auto *row = new QHBoxLayout(note);
            row->setContentsMargins(0, 4, 0, 4);
            row->setSpacing(10);
            const int side = QFontMetrics(Kit::font(Kit::TextStyle::callout)).height() + 2;
            auto *eye = new QLabel(note);
            eye->setPixmap(Kit::icon(u"eye"_s, ColorRole::orange, this, side));
            row->addWidget(eye, 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(1);
            // The refusal is a list of title and reason; value() gives an empty string for an
            // entry that is not there.
            auto *heading = new QLabel(refusal->value(0), note);
            heading->setObjectName(u"renameRefusal.title"_s);
            heading->setFont(Kit::font(Kit::TextStyle::callout, QFont::DemiBold));
            texts->addWidget(heading);
            auto *why = new QLabel(refusal->value(1), note);
            why->setObjectName(u"renameRefusal.detail"_s);
            why->setFont(Kit::font(Kit::TextStyle::caption));
            why->setWordWrap(true);
            texts->addWidget(why);
            row->addLayout(texts, 1);
            column->addWidget(note);
            field->deselect();
            field->setEnabled(false);
        }
        auto *buttons = new QDialogButtonBox(dialog);
        // With a refusal the Rename button is disabled and no longer the default, so the dialog
        // can only be closed, and the button that does so is labelled accordingly.
        buttons->addButton(refusal ? u"Close"_s : u"Cancel"_s, QDialogButtonBox::RejectRole);
        QPushButton *rename = buttons->addButton(u"Rename"_s, QDialogButtonBox::AcceptRole);
        rename->setDefault(!refusal);
        rename->setEnabled(!refusal);
        column->addWidget(buttons);
        // The model holds the text being edited; confirmRename takes no argument, so this
        // connection is how the new name gets there.
        connect(field, &QLineEdit::textEdited, &model, &RootViewModel::setRenameText);
        connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        connect(dialog, &QDialog::accepted, &model, &RootViewModel::confirmRename);
        connect(dialog, &QDialog::rejected, &model, [&model] { model.setRenamePresented(false); });
        m_renameDialog = dialog;
        Kit::applyScheme(dialog, Kit::schemeOf(this));
        dialog->open();
    } else if (!model.renamePresented() && m_renameDialog) {
        // Closing a dialog rejects it, and rejected would call back into the model. The model has
        // already cleared the flag, so it is disconnected first.
        m_renameDialog->disconnect(&model);
        m_renameDialog->close();
    }

    if (model.deletePresented() && !m_deleteDialog) {
        auto *dialog = new QDialog(window());
        dialog->setObjectName(u"deleteConfirmation"_s);
        dialog->setWindowTitle(RootViewModel::deleteTitle());
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto *column = new QVBoxLayout(dialog);
        auto *title = new QLabel(RootViewModel::deleteTitle(), dialog);
        title->setFont(Kit::font(Kit::TextStyle::headline));
        column->addWidget(title);
        auto *message = new QLabel(model.deleteMessage().value_or(QString()), dialog);
        message->setObjectName(u"deleteMessage"_s);
        message->setWordWrap(true);
        // Wide enough that a worktree branch name and its recovery command rarely wrap.
        message->setMinimumWidth(420);
        column->addWidget(message);
        auto *buttons = new QDialogButtonBox(dialog);
        QPushButton *cancel = buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
        // Return cancels, so a stray key press does not delete anything.
        cancel->setDefault(true);
        QPushButton *remove = buttons->addButton(u"Delete"_s, QDialogButtonBox::DestructiveRole);
        remove->setObjectName(u"deleteButton"_s);
        // The destructive button reads red.
        QPalette red = remove->palette();
        red.setColor(QPalette::ButtonText, Kit::color(ColorRole::red, this));
        remove->setPalette(red);
        column->addWidget(buttons);
        // A button with DestructiveRole does not make the button box emit accepted, so its click
        // is connected directly.
        connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        connect(dialog, &QDialog::accepted, &model, &RootViewModel::confirmDelete);
        connect(dialog, &QDialog::rejected, &model, [&model] { model.setDeletePresented(false); });
        Kit::applyScheme(dialog, Kit::schemeOf(this));
        m_deleteDialog = dialog;
        dialog->open();
    } else if (!model.deletePresented() && m_deleteDialog) {
        // Disconnected before closing for the same reason as the rename dialog.
        m_deleteDialog->disconnect(&model);
        m_deleteDialog->close();
    }
}

// Does for the sheets what readConfirmations does for the dialogs. They are parented to the
// window, which makes them modal to all of it, and their pointers become null when a closed sheet
// deletes itself.
void RootView::readSheets()
{
    RootViewModel &model = *m_model;
    if (model.showNewSession() && !m_newSessionSheet) {
        auto *sheet = new NewSessionSheet(model.workspace(), window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // finished comes for every result, so the flag is cleared whether the sheet was accepted
        // or rejected.
        connect(sheet, &QDialog::finished, &model, [&model] { model.setShowNewSession(false); });
        m_newSessionSheet = sheet;
        sheet->open();
    } else if (!model.showNewSession() && m_newSessionSheet) {
        m_newSessionSheet->disconnect(&model);
        m_newSessionSheet->close();
    }
    // An open sheet is tied to one board. If the model now asks for a card on another, the sheet
    // is replaced: one opened for board A is deleted and a new one made for board B.
    if (model.showNewCard() && (!m_newCardSheet || m_newCardSheetBoard != model.newCardBoardID())) {
        if (m_newCardSheet) {
            // The old sheet must not reach the model while it goes, or its end could clear the
            // flag that the new sheet is about to be opened for.
            m_newCardSheet->disconnect(&model);
            delete m_newCardSheet.data();
        }
        auto *sheet = new NewCardSheet(
            model.boards(), model.newCardBoardID(),
            [&model](const QUuid &boardID, const QUuid &cardID) { model.cardCreated(boardID, cardID); }, window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(sheet, &QDialog::finished, &model, [&model] { model.setShowNewCard(false); });
        m_newCardSheet = sheet;
        // Remembered for the comparison above, which tells a repeated signal from a change of
        // board.
        m_newCardSheetBoard = model.newCardBoardID();
        sheet->open();
    } else if (!model.showNewCard() && m_newCardSheet) {
        m_newCardSheet->disconnect(&model);
        m_newCardSheet->close();
    }
    if (model.showNewBoard() && !m_newBoardSheet) {
        auto *sheet = new NewBoardSheet(model.boards(), [&model](const QUuid &id) { model.boardCreated(id); }, window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(sheet, &QDialog::finished, &model, [&model] { model.setShowNewBoard(false); });
        // The new board shows: the keyboard goes to its header.
        connect(sheet, &QDialog::accepted, this, [this] {
            if (m_boardView)
                m_boardView->focusHeader();
        });
        m_newBoardSheet = sheet;
        sheet->open();
    } else if (!model.showNewBoard() && m_newBoardSheet) {
        m_newBoardSheet->disconnect(&model);
        m_newBoardSheet->close();
    }
    if (model.showMovePicker() && !m_movePicker) {
        auto *picker = new QFileDialog(window(), u"Move project"_s);
        picker->setObjectName(u"movePicker"_s);
        picker->setFileMode(QFileDialog::Directory);
        picker->setOption(QFileDialog::ShowDirsOnly);
        picker->setWindowModality(Qt::WindowModal);
        picker->setAttribute(Qt::WA_DeleteOnClose);
        // A chosen folder and a dismissal both end in movePickerFinished, the latter with no URL.
        connect(picker, &QFileDialog::fileSelected, &model,
                [&model](const QString &path) { model.movePickerFinished(QUrl::fromLocalFile(path)); });
        connect(picker, &QDialog::rejected, &model, [&model] { model.movePickerFinished(std::nullopt); });
        m_movePicker = picker;
        picker->open();
    }
}

// The record belongs to the main window, so nothing is published while the view has no window but
// itself.
void RootView::publishMenu()
{
    if (QWidget *window = this->window(); window != this)
        publishMenuActions(window, m_model->menuActions());
}

// By now the view is in its final window, so the minimum size and the menu record are set again
// for it.
void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (QWidget *window = this->window(); window != this)
        window->setMinimumSize(minimumWindowSize);
    publishMenu();
    relayout();
    // A show event comes again each time the view is hidden and shown; the model is told only of
    // the first.
    if (!m_shown) {
        m_shown = true;
        m_model->windowShown();
    }
}

void RootView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void RootView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // Fills the one-point gap that relayout leaves between the columns, at x = 240 for a sidebar
    // of 240. The two must agree on its place and width. It runs the full height, past the end of
    // the columns when banners take room.
    if (m_sidebar->isVisible())
        painter.fillRect(QRect(m_sidebar->width(), 0, 1, height()), Kit::color(ColorRole::separator, this));
}

void RootView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Palette changes may come while the children are still being made.
    if (event->type() == QEvent::PaletteChange && m_clearSearch) {
        // The icon is drawn in a fixed colour when it is made, so a new palette needs a new icon.
        m_clearSearch->setIcon(Kit::symbolIcon(u"xmark.circle.fill"_s, Kit::color(ColorRole::secondary, this)));
        update();
    }
}

} // namespace pellox

