// The session pane on the test display over a real session model and a
// settings file of its own: the side panel's width by the work area, the
// resize handle dragged and stored, the header's toggles, rename in place,
// the sandbox confirmation and banner; each state saved light and dark.
#include "AppUI/SessionPane/SessionView.h"

#include "AgentCore/SubagentLane.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/SessionPane/ComposerToolbar.h"
#include "AppModel/SessionPane/SessionLayout.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppUI/Kit/ElidedLabel.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Transcript/StatusOrnamentViews.h"
#include "AppUI/Kit/SlideFade.h"
#include "AppUI/SessionPane/CommandMenu.h"
#include "AppUI/SessionPane/ComposerToolbar.h"
#include "AppUI/SessionPane/ComposerField.h"
#include "AppUI/SessionPane/ModelPickerRow.h"
#include "AppUI/SessionPane/QuestionCards.h"
#include "AppModel/Transcript/TranscriptGroupsModel.h"
#include "AppUI/SessionPane/TranscriptRowDelegate.h"
#include "AppUI/Notebook/NotebookView.h"
#include "AppUI/Notebook/RichOutputsWebView.h"
#include "AppUI/Shell/WebEngineStart.h"
#include "AppUI/Sidebar/Chips.h"
#include "ModelKit/CreditThresholds.h"
#include "ModelKit/ModelCatalog.h"
#include "AppUI/Shell/SplitterHandle.h"
#include "AppUI/Transcript/LiveWidgetPool.h"
#include "AppUI/Transcript/SubagentsCardView.h"
#include "AppUI/Transcript/TranscriptScrollView.h"
#include "ModelKit/ModelInfo.h"
#include "SessionStore/AsyncFileStore.h"
#include "support/Deadlines.h"
#include "support/StoredShapes.h"
#include "AppUI/Kit/WholeTextView.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Notebook/MarkdownLayout.h"
#include "AppModel/Turn/AttachmentReader.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "Support/OneShot.h"
#include "support/TempWorkspace.h"
#include "support/app/RecordingXdgOpen.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/MotionProbes.h"
#include "support/app/Screenshots.h"
#include "support/app/WidgetDriving.h"
#include "support/app/WorkspaceFixture.h"

#include <QAbstractButton>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QInputMethodEvent>
#include <QListWidget>
#include <QLabel>
#include <QLineEdit>
#include <QFileDialog>
#include <QComboBox>
#include <QListView>
#include <QTreeView>
#include <QMenu>
#include <QMessageBox>
#include <QWidgetAction>
#include <QPushButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QScrollBar>
#include <QTest>
#include <QVariantAnimation>
#include <QStackedWidget>
#include <QGraphicsOpacityEffect>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

// Drives the session pane as a user would: a typical test seeds a session model, opens a
// SessionView on it in a real window, then clicks, types or changes the model, and reads back both
// the widgets and the model. Widgets are found by object name, so those names are part of what is
// tested. Results that come through the event loop are polled up to a deadline, and animations are
// read on held clocks. Free helpers build requests, lanes and transcript rows, and this one lets a
// plain test wait for a one-shot answer.
QCoro::Task<bool> answerOf(OneShot<bool> asked)
{
    // The callers check isAnswered() first, so what is awaited here is a value already given.
    co_return co_await asked;
}

// A new id per call, so two requests for one tool count as two, which the approval bar's critical
// cases rely on. The summary stays the same whatever the tool; the tests read the bar's title and
// note instead.
ApprovalRequest approval(const QString &tool, SafetyClass safety)
{
    ApprovalRequest request;
    request.id = QUuid::createUuid();
    request.toolName = tool;
    request.summary = u"Click at (120, 48) in the window"_s;
    request.safety = safety;
    return request;
}

// A sub-agent lane that has just started running.
SubagentLane runningLane()
{
    SubagentLane running;
    running.id = u"r1"_s;
    running.name = u"analyst"_s;
    running.phase = SubagentLane::Phase::running;
    running.task = u"Total the invoices"_s;
    running.startedAt = QDateTime::currentDateTimeUtc();
    return running;
}

// Holds one model, one settings file and at most one window for a test. GoogleTest builds a new
// fixture per test, so a stored width or a written file does not carry over to the next one. The
// window plays the part of the application's own: focus, shortcuts and the colour scheme are set
// and read on it, not on the pane.
class SessionViewTest : public ::testing::Test {
protected:
    ~SessionViewTest() override
    {
        // Taken down by hand, and the posted events run, while the model and the settings still
        // exist; the members themselves go after this body.
        window.reset();
        QCoreApplication::processEvents();
    }

    SessionView &open(QSize size = {1000, 700}, bool ghAvailable = true) { return openOn(model, size, ghAvailable); }
    // Shows a model other than the fixture's. That model must outlive the window, so a test with a
    // local one resets the window before the local goes out of scope. Calling it again replaces
    // the window, and pointers found in the earlier one are then dead.
    SessionView &openOn(AgentViewModel &shown, QSize size = {1000, 700}, bool ghAvailable = true)
    {
        window = std::make_unique<QWidget>();
        window->setObjectName(u"window"_s);
        view = new SessionView(shown, ghAvailable, settings, window.get());
        view->setGeometry(QRect(QPoint(), size));
        window->resize(size);
        // A known scheme before the first paint, so that colours and pictures don't depend on the
        // desktop's setting.
        Kit::applyScheme(window.get(), ColorScheme::light);
        window->show();
        window->activateWindow();
        // An EXPECT, since GoogleTest's ASSERT macros return without a value and this function has
        // to return the pane.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::scaledMs(5000)));
        QCoreApplication::processEvents();
        return *view;
    }

    // Searches the whole tree below the window and gives null when no child has both the name and
    // the type. The window itself is not searched. The pane makes some widgets late and rebuilds
    // others, so look a widget up after the step that creates it.
    template <typename T>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }

    // The widget must exist: there is no null check here.
    int width(const QString &name) const { return find<QWidget>(name)->width(); }

    QShortcut *findShortcut(const QString &name) const { return window->findChild<QShortcut *>(name); }

    void screenshot(const QString &state) { test::saveInBothSchemes(*window, state); }
    void walkHeaderWidths(const QString &shots);
    void seedLongWorktreeSession();

    // A popup menu opened from `button`, saved in both schemes.
    QMenu *openMenu(const QString &button)
    {
        auto *face = find<QToolButton>(button);
        QMenu *menu = face->menu();
        // popup() returns at once, where exec() would block, so the test can go on to read and
        // trigger entries. The point is the button's lower left corner in screen coordinates. The
        // caller hides the menu when it is done.
        menu->popup(face->mapToGlobal(QPoint(0, face->height())));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(menu, test::scaledMs(5000)));
        QCoreApplication::processEvents();
        return menu;
    }
    // A menu is a top-level window of its own, so it is saved by itself. The name is built from
    // the running test, the state and the scheme, for example
    // SessionViewTest.ToolbarMenusReadAndWriteTheSession/approval-menu-light.
    void menuScreenshot(QMenu *menu, const QString &state)
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString shots = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
        for (const auto &[scheme, name] : {std::pair{ColorScheme::light, u"light"_s}, {ColorScheme::dark, u"dark"_s}}) {
            Kit::applyScheme(window.get(), scheme);
            // Hidden and popped up again at the place it had, so that it is shown anew under the
            // scheme just applied.
            menu->hide();
            menu->popup(menu->pos());
            QCoreApplication::processEvents();
            EXPECT_FALSE(test::saveScreenshot(*menu, shots + u'/' + state + u'-' + name).isEmpty());
        }
        // Back to the scheme that openOn() starts with, so the steps after a picture go on from a
        // known state.
        Kit::applyScheme(window.get(), ColorScheme::light);
        QCoreApplication::processEvents();
    }
    // Looks through the menu's own entries, not those of submenus, and gives null for an unknown
    // name. Entries are told apart by object name, as the visible text can change, for example
    // when "(no key)" is added to a back end.
    static QAction *entry(QMenu *menu, const QString &name)
    {
        for (QAction *action : menu->actions()) {
            if (action->objectName() == name)
                return action;
        }
        return nullptr;
    }

    // Whether the side panel's slide, if one runs, ends by the deadline.
    bool slideEnds() const
    {
        auto *slide = find<QVariantAnimation>(u"sidePanelSlide"_s);
        // No slide object counts as ended. So does a paused slide, since the check refuses only a
        // running one; a test that paused it must resume it before asking.
        return test::eventually([&] { return !slide || slide->state() != QAbstractAnimation::Running; },
                                std::chrono::seconds(5));
    }

    // The value as stored, without the limits that the layout applies: with 100 stored the panel
    // shows 280 wide while this still gives 100. Empty when no width has been stored.
    std::optional<double> storedWidth() const
    {
        return settings.doubleValue(QString::fromLatin1(SessionPane::sidePanelWidthKey));
    }

    // The order matters both ways: the folders are made before the settings and the model that
    // take paths in them, and in destruction the window goes first, then the model, the settings
    // and last the folders.
    test::TempWorkspace folder;
    test::TempWorkspace settingsFolder;
    SettingsStore settings{settingsFolder.path(u"pellox.conf"_s)};
    AgentViewModel model{QUrl::fromLocalFile(folder.root()), std::nullopt, std::nullopt, nullptr};
    std::unique_ptr<QWidget> window;
    // Owned by the window as its child. The test that deletes the pane early sets this to null
    // itself.
    SessionView *view = nullptr;
};

// A stored session whose file did not load: the pane says so in place of the
// transcript and the composer, with the reason, the file and a way to show it.
TEST_F(SessionViewTest, ASessionThatDidNotLoadShowsWhyAndWhereItsFileIs)
{
    const QString path = folder.path(u"6F9619FF-8B86-D011-B42D-00CF4FC964FF.json"_s);
    // Set before the pane exists, so the pane has to read the failure as it is built and not just
    // follow a later change. Clearing it at the end covers the change on an open pane.
    model.setLoadFailure(AgentViewModel::LoadFailure{
        .path = path, .reason = path + u" is not valid JSON: illegal UTF8 string at offset 4182"_s});
    open();
    QWidget *panel = find<QWidget>(u"loadFailurePanel"_s);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), find<QWidget>(u"workArea"_s)->rect()) << "the transcript and composer show beside it";
    EXPECT_EQ(find<QLabel>(u"loadFailureHeading"_s)->text(), u"This session couldn't be opened"_s);
    // Compared by its start, so that the label may go on after the reason.
    EXPECT_TRUE(find<QLabel>(u"loadFailureReason"_s)->text().startsWith(model.loadFailure()->reason));
    EXPECT_EQ(find<QLabel>(u"loadFailurePath"_s)->text(), u"File: "_s + path);
    EXPECT_TRUE(find<QPushButton>(u"loadFailureReveal"_s)->isVisible());
    EXPECT_TRUE(find<QPushButton>(u"loadFailureRetry"_s)->isVisible());
    screenshot(u"not-opened"_s);

    // Without a failure the panel has to leave the work area, which it covered whole.
    model.setLoadFailure(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->isVisible());
}

// A save that failed shows its reason above the composer; "Try Again" saves
// once the cause is gone and the bar goes.
TEST_F(SessionViewTest, AFailedSaveShowsItsReasonAndTryAgainSaves)
{
    test::TempWorkspace sessions;
    const auto store = std::make_shared<AsyncFileStore>(FileStore({.directory = sessions.root()}));
    // A model of its own, because the fixture's is made without a store and this test needs a save
    // that reaches the disk.
    AgentViewModel saving(QUrl::fromLocalFile(folder.root()), std::nullopt, std::nullopt, store);
    saving.setSessionTitle(u"Parser"_s);
    saving.setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"hi"_s}});
    // A folder in the session file's place stops the write, also for root.
    const QString path = store->sessionPath(saving.sessionID());
    ASSERT_TRUE(QDir().mkpath(path));
    test::runTask(saving.persist(true));
    // The failure is there before the pane opens on this model, so the bar has to show it from the
    // start.
    ASSERT_TRUE(saving.saveFailure());
    openOn(saving);
    QWidget *bar = find<QWidget>(u"saveFailureBar"_s);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(find<QLabel>(u"saveFailureTitle"_s)->text(), u"Couldn't save this session"_s);
    EXPECT_TRUE(find<QLabel>(u"saveFailureReason"_s)->text().startsWith(*saving.saveFailure()));
    screenshot(u"save-failed"_s);

    // Takes the cause away: with the folder gone a file can be written under that name, and the
    // click has to start a new save.
    ASSERT_TRUE(QDir(path).removeRecursively());
    QTest::mouseClick(find<QPushButton>(u"saveRetryButton"_s), Qt::LeftButton);
    // The save started by the click finishes through the event loop, hence the wait; the bar is
    // then read once the failure is cleared.
    EXPECT_TRUE(test::eventually([&] { return !saving.saveFailure(); }));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(QFileInfo(path).isFile());
    // The window shows `saving`, which is local to this test, so it has to go first; the fixture's
    // destructor would come too late.
    window.reset();
    test::runTask(store->modificationDate(QUuid()));
}

// A stored session a newer version wrote: on opening it the pane says at once
// that it is open read-only; the composer and its controls say it cannot be
// changed, nothing typed or sent reaches it, and its file is never written.
TEST_F(SessionViewTest, ASessionANewerVersionWroteOpensReadOnlyWithANote)
{
    test::TempWorkspace sessions;
    PersistedSession record;
    record.id = QUuid::createUuid();
    record.title = u"From the future"_s;
    record.createdAt = QDateTime(QDate(2026, 11, 2), QTime(9, 0), Qt::UTC);
    record.updatedAt = record.createdAt;
    record.model = u"auto"_s;
    record.workingDirectory = folder.root();
    record.history = {ChatMessage{.role = ChatMessage::Role::user, .content = u"Plot the sales"_s},
                      ChatMessage{.role = ChatMessage::Role::assistant, .content = u"Here it is."_s}};
    record.transcript = {TranscriptLine{.role = u"user"_s, .title = QString(), .body = u"Plot the sales"_s},
                         TranscriptLine{.role = u"assistant"_s, .title = QString(), .body = u"Here it is."_s}};
    // This is what marks the record as a newer version's. It is put among the unknown members,
    // which are written into the file with the rest, and the read-only state below follows from
    // it.
    record.unknownMembers.insert(u"schemaVersion"_s, 2);
    // Written through the plain store, so the file is complete on disk before the pane's own store
    // is made.
    FileStore({.directory = sessions.root()}).save(record);
    const auto store = std::make_shared<AsyncFileStore>(FileStore({.directory = sessions.root()}));
    QFile file(store->sessionPath(record.id));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file's bytes before the pane comes near it. They are compared at the very end, which
    // shows an unwanted write whatever the model reports about itself.
    const QByteArray before = file.readAll();
    file.close();

    AgentViewModel opened(QUrl::fromLocalFile(folder.root()), std::nullopt, std::nullopt, store);
    openOn(opened);
    QWidget *bar = find<QWidget>(u"readOnlyBar"_s);
    ASSERT_TRUE(bar);
    // The pane opens on a model that has not loaded the record yet, so the bar exists but is
    // hidden. Loading then has to bring it up on the open pane.
    EXPECT_FALSE(bar->isVisible()) << "a session of this version's own is not read-only";
    test::runTask(opened.load(record.id));
    EXPECT_TRUE(test::eventually([&] { return bar->isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"readOnlyTitle"_s)->text(), u"This session is open read-only"_s);
    EXPECT_TRUE(find<QLabel>(u"readOnlyDetail"_s)->text().contains(u"written by a newer version of Pellox"_s));
    auto *field = find<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(field->placeholderText(), u"Read-only: written by a newer version of Pellox"_s);
    const QString cannot = u"This session was written by a newer version of Pellox and can't be changed here"_s;
    // These three would change the session, so each is disabled and gives the reason as its
    // tooltip in place of its usual one.
    for (const QString &control : {u"attachMenu"_s, u"backendMenu"_s, u"modelMenu"_s}) {
        SCOPED_TRACE(control.toStdString());
        auto *button = find<QToolButton>(control);
        ASSERT_TRUE(button);
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->toolTip(), cannot);
    }
    QAbstractButton *send = view->findChild<ComposerToolbar *>()->sendButton();
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(send->toolTip(), cannot);
    screenshot(u"read-only"_s);

    // Typing reaches nothing; even a message set on the model is not sent.
    field->setFocus();
    QTest::keyClicks(field, u"and the costs"_s);
    EXPECT_TRUE(opened.input().isEmpty());
    // Goes past the read-only field straight to the model, which has to refuse by itself. A slash
    // command is tried as well as a plain message, because commands are submitted the same way.
    opened.setInput(u"and the costs"_s);
    EXPECT_FALSE(opened.canSend());
    test::runTask(opened.submit());
    opened.setInput(u"/clear"_s);
    test::runTask(opened.submit());
    EXPECT_FALSE(opened.isRunning());
    // Two messages and two rows, as in the record: neither the message nor the command added or
    // cleared anything.
    EXPECT_EQ(opened.history().size(), 2);
    EXPECT_EQ(opened.transcript()->items().size(), 2);
    // A save is asked for outright. It has to do nothing without counting as a failure, or the
    // pane would show the save bar and its "Try Again" beside the read-only note.
    test::runTask(opened.persist(true));
    EXPECT_FALSE(opened.saveFailure()) << "read-only is not a failed save";
    EXPECT_FALSE(find<QWidget>(u"saveFailureBar"_s)->isVisible());
    test::runTask(store->modificationDate(QUuid()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // `opened` is local, so the window that shows it goes first.
    window.reset();
}

// The panel's width depends on the room and on the stored value. With nothing stored it gets 440
// of 1000, which leaves the chat 1000 − 440 − 10 = 550, the 10 being the resize handle between
// them.
TEST_F(SessionViewTest, SidePanelWidthFollowsTheWorkAreaAndTheStoredWidth)
{
    model.setSessionTitle(u"Quarterly numbers"_s);
    open({1000, 700});
    EXPECT_FALSE(find<QWidget>(u"sidePanel"_s)->isVisible());
    EXPECT_EQ(width(u"chatPane"_s), 1000);
    screenshot(u"closed"_s);

    find<QAbstractButton>(u"filesToggle"_s)->click();
    // The panel may slide in, and its widths are read after the slide has come to rest.
    ASSERT_TRUE(slideEnds());
    ASSERT_TRUE(find<QWidget>(u"FilesPanel"_s)->isVisible());
    EXPECT_EQ(width(u"sidePanel"_s), 440);
    EXPECT_EQ(width(u"chatPane"_s), 1000 - 440 - 10);
    screenshot(u"files-1000"_s);

    struct Case {
        int total, panel;
    };
    // At 700 the panel takes 340 and the chat keeps 700 − 340 − 10 = 350. At 600 the panel stands
    // at its minimum of 280 and the chat gets 600 − 280 − 10 = 310.
    for (const Case c : {Case{700, 340}, Case{600, 280}}) {
        view->resize(c.total, 700);
        QCoreApplication::processEvents();
        EXPECT_EQ(width(u"sidePanel"_s), c.panel) << c.total;
        EXPECT_EQ(width(u"chatPane"_s), c.total - c.panel - 10) << c.total;
    }

    // A stored width under the minimum shows the minimum and is left as stored.
    settings.setDouble(QString::fromLatin1(SessionPane::sidePanelWidthKey), 100);
    // Changing the size makes the pane work out the panel's width again, now with 100 stored.
    view->resize(1000, 700);
    QCoreApplication::processEvents();
    // The minimum applies to what is shown. Writing 280 back would lose the value the user had
    // stored.
    EXPECT_EQ(width(u"sidePanel"_s), 280);
    EXPECT_EQ(storedWidth(), 100);
}

// The handle lies on the panel's left, so dragging right makes the panel narrower: 80 to the right
// turns 440 into 360. Until the release just a line moves, so the panel and the chat are not laid
// out again on every mouse move, and nothing is stored.
TEST_F(SessionViewTest, DraggingTheHandleMovesOnlyTheGhostUntilReleaseThenStoresTheWidth)
{
    model.setShowArtifacts(true);
    open({1000, 700});
    auto *handle = find<SplitterHandle>(u"panelResizeHandle"_s);
    ASSERT_TRUE(handle && handle->isVisible());
    EXPECT_EQ(width(u"sidePanel"_s), 440);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    // Built by hand with the left button among those held down, which makes it a drag. The event's
    // own button is NoButton, as for every mouse move.
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(80, 0)), handle->mapToGlobal(QPointF(grip + QPoint(80, 0))),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(handle, &move);
    QCoreApplication::processEvents();
    // Mid-drag the ghost line stands on the proposed edge; the panel keeps its width.
    auto *ghost = window->findChild<ResizeGhostLine *>();
    ASSERT_TRUE(ghost);
    EXPECT_TRUE(ghost->isVisible());
    // The panel would start 360 from the right edge, at x = 640. QRect::center() is cut to whole
    // pixels, hence the + 1.
    EXPECT_EQ(ghost->geometry().center().x() + 1, 1000 - 360);
    EXPECT_EQ(width(u"sidePanel"_s), 440);
    screenshot(u"dragging"_s);
    // Released where the move ended. This is the step that stores the width and applies it, so
    // both are read after it.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(80, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(storedWidth(), 360);
    EXPECT_EQ(width(u"sidePanel"_s), 360);
    EXPECT_FALSE(ghost->isVisible());

    // Far to the right the drag stops at the minimum.
    const QPoint again = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, again);
    // The test sends no move in between, so the place of the release decides. 900 to the right
    // would leave less than nothing of the 360, and the width stops at the minimum of 280, which
    // is also what is stored.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, again + QPoint(900, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(storedWidth(), 280);
    screenshot(u"released-narrow"_s);
}

// The panels share one place beside the chat, so opening the artifacts has to switch the files off
// in the model as well as on screen. The toggles' texts follow the state, and the artifacts panel
// has a close button of its own that must do the same as its toggle.
TEST_F(SessionViewTest, TogglesKeepOnePanelOpenAndTheArtifactsPanelCloses)
{
    open();
    auto *files = find<QAbstractButton>(u"filesToggle"_s);
    auto *artifacts = find<QAbstractButton>(u"artifactsToggle"_s);
    EXPECT_EQ(files->toolTip(), u"Browse the session's files (read-only)"_s);
    files->click();
    EXPECT_EQ(files->toolTip(), u"Hide files"_s);
    artifacts->click();
    EXPECT_FALSE(model.showFiles());
    EXPECT_TRUE(model.showArtifacts());
    QCoreApplication::processEvents();
    EXPECT_TRUE(find<QWidget>(u"artifactsPanel"_s)->isVisible());
    screenshot(u"artifacts"_s);
    find<QToolButton>(u"closeArtifacts"_s)->click();
    EXPECT_FALSE(model.showArtifacts());
    // The closing panel stays visible while it slides out, so its absence is checked after the
    // slide has ended.
    ASSERT_TRUE(slideEnds());
    EXPECT_FALSE(find<QWidget>(u"sidePanel"_s)->isVisible());

    auto *notebook = find<QPushButton>(u"notebookToggle"_s);
    EXPECT_EQ(notebook->text(), u"Switch to Notebook"_s);
    notebook->click();
    EXPECT_TRUE(model.showNotebook());
    EXPECT_EQ(notebook->text(), u"Switch to Chat"_s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(find<QWidget>(u"NotebookView"_s)->isVisible());
    // The notebook takes the transcript's place, not the composer's: messages can be written from
    // both pages.
    EXPECT_TRUE(find<QWidget>(u"composer"_s)->isVisible());

    // A cell and a file are asked for at the same time. The file's layer shows; taking the file
    // away must bring the cell's into sight, so the request for the cell was kept.
    model.setFullScreenCell(QUuid::createUuid());
    model.setFullScreenFile(QUrl::fromLocalFile(folder.path(u"notes.txt"_s)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(find<QWidget>(u"FullScreenFileView"_s)->isVisible());
    model.setFullScreenFile(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(find<QWidget>(u"FullScreenCellView"_s)->isVisible());
}

// Opening a panel slides it in from the trailing edge while the handle and
// the chat column move with it; closing slides it out the same way; with
// animations off both happen at once. Halfway is read on the slide's own
// clock, paused there.
TEST_F(SessionViewTest, TogglingAPanelSlidesItWithTheHandleAndTheColumn)
{
    // The setting is shared by the whole process, so the value found is put back at the end for
    // the tests that follow.
    const bool animations = Kit::animationsEnabled();
    open({1000, 700});
    auto *slide = find<QVariantAnimation>(u"sidePanelSlide"_s);
    ASSERT_TRUE(slide);
    auto *panel = find<QStackedWidget>(u"sidePanel"_s);
    QWidget *handle = find<QWidget>(u"panelResizeHandle"_s);
    QWidget *chat = find<QWidget>(u"chatPane"_s);
    ASSERT_TRUE(panel && handle && chat);
    // Column, handle and panel lie edge to edge, the panel at its whole width.
    const auto together = [&] {
        return handle->x() == chat->width() && panel->x() == handle->x() + 10 && panel->width() == 440;
    };
    // Pausing comes first, or the clock would run on after the time is set. The column then stands
    // strictly between its open width of 550 and its closed width of 1000, whatever the easing.
    // The resume at the end matters, since slideEnds() takes a paused clock for a finished one.
    const auto halfway = [&](const QString &state) {
        slide->pause();
        slide->setCurrentTime(slide->duration() / 2);
        EXPECT_GT(chat->width(), 550);
        EXPECT_LT(chat->width(), 1000);
        EXPECT_TRUE(together());
        EXPECT_TRUE(panel->isVisible() && panel->currentWidget() && panel->currentWidget()->isVisible());
        if (!state.isEmpty())
            screenshot(state);
        slide->resume();
    };
    const struct {
        const char *toggle;
        const char *shows;
        bool animated;
    } cases[] = {{"filesToggle", "FilesPanel", true},
                 {"artifactsToggle", "artifactsPanel", true},
                 {"skillsToggle", "SkillsPanel", true},
                 {"filesToggle", "FilesPanel", false}};
    bool first = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.toggle) + (c.animated ? " animated" : " at once"));
        Kit::setAnimationsEnabled(c.animated);
        auto *toggle = find<QAbstractButton>(QString::fromLatin1(c.toggle));
        ASSERT_TRUE(toggle);
        toggle->click();
        ASSERT_TRUE(find<QWidget>(QString::fromLatin1(c.shows)));
        EXPECT_TRUE(find<QWidget>(QString::fromLatin1(c.shows))->isVisible());
        // Read straight after the click with no events run, so the slide has to start, or be
        // skipped, within the click itself.
        EXPECT_EQ(slide->state() == QAbstractAnimation::Running, c.animated);
        if (c.animated) {
            halfway(first ? u"opening-halfway"_s : QString());
            ASSERT_TRUE(slideEnds());
        }
        EXPECT_EQ(chat->width(), 1000 - 440 - 10);
        // 550 of chat and 10 of handle put the panel's left edge at 560.
        EXPECT_EQ(panel->x(), 560);
        EXPECT_TRUE(together());
        if (first)
            screenshot(u"open"_s);

        toggle->click();
        EXPECT_EQ(slide->state() == QAbstractAnimation::Running, c.animated);
        if (c.animated) {
            // The closed panel stays in sight as it leaves.
            halfway(first ? u"closing-halfway"_s : QString());
            ASSERT_TRUE(slideEnds());
        }
        // The panel and its handle are hidden for good, not merely moved past the edge, and the
        // column has the whole width back.
        EXPECT_FALSE(panel->isVisible());
        EXPECT_FALSE(handle->isVisible());
        EXPECT_EQ(chat->width(), 1000);
        first = false;
    }
    // Closed midway, it turns back from where it had got to.
    Kit::setAnimationsEnabled(true);
    auto *files = find<QAbstractButton>(u"filesToggle"_s);
    files->click();
    slide->pause();
    slide->setCurrentTime(slide->duration() / 2);
    // The second click comes with the opening slide held halfway. The column must still have this
    // width right after it: a closing that started from the open position would make it jump.
    const int reached = chat->width();
    files->click();
    EXPECT_EQ(chat->width(), reached);
    ASSERT_TRUE(slideEnds());
    EXPECT_EQ(chat->width(), 1000);
    // Unlike the artifacts panel, which is kept once made, the files panel is gone after closing.
    EXPECT_FALSE(find<QWidget>(u"FilesPanel"_s));
    Kit::setAnimationsEnabled(animations);
}

// While a turn runs the composer shows its running row: it fades in as the
// turn starts and out as it ends, and the acknowledgement and the running
// phrase cross-fade as the working message comes and goes; with animations
// off each change shows at once. Halfway is read on the switch's own clock.
TEST_F(SessionViewTest, TheRunningRowFadesWithTheTurnAndCrossFadesItsTwoForms)
{
    const bool animations = Kit::animationsEnabled();
    open();
    auto *row = find<RunStatusRow>(u"runStatusRow"_s);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->isVisible());
    auto *fade = row->findChild<Kit::SlideFade *>();
    auto *formSwitch = row->findChild<QVariantAnimation *>(u"runStatusSwitch"_s);
    ASSERT_TRUE(fade && formSwitch);
    // The row has two forms in the same place. The phrase is a label inside a container, and the
    // container is what fades, so its parent is taken here.
    QWidget *ack = row->acknowledgment();
    QWidget *phrase = row->phrase()->parentWidget();
    const auto opacity = [](QWidget *widget) { return test::opacityOf(widget); };
    for (const bool animated : {true, false}) {
        SCOPED_TRACE(animated);
        Kit::setAnimationsEnabled(animated);
        // The message is set before the run starts, so the row opens on the acknowledgement and no
        // cross-fade between the forms is mixed into the fade of the row.
        model.setWorkingMessage(u"On it — reading the orders"_s);
        model.setIsRunning(true);
        EXPECT_TRUE(row->isVisible());
        EXPECT_EQ(fade->isRunning(), animated);
        if (animated) {
            // Below full strength right after the start: the row fades in from the moment it is
            // visible.
            EXPECT_LT(fade->opacity(), 1.0);
            ASSERT_TRUE(test::eventually([&] { return !fade->isRunning(); }, std::chrono::seconds(5)));
        }
        EXPECT_EQ(fade->opacity(), 1.0);
        EXPECT_TRUE(ack->isVisible());
        EXPECT_FALSE(phrase->isVisible());
        EXPECT_TRUE(row->elapsed()->isVisible());
        if (animated)
            screenshot(u"acknowledging"_s);

        // An empty message, with the turn still running, is what hands over from the
        // acknowledgement to the running phrase.
        model.setWorkingMessage({});
        EXPECT_EQ(formSwitch->state() == QAbstractAnimation::Running, animated);
        if (animated) {
            formSwitch->pause();
            formSwitch->setCurrentTime(formSwitch->duration() / 2);
            EXPECT_TRUE(ack->isVisible() && phrase->isVisible());
            EXPECT_GT(opacity(ack), 0.0);
            EXPECT_LT(opacity(ack), 1.0);
            // The two opacities add up to one at every moment, so with the acknowledgement at 0.4
            // the phrase stands at 0.6.
            EXPECT_DOUBLE_EQ(opacity(phrase), 1.0 - opacity(ack));
            screenshot(u"switching-halfway"_s);
            formSwitch->resume();
            ASSERT_TRUE(test::eventually([&] { return formSwitch->state() != QAbstractAnimation::Running; },
                                         std::chrono::seconds(5)));
        }
        EXPECT_FALSE(ack->isVisible());
        EXPECT_TRUE(phrase->isVisible());
        EXPECT_FALSE(ack->graphicsEffect() || phrase->graphicsEffect()) << "settled forms paint without an effect";
        // The phrase depends on how long the turn has been running, so the expected text is worked
        // out from the start time at the moment of the comparison.
        EXPECT_EQ(row->phrase()->text(),
                  RunningPhraseText::phrase(*model.runStartedAt(), QDateTime::currentDateTimeUtc()));
        if (animated)
            screenshot(u"phrase"_s);

        // With animations off the row has to be hidden when this call returns; no events run
        // before it is checked.
        model.setIsRunning(false);
        if (animated) {
            EXPECT_TRUE(row->isVisible()) << "it fades out";
            EXPECT_TRUE(fade->isRunning());
            ASSERT_TRUE(test::eventually([&] { return !row->isVisible(); }, std::chrono::seconds(5)));
        }
        EXPECT_FALSE(row->isVisible());
    }
    Kit::setAnimationsEnabled(animations);
}

// The caret goes to the composer as the pane opens, but not away from a
// full-screen file or cell opened before that happened: on a busy machine the
// pane's deferred focus ran after the user had begun editing in the layer,
// and the next keys (Ctrl+S among them) went to the composer.
TEST_F(SessionViewTest, AFullScreenLayerOpenedAsThePaneOpensKeepsTheFocus)
{
    folder.write(u"notes.txt"_s, "hello\n");
    const struct {
        const char *what;
        std::function<void()> open;
        QString layer;
    } cases[] = {
        {"a file", [&] { model.setFullScreenFile(QUrl::fromLocalFile(folder.path(u"notes.txt"_s))); },
         u"FullScreenFileView"_s},
        {"a cell", [&] { model.setFullScreenCell(QUuid::createUuid()); }, u"FullScreenCellView"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous round's layer would still be open and would hold the focus, so both are
        // closed before a new pane is made.
        model.setFullScreenFile(std::nullopt);
        model.setFullScreenCell(std::nullopt);
        // Made in another order than in openOn(): the window is shown first and the pane added
        // after, with no events run in between. The pane's deferred focus is then still waiting
        // when the layer opens, which is the order of events this test is about.
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::scaledMs(5000)));
        view = new SessionView(model, true, settings, window.get());
        view->setGeometry(QRect(0, 0, 1000, 700));
        view->show();
        c.open();
        // Queued behind the pane's own deferred focus.
        bool settled = false;
        // Zero timers run in the order they were started, so when this one has fired the pane's
        // earlier one has too, and the focus read below is the final one.
        QTimer::singleShot(0, window.get(), [&] { settled = true; });
        ASSERT_TRUE(test::waitFor([&] { return settled; }));
        QWidget *layer = find<QWidget>(c.layer);
        ASSERT_TRUE(layer);
        // The window's own record of its focused child, which holds even when the window is not
        // the active one on the display.
        QWidget *focus = window->focusWidget();
        EXPECT_TRUE(focus && (focus == layer || layer->isAncestorOf(focus)))
            << (focus ? focus->objectName().toStdString() : "no focus");
    }
    model.setFullScreenFile(std::nullopt);
    model.setFullScreenCell(std::nullopt);
}

// A session opens on its chat; the notebook beside it is made when first
// shown (the window's first paint does not wait for it), then kept.
TEST_F(SessionViewTest, TheNotebookIsMadeWhenFirstShownThenKept)
{
    open({1000, 700});
    QCoreApplication::processEvents();
    EXPECT_TRUE(find<QWidget>(u"TranscriptScrollView"_s)->isVisible());
    // Not there at all, as opposed to there and hidden: the cost of making it is put off until it
    // is wanted.
    EXPECT_EQ(window->findChild<NotebookView *>(), nullptr);

    model.setShowNotebook(true);
    QCoreApplication::processEvents();
    auto *notebook = find<NotebookView>(u"NotebookView"_s);
    ASSERT_TRUE(notebook);
    EXPECT_TRUE(notebook->isVisible());
    EXPECT_FALSE(find<QWidget>(u"TranscriptScrollView"_s)->isVisible());
    // A page made this late missed the scheme being applied to the window, so it has to take the
    // window's colours as it is made.
    EXPECT_EQ(notebook->palette().color(QPalette::Window), window->palette().color(QPalette::Window));
    screenshot(u"notebook-first-shown"_s);

    model.setShowNotebook(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(notebook->isVisible());
    EXPECT_TRUE(find<QWidget>(u"TranscriptScrollView"_s)->isVisible());
    model.setShowNotebook(true);
    QCoreApplication::processEvents();
    // The same object as before, so what the page held is still there after a visit to the chat.
    EXPECT_EQ(find<NotebookView>(u"NotebookView"_s), notebook);
    EXPECT_TRUE(notebook->isVisible());
}

// The artifacts and skills panels are made when first shown, in the window's
// scheme, then kept.
TEST_F(SessionViewTest, TheArtifactsAndSkillsPanelsAreMadeWhenFirstShownThenKept)
{
    open({1000, 700});
    QCoreApplication::processEvents();
    // Both names are unknown until a panel has been shown. Code that looks these panels up has to
    // expect null.
    EXPECT_EQ(find<QWidget>(u"artifactsPanel"_s), nullptr);
    EXPECT_EQ(find<QWidget>(u"SkillsPanel"_s), nullptr);

    model.setShowArtifacts(true);
    QCoreApplication::processEvents();
    auto *artifacts = find<QWidget>(u"artifactsPanel"_s);
    ASSERT_TRUE(artifacts);
    EXPECT_TRUE(artifacts->isVisible());
    // Its background is tinted off the pane's, as when it was made with the pane.
    const QColor pane = window->palette().color(QPalette::Window);
    const QColor tinted = artifacts->palette().color(QPalette::Window);
    EXPECT_NE(tinted, pane);
    // Different from the pane's colour but close to it, within 16 of lightness's 255 steps. A
    // panel made in the other scheme's colours would be much farther off.
    EXPECT_LE(std::abs(tinted.lightness() - pane.lightness()), 16);
    screenshot(u"artifacts-first-shown"_s);

    model.setShowArtifacts(false);
    model.setShowSkills(true);
    QCoreApplication::processEvents();
    auto *skills = find<QWidget>(u"SkillsPanel"_s);
    ASSERT_TRUE(skills);
    EXPECT_TRUE(skills->isVisible());
    // Hidden by the switch to the skills but not deleted, which the pointer comparison at the end
    // relies on.
    EXPECT_FALSE(artifacts->isVisible());

    model.setShowSkills(false);
    model.setShowArtifacts(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(find<QWidget>(u"artifactsPanel"_s), artifacts);
    EXPECT_TRUE(artifacts->isVisible());
}

// A session stored with its notebook showing opens on the notebook.
TEST_F(SessionViewTest, ASessionLeftOnItsNotebookOpensOnIt)
{
    // Set before the pane is made: there is no change to follow, so the pane has to read the state
    // while it is being built and make the notebook right away.
    model.setShowNotebook(true);
    open({1000, 700});
    QCoreApplication::processEvents();
    auto *notebook = find<NotebookView>(u"NotebookView"_s);
    ASSERT_TRUE(notebook);
    EXPECT_TRUE(notebook->isVisible());
    EXPECT_FALSE(find<QWidget>(u"TranscriptScrollView"_s)->isVisible());
}

// A double click on the title row turns the title into a field. Return takes the typed text and
// Escape drops it, and a title of nothing but spaces is dropped as well, so a session does not
// lose its name by accident.
TEST_F(SessionViewTest, RenameInPlaceByDoubleClickReturnAndEscape)
{
    model.setSessionTitle(u"Draft"_s);
    SessionView &pane = open();
    auto *transcript = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    // Counted from here, so that the layouts of opening the pane stay out of the sum checked at
    // the end.
    const int kicks = transcript->layoutKicks();
    auto *row = find<QWidget>(u"titleRow"_s);
    EXPECT_EQ(row->toolTip(), u"Double-click to rename"_s);

    struct Case {
        QString typed;
        int finalKey;
        QString title;
    };
    // From "Draft": three spaces with Return leave it, another name with Escape leaves it, and
    // "Sales review" with Return replaces it. The one that changes the title comes last, because
    // the others expect to find "Draft".
    const Case cases[] = {
        {u"   "_s, Qt::Key_Return, u"Draft"_s},
        {u"Other name"_s, Qt::Key_Escape, u"Draft"_s},
        {u"Sales review"_s, Qt::Key_Return, u"Sales review"_s},
    };
    int round = 0;
    for (const Case &c : cases) {
        QTest::mouseDClick(row, Qt::LeftButton, {}, row->rect().center());
        auto *field = find<QLineEdit>(u"titleField"_s);
        ASSERT_TRUE(test::waitFor([&] { return field->hasFocus(); }));
        EXPECT_TRUE(pane.editingTitle());
        EXPECT_EQ(field->text(), model.sessionTitle());
        // The lowest bit of the epoch is set while the title is being edited. Other parts of the
        // layout have bits of their own, so just this one is looked at.
        EXPECT_EQ(pane.layoutEpoch() & 1, 1);
        if (round++ == 2)
            screenshot(u"editing"_s);
        // The field opens on the current title, so everything is selected for the typing to
        // replace it and not add to it.
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        QTest::keyClick(field, Qt::Key(c.finalKey));
        EXPECT_FALSE(pane.editingTitle()) << c.typed.toStdString();
        EXPECT_EQ(model.sessionTitle(), c.title) << c.typed.toStdString();
        EXPECT_EQ(find<QLabel>(u"sessionTitle"_s)->text(), c.title);
    }
    // Each edit kicked the transcript's layout on and off (a change of the
    // list's height kicks it too), typing never.
    EXPECT_GE(transcript->layoutKicks() - kicks, 6);
}

// The pane's Escape and Ctrl+Return have to work wherever the focus is in the window, since the
// user may have clicked outside the pane. The title field is the exception: while it is open its
// Escape ends the rename and must not reach the pane as well.
TEST_F(SessionViewTest, EscapeAndCtrlReturnWorkWindowWideAndTheTitleFieldKeepsItsEscape)
{
    model.setSessionTitle(u"Draft"_s);
    open();
    // A control of the window outside the pane, as a drawer's button is.
    auto *outside = new QPushButton(u"Elsewhere"_s, window.get());
    outside->setObjectName(u"outside"_s);
    outside->setFocusPolicy(Qt::StrongFocus);
    outside->show();
    outside->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return outside->hasFocus(); }));

    // Suggestions are showing: Escape clears them (as it stops a running turn).
    model.setInput(u"/"_s);
    // The suggestions follow the text through the event loop; without them showing, Escape would
    // have nothing to clear here.
    QCoreApplication::processEvents();
    ASSERT_FALSE(model.commandSuggestions().isEmpty());
    QTest::keyClick(outside, Qt::Key_Escape);
    EXPECT_EQ(model.input(), QString());

    auto *send = findShortcut(u"sendShortcut"_s);
    ASSERT_TRUE(send);
    // The input is empty after the Escape, so there is nothing to send and the session would show
    // no change. Counting the shortcut's activations proves that the key got through.
    QSignalSpy sent(send, &QShortcut::activated);
    QTest::keyClick(outside, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sent.count(), 1);

    // Escape while renaming cancels the rename and leaves the pane's Escape alone.
    model.setInput(u"/"_s);
    QCoreApplication::processEvents();
    auto *row = find<QWidget>(u"titleRow"_s);
    QTest::mouseDClick(row, Qt::LeftButton, {}, row->rect().center());
    auto *title = find<QLineEdit>(u"titleField"_s);
    ASSERT_TRUE(test::waitFor([&] { return title->hasFocus(); }));
    title->selectAll();
    QTest::keyClicks(title, u"Other name"_s);
    QTest::keyClick(title, Qt::Key_Escape);
    EXPECT_FALSE(view->editingTitle());
    EXPECT_EQ(model.sessionTitle(), u"Draft"_s);
    // The slash is still there. Had the pane's Escape run as well, it would have cleared it, as it
    // did above.
    EXPECT_EQ(model.input(), u"/"_s);
}

// The list has to be a stop for Tab and answer the scroll keys itself, so that a transcript can be
// read without a mouse. The positions are compared with the scroll bar's own page and single steps
// and not with fixed pixels.
TEST_F(SessionViewTest, TabReachesTheTranscriptWhoseArrowAndPageKeysScrollIt)
{
    QList<TranscriptItem> items;
    for (int i = 0; i < 30; ++i) {
        TranscriptItem ask;
        ask.kind = TranscriptItem::Kind::user;
        ask.body = u"Question %1 about the quarterly ledger, long enough to wrap onto a second line of the tile."_s.arg(i);
        items << ask;
    }
    model.transcript()->reset(items);
    open();
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    ASSERT_TRUE(list);
    QScrollBar *bar = list->verticalScrollBar();
    // More than two pages of room, so that one page down and one step further stay clear of the
    // end. In a shorter list the bar would stop at its maximum and the sums below would not hold.
    ASSERT_TRUE(test::waitFor([&] { return list->contentReady() && bar->maximum() > 2 * bar->pageStep(); }));
    ASSERT_TRUE(test::tabTo(list));

    // The session opens at its bottom, so the list is taken to a known position before anything is
    // measured.
    QTest::keyClick(list, Qt::Key_Home);
    ASSERT_TRUE(test::waitFor([&] { return bar->value() == 0; }));
    QTest::keyClick(list, Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), bar->pageStep());
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(bar->value(), bar->pageStep() + bar->singleStep());
    QTest::keyClick(list, Qt::Key_Up);
    // Takes back the step and then the page from above: page + step − step − page = 0.
    QTest::keyClick(list, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// A transcript row of that kind, title and body.
TranscriptItem transcriptItem(TranscriptItem::Kind kind, const QString &title, const QString &body)
{
    TranscriptItem made;
    made.kind = kind;
    made.title = title;
    made.body = body;
    return made;
}

// The transcript paints its rows, so the links and headers in them are not widgets that could take
// the focus. The list keeps a key stop of its own instead: a row's id and the name of a control in
// that row. Tab moves this stop and Return or Space presses it, while the list itself holds the
// focus throughout.
TEST_F(SessionViewTest, TabWalksTheControlsOfTheTranscriptsRowsAndReturnOrSpaceActsOnThem)
{
    const auto item = transcriptItem;
    TranscriptItem retry = item(TranscriptItem::Kind::system, u"retrying"_s,
                                u"The provider was busy (HTTP 503); trying again in 4 s with the same request."_s);
    // A collapsed system line has a header that unfolds it, and that header is what makes it a
    // stop.
    retry.isCollapsed = true;
    TranscriptItem usage = item(TranscriptItem::Kind::usage, QString(), QString());
    // With an address to manage the key, this row offers two links: that one and the one for
    // topping up credit.
    usage.usageStats = UsageStats{.label = u"work key"_s, .usage = 3.5, .manageURL = u"https://example.com/keys"_s};
    SubagentLane lane;
    lane.id = u"r1"_s;
    lane.name = u"analyst"_s;
    lane.phase = SubagentLane::Phase::running;
    lane.task = u"Total the invoices"_s;
    lane.startedAt = QDateTime::currentDateTimeUtc();
    // Gives the lane something to show when it is unfolded; the growing row at the end depends on
    // it.
    lane.trace = {{0, SubagentTraceEntry::Kind::tool, u"→ read_file invoices.csv"_s}};
    TranscriptItem card = item(TranscriptItem::Kind::subagents, QString(), QString());
    card.subagents = {lane};
    model.transcript()->reset({
        item(TranscriptItem::Kind::meta, u"project instructions"_s, u"Loaded AGENTS.md"_s),
        item(TranscriptItem::Kind::meta, u"router"_s, u"→ Using the fast tier"_s),
        item(TranscriptItem::Kind::user, QString(), u"Total the invoices."_s),
        retry,
        usage,
        card,
        item(TranscriptItem::Kind::assistant, QString(), u"The invoices total 4,210 EUR."_s),
    });
    // Takes the links that the rows open, so the test can read the address back.
    test::RecordingXdgOpen browser;
    open({1000, 1000});
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    ASSERT_TRUE(list);
    const auto &items = model.transcript()->items();
    using Stop = TranscriptScrollView::KeyStop;
    const QString topUp = CreditThresholds::topUpURL().toString();
    // Seven items make five stops. The two meta items share one card, known by the first, so item
    // 1 is missing; the question and the reply have no control; the usage row counts twice.
    const QList<Stop> walk{{items.at(0).id, u"header"_s},
                           {items.at(3).id, u"header"_s},
                           {items.at(4).id, u"link:"_s + topUp},
                           {items.at(4).id, u"link:https://example.com/keys"_s},
                           {items.at(5).id, u"lane:r1"_s}};
    const auto shown = [&] {
        QList<Stop> stops;
        for (const auto &[stop, rect] : list->keyStops())
            stops.append(stop);
        return stops;
    };
    // Spells the stops out for the message of a failed wait, where a bare mismatch of lists would
    // say little.
    const auto keys = [&](const QList<Stop> &stops) {
        QStringList named;
        for (const Stop &stop : stops)
            named.append(stop.row.toString() + u' ' + stop.key);
        return named.join(u", "_s).toStdString();
    };
    ASSERT_TRUE(test::waitFor([&] { return list->contentReady() && shown() == walk; })) << keys(shown());
    ASSERT_TRUE(test::tabTo(list));
    // Tab has reached the list but none of its controls yet: the view comes first as a stop of its
    // own, where the arrow keys scroll.
    EXPECT_FALSE(list->keyStop());
    screenshot(u"transcript-focused"_s);

    // Tab walks the controls in reading order, each ringed, and leaves for the window's next stop.
    for (const Stop &stop : walk) {
        QTest::keyClick(list, Qt::Key_Tab);
        ASSERT_TRUE(list->hasFocus());
        EXPECT_EQ(list->keyStop(), std::optional(stop)) << stop.key.toStdString();
        EXPECT_TRUE(list->keyStopRect().isValid());
    }
    screenshot(u"lane-focused"_s);
    QTest::keyClick(list, Qt::Key_Tab);
    // Whatever widget follows in the window. The test asks for no particular one, just that the
    // list lets go after its last control.
    QWidget *after = QApplication::focusWidget();
    ASSERT_TRUE(after);
    EXPECT_NE(after, list);
    EXPECT_FALSE(list->keyStop());
    // Shift+Tab comes back onto the last control and walks them in reverse, then past the view itself.
    QTest::keyClick(after, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(list->keyStop(), std::optional(walk.constLast()));
    // The last of the five stops was reached on coming back, so the walk goes on from index 3 down
    // to 0.
    for (qsizetype i = walk.size() - 2; i >= 0; --i) {
        QTest::keyClick(list, Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(list->keyStop(), std::optional(walk.at(i)));
    }
    // One step before the first control lies the view itself, without a stop, as on the way in.
    // The next step leaves it.
    QTest::keyClick(list, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_FALSE(list->keyStop());
    QTest::keyClick(list, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_FALSE(list->hasFocus());

    // Return or Space acts on the control as a click does.
    auto *delegate = list->findChild<TranscriptRowDelegate *>();
    ASSERT_TRUE(delegate);
    ASSERT_TRUE(test::tabTo(list));
    const auto heightOf = [&](int at) {
        // Goes through the item's id to its row, because items and rows don't correspond one to
        // one: grouped items share a row.
        return list->visualRect(list->model()->index(list->groups().rowOfItem(items.at(at).id), 0)).height();
    };
    const int laneFolded = heightOf(5);
    QTest::keyClick(list, Qt::Key_Tab);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(delegate->isExpanded(items.at(0).id));
    // Unfolding moves the rows below it, so the ring has to have its place again before the walk
    // goes on.
    ASSERT_TRUE(test::waitFor([&] { return list->keyStopRect().isValid(); }));
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(list->keyStop(), std::optional(walk.at(1)));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(delegate->isExpanded(items.at(3).id));
    QTest::keyClick(list, Qt::Key_Tab);
    QTest::keyClick(list, Qt::Key_Tab);
    // Two Tabs from the retry line: the first lands on the link for topping up, which is passed
    // over without being pressed.
    EXPECT_EQ(list->keyStop(), std::optional(walk.at(3)));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(test::waitFor([&] { return browser.opened() == QStringList{u"https://example.com/keys"_s}; }));
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(list->keyStop(), std::optional(walk.at(4)));
    QTest::keyClick(list, Qt::Key_Space);
    // The lane has a trace, so acting on it makes its card taller than when it was measured
    // folded.
    EXPECT_TRUE(test::waitFor([&] { return heightOf(5) > laneFolded; }));
    screenshot(u"controls-acted-on"_s);
}

// Return has two claims here: a waiting approval takes it from anywhere in the window, but a
// control picked with Tab inside the transcript goes before it. Otherwise a user who meant to
// unfold a line would approve a call.
TEST_F(SessionViewTest, WhileACallWaitsReturnOnATranscriptControlIsTheControlsAndTabGoesOnToTheBar)
{
    TranscriptItem retry;
    retry.kind = TranscriptItem::Kind::system;
    retry.title = u"retrying"_s;
    retry.body = u"The provider was busy (HTTP 503); trying again in 4 s."_s;
    retry.isCollapsed = true;
    model.transcript()->reset({retry});
    open();
    // A pair: the model gets `answer` to give the decision, and the test keeps `asked` to see
    // whether and how it was given.
    auto [asked, answer] = OneShot<bool>::create(false);
    model.requestApproval(approval(u"bash"_s, SafetyClass::gated), std::move(answer));
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    auto *allow = find<QPushButton>(u"allowButton"_s);
    ASSERT_TRUE(list && allow);
    // The bar changes the list's height as it comes in, so the list must be laid out, the button
    // shown and the stops known before any key is pressed.
    ASSERT_TRUE(test::waitFor([&] { return list->contentReady() && allow->isVisible() && !list->keyStops().isEmpty(); }));
    auto *delegate = list->findChild<TranscriptRowDelegate *>();
    ASSERT_TRUE(delegate);
    ASSERT_TRUE(test::tabTo(list));
    QTest::keyClick(list, Qt::Key_Tab);
    ASSERT_EQ(list->keyStop(), std::optional(TranscriptScrollView::KeyStop{model.transcript()->at(0).id, u"header"_s}));
    // The folding header's, not the bar's default.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(delegate->isExpanded(model.transcript()->at(0).id));
    // The key was used up by the header. The call is still undecided.
    EXPECT_FALSE(asked.isAnswered());
    screenshot(u"header-with-approval"_s);
    // Past the last control Tab leaves the transcript, and goes on to the bar's buttons.
    ASSERT_TRUE(test::tabTo(allow));
    QTest::keyClick(allow, Qt::Key_Space);
    ASSERT_TRUE(test::waitFor([&] { return asked.isAnswered(); }));
    EXPECT_TRUE(test::runTask(answerOf(asked)));
}

// A long session shows its last rows with a button above them for the earlier ones. The button is
// painted in the list too, so it has to take part in the walk with Tab.
TEST_F(SessionViewTest, TheShowEarlierButtonIsAKeyStopOfTheTranscript)
{
    QList<TranscriptItem> items;
    for (int i = 0; i < 50; ++i) {
        TranscriptItem ask;
        ask.kind = TranscriptItem::Kind::user;
        ask.body = u"Question %1"_s.arg(i);
        items << ask;
    }
    model.transcript()->reset(items);
    open();
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    ASSERT_TRUE(list);
    // The rows shown at first; pressing the button has to give more than this.
    const int windowed = list->model()->rowCount();
    ASSERT_TRUE(test::waitFor([&] { return list->contentReady(); }));
    ASSERT_TRUE(test::tabTo(list));
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Tab);
    // The button belongs to no row, so its stop has a null id and is known by its key alone.
    ASSERT_EQ(list->keyStop(), std::optional(TranscriptScrollView::KeyStop{QUuid(), u"showEarlier"_s}));
    screenshot(u"show-earlier-focused"_s);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(test::waitFor([&] { return list->model()->rowCount() > windowed; }));
    EXPECT_TRUE(list->hasFocus());
    // The stop is given up once the button has been pressed, while the keyboard stays with the
    // list.
    EXPECT_FALSE(list->keyStop());
}

// The composer's unsandboxed row is drawn when it first shows: a session
// switched off the sandbox after its pane opened shows the white shield and
// white text on the red row.
TEST_F(SessionViewTest, TheUnsandboxedRowShownLaterHasItsWhiteShieldAndText)
{
    open();
    auto *banner = find<QWidget>(u"unsandboxedBanner"_s);
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());
    model.setUnsandboxed(true);
    ASSERT_TRUE(test::eventually([&] { return banner->isVisible(); }));
    QCoreApplication::processEvents();
    const QList<QLabel *> labels = banner->findChildren<QLabel *>();
    // The shield is a label's picture. A row whose icon had been left undrawn would have labels
    // with null pictures and nothing else.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel *label) { return !label->pixmap().isNull(); }));
    const QColor white = Kit::color(ColorRole::white, ColorScheme::light);
    // Text and button are checked apart: they take their colour from different roles of the
    // palette.
    EXPECT_EQ(find<QLabel>(u"unsandboxedBannerText"_s)->palette().color(QPalette::WindowText), white);
    EXPECT_EQ(find<QPushButton>(u"reenableSandbox"_s)->palette().color(QPalette::ButtonText), white);
    screenshot(u"unsandboxed-later"_s);
}

// A session left unsandboxed from outside the pane (no confirmation shown)
// gets the header's red label whole, and the badges beside it keep room.
TEST_F(SessionViewTest, TheHeaderMakesRoomForTheUnsandboxedLabelWhateverTurnedItOff)
{
    open();
    auto *toggle = find<QToolButton>(u"sandboxToggle"_s);
    auto *notebook = find<QPushButton>(u"notebookToggle"_s);
    ASSERT_TRUE(toggle && notebook);
    model.setUnsandboxed(true);
    // The red label is text beside the icon, so the button's style tells when the header has taken
    // up the change.
    ASSERT_TRUE(test::eventually([&] { return toggle->toolButtonStyle() == Qt::ToolButtonTextBesideIcon; }));
    QCoreApplication::processEvents();
    // At least the width each asks for, which means that neither text is cut. The notebook's
    // button is read as well, since the wider label takes its room from its neighbours.
    EXPECT_GE(toggle->width(), toggle->sizeHint().width());
    EXPECT_GE(notebook->width(), notebook->sizeHint().width());
    screenshot(u"unsandboxed-header"_s);
}

// The command menu and the rename field are styled when first shown: after a
// change of scheme while both were hidden, each shows the scheme's colours,
// and the menu's height counts the frame its style draws.
TEST_F(SessionViewTest, TheCommandMenuAndTitleFieldFirstShownInTheDarkHaveTheDarkStyle)
{
    model.setSessionTitle(u"Draft"_s);
    SessionView &pane = open();
    // Both widgets are hidden now, so the change of scheme has to be picked up when they are
    // shown.
    Kit::applyScheme(window.get(), ColorScheme::dark);
    QCoreApplication::processEvents();

    auto *menu = find<CommandMenu>(u"CommandMenu"_s);
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->isVisible());
    model.setInput(u"/"_s);
    ASSERT_TRUE(test::eventually([&] { return menu->isVisible(); }));
    QCoreApplication::processEvents();
    const QString menuStyle = menu->styleSheet();
    // The style sheet has to name the colours in force now. HexArgb writes the alpha part too,
    // which the plain form of a colour's name leaves out.
    EXPECT_TRUE(menuStyle.contains(menu->palette().color(QPalette::Base).name(QColor::HexArgb))) << menuStyle.toStdString();
    EXPECT_TRUE(menuStyle.contains(Kit::color(ColorRole::secondary, menu, 0.18).name(QColor::HexArgb)))
        << menuStyle.toStdString();
    // The menu gets the height it asks for, with the frame counted in, and that has to hold the
    // rows in full; forgetting the frame would cut the last row or bring up a scroll bar.
    EXPECT_EQ(menu->height(), menu->sizeHint().height());
    EXPECT_GE(menu->height(), menu->count() * menu->sizeHintForRow(0));
    // Saved just as it stands. The helper for both schemes would switch the scheme, and the menu
    // would no longer be one first shown in the dark.
    EXPECT_FALSE(test::saveScreenshot(*window, u"SessionViewTest/commands-first-shown-dark"_s).isEmpty());
    model.setInput(QString());

    auto *row = find<QWidget>(u"titleRow"_s);
    QTest::mouseDClick(row, Qt::LeftButton, {}, row->rect().center());
    auto *field = find<QLineEdit>(u"titleField"_s);
    ASSERT_TRUE(test::waitFor([&] { return field->hasFocus(); }));
    // Asked of the pane, so the expected colour follows the pane's scheme: the dark one here and
    // the light one after the switch below.
    EXPECT_TRUE(field->styleSheet().contains(Kit::color(ColorRole::separator, &pane).name(QColor::HexArgb)))
        << field->styleSheet().toStdString();
    EXPECT_FALSE(test::saveScreenshot(*window, u"SessionViewTest/title-first-shown-dark"_s).isEmpty());
    // Back in the light while the field shows: it follows at once.
    Kit::applyScheme(window.get(), ColorScheme::light);
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->styleSheet().contains(Kit::color(ColorRole::separator, &pane).name(QColor::HexArgb)))
        << field->styleSheet().toStdString();
}

// Leaving the sandbox loosens two limits at once, so it takes a confirmation; going back takes
// none. The banner stays as long as the session is outside, and neither control can be used while
// a turn runs, so that a turn does not change its rules midway.
TEST_F(SessionViewTest, SandboxSwitchAsksFirstAndTheBannerReenables)
{
    open();
    auto *toggle = find<QToolButton>(u"sandboxToggle"_s);
    EXPECT_FALSE(find<QWidget>(u"unsandboxedBanner"_s)->isVisible());
    // Cancel leaves it sandboxed; confirming switches both flags off.
    for (const bool confirm : {false, true}) {
        toggle->click();
        QMessageBox *box = nullptr;
        // The box does not block the click that opens it, so it is looked for until it shows. The
        // predicate stores it on the way for the lines below.
        ASSERT_TRUE(test::waitFor([&] { return (box = window->findChild<QMessageBox *>(u"unsandboxConfirmation"_s))
                                               && box->isVisible(); }));
        EXPECT_EQ(box->text(), u"Run this session outside the sandbox?"_s);
        if (confirm) {
            screenshot(u"confirmation"_s);
            box->findChild<QPushButton *>(u"runUnsandboxed"_s)->click();
        } else {
            box->button(QMessageBox::Cancel)->click();
        }
        // The answered box has to be deleted before the next round, which looks for a new one by
        // the same name.
        ASSERT_TRUE(test::waitFor([&] { return !window->findChild<QMessageBox *>(u"unsandboxConfirmation"_s); }));
        // Both flags are on after the confirmation; after Cancel they are not.
        EXPECT_EQ(model.sandboxDisabled() && model.allowOutsideRoot(), confirm);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(toggle->text(), u"Unsandboxed"_s);
    EXPECT_TRUE(find<QWidget>(u"unsandboxedBanner"_s)->isVisible());
    screenshot(u"unsandboxed"_s);

    model.setIsRunning(true);
    // Read without running events: the header and the banner have to follow the model's running
    // state directly.
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"reenableSandbox"_s)->isEnabled());
    model.setIsRunning(false);
    find<QPushButton>(u"reenableSandbox"_s)->click();
    EXPECT_FALSE(model.sandboxDisabled());
    QCoreApplication::processEvents();
    EXPECT_FALSE(find<QWidget>(u"unsandboxedBanner"_s)->isVisible());
    // The switch back needs no question.
    model.setUnsandboxed(true);
    toggle->click();
    EXPECT_FALSE(model.allowOutsideRoot());
    EXPECT_FALSE(window->findChild<QMessageBox *>(u"unsandboxConfirmation"_s));
}

// While suggestions show, the composer hands some keys to the menu: the arrows move a highlight
// that wraps at both ends, Tab completes, and Escape clears the text. The pane holds the
// highlight, the menu displays it, and the keyboard focus stays in the field.
TEST_F(SessionViewTest, SlashCommandsMoveWrapCompleteAndEscapeClears)
{
    SessionView &pane = open();
    auto *field = find<ComposerField>(u"composerField"_s);
    // The pane gives the composer the focus a moment after it opens; a key sent before that would
    // not arrive as typing.
    ASSERT_TRUE(test::waitFor([&] { return field->hasFocus(); }));
    EXPECT_FALSE(find<QWidget>(u"CommandMenu"_s)->isVisible());
    QTest::keyClick(field, Qt::Key_Slash);
    EXPECT_EQ(model.input(), u"/"_s);
    auto *menu = find<QListWidget>(u"CommandMenu"_s);
    ASSERT_TRUE(test::waitFor([&] { return menu->isVisible(); }));
    const int count = menu->count();
    // More than two, so that the first, the second and the last row are different and the checks
    // below can tell wrapping from standing still.
    ASSERT_GT(count, 2);
    EXPECT_EQ(count, model.commandSuggestions().size());
    // Up on the first row highlights the last, Down there the first again.
    QTest::keyClick(field, Qt::Key_Up);
    // With n rows, Up from row 0 goes to row n − 1 and not to −1. The menu's own row has to agree
    // with the pane's.
    EXPECT_EQ(pane.commandSelection(), count - 1);
    EXPECT_EQ(menu->currentRow(), count - 1);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(pane.commandSelection(), 0);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(pane.commandSelection(), 1);
    screenshot(u"commands"_s);
    // A further character resets the highlight.
    QTest::keyClick(field, Qt::Key_C);
    // The list has been narrowed by the new letter, so an old highlight would point at another
    // command.
    EXPECT_EQ(pane.commandSelection(), 0);
    // Escape clears the text, and with it the suggestions.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(model.input(), QString());
    EXPECT_FALSE(menu->isVisible());

    // Tab completes the highlighted command with a space and sends nothing.
    QTest::keyClick(field, Qt::Key_Slash);
    // Taken from the model, so the test does not depend on which commands exist or on their order.
    const QString second = model.commandSuggestions().at(1).name;
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Tab);
    // A slash, the name and one space: ready for an argument and not sent.
    EXPECT_EQ(model.input(), u'/' + second + u' ');
    EXPECT_TRUE(field->hasFocus());
    // The completion is written to the model, and the field has to take it over from there.
    EXPECT_EQ(field->toPlainText(), model.input());
}

// An input method for Chinese or Japanese uses Return to confirm what is being composed. While it
// composes, the composer must neither send on Return nor break the line. With Shift, Return adds a
// line break at the end of the text.
TEST_F(SessionViewTest, ReturnBelongsToAComposingInputMethodAndShiftReturnBreaksAtTheEnd)
{
    open();
    auto *field = find<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(test::waitFor([&] { return field->hasFocus(); }));
    // Kept to show that no message went out: a sent one would add a row.
    const qsizetype rows = model.transcript()->size();
    QTest::keyClicks(field, u"ab"_s);
    // Shift with Alt still appends the line feed, at the end, not at the caret.
    field->moveCursor(QTextCursor::Start);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(model.input(), u"ab\n"_s);

    // Text still being composed. The field shows it, but it is not yet part of the message.
    QInputMethodEvent preedit(u"ni"_s, {});
    QApplication::sendEvent(field, &preedit);
    EXPECT_TRUE(field->isComposing());
    QTest::keyClick(field, Qt::Key_Return);
    // Neither sent nor broken: the input method confirms its text.
    EXPECT_EQ(model.input(), u"ab\n"_s);
    EXPECT_FALSE(model.isRunning());
    EXPECT_EQ(model.transcript()->size(), rows);
    // Its preedit text is empty and it brings the finished character, which is how an input method
    // ends a composition.
    QInputMethodEvent commit;
    commit.setCommitString(u"你"_s);
    QApplication::sendEvent(field, &commit);
    EXPECT_FALSE(field->isComposing());
    EXPECT_TRUE(model.input().endsWith(u"你"_s));
    screenshot(u"composed"_s);
}

// Each case asks for approval, answers in one way, and checks the answer and what it leaves behind
// in the session. A click on a button gives that button's answer; Return presses the button that
// the bar has chosen, unless a button has the focus, which then takes the key.
TEST_F(SessionViewTest, ApprovalBarAnswersByClickAndReturnPressesTheChosenButton)
{
    open();
    auto *bar = find<QWidget>(u"approvalBar"_s);
    EXPECT_FALSE(bar->isVisible());
    struct Case {
        QString tool;
        SafetyClass safety;
        QString pressed; // a button's name, "return", or "return on <button's name>"
        bool approved;
        bool allowAll;
    };
    const Case cases[] = {
        {u"bash"_s, SafetyClass::gated, u"denyButton"_s, false, false},
        {u"bash"_s, SafetyClass::gated, u"allowButton"_s, true, false},
        {u"bash"_s, SafetyClass::gated, u"return"_s, true, false},
        // The first critical call of a tool: Return allows this call only.
        {u"computer"_s, SafetyClass::critical, u"return"_s, true, false},
        // The second: Return allows all of the tool's calls.
        {u"computer"_s, SafetyClass::critical, u"return"_s, true, true},
        {u"edit_file"_s, SafetyClass::gated, u"allowAllButton"_s, true, true},
        // Return on a focused button presses that button, as Space does.
        {u"bash"_s, SafetyClass::gated, u"return on denyButton"_s, false, false},
    };
    int round = 0;
    for (const Case &c : cases) {
        // Both are set back, since an "allow all" of an earlier case would answer the next request
        // by itself. The session's count of critical requests is left alone: the fourth and the
        // fifth case differ by it.
        model.setApprovalPolicy(ApprovalPolicy::manual);
        model.setUserExemptedTools({});
        const ApprovalRequest request = approval(c.tool, c.safety);
        // The session counts each critical request as it shows it.
        auto [asked, answer] = OneShot<bool>::create(false);
        model.requestApproval(request, std::move(answer));
        QCoreApplication::processEvents();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(find<QLabel>(u"approvalTitle"_s)->text(), u"Approve "_s + c.tool + u'?');
        // The note comes with the critical calls, which in this table are the computer tool's.
        EXPECT_EQ(find<QLabel>(u"approvalNote"_s)->isVisible(), c.tool == u"computer"_s);
        // Just the critical cases count here, which names the pictures critical-1 and critical-2.
        if (c.safety == SafetyClass::critical)
            screenshot(u"critical-"_s + QString::number(++round));
        if (c.pressed == u"return"_s) {
            // Return from a control that does not take it (the composer and buttons do).
            bar->setFocus();
            QTest::keyClick(bar, Qt::Key_Return);
        } else if (c.pressed.startsWith(u"return on "_s)) {
            // "return on " is ten characters long, so "return on denyButton" leaves "denyButton".
            auto *button = find<QPushButton>(c.pressed.mid(10));
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Return);
        } else {
            find<QPushButton>(c.pressed)->click();
        }
        ASSERT_TRUE(asked.isAnswered()) << c.tool.toStdString() << " " << c.pressed.toStdString();
        EXPECT_EQ(test::runTask(answerOf(asked)), c.approved);
        // Allowing everything changes the policy of the whole session, so it is compared in every
        // case, also where it must not have changed.
        EXPECT_EQ(model.approvalPolicy() == ApprovalPolicy::autoApproveAll, c.allowAll) << round;
        // A critical tool has to be exempted by name as well, as the fifth case shows. For the
        // gated edit_file the policy alone is enough, and no exemption is recorded.
        EXPECT_EQ(model.userExemptedTools().contains(c.tool), c.allowAll && c.safety == SafetyClass::critical);
        QCoreApplication::processEvents();
        EXPECT_FALSE(bar->isVisible());
    }
}

// The bars under the transcript and the load-failure panel draw their icons
// when they first show, not when the pane is made: one shown later has its
// icon, and the error under the retry bar still stops at four lines.
TEST_F(SessionViewTest, ABarFirstShownAfterThePaneOpenedHasItsIcon)
{
    open();
    // The first label that has a picture. None, and so a null picture, when the icon was not
    // drawn.
    const auto iconOf = [](const QWidget *bar) {
        for (const QLabel *label : bar->findChildren<QLabel *>()) {
            if (!label->pixmap().isNull())
                return label->pixmap();
        }
        return QPixmap();
    };
    auto *retry = find<QWidget>(u"retryBar"_s);
    auto *failure = find<QWidget>(u"loadFailurePanel"_s);
    ASSERT_TRUE(retry && failure);
    EXPECT_FALSE(retry->isVisible());
    EXPECT_FALSE(failure->isVisible());

    // The bar offers to send this turn again, so there has to be one beside the error.
    model.setLastTurn(PendingTurn{u"hi"_s, u"hi"_s, u"hi"_s});
    // Seven lines, more than the four that the bar gives them.
    model.setLastErrorMessage(u"HTTP 500: upstream\n1\n2\n3\n4\n5\n6"_s);
    model.setLastTurnErrored(true);
    ASSERT_TRUE(test::eventually([&] { return retry->isVisible(); }));
    EXPECT_FALSE(iconOf(retry).isNull());
    auto *message = find<QLabel>(u"retryMessage"_s);
    // Four lines and two pixels: with a line spacing of 17 that is 4 × 17 + 2 = 70. The limit
    // depends on the label's font, so it has to be right although the bar was styled late.
    EXPECT_EQ(message->maximumHeight(), QFontMetrics(message->font()).lineSpacing() * 4 + 2);

    model.setLoadFailure(AgentViewModel::LoadFailure{.path = folder.path(u"broken.json"_s), .reason = u"not JSON"_s});
    ASSERT_TRUE(test::eventually([&] { return failure->isVisible(); }));
    EXPECT_FALSE(iconOf(failure).isNull());
    screenshot(u"shown-later"_s);
}

// The approval bar, the question cards and the retry bar rise from the
// bottom edge, growing and fading in, and leave the same way: held halfway,
// each stands at the eased part of its height and opacity; then in full, or
// gone. With animations off each shows and goes at once.
TEST_F(SessionViewTest, TheBarsUnderTheTranscriptSlideAndFadeInAndOut)
{
    const bool animations = Kit::animationsEnabled();
    UserQuestion question;
    question.id = QUuid::createUuid();
    question.prompt = u"Which invoice should I start with?"_s;
    // Set up in advance, so that switching the errored flag is the one thing that shows and hides
    // the retry bar.
    model.setLastTurn(PendingTurn{u"hi"_s, u"hi"_s, u"hi"_s});
    model.setLastErrorMessage(u"HTTP 500: upstream"_s);
    // Each bar with the change to the model that brings it in and takes it away, so that one loop
    // can put the three through the same steps.
    const struct {
        QString bar;
        std::function<void(bool)> show;
    } bars[] = {
        {u"approvalBar"_s,
         [&](bool shown) {
             model.setPendingApproval(shown ? std::optional(approval(u"bash"_s, SafetyClass::gated)) : std::nullopt);
         }},
        {u"questionCards"_s,
         [&](bool shown) { model.setPendingQuestions(shown ? QList<UserQuestion>{question} : QList<UserQuestion>{}); }},
        {u"retryBar"_s, [&](bool shown) { model.setLastTurnErrored(shown); }},
    };
    open();
    for (const auto &c : bars) {
        SCOPED_TRACE(c.bar.toStdString());
        auto *bar = find<QWidget>(c.bar);
        ASSERT_TRUE(bar);
        // Its height once shown; with animations off it shows and goes at once.
        Kit::setAnimationsEnabled(false);
        // Shown once without motion to learn the full height, which the halfway height is measured
        // against.
        c.show(true);
        QCoreApplication::processEvents();
        EXPECT_TRUE(bar->isVisible());
        int full = 0;
        // Laid out: the same height two looks apart.
        int last = -1;
        ASSERT_TRUE(test::eventually([&] {
            const bool steady = (full = bar->height()) > 0 && full == last;
            last = full;
            return steady;
        }, std::chrono::seconds(5)));
        c.show(false);
        QCoreApplication::processEvents();
        EXPECT_FALSE(bar->isVisible());

        Kit::setAnimationsEnabled(true);
        for (const bool shown : {true, false}) {
            SCOPED_TRACE(shown);
            c.show(shown);
            QCoreApplication::processEvents();
            // Direct children only, so that the bar's own motion is taken and not that of
            // something inside it.
            auto *motion = bar->findChild<Kit::SlideFade *>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_TRUE(motion);
            ASSERT_TRUE(motion->isRunning());
            auto *clock = motion->findChild<QVariantAnimation *>();
            ASSERT_TRUE(clock);
            // Held, so that the bar stays put while its layout catches up with the height read
            // below.
            test::holdAt(*clock, 0.5);
            const qreal eased = clock->easingCurve().valueForProgress(0.5);
            // Half of the time is not half of the way when the curve is eased. With an eased value
            // of 0.8 and a full height of 100, a bar coming in stands at 80 and one going out at
            // 20.
            const qreal part = shown ? eased : 1 - eased;
            EXPECT_TRUE(bar->isVisible());
            EXPECT_NEAR(motion->opacity(), part, 0.02);
            // The height comes through the window's layout, so it is waited for, and one pixel
            // either way is left for rounding.
            EXPECT_TRUE(test::eventually([&] { return std::abs(bar->height() - qRound(full * part)) <= 1; },
                                         std::chrono::seconds(5)))
                << bar->height() << " of " << full;
            if (shown)
                screenshot(c.bar + u"-rising"_s);
            test::release(*clock);
            ASSERT_TRUE(test::eventually([&] { return !motion->isRunning(); }, std::chrono::seconds(5)));
            EXPECT_EQ(bar->isVisible(), shown);
            // Full strength also for a bar that has just been hidden, so it is not left faded for
            // its next showing.
            EXPECT_EQ(motion->opacity(), 1.0);
            if (shown)
                EXPECT_TRUE(test::eventually([&] { return bar->height() == full; }, std::chrono::seconds(5)))
                    << bar->height() << " of " << full;
        }
    }
    Kit::setAnimationsEnabled(animations);
}

// The bar adds advice to some errors but must not change the error itself: what is copied is the
// provider's text, with neither the title nor the advice in it. When no message is known, whatever
// would refer to one is hidden and just the retry is left.
TEST_F(SessionViewTest, RetryBarShowsTheHintAndCopiesExactlyTheError)
{
    open();
    auto *bar = find<QWidget>(u"retryBar"_s);
    EXPECT_FALSE(bar->isVisible());
    // The code inside the body, not the number 404 alone, is what the advice about choosing
    // another model goes with.
    const QString error = u"HTTP 404: {\"error\":{\"code\":\"model_not_found\"}}"_s;
    model.setLastTurn(PendingTurn{u"hi"_s, u"hi"_s, u"hi"_s});
    model.setLastErrorMessage(error);
    model.setLastTurnErrored(true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(find<QLabel>(u"retryTitle"_s)->text(), u"Request failed"_s);
    EXPECT_EQ(find<QLabel>(u"retryHint"_s)->text(),
              u"Model not available on this account — pick another model or backend."_s);
    EXPECT_EQ(find<QLabel>(u"retryMessage"_s)->text(), error);
    screenshot(u"failed"_s);
    // Other text on the clipboard first, so that finding the error there afterwards is the
    // button's doing.
    QGuiApplication::clipboard()->setText(u"something else"_s);
    find<QPushButton>(u"copyErrorButton"_s)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), error);

    // Without a message: the other title, no hint, no Copy.
    model.setLastErrorMessage(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(find<QLabel>(u"retryTitle"_s)->text(), u"Last request didn't finish."_s);
    EXPECT_FALSE(find<QWidget>(u"retryHint"_s)->isVisible());
    EXPECT_FALSE(find<QWidget>(u"copyErrorButton"_s)->isVisible());
    EXPECT_TRUE(find<QWidget>(u"retryButton"_s)->isVisible());
}

// The header offers to create a pull request or to open one, depending on the branch: commits
// ahead of the base bring the first, an open request with a usable address the second. The pane is
// told here that the command line tool is missing, which brings a warning beside the button.
TEST_F(SessionViewTest, PullRequestControlsByStateAndTheGhWarning)
{
    open({1000, 700}, false);
    EXPECT_FALSE(find<QWidget>(u"PRControlButton"_s)->isVisible());
    PRState ahead;
    ahead.branch = u"pellox/shop"_s;
    ahead.base = u"main"_s;
    ahead.aheadCount = 2;
    const int epoch = view->layoutEpoch();
    model.setPrState(ahead);
    QCoreApplication::processEvents();
    // The new state sets the bits 4 and 8 and leaves the rest of the epoch as it was.
    EXPECT_EQ(view->layoutEpoch(), epoch | 4 | 8);
    EXPECT_EQ(find<QLabel>(u"prBranchDetail"_s)->text(), u"· 2 ahead of main"_s);
    auto *create = find<QPushButton>(u"createPRButton"_s);
    ASSERT_TRUE(create->isVisible());
    EXPECT_EQ(create->text(), u"Create PR"_s);
    EXPECT_TRUE(create->toolTip().endsWith(u" (base: main)"_s));
    EXPECT_TRUE(find<QWidget>(u"ghWarning"_s)->isVisible());
    EXPECT_FALSE(find<QWidget>(u"openPRButton"_s)->isVisible());
    screenshot(u"ahead"_s);

    // While the request runs the button is disabled and a spinner turns where
    // its symbol stood: on the screen its pixels change while animations are
    // on; with them off it stands still.
    auto *spinner = find<Kit::Spinner>(u"createPRSpinner"_s);
    ASSERT_TRUE(spinner);
    EXPECT_FALSE(spinner->isVisible());
    const bool animations = Kit::animationsEnabled();
    // Turning first, then still: the same request state with animations on and off has to differ
    // in the motion alone.
    for (const bool turning : {true, false}) {
        SCOPED_TRACE(turning);
        Kit::setAnimationsEnabled(turning);
        model.setIsCreatingPR(true);
        QCoreApplication::processEvents();
        EXPECT_EQ(create->text(), u"Creating…"_s);
        EXPECT_FALSE(create->isEnabled());
        EXPECT_TRUE(spinner->isVisible());
        EXPECT_EQ(spinner->isSpinning(), turning);
        // Inside the button and wholly in its left half, where the symbol stands, so it does not
        // cover the text.
        EXPECT_TRUE(create->rect().contains(spinner->geometry())) << spinner->geometry().x();
        EXPECT_LT(spinner->geometry().right(), create->width() / 2);
        if (turning) {
            // Waits for a first picture of the screen, which can be null until the spinner has
            // been drawn, and then for one that differs from it.
            QImage first;
            ASSERT_TRUE(test::eventually([&] { return !(first = test::screenPixels(*spinner)).isNull(); }));
            EXPECT_TRUE(test::eventually([&] { return test::screenPixels(*spinner) != first; }, std::chrono::seconds(5)));
            screenshot(u"creating"_s);
        }
        model.setIsCreatingPR(false);
        QCoreApplication::processEvents();
        EXPECT_FALSE(spinner->isVisible());
        // Stopped as well as hidden, so that no timer goes on for something out of sight.
        EXPECT_FALSE(spinner->isSpinning());
        EXPECT_TRUE(create->isEnabled());
    }
    Kit::setAnimationsEnabled(animations);

    // A stored address of another scheme hides the open button, as a bad one does.
    for (const auto &[url, shown] : {std::pair{u"file:///etc/passwd"_s, false}, {u"::bad::"_s, false},
                                     {u"https://github.com/acme/shop/pull/7"_s, true}}) {
        PRState open = ahead;
        open.aheadCount = 0;
        open.status = PRStatus::open;
        open.openPRURL = url;
        model.setPrState(open);
        QCoreApplication::processEvents();
        EXPECT_EQ(find<QWidget>(u"openPRButton"_s)->isVisible(), shown) << url.toStdString();
        // Nothing is ahead any more and a request is open, so there is nothing left to create.
        EXPECT_FALSE(create->isVisible());
    }
    EXPECT_EQ(find<QToolButton>(u"openPRButton"_s)->text(), u"View PR"_s);
    screenshot(u"open"_s);
}

// Walks through the composer's toolbar. Each menu shows the session's present value as checked,
// writes the chosen one to the model, and its button takes the new label from there. The choices
// build on each other: the effort menu is there once the back end has changed, and the effort
// chosen then has to survive a change of model.
TEST_F(SessionViewTest, ToolbarMenusReadAndWriteTheSession)
{
    model.setBackend(Backend::openRouter);
    model.setModel(ModelCatalog::autoID.toString());
    model.setApprovalPolicy(ApprovalPolicy::manual);
    open();
    const auto shown = [this](const QString &name) { return find<QWidget>(name)->isVisible(); };
    for (const QString &name : {u"attachMenu"_s, u"approvalMenu"_s, u"backendMenu"_s, u"modelMenu"_s, u"sendButton"_s})
        EXPECT_TRUE(shown(name)) << name.toStdString();
    // Beside OpenRouter there is no effort menu.
    EXPECT_FALSE(shown(u"effortMenu"_s));
    EXPECT_EQ(find<QToolButton>(u"modelMenu"_s)->text(), u"Auto"_s);
    EXPECT_EQ(find<QToolButton>(u"approvalMenu"_s)->text(), u"Manual"_s);
    EXPECT_EQ(find<QToolButton>(u"approvalMenu"_s)->toolTip(), u"Ask before every edit or tool"_s);
    auto *send = find<QToolButton>(u"sendButton"_s);
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(send->toolTip(), u"Send (Ctrl+↵)"_s);
    screenshot(u"toolbar"_s);

    // The policy menu: its heading, four policies, the current one checked.
    QMenu *policies = openMenu(u"approvalMenu"_s);
    // Entries are named by menu and value, as in policy:manual, so the test does not hang on the
    // words shown.
    EXPECT_TRUE(entry(policies, u"policy:manual"_s)->isChecked());
    EXPECT_FALSE(entry(policies, u"policy:edits"_s)->isChecked());
    menuScreenshot(policies, u"approval-menu"_s);
    entry(policies, u"policy:edits"_s)->trigger();
    // trigger() runs the entry's action but does not close the menu, as a click would, so it is
    // hidden by hand.
    policies->hide();
    EXPECT_EQ(model.approvalPolicy(), ApprovalPolicy::autoApproveEdits);
    EXPECT_EQ(find<QToolButton>(u"approvalMenu"_s)->text(), u"Edits Only"_s);

    // The back-end menu marks the ones without a key once the keyring answered.
    QMenu *backends = openMenu(u"backendMenu"_s);
    QAction *gemini = entry(backends, u"backend:gemini"_s);
    ASSERT_TRUE(gemini);
    // Looking for stored keys takes its time and runs beside the window, so the menu opens without
    // the mark and gets it later, while it is open.
    EXPECT_TRUE(test::eventually([&] { return gemini->text() == u"Gemini (no key)"_s; },
                                 std::chrono::seconds(10))) << gemini->text().toStdString();
    EXPECT_TRUE(entry(backends, u"backend:openrouter"_s)->isChecked());
    menuScreenshot(backends, u"backend-menu"_s);
    entry(backends, u"backend:anthropic"_s)->trigger();
    backends->hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.backend(), Backend::anthropic);
    EXPECT_EQ(find<QToolButton>(u"backendMenu"_s)->text(), u"Anthropic"_s);

    // The effort menu stands between the back end and the model now.
    ASSERT_TRUE(shown(u"effortMenu"_s));
    EXPECT_EQ(find<QToolButton>(u"effortMenu"_s)->text(), u"Auto"_s);
    QMenu *efforts = openMenu(u"effortMenu"_s);
    EXPECT_TRUE(entry(efforts, u"effort:auto"_s)->isChecked());
    menuScreenshot(efforts, u"effort-menu"_s);
    entry(efforts, u"effort:xhigh"_s)->trigger();
    efforts->hide();
    EXPECT_EQ(model.reasoningEffort(), ReasoningEffort::xhigh);
    EXPECT_EQ(find<QToolButton>(u"effortMenu"_s)->text(), u"Extra high"_s);
    // Read from the positions on screen, since the effort menu is put between two buttons that
    // were already there.
    EXPECT_LT(find<QWidget>(u"backendMenu"_s)->x(), find<QWidget>(u"effortMenu"_s)->x());
    EXPECT_LT(find<QWidget>(u"effortMenu"_s)->x(), find<QWidget>(u"modelMenu"_s)->x());

    // The model menu: Auto, then the back end's companies, each a row per model.
    QMenu *models = openMenu(u"modelMenu"_s);
    QStringList rows;
    for (QAction *action : models->actions()) {
        // The rows for models are widget actions named model: and the id. The headings are other
        // actions and are left out, and cutting six characters leaves the id.
        if (auto *widget = qobject_cast<QWidgetAction *>(action); widget && widget->objectName().startsWith(u"model:"_s))
            rows.append(widget->objectName().mid(6));
    }
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first(), u"auto"_s);
    // One row per model of this back end, and one more for Auto.
    EXPECT_EQ(rows.size(), ModelCatalog::models(Backend::anthropic).size() + 1);
    menuScreenshot(models, u"model-menu"_s);
    const ModelInfo chosen = ModelCatalog::cloudModels(Backend::anthropic).last();
    entry(models, u"model:"_s + chosen.id)->trigger();
    models->hide();
    EXPECT_EQ(model.model(), chosen.id);
    EXPECT_EQ(model.backend(), Backend::anthropic);
    // Choosing a model must not set back the effort or the back end that were chosen before it.
    EXPECT_EQ(model.reasoningEffort(), ReasoningEffort::xhigh);
    EXPECT_EQ(find<QToolButton>(u"modelMenu"_s)->text(), SessionPane::shortModelLabel(AgentViewModel::models(), chosen.id));
    // The keyboard reaches the rows too: Down past the heading to Auto, Return.
    models = openMenu(u"modelMenu"_s);
    // The first Down has to skip the heading, which can't be chosen, and land on Auto.
    QTest::keyClick(models, Qt::Key_Down);
    QTest::keyClick(models, Qt::Key_Return);
    ASSERT_TRUE(test::eventually([&] { return model.model() == u"auto"_s; }, std::chrono::seconds(5)));
    EXPECT_FALSE(models->isVisible());
    // An id that no table knows is shown as it is, so the button still says what the session uses.
    model.setModel(u"vendor/not-in-any-table"_s);
    EXPECT_EQ(find<QToolButton>(u"modelMenu"_s)->text(), u"vendor/not-in-any-table"_s);

    // Text to send enables the button; a running turn turns it into Stop,
    // with every menu but the policy's closed.
    model.setInput(u"hello"_s);
    EXPECT_TRUE(send->isEnabled());
    // Spaces and line breaks alone are not a message.
    model.setInput(u"  \n "_s);
    EXPECT_FALSE(send->isEnabled());
    // A disabled button does not answer its shortcut either.
    const qsizetype items = model.transcript()->size();
    auto *field = find<ComposerField>(u"composerField"_s);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    QCoreApplication::processEvents();
    // Neither a new row nor a cleared input: the shortcut has to follow the same rule as the
    // disabled button.
    EXPECT_EQ(model.transcript()->size(), items);
    EXPECT_EQ(model.input(), u"  \n "_s);
    model.setIsRunning(true);
    // Enabled although the input is still blank, because during a turn the button stops it and
    // needs no text.
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(send->toolTip(), u"Stop"_s);
    for (const QString &name : {u"attachMenu"_s, u"backendMenu"_s, u"effortMenu"_s, u"modelMenu"_s})
        EXPECT_FALSE(find<QWidget>(name)->isEnabled()) << name.toStdString();
    EXPECT_TRUE(find<QWidget>(u"approvalMenu"_s)->isEnabled());
    screenshot(u"running"_s);
    model.setIsRunning(false);
}

// Answers one question, then three together, and reads the result in the transcript, where the
// answer stands as a row of the user's. A card of several questions builds its widgets again as
// options are clicked, so the test looks them up anew after each click.
TEST_F(SessionViewTest, QuestionCardsAnswerThroughTheSession)
{
    open();
    UserQuestion text;
    text.id = QUuid::createUuid();
    text.prompt = u"Which invoice should I start with?"_s;
    model.setPendingQuestions({text});
    QCoreApplication::processEvents();
    auto *card = find<QuestionCard>(u"QuestionCard"_s);
    ASSERT_TRUE(card && card->isVisible());
    auto *field = card->findChild<QLineEdit *>(u"questionField"_s);
    // The field takes the focus a moment after the card has appeared, so an answer can be typed
    // without a click.
    ASSERT_TRUE(test::eventually([&] { return field->hasFocus(); }, std::chrono::seconds(5)));
    auto *send = card->findChild<QPushButton *>(u"questionSend"_s);
    EXPECT_FALSE(send->isEnabled());
    // The spaces around it are there to be trimmed: the row further down holds the bare words.
    QTest::keyClicks(field, u"  the bakery "_s);
    EXPECT_TRUE(send->isEnabled());
    screenshot(u"one-question"_s);
    // The row number that the answer will get. The second answer is expected at the one after it.
    const qsizetype rows = model.transcript()->size();
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.pendingQuestions().isEmpty());
    EXPECT_FALSE(find<QWidget>(u"questionCards"_s)->isVisible());
    ASSERT_EQ(model.transcript()->size(), rows + 1);
    EXPECT_EQ(model.transcript()->at(rows).body, u"💬 the bakery"_s);

    // Three questions: one card, its count, Send once something is answered.
    UserQuestion pick = text;
    // A copy of the first question keeps its id, and answers go by question, so each needs a new
    // one.
    pick.id = QUuid::createUuid();
    pick.prompt = u"Which format?"_s;
    pick.kind = UserQuestion::Kind::select;
    pick.options = {u"PDF"_s, u"CSV"_s};
    pick.allowCustom = true;
    UserQuestion many = pick;
    many.id = QUuid::createUuid();
    many.prompt = u"Which months?"_s;
    many.kind = UserQuestion::Kind::multiselect;
    many.options = {u"May"_s, u"June"_s, u"July"_s};
    many.allowCustom = false;
    model.setPendingQuestions({text, pick, many});
    QCoreApplication::processEvents();
    auto *cards = find<QuestionsCard>(u"QuestionsCard"_s);
    ASSERT_TRUE(cards && cards->isVisible());
    EXPECT_EQ(cards->findChild<QLabel *>(u"questionCount"_s)->text(), u"3"_s);
    auto *sendAll = cards->findChild<QPushButton *>(u"questionSend"_s);
    EXPECT_FALSE(sendAll->isEnabled());
    const auto option = [&](const QString &label) -> QuestionOptionRow * {
        // A click builds the rows again; the new ones show on the next turn of the loop.
        QCoreApplication::processEvents();
        for (auto *row : cards->findChildren<QuestionOptionRow *>()) {
            if (row->isVisible() && row->text() == label)
                return row;
        }
        return nullptr;
    };
    // July is clicked before May, but the answer lists May first: the order is that of the options
    // and not of the clicks.
    option(u"CSV"_s)->click();
    option(u"July"_s)->click();
    option(u"May"_s)->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(option(u"CSV"_s)->isOn());
    // The rows built last: those of earlier builds wait, hidden, to be deleted.
    const auto shownSend = [&]() -> QPushButton * {
        for (auto *button : cards->findChildren<QPushButton *>(u"questionSend"_s)) {
            if (button->isVisible())
                return button;
        }
        return nullptr;
    };
    ASSERT_TRUE(test::eventually([&] { return shownSend() && shownSend()->isEnabled(); }, std::chrono::seconds(5)));
    // The button found before belongs to rows that have been replaced since, so the one now in
    // sight is used.
    sendAll = shownSend();
    screenshot(u"three-questions"_s);
    sendAll->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.pendingQuestions().isEmpty());
    // Two lines for three questions: the open one was left without an answer and is skipped.
    EXPECT_EQ(model.transcript()->at(rows + 1).body, u"💬 Which format? → CSV\nWhich months? → May, July"_s);
}

// Checks how items map to rows and that unfolding is a matter of the view. Neighbouring meta items
// become one card, a collapsed system line shows its header alone, and a click on either header
// changes its height. What the user unfolded is kept by the delegate, by id, and the stored item
// stays as it was.
TEST_F(SessionViewTest, SystemLinesFoldAndSetupRunsShowAsOneCard)
{
    const auto item = transcriptItem;
    TranscriptItem retry = item(TranscriptItem::Kind::system, u"retrying"_s,
                                u"The provider was busy (HTTP 503); trying again in 4 s with the same request and model."_s);
    retry.isCollapsed = true;
    TranscriptItem error = item(TranscriptItem::Kind::system, u"error"_s, u"The tool run failed."_s);
    error.isError = true;
    model.transcript()->reset({
        item(TranscriptItem::Kind::meta, u"project instructions"_s, u"Loaded AGENTS.md"_s),
        item(TranscriptItem::Kind::meta, u"sub-agents"_s, u"Available: reviewer, tester, writer"_s),
        item(TranscriptItem::Kind::meta, u"router"_s, u"→ Using deepseek/deepseek-v4-flash · fast tier"_s),
        item(TranscriptItem::Kind::user, QString(), u"Total the invoices."_s),
        retry,
        error,
    });
    open();
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    ASSERT_TRUE(list);
    // The list shows one row per group: the run of meta items is one card.
    const auto rowOf = [&](int item) { return list->groups().rowOfItem(model.transcript()->at(item).id); };
    ASSERT_GE(rowOf(0), 0);
    EXPECT_EQ(rowOf(1), rowOf(0));
    EXPECT_EQ(rowOf(2), rowOf(0));
    const auto height = [&](int item) { return list->visualRect(list->model()->index(rowOf(item), 0)).height(); };
    const int folded = height(0);
    EXPECT_GT(folded, 0);
    const int retryFolded = height(4);
    screenshot(u"folded"_s);

    const auto clickHeader = [&](int item) {
        // The rectangle is taken at the time of the click, since unfolding one row moves those
        // below it. Ten pixels from the top lies in the header, also when the row is open.
        const QRect rect = list->visualRect(list->model()->index(rowOf(item), 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.center().x(), rect.top() + 10));
        QCoreApplication::processEvents();
    };
    clickHeader(0);
    // Waited for, because the row may grow on a clock.
    ASSERT_TRUE(test::eventually([&] { return height(0) > folded; }, std::chrono::seconds(5)));
    clickHeader(4);
    ASSERT_TRUE(test::eventually([&] { return height(4) > retryFolded; }, std::chrono::seconds(5)));
    auto *delegate = list->findChild<TranscriptRowDelegate *>();
    ASSERT_TRUE(delegate);
    EXPECT_TRUE(delegate->isExpanded(model.transcript()->at(0).id));
    // Nothing is written back to the item.
    EXPECT_TRUE(model.transcript()->at(4).isCollapsed);
    screenshot(u"unfolded"_s);
    clickHeader(4);
    // Exactly the height from before, so folding leaves nothing of the open state behind.
    ASSERT_TRUE(test::eventually([&] { return height(4) == retryFolded; }, std::chrono::seconds(5)));
}

// The setup card unfolds and folds on the cards' clock: held halfway, the
// card stands halfway between its folded and open heights and its lines show
// faded on the screen; then it is open in full, and folds back the same way.
// With animations off it is at its end at once, the clock standing still.
TEST_F(SessionViewTest, ASetupCardUnfoldsAndFoldsOnTheCardsClock)
{
    const bool animations = Kit::animationsEnabled();
    const auto meta = [](const QString &title, const QString &body) {
        TranscriptItem made;
        made.kind = TranscriptItem::Kind::meta;
        made.title = title;
        made.body = body;
        return made;
    };
    TranscriptItem ask;
    ask.kind = TranscriptItem::Kind::user;
    ask.body = u"Total the invoices."_s;
    model.transcript()->reset({meta(u"project instructions"_s, u"Loaded AGENTS.md"_s),
                               meta(u"router"_s, u"→ Using the fast tier"_s), ask});
    open();
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    ASSERT_TRUE(list);
    auto *delegate = list->findChild<TranscriptRowDelegate *>();
    ASSERT_TRUE(delegate);
    QWidget *viewport = list->viewport();
    const QUuid card = model.transcript()->at(0).id;
    // The list must have laid out its content and know the card's row before any rectangle of it
    // means something.
    ASSERT_TRUE(test::eventually([&] { return list->contentReady() && list->groups().rowOfItem(card) >= 0; },
                                 std::chrono::seconds(5)));
    const auto rowRect = [&] { return list->visualRect(list->model()->index(list->groups().rowOfItem(card), 0)); };
    // The card stands `height` tall and the row below it starts where it ends.
    const auto laidOut = [&](int height) {
        const QRect below = list->visualRect(list->model()->index(list->groups().rowOfItem(card) + 1, 0));
        return rowRect().height() == height && below.top() == rowRect().top() + height;
    };
    // Pointers into the model's own list. They stay good because the test adds and removes no rows
    // after this.
    const QList<const TranscriptItem *> items{&model.transcript()->at(0), &model.transcript()->at(1)};
    const QRect measure(0, 0, viewport->width() - 2 * TranscriptRowDelegate::sideMargin, 0);
    // Without a painter metaCard draws nothing and gives the height it would take. The row's
    // spacing comes on top, so the sums are heights of whole rows that can be compared with the
    // list's.
    const int folded = TranscriptRowDelegate::metaCard(nullptr, measure, items, false, viewport) + TranscriptRowDelegate::rowSpacing;
    const int unfolded = TranscriptRowDelegate::metaCard(nullptr, measure, items, true, viewport) + TranscriptRowDelegate::rowSpacing;
    ASSERT_GT(unfolded, folded);
    ASSERT_TRUE(test::eventually([&] { return laidOut(folded); }, std::chrono::seconds(5)));
    const auto clickHeader = [&] {
        const QRect rect = rowRect();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(rect.center().x(), rect.top() + 10));
    };
    // What the screen shows of the first line's title, where the open card draws it.
    const auto titleInk = [&] {
        const QRect card = rowRect().adjusted(TranscriptRowDelegate::sideMargin, TranscriptRowDelegate::rowSpacing / 2,
                                              -TranscriptRowDelegate::sideMargin, 0);
        const QRect title(card.left() + 14, card.top() + TranscriptRowDelegate::metaCardHeader() + 6, 100,
                          QFontMetrics(Kit::font(Kit::TextStyle::caption2)).height());
        const QImage shown = test::screenPixels(*viewport);
        // The colour to compare with is taken from the card itself, at its right end in the same
        // line, where no title reaches. Ink is what differs from it.
        return test::inkOf(shown, title, shown.pixelColor(card.right() - 8, title.center().y()));
    };
    // Goes both ways: from 40 to 100 gives 40 + 30 = 70, and from 100 to 40 gives 100 − 30 = 70.
    const auto halfway = [&](int from, int to) { return from + qRound((to - from) * 0.5); };

    Kit::setAnimationsEnabled(true);
    SubagentsCardView::Motion &motion = delegate->cardMotion();
    // Paused before the click, so the unfolding starts at zero and moves just as far as the test
    // steps it.
    motion.pauseClock();
    clickHeader();
    EXPECT_TRUE(delegate->isExpanded(card));
    motion.stepClock(SubagentsCardView::Motion::expandMs / 2);
    ASSERT_TRUE(test::eventually([&] { return laidOut(halfway(folded, unfolded)); }, std::chrono::seconds(5)))
        << rowRect().height() << " between " << folded << " and " << unfolded;
    // The lines come in faded: about half their ink shows on the screen.
    double midway = 0;
    ASSERT_TRUE(test::eventually([&] { return (midway = titleInk()) > 0; }, std::chrono::seconds(5)));
    screenshot(u"setup-unfolding"_s);
    // A whole length on top of the half already gone, so the motion is past its end whatever the
    // rounding.
    motion.stepClock(SubagentsCardView::Motion::expandMs);
    ASSERT_TRUE(test::eventually([&] { return laidOut(unfolded); }, std::chrono::seconds(5)));
    double full = 0;
    // The lines at full strength; halfway they showed about half of it.
    ASSERT_TRUE(test::eventually([&] { return (full = titleInk()) > midway * 1.3; }, std::chrono::seconds(5)))
        << midway << " against " << full;
    EXPECT_GT(midway, full * 0.2);
    screenshot(u"setup-unfolded"_s);

    // Folding runs back the same way.
    clickHeader();
    EXPECT_FALSE(delegate->isExpanded(card));
    motion.stepClock(SubagentsCardView::Motion::expandMs / 2);
    EXPECT_TRUE(test::eventually([&] { return laidOut(halfway(unfolded, folded)); }, std::chrono::seconds(5)))
        << rowRect().height();
    motion.stepClock(SubagentsCardView::Motion::expandMs);
    EXPECT_TRUE(test::eventually([&] { return laidOut(folded); }, std::chrono::seconds(5)))
        << rowRect().height() << " then " << list->visualRect(list->model()->index(list->groups().rowOfItem(card) + 1, 0)).top()
        << " of " << folded;

    // With animations off it unfolds in full while the clock stands still.
    Kit::setAnimationsEnabled(false);
    // The clock is still paused, so a card that opened on it would stay folded here.
    clickHeader();
    EXPECT_TRUE(test::eventually([&] { return laidOut(unfolded); }, std::chrono::seconds(5)));
    EXPECT_TRUE(test::eventually([&] { return titleInk() >= full * 0.95; }, std::chrono::seconds(5)));
    // The clock was stopped by hand, and it has to run again before the pane goes on or is taken
    // down.
    motion.resumeClock();
    Kit::setAnimationsEnabled(animations);
}

// A reply's laid-out text is costly to keep, and a session can hold hundreds. The delegate may
// keep the layouts for what is in sight and a little more, and has to let the rest go while the
// user scrolls, so memory does not grow with the session's length.
TEST_F(SessionViewTest, ALongSessionKeepsTheLaidOutRepliesOfTheRowsOnScreenOnly)
{
    open();
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    auto *delegate = list->findChild<TranscriptRowDelegate *>();
    ASSERT_TRUE(list && delegate);
    // 300 questions and replies arrive while the session shows, as a long session's turns do.
    for (int i = 0; i < 600; ++i) {
        // Even numbers are questions and odd ones replies, so 600 rows hold 300 replies that need
        // a layout.
        TranscriptItem made;
        made.kind = i % 2 == 0 ? TranscriptItem::Kind::user : TranscriptItem::Kind::assistant;
        made.body = i % 2 == 0 ? u"Question %1 about the invoices."_s.arg(i)
                               : u"Answer %1: the **total** is 1,250 euros.\n\n- March 600\n- April 650"_s.arg(i);
        model.append(made);
        // After each twenty rows the events run, so the list takes the rows in as they come and
        // not in one go at the end.
        if (i % 20 == 19)
            QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->verticalScrollBar()->maximum() > 0; }, 5000));
    const MarkdownLayoutCache &kept = delegate->markdownLayouts();
    // Every reply measured and painted on the way up; a screenful or two of layouts is kept.
    for (int value = list->verticalScrollBar()->maximum(); value > 0; value -= list->viewport()->height() / 2) {
        list->verticalScrollBar()->setValue(value);
        // repaint() paints before it returns, so the layouts for this position have been made when
        // they are counted.
        list->viewport()->repaint();
        // At most 64 of the 300, checked at every stop, so a peak on the way is caught as well.
        EXPECT_LE(kept.size(), 64) << "at " << value;
    }
    // The bound above would also hold for a cache that keeps nothing.
    EXPECT_GT(kept.size(), 0);
    screenshot(u"long-session-top"_s);
}

// Rows are painted, and painted text can't be selected. When the mouse goes down in a text, the
// list lends a real text view from its pool, puts it exactly over the painted text and lets it
// carry on with the same press. While it is lent the delegate knows whose text it is, and losing
// the focus or scrolling away gives it back.
TEST_F(SessionViewTest, PressingIntoARowsTextLendsATextViewThatSelectsAndCopies)
{
    const auto item = [](TranscriptItem::Kind kind, const QString &body) {
        TranscriptItem made;
        made.kind = kind;
        made.body = body;
        return made;
    };
    // Earlier messages above, so that the list scrolls; the session opens at its bottom.
    QList<TranscriptItem> items;
    for (int i = 0; i < 30; ++i)
        items.append(item(TranscriptItem::Kind::user, u"Earlier message "_s + QString::number(i)));
    // Thirty messages come before these, so the three have the indexes 30, 31 and 32 that the
    // cases use.
    items.append(item(TranscriptItem::Kind::user, u"Total the invoices for March and April."_s));
    items.append(item(TranscriptItem::Kind::assistant, u"The **total** is 1,250 euros: March 600 and April 650."_s));
    items.append(item(TranscriptItem::Kind::system, u"Saved the summary to totals.csv."_s));
    model.transcript()->reset(items);
    open();
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    auto *delegate = list->findChild<TranscriptRowDelegate *>();
    ASSERT_TRUE(list && delegate);
    QWidget *viewport = list->viewport();
    const auto rowRect = [&](int at) {
        return list->visualRect(list->model()->index(list->groups().rowOfItem(model.transcript()->at(at).id), 0));
    };

    // Each kind of text: pressed at its start, dragged past its end, copied.
    struct Case {
        int item;
        const char *kind;
        QString copied;
    };
    // The reply is written with asterisks but is copied as it reads, without them. The question
    // and the system line are plain text and go through another kind of view.
    const Case cases[] = {
        {30, "QPlainTextEdit", u"Total the invoices for March and April."_s},
        {31, "pellox::StreamingMarkdownView", u"The total is 1,250 euros: March 600 and April 650."_s},
        {32, "QPlainTextEdit", u"Saved the summary to totals.csv."_s},
    };
    ASSERT_TRUE(test::eventually(
        [&] { return viewport->rect().contains(rowRect(30)) && viewport->rect().contains(rowRect(32)); },
        std::chrono::seconds(5)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        const QUuid id = model.transcript()->at(c.item).id;
        const std::optional<TranscriptRowDelegate::SelectableText> text =
            delegate->selectableText(rowRect(c.item), model.transcript()->at(c.item), viewport);
        ASSERT_TRUE(text);
        ASSERT_TRUE(viewport->rect().contains(text->rect));
        // Just inside the first line and before the first letter, so a drag from here to the end
        // takes in the whole text.
        const QPoint start(text->rect.left() + 1, text->rect.top() + 4);
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        // The view is there when the press returns, so that the drag that follows already belongs
        // to it.
        QWidget *lent = list->pool().lentTo(id);
        ASSERT_TRUE(lent);
        EXPECT_EQ(list->textLoan(), id);
        EXPECT_EQ(lent->objectName(), u"TranscriptTextView"_s);
        EXPECT_TRUE(lent->inherits(c.kind));
        EXPECT_EQ(lent->geometry().topLeft(), text->rect.topLeft());
        EXPECT_EQ(delegate->lentText(), id);
        // By way of the middle and on past the lower right corner, as a hand would, so the
        // selection has to run to the end although the mouse leaves the text.
        for (const QPoint &to : {text->rect.center(), text->rect.bottomRight() + QPoint(40, 0)})
            QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, text->rect.bottomRight() + QPoint(40, 0));
        // Emptied first, so that the text of the case before can't stand in for this one.
        QApplication::clipboard()->clear();
        // Sent to whichever widget has the focus: the lent view must have taken it for the copy to
        // work.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : lent, Qt::Key_C,
                        Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), c.copied);
        if (c.item == 31)
            screenshot(u"selected"_s);
    }

    // Focus elsewhere hands the view back and the row paints its text again.
    const QUuid last = model.transcript()->at(32).id;
    ASSERT_EQ(list->textLoan(), last);
    find<ComposerField>(u"composerField"_s)->setFocus();
    ASSERT_TRUE(test::eventually([&] { return list->textLoan().isNull() && !list->pool().lentTo(last); },
                                 std::chrono::seconds(5)));
    EXPECT_TRUE(delegate->lentText().isNull());

    // So does scrolling the row away.
    const QUuid first = model.transcript()->at(30).id;
    const auto text = delegate->selectableText(rowRect(30), model.transcript()->at(30), viewport);
    ASSERT_TRUE(text);
    // A click without a drag lends the view too. Its row is then scrolled out of sight with the
    // focus still in the view.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, text->rect.topLeft() + QPoint(2, 4));
    ASSERT_EQ(list->textLoan(), first);
    list->scrollToTop();
    ASSERT_TRUE(test::eventually([&] { return list->textLoan().isNull() && !list->pool().lentTo(first); },
                                 std::chrono::seconds(5)));
    // Views given back go into the pool again, and the number out at one time stays within its
    // size.
    EXPECT_LE(list->pool().lent(), TranscriptScrollView::livePoolCapacity);
}

// The bodies that a folded line or the setup card shows once unfolded are
// text the user can select and copy, as a plain line's is.
TEST_F(SessionViewTest, TheUnfoldedBodiesOfAFoldedLineAndOfTheSetupCardSelectAndCopy)
{
    // Uses the helper defined further up, under a short name.
    const auto item = transcriptItem;
    TranscriptItem retry = item(TranscriptItem::Kind::system, u"retrying"_s,
                                u"The provider was busy (HTTP 503); trying again in 4 s with the same request."_s);
    retry.isCollapsed = true;
    model.transcript()->reset({
        item(TranscriptItem::Kind::meta, u"project instructions"_s, u"Loaded AGENTS.md from the workspace"_s),
        item(TranscriptItem::Kind::meta, u"router"_s, u"→ Using deepseek/deepseek-v4-flash · fast tier"_s),
        item(TranscriptItem::Kind::user, QString(), u"Total the invoices."_s),
        retry,
    });
    open({900, 900});
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    auto *delegate = list ? list->findChild<TranscriptRowDelegate *>() : nullptr;
    ASSERT_TRUE(list && delegate);
    QWidget *viewport = list->viewport();
    const auto &items = model.transcript()->items();
    const auto indexOf = [&](int at) { return list->model()->index(list->groups().rowOfItem(items.at(at).id), 0); };
    ASSERT_TRUE(test::waitFor([&] { return list->contentReady() && list->visualRect(indexOf(3)).height() > 0; }));

    // Each row's header unfolds it by a click.
    for (const int row : {0, 3}) {
        const QRect rect = TranscriptRowDelegate::contentRect(list->visualRect(indexOf(row)));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rect.topLeft() + QPoint(40, 6));
        ASSERT_TRUE(test::waitFor([&] { return delegate->isExpanded(items.at(row).id); })) << row;
    }
    screenshot(u"unfolded"_s);

    struct Case {
        int row;   // the item that the row is known by
        int owner; // the item whose body is pressed into
    };
    // The card is one row with several bodies. The loan is kept under the row's first item, while
    // the text belongs to the item pressed into, so the third case has row 0 and owner 1.
    const Case cases[] = {{3, 3}, {0, 0}, {0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.owner);
        const QUuid owner = items.at(c.owner).id;
        std::optional<TranscriptRowDelegate::SelectableText> text;
        ASSERT_TRUE(test::waitFor([&] {
            // One row can offer several texts, so the one whose item is the wanted owner is picked
            // out. It is asked for again on each look, as the row may still be growing.
            for (const auto &shown : delegate->selectableTexts(list->visualRect(indexOf(c.row)), indexOf(c.row), viewport))
                if (shown.item == owner)
                    text = shown;
            return text && viewport->rect().contains(text->rect);
        }));
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(text->rect.left() + 1, text->rect.center().y()));
        QWidget *lent = list->pool().lentTo(items.at(c.row).id);
        ASSERT_TRUE(lent);
        EXPECT_EQ(lent->objectName(), u"TranscriptTextView"_s);
        EXPECT_EQ(lent->geometry().topLeft(), text->rect.topLeft());
        // The owner and not the row, so that the card leaves out just the one body under the view
        // and goes on painting the others.
        EXPECT_EQ(delegate->lentText(), owner);
        for (const QPoint &to : {text->rect.center(), text->rect.bottomRight() + QPoint(40, 0)})
            QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, text->rect.bottomRight() + QPoint(40, 0));
        QApplication::clipboard()->clear();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : lent, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), items.at(c.owner).body);
        if (c.owner == 1)
            screenshot(u"setup-line-selected"_s);
    }
}

// Laying out a very long text would hold up the window, so a row shows a bounded start with a link
// to the rest. The link opens a window of its own with the text in full. Replies and questions go
// different ways, through Markdown and as plain text, so both are tried with each shape of text.
TEST_F(SessionViewTest, ALongReplyShowsItsStartAndOpensWholeFromItsShowAllLink)
{
    open();
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    auto *delegate = list->findChild<TranscriptRowDelegate *>();
    ASSERT_TRUE(list && delegate);
    QWidget *viewport = list->viewport();
    // The font that the rows use for a reply. The layout asked for below has to match the painted
    // one in width, font and scheme.
    const QFont body = Kit::font(Kit::TextStyle::body);
    for (const test::LongTextShape &shape : test::longTextShapes())
    for (const TranscriptItem::Kind kind : {TranscriptItem::Kind::assistant, TranscriptItem::Kind::user}) {
        SCOPED_TRACE(shape.name);
        SCOPED_TRACE(int(kind));
        TranscriptItem question;
        question.kind = TranscriptItem::Kind::user;
        question.body = u"Show me the whole export."_s;
        // A long reply, or a long question stored by an earlier version.
        TranscriptItem reply;
        reply.kind = kind;
        reply.body = shape.text;
        model.transcript()->reset({question, reply});
        list->scrollToTop();
        const auto rowRect = [&] { return list->visualRect(list->model()->index(list->groups().rowOfItem(reply.id), 0)); };
        // The row is measured and painted from its bounded layout.
        ASSERT_TRUE(test::eventually([&] { return rowRect().height() > 0; }, std::chrono::seconds(20)));
        viewport->repaint();
        const std::optional<TranscriptRowDelegate::SelectableText> shownText =
            delegate->selectableText(rowRect(), reply, viewport);
        ASSERT_TRUE(shownText);
        if (kind == TranscriptItem::Kind::assistant) {
            EXPECT_TRUE(delegate->markdownLayouts().lastHeight(reply.id).has_value());
            const std::shared_ptr<MarkdownLayout> laidOut =
                const_cast<MarkdownLayoutCache &>(delegate->markdownLayouts())
                    .layout(reply.id, reply.body, shownText->rect.width(), body, Kit::schemeOf(viewport));
            EXPECT_TRUE(laidOut->isElided());
            EXPECT_LE(laidOut->shownLength(), MarkdownLayout::shownCharacterLimit);
        } else {
            // A question is cut, not converted, so what the row shows has to be the beginning of
            // the very text.
            EXPECT_LE(shownText->text.size(), MarkdownLayout::shownCharacterLimit);
            EXPECT_TRUE(shape.text.startsWith(shownText->text));
        }
        const std::optional<QRect> link = delegate->showAllLink(rowRect(), reply, viewport);
        ASSERT_TRUE(link);
        // The link is on the row, below the laid-out start; scroll to it.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + link->bottom() - viewport->height() + 40);
        ASSERT_TRUE(test::eventually([&] {
            const auto at = delegate->showAllLink(rowRect(), reply, viewport);
            return at && viewport->rect().contains(*at);
        }, std::chrono::seconds(5)));
        // Asked for again, since scrolling has moved it.
        const QRect shown = *delegate->showAllLink(rowRect(), reply, viewport);
        // One picture of each kind is enough; the length picks out the shape to show.
        if (shape.text.size() == 300'000 && kind == TranscriptItem::Kind::assistant)
            screenshot(u"elided-reply"_s);
        if (shape.text.startsWith(u"这"_s) && kind == TranscriptItem::Kind::user)
            screenshot(u"elided-question"_s);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, shown.center());
        WholeTextWindow *whole = nullptr;
        // The window is made after the click and may need time for its text, so it is waited for
        // until it can be seen.
        ASSERT_TRUE(test::eventually([&] {
            whole = window->findChild<WholeTextWindow *>();
            return whole && whole->isVisible();
        }, std::chrono::seconds(10)));
        // The whole text as it was written, including its Markdown signs, not as the row lays it
        // out.
        EXPECT_EQ(whole->view()->wholeText(), shape.text);
        // Everything copies as written, from the view and from its button.
        whole->view()->setFocus();
        QApplication::clipboard()->clear();
        QTest::keyClick(whole->view(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(whole->view(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), shape.text);
        // Emptied again, so the button has to do its own copying.
        QApplication::clipboard()->clear();
        QTest::mouseClick(whole->findChild<QPushButton *>(), Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), shape.text);
        if (shape.text.size() == 300'000 && kind == TranscriptItem::Kind::assistant) {
            whole->view()->moveCursor(QTextCursor::Start);
            test::saveInBothSchemes(*whole, u"whole-reply"_s);
        }
        whole->close();
        // The window deletes itself on closing. The next shape looks for one by its type and must
        // not find this one.
        ASSERT_TRUE(test::eventually([&] { return !window->findChild<WholeTextWindow *>(); }, std::chrono::seconds(5)));
    }
}

// A long question shows only its start; copying from it gives what was
// written: a selection extended to the cut, Select All, and the view's own
// Copy action. A selection short of the cut copies just what it covers.
TEST_F(SessionViewTest, CopyingFromALongQuestionGivesWhatWasWritten)
{
    open();
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    auto *delegate = list->findChild<TranscriptRowDelegate *>();
    ASSERT_TRUE(list && delegate);
    QWidget *viewport = list->viewport();
    for (const test::LongTextShape &shape : test::longTextShapes()) {
        SCOPED_TRACE(shape.name);
        TranscriptItem question;
        question.kind = TranscriptItem::Kind::user;
        question.body = shape.text;
        model.transcript()->reset({question});
        list->scrollToTop();
        const auto rowRect = [&] { return list->visualRect(list->model()->index(list->groups().rowOfItem(question.id), 0)); };
        // The row is measured and its text's start on screen.
        std::optional<TranscriptRowDelegate::SelectableText> text;
        // Scrolled on every look, because the list may move when it learns the height of the new
        // row.
        ASSERT_TRUE(test::eventually([&] {
            list->scrollToTop();
            text = rowRect().height() > 0 ? delegate->selectableText(rowRect(), question, viewport) : std::nullopt;
            return text && viewport->rect().contains(text->rect.topLeft() + QPoint(1, 4));
        }, std::chrono::seconds(20)));
        // The rest of the test needs a text that has been cut.
        ASSERT_LT(text->text.size(), shape.text.size()) << "the row shows all of it";
        const QPoint start(text->rect.left() + 1, text->rect.top() + 4);
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        // A question's view is a plain text editor, so its text cursor can be used to set and read
        // selections exactly.
        auto *lent = qobject_cast<QPlainTextEdit *>(list->pool().lentTo(question.id));
        ASSERT_TRUE(lent);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, start);
        // From the text's start, extended to the end of what the row shows: the cut.
        QTest::keyClick(lent, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(lent, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        // The view holds just the start of the text; its end is where the cut is.
        ASSERT_EQ(lent->textCursor().selectionEnd(), text->text.size());
        QApplication::clipboard()->clear();
        QTest::keyClick(lent, Qt::Key_C, Qt::ControlModifier);
        // Compared inside EXPECT_TRUE, so a failure prints the short message and not two texts of
        // this length.
        EXPECT_TRUE(QApplication::clipboard()->text() == shape.text) << "a selection to the cut copies the rest too";

        QApplication::clipboard()->clear();
        lent->selectAll();
        lent->copy(); // what the view's context menu's Copy does
        EXPECT_TRUE(QApplication::clipboard()->text() == shape.text) << "Select All and Copy";

        // From part way in to the end, and a part short of the cut.
        QTextCursor part = lent->textCursor();
        // Starting at 10 and reaching the cut, so the copy has to be the written text without its
        // first ten characters, with the part that is not shown.
        part.setPosition(10);
        part.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        lent->setTextCursor(part);
        QApplication::clipboard()->clear();
        QTest::keyClick(lent, Qt::Key_C, Qt::ControlModifier);
        EXPECT_TRUE(QApplication::clipboard()->text() == shape.text.mid(10));
        part.setPosition(10);
        // From 10 to 30, short of the cut: 20 characters and nothing added.
        part.setPosition(30, QTextCursor::KeepAnchor);
        lent->setTextCursor(part);
        QApplication::clipboard()->clear();
        QTest::keyClick(lent, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), shape.text.mid(10, 20));
        // Taking the focus away returns the view, so the next shape starts without a loan.
        find<ComposerField>(u"composerField"_s)->setFocus();
        ASSERT_TRUE(test::eventually([&] { return list->textLoan().isNull(); }, std::chrono::seconds(5)));
    }
}

// The pane taken out of its window (as when another session is shown) while
// the transcript has the keyboard: the focus that leaves the dying list
// reaches no part of it that is already gone.
TEST_F(SessionViewTest, ThePaneGoesQuietlyWhileItsTranscriptHasTheFocus)
{
    open();
    window->activateWindow();
    // Without an active window the list would not really have the keyboard, and no focus would
    // leave it when it goes.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), test::scaledMs(5000)));
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    ASSERT_TRUE(list);
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::eventually([&] { return list->hasFocus(); }));
    // Deleting a widget that has the focus makes Qt move the focus on, so the list gets events
    // while its parts are being destroyed.
    delete view;
    // A deleted child takes itself off its parent, so the window won't delete it again; the
    // pointer is cleared because it leads nowhere now.
    view = nullptr;
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
}

// A very long text would make the composer slow and bury the message, so pasting one adds a file
// to the message instead. The field keeps what it had, and the file remembers how long the text
// was even when it holds just its start.
TEST_F(SessionViewTest, APasteTooLongForTheComposerBecomesAnAttachment)
{
    open();
    auto *field = find<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);
    field->setFocus();
    // By way of the clipboard and the key, so the field's own handling of a paste is what runs.
    const auto paste = [&](const QString &text) {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    };
    paste(u"a short note"_s);
    EXPECT_EQ(field->toPlainText(), u"a short note"_s);
    EXPECT_TRUE(model.attachments().isEmpty());
    for (const test::LongTextShape &shape : test::longTextShapes()) {
        SCOPED_TRACE(shape.name);
        // Attachments add up over the shapes, so each is checked against the number before it.
        const qsizetype before = model.attachments().size();
        paste(shape.text);
        EXPECT_EQ(field->toPlainText(), u"a short note"_s);
        ASSERT_EQ(model.attachments().size(), before + 1);
        const Attachment &pasted = model.attachments().last();
        EXPECT_EQ(pasted.name, u"Pasted text.txt"_s);
        // The size of the whole text in UTF-8, where one Chinese character takes three bytes. It
        // is not the number of characters, nor the size of the part that is kept.
        EXPECT_EQ(pasted.bytes, shape.text.toUtf8().size());
        // The content may be cut to the limit for text files, but what is kept has to be the
        // beginning of the text.
        EXPECT_TRUE(shape.text.startsWith(pasted.content));
        EXPECT_LE(pasted.content.toUtf8().size(), AttachmentReader::maxTextBytes);
    }
    screenshot(u"pasted-attachments"_s);
}

// A fade belongs to rows that come while the user is watching. Those that a session opens with,
// and any row with animations off, show at full strength. The model's row is there at once in both
// cases; just its opacity lags behind.
TEST_F(SessionViewTest, RowsThatArriveWhileTheListShowsFadeInWhenAnimationsAreOn)
{
    const bool animations = Kit::animationsEnabled();
    TranscriptItem first;
    first.kind = TranscriptItem::Kind::user;
    first.body = u"Total the invoices."_s;
    model.transcript()->reset({first});
    open();
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    ASSERT_TRUE(list);
    ASSERT_TRUE(test::eventually([&] { return list->contentReady(); }, std::chrono::seconds(5)));
    // The rows a session opens with show at once.
    EXPECT_EQ(list->rowOpacity(model.transcript()->at(0).id), 1.0);
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        Kit::setAnimationsEnabled(on);
        TranscriptItem reply;
        reply.kind = TranscriptItem::Kind::assistant;
        reply.body = u"The total is 1,250 euros."_s;
        model.transcript()->append(reply);
        // Lets the list take in the new row, so that it has an opacity to ask for.
        QCoreApplication::processEvents();
        // Read back from the transcript, which holds its own item, and used as the key to the
        // row's opacity.
        const QUuid id = model.transcript()->items().constLast().id;
        ASSERT_GE(list->groups().rowOfItem(id), 0);
        if (on)
            EXPECT_LT(list->rowOpacity(id), 1.0);
        // Holds for both rounds: at once with animations off, after the fade with them on.
        EXPECT_TRUE(test::eventually([&] { return list->rowOpacity(id) == 1.0; }, std::chrono::seconds(5)));
    }
    Kit::setAnimationsEnabled(animations);
}

// A row that leaves while the list shows fades out where it was: held
// halfway, the screen shows about half of it; then nothing of it. With
// animations off it goes at once.
TEST_F(SessionViewTest, ARowThatLeavesWhileTheListShowsFadesOut)
{
    const bool animations = Kit::animationsEnabled();
    const auto said = [](TranscriptItem::Kind kind, const QString &body) {
        TranscriptItem made;
        made.kind = kind;
        made.body = body;
        return made;
    };
    const QList<TranscriptItem> items{said(TranscriptItem::Kind::user, u"Total the invoices."_s),
                                      said(TranscriptItem::Kind::assistant, u"The total is 1,250 euros."_s),
                                      said(TranscriptItem::Kind::user, u"Thanks, write it to totals.csv please."_s)};
    model.transcript()->reset(items);
    open();
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    ASSERT_TRUE(list);
    auto *fade = list->findChild<QVariantAnimation *>(u"rowLeaveFade"_s);
    ASSERT_TRUE(fade);
    QWidget *viewport = list->viewport();
    // What the screen shows in `area` against the empty list below the rows.
    const auto inkIn = [&](const QRect &area) {
        const QImage shown = test::screenPixels(*viewport);
        // The colour to compare with comes from the lower left corner, which the three short rows
        // leave empty.
        return test::inkOf(shown, area, shown.pixelColor(2, viewport->height() - 3));
    };
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        // Off while the rows are put back, so that they show in full at once and the measure taken
        // next is of a settled list. The round's own setting comes after it.
        Kit::setAnimationsEnabled(false);
        model.transcript()->reset(items);
        const QUuid last = model.transcript()->at(2).id;
        ASSERT_TRUE(test::eventually([&] { return list->contentReady() && list->groups().rowOfItem(last) >= 0; },
                                     std::chrono::seconds(5)));
        // Kept from before the removal, since the row can't be asked for its place afterwards.
        const QRect area = list->visualRect(list->model()->index(list->groups().rowOfItem(last), 0));
        ASSERT_FALSE(area.isEmpty());
        double whole = 0;
        ASSERT_TRUE(test::eventually([&] { return (whole = inkIn(area)) > 0; }, std::chrono::seconds(5)));
        Kit::setAnimationsEnabled(on);
        // The item is gone from the model with this call. What still shows is the list's own
        // picture of it.
        model.transcript()->remove(2);
        if (on) {
            // Held halfway, about half of it shows where it was.
            ASSERT_TRUE(list->rowsLeaving());
            test::holdAt(*fade, 0.5);
            double shown = 0;
            EXPECT_TRUE(test::eventually([&] {
                // Between 20 and 80 percent of the ink it had, a wide margin around the half.
                shown = inkIn(area);
                return shown > whole * 0.2 && shown < whole * 0.8;
            }, std::chrono::seconds(5))) << shown << " of " << whole;
            screenshot(u"row-leaving"_s);
            test::release(*fade);
        } else {
            EXPECT_FALSE(list->rowsLeaving());
        }
        // Then nothing of it stays.
        EXPECT_TRUE(test::eventually([&] { return !list->rowsLeaving() && inkIn(area) < whole * 0.02; },
                                     std::chrono::seconds(5)))
            << inkIn(area) << " of " << whole;
    }
    Kit::setAnimationsEnabled(animations);
}

// The card is painted, so its spinner turns because the list paints the row again and again while
// a lane runs. Nothing else changes during the check, so a difference between two pictures of that
// small square can come from the spinner alone.
TEST_F(SessionViewTest, ASubagentsCardTurnsItsRunningLanesSpinnerInTheTranscript)
{
    const bool animations = Kit::animationsEnabled();
    Kit::setAnimationsEnabled(true);
    SubagentLane running = runningLane();
    TranscriptItem card;
    card.kind = TranscriptItem::Kind::subagents;
    card.subagents = {running};
    model.transcript()->reset({card});
    open();
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    ASSERT_TRUE(list);
    QWidget *viewport = list->viewport();
    const int row = list->groups().rowOfItem(model.transcript()->at(0).id);
    ASSERT_GE(row, 0);
    // Past any fade-in of the row, so that only the card itself can change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->rowOpacity(model.transcript()->at(0).id) == 1.0; }));
    // From the row to the card inside it: the margins on both sides and half of the spacing above
    // and below are taken off, as in painting.
    const QRect rect = list->visualRect(list->model()->index(row, 0))
                           .adjusted(TranscriptRowDelegate::sideMargin, TranscriptRowDelegate::rowSpacing / 2,
                                     -TranscriptRowDelegate::sideMargin, -TranscriptRowDelegate::rowSpacing / 2);
    const std::optional<QRect> lane = SubagentsCardView::laneRect(rect, card.subagents, false, {}, u"r1"_s, viewport);
    ASSERT_TRUE(lane);
    // The lane's spinner turns on its own: its pixels change with nothing else changing.
    const QRect spinner(lane->topLeft() + QPoint(0, 1), QSize(14, 14));
    const QImage before = viewport->grab(spinner).toImage();
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewport->grab(spinner).toImage() != before; }));
    screenshot(u"running-lane"_s);
    Kit::setAnimationsEnabled(animations);
}

// A tap on a running lane opens its trace list: the card's row grows on the
// card's clock to its open height (at once with animations off). When the
// last lane ends the card keeps being repainted until its count has changed
// over, though nothing runs any more.
TEST_F(SessionViewTest, ASubagentsCardsRowGrowsAsATraceListOpensAndSettlesAfterItsLastLane)
{
    const bool animations = Kit::animationsEnabled();
    for (const bool animated : {true, false}) {
        SCOPED_TRACE(animated);
        Kit::setAnimationsEnabled(animated);
        SubagentLane running = runningLane();
        // Six entries, so that the open list adds a height that can be seen growing.
        for (int i = 0; i < 6; ++i)
            running.trace.append({i, SubagentTraceEntry::Kind::tool, u"→ read_file invoice-%1.csv"_s.arg(i)});
        // The second lane has ended already, so when the first one ends there is none left
        // running.
        SubagentLane finished = running;
        finished.id = u"c1"_s;
        finished.phase = SubagentLane::Phase::completed;
        TranscriptItem card;
        card.kind = TranscriptItem::Kind::subagents;
        card.subagents = {running, finished};
        model.transcript()->reset({card});
        open();
        auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
        ASSERT_TRUE(list);
        auto *rows = list->findChild<TranscriptRowDelegate *>();
        ASSERT_TRUE(rows);
        const QUuid id = model.transcript()->at(0).id;
        ASSERT_TRUE(test::eventually([&] { return list->contentReady() && list->rowOpacity(id) == 1.0; },
                                     std::chrono::seconds(5)));
        const auto rowRect = [&] { return list->visualRect(list->model()->index(list->groups().rowOfItem(id), 0)); };
        const QRect inner = rowRect().adjusted(TranscriptRowDelegate::sideMargin, TranscriptRowDelegate::rowSpacing / 2,
                                               -TranscriptRowDelegate::sideMargin, -TranscriptRowDelegate::rowSpacing / 2);
        const int folded = rowRect().height();
        // Without a painter nothing is drawn and the height comes back. The set names the lane
        // taken as open, so this is the height that the row has to reach, with its spacing added.
        const int open = SubagentsCardView::paint(nullptr, QRect(0, 0, inner.width(), 0), card.subagents, false,
                                                  {u"r1"_s}, list->viewport())
            + TranscriptRowDelegate::rowSpacing;
        ASSERT_GT(open, folded);
        const std::optional<QRect> lane =
            SubagentsCardView::laneRect(inner, card.subagents, false, {}, u"r1"_s, list->viewport());
        ASSERT_TRUE(lane);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, lane->center());
        // Lays the rows out now and not on a later event, so the height read next already answers
        // the click.
        list->doItemsLayout();
        if (animated) {
            EXPECT_LT(rowRect().height(), open) << "it opens on the card's clock";
            int grown = folded;
            bool forwards = true;
            // Followed look by look: the height may not shrink on the way nor pass its goal.
            // Reaching the goal is not enough to stop, as the card's motion has to report its end
            // as well.
            ASSERT_TRUE(test::eventually([&] {
                const int now = rowRect().height();
                forwards = forwards && now >= grown && now <= open;
                grown = now;
                return now == open && !rows->cardMotion().resizing(id.toString());
            }, std::chrono::seconds(5)));
            EXPECT_TRUE(forwards);
        }
        EXPECT_EQ(rowRect().height(), open);
        if (animated)
            screenshot(u"trace-open"_s);

        // The last lane ends: the count changes over, then all is still.
        TranscriptItem done = model.transcript()->at(0);
        // A copy with the lane ended replaces the item. Its id stays, and the card's motion is
        // kept by id.
        done.subagents[0].phase = SubagentLane::Phase::completed;
        model.transcript()->replace(0, done);
        // With animations on, the change of the count has to be seen starting before its end is
        // waited for, or the wait could pass before anything had begun.
        if (animated) {
            ASSERT_TRUE(test::eventually([&] { return rows->cardMotion().moving(id.toString()); },
                                         std::chrono::seconds(5)));
        }
        ASSERT_TRUE(test::eventually([&] { return !rows->cardMotion().moving(id.toString()); },
                                     std::chrono::seconds(5)));
        // Lets the events queued by the last step run before the card is taken to be still.
        ASSERT_TRUE(test::queuedEventsRan(2));
        if (animated)
            screenshot(u"all-finished"_s);
        // The next round opens a window of its own on the same model.
        window.reset();
    }
    Kit::setAnimationsEnabled(animations);
}

// Of two files, the image has its thumbnail decoded and drawn in the message's tile and the text
// file has none. Decoding is not part of painting, so the tile may show without the picture at
// first and has to be painted again when it is ready.
TEST_F(SessionViewTest, ASentMessageShowsItsImagesThumbnailInItsTile)
{
    QImage red(40, 24, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    // The size is just what the tile says; the bytes of the small picture are what gets decoded.
    const Attachment chart{.name = u"chart.png"_s, .bytes = 2'400'000, .thumbnailData = png};
    const Attachment notes{.name = u"notes.txt"_s, .content = u"hello"_s, .bytes = 12000};
    TranscriptItem sent;
    sent.kind = TranscriptItem::Kind::user;
    sent.body = u"Here is the chart and my notes."_s;
    sent.attachments = {chart, notes};
    model.transcript()->reset({sent});
    open();
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    auto *delegate = list ? list->findChild<TranscriptRowDelegate *>() : nullptr;
    ASSERT_TRUE(delegate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->hasDecodedThumbnail(chart.id); }));
    EXPECT_FALSE(delegate->hasDecodedThumbnail(notes.id));
    // The image itself is drawn in the tile: its red shows on screen.
    const auto redShown = [&] {
        const QImage shot = list->viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Nearly pure red, which allows for smoothing at the edges and for scaling. The
                // comparison counts as 1 or 0.
                count += c.red() > 230 && c.green() < 30 && c.blue() < 30;
            }
        }
        // Enough to be a picture and not a stray mark: the image has 40 × 24 = 960 pixels.
        return count > 200;
    };
    EXPECT_TRUE(QTest::qWaitFor(redShown));
    screenshot(u"sent-thumbnail"_s);
}

// The files and skills chosen for the next message stand as chips above the composer. The test
// covers an attachment with text, one with a picture and one with neither, and takes one file and
// the skill away again through their chips.
TEST_F(SessionViewTest, AttachmentChipsShowAndRemoveTheirFiles)
{
    QImage red(40, 24, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    Attachment notes{.name = u"notes.txt"_s, .content = u"hello"_s, .bytes = 12000};
    Attachment chart{.name = u"chart.png"_s, .bytes = 2'400'000, .thumbnailData = png};
    Attachment blob{.name = u"data.bin"_s, .bytes = 999};
    model.setAttachments({notes, chart, blob});
    model.setSessionSkills({u"pdf-reports"_s});
    open();
    auto *strip = find<QWidget>(u"attachmentStrip"_s);
    ASSERT_TRUE(strip->isVisible());
    const QList<QWidget *> chips = strip->findChildren<QWidget *>(u"attachmentChip"_s);
    ASSERT_EQ(chips.size(), 3);
    QStringList tips;
    for (QWidget *chip : chips)
        tips.append(chip->toolTip());
    // Sizes count in thousands: 12,000 bytes read as 12 KB and 2,400,000 as 2.4 MB.
    EXPECT_TRUE(tips.contains(u"notes.txt · 12 KB"_s)) << tips.join(u" | "_s).toStdString();
    EXPECT_TRUE(tips.contains(u"chart.png · 2.4 MB"_s)) << tips.join(u" | "_s).toStdString();
    EXPECT_TRUE(find<QWidget>(u"skillStrip"_s)->isVisible());
    // Attachments alone can be sent; there is no text in the composer.
    EXPECT_TRUE(find<QToolButton>(u"sendButton"_s)->isEnabled());
    // The image's thumbnail, decoded off the GUI thread, replaces its symbol.
    ASSERT_TRUE(test::eventually([&] {
        for (QWidget *thumb : strip->findChildren<QWidget *>(u"attachmentThumb"_s)) {
            // The thumbnail marks itself with this property once its picture has been put in place
            // of the symbol.
            if (thumb->property("decoded").toBool())
                return true;
        }
        return false;
    }, std::chrono::seconds(5)));
    screenshot(u"chips"_s);

    for (QWidget *chip : chips) {
        // Chosen by its tooltip, because the order in which the chips are found is not what is
        // being tested.
        if (chip->toolTip().startsWith(u"notes.txt"_s))
            chip->findChild<QToolButton *>(u"removeAttachment"_s)->click();
    }
    QCoreApplication::processEvents();
    // The other two are still there, in their order, so the right one has gone from the model.
    ASSERT_EQ(model.attachments().size(), 2);
    EXPECT_EQ(model.attachments().first().name, u"chart.png"_s);
    auto *skill = find<QWidget>(u"skillStrip"_s)->findChild<SkillChip *>();
    ASSERT_TRUE(skill);
    EXPECT_EQ(skill->name(), u"pdf-reports"_s);
    // The cross is a part of the chip itself and not a button in it, so the click goes to its
    // place on the chip.
    QTest::mouseClick(skill, Qt::LeftButton, {}, skill->removeButtonRect().center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.sessionSkills().isEmpty());
    EXPECT_FALSE(find<QWidget>(u"skillStrip"_s)->isVisible());
}

// Goes the whole way from the menu through Qt's file dialog to the session, once for files and
// once for a folder. The dialogs don't block, and reading what was chosen happens after they
// close, so the test waits at both points.
TEST_F(SessionViewTest, TheAttachMenusPickersHandTheirChoiceToTheSession)
{
    const QString notes = folder.path(u"notes.txt"_s);
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("invoice 7: 120 EUR\n");
    }
    const QString data = folder.path(u"data"_s);
    ASSERT_TRUE(QDir().mkpath(data));
    {
        QFile file(data + u"/prices.csv"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("item,price\nbread,3\n");
    }
    open();
    QMenu *attach = openMenu(u"attachMenu"_s);
    menuScreenshot(attach, u"attach-menu"_s);
    entry(attach, u"attachFiles"_s)->trigger();
    attach->hide();
    QFileDialog *picker = nullptr;
    ASSERT_TRUE(test::eventually([&] { return (picker = window->findChild<QFileDialog *>(u"attachFilePicker"_s)); },
                                 std::chrono::seconds(5)));
    EXPECT_TRUE(view->showAttach());
    EXPECT_TRUE(picker->nameFilters().contains(u"All files (*)"_s));
    // Several existing files may be taken at once.
    EXPECT_EQ(picker->fileMode(), QFileDialog::ExistingFiles);
    picker->setDirectory(folder.root());
    picker->selectFile(notes);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object
    // system.
    QMetaObject::invokeMethod(picker, "accept");
    // The file is read after the dialog has been accepted, so its attachment comes a little later.
    ASSERT_TRUE(test::eventually([&] { return model.attachments().size() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(model.attachments().first().name, u"notes.txt"_s);
    EXPECT_TRUE(test::eventually([&] { return !view->showAttach(); }, std::chrono::seconds(5)));

    attach = openMenu(u"attachMenu"_s);
    entry(attach, u"attachFolder"_s)->trigger();
    attach->hide();
    ASSERT_TRUE(test::eventually([&] { return (picker = window->findChild<QFileDialog *>(u"attachFolderPicker"_s)); },
                                 std::chrono::seconds(5)));
    EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
    picker->setDirectory(folder.root());
    picker->selectFile(data);
    QMetaObject::invokeMethod(picker, "accept");
    // The notes are still attached, and the folder brings one or more of its own.
    ASSERT_TRUE(test::eventually([&] { return model.attachments().size() >= 2; }, std::chrono::seconds(10)));
    QStringList names;
    for (const Attachment &attachment : model.attachments())
        names.append(attachment.name);
    EXPECT_TRUE(names.join(u' ').contains(u"prices.csv"_s)) << names.join(u' ').toStdString();
    screenshot(u"attached"_s);
}

// The picker opens on a filter that hides none of a workspace's data files.
TEST_F(SessionViewTest, TheFilePickerOpensOnAFilterThatShowsEveryFile)
{
    const QString fixtures = folder.path(u"mixed"_s);
    ASSERT_TRUE(QDir().mkpath(fixtures));
    // In alphabetical order, as the rows read from the dialog are sorted before they are compared.
    const QStringList names = {u"a.csv"_s, u"b.json"_s, u"c.py"_s, u"d.parquet"_s};
    for (const QString &name : names) {
        QFile file(fixtures + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x\n");
    }
    open();
    QMenu *attach = openMenu(u"attachMenu"_s);
    entry(attach, u"attachFiles"_s)->trigger();
    attach->hide();
    QFileDialog *picker = nullptr;
    ASSERT_TRUE(test::eventually([&] { return (picker = window->findChild<QFileDialog *>(u"attachFilePicker"_s)); },
                                 std::chrono::seconds(5)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    picker->setDirectory(fixtures);
    // What the dialog's own list shows, under the filter its type box shows.
    auto *types = picker->findChild<QComboBox *>(u"fileTypeCombo"_s);
    // The dialog's parts are found by the names Qt gives them, which exist just in Qt's own dialog
    // and not in one supplied by the desktop.
    ASSERT_TRUE(types) << "the picker is Qt's own dialog here";
    // Its list or its detail view, whichever it shows.
    QAbstractItemView *list = picker->findChild<QListView *>(u"listView"_s);
    if (!list || !list->isVisible())
        list = picker->findChild<QTreeView *>(u"treeView"_s);
    ASSERT_TRUE(list && list->isVisible());
    EXPECT_EQ(types->currentText(), u"All files (*)"_s);
    EXPECT_EQ(picker->selectedNameFilter(), u"All files (*)"_s);
    const auto shown = [&] {
        QStringList rows;
        // The dialog's model covers the file system, so the rows are counted below the folder on
        // view.
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row) {
            rows.append(list->model()->index(row, 0, root).data().toString());
        }
        rows.sort();
        return rows;
    };
    // The folder is read in the background, and the rows come in as that goes on.
    EXPECT_TRUE(test::eventually([&] { return shown() == names; }, std::chrono::seconds(10)))
        << shown().join(u' ').toStdString();
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Kit::applyScheme(window.get(), scheme);
        // The open dialog has to take up the scheme of its parent window before its picture is
        // saved.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Kit::schemeOf(picker) == scheme; }));
        EXPECT_FALSE(test::saveScreenshot(*picker, QString::fromUtf8(info->test_suite_name()) + u'.' +
                                                       QString::fromUtf8(info->name()) + u"/picker-"_s +
                                                       (scheme == ColorScheme::dark ? u"dark"_s : u"light"_s))
                         .isEmpty());
    }
    picker->reject();
}

// Follows one key through its order of precedence. With an approval waiting, Return answers it
// from the transcript, but typing in a card's field keeps the key to itself so that a half-written
// answer does not allow a call. With the approval gone, the same key in the same field sends the
// card.
TEST_F(SessionViewTest, ReturnPressesTheApprovalBarElseTheQuestionCardsSend)
{
    open();
    UserQuestion first;
    first.id = QUuid::createUuid();
    first.prompt = u"Name?"_s;
    UserQuestion second = first;
    second.id = QUuid::createUuid();
    second.prompt = u"Town?"_s;
    model.setPendingQuestions({first, second});
    QCoreApplication::processEvents();
    auto *cards = find<QuestionsCard>(u"QuestionsCard"_s);
    ASSERT_TRUE(cards);
    auto *field = cards->findChild<QLineEdit *>(u"questionField"_s);
    field->setFocus();
    QTest::keyClicks(field, u"Ada"_s);

    // While a call waits for approval, Return is the bar's, but not in the
    // card's field: there it answers neither the approval nor the card.
    auto [asked, answer] = OneShot<bool>::create(false);
    model.requestApproval(approval(u"bash"_s, SafetyClass::gated), std::move(answer));
    QCoreApplication::processEvents();
    // The bar that has just appeared may have moved the focus, so the field is given it again.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(asked.isAnswered());
    EXPECT_EQ(model.pendingQuestions().size(), 2);
    auto *transcript = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    transcript->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return transcript->hasFocus(); }));
    QTest::keyClick(transcript, Qt::Key_Return);
    // The answer is there as soon as the key has been handled, and the questions are untouched by
    // it.
    ASSERT_TRUE(asked.isAnswered());
    EXPECT_TRUE(test::runTask(answerOf(asked)));
    EXPECT_EQ(model.pendingQuestions().size(), 2);

    // Then the card's Send: one answer per question, the unanswered skipped.
    QCoreApplication::processEvents();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.pendingQuestions().isEmpty());
    // One line for two questions: the town had no answer and is left out.
    EXPECT_EQ(model.transcript()->at(model.transcript()->size() - 1).body, u"💬 Name? → Ada"_s);
}

// The menu does not decide what is highlighted. The pane gives it an index, and hovering or
// clicking is reported by signals for the pane to act on. So the highlight stays the same for
// keyboard and mouse, and leaving the menu does not clear it.
TEST(CommandMenuTest, TheHostsSelectionIsTheOnlyHighlightAndHoverReportsARow)
{
    CommandMenu menu;
    menu.resize(480, 200);
    menu.setCommands({{u"help"_s, {}, u"List the commands"_s},
                      {u"model"_s, u"<id>"_s, u"Switch the model"_s},
                      {u"clear"_s, {}, u"A very long summary that goes on and on well past the end of the row"_s}});
    menu.show();
    // Three rows fit without scrolling although the menu was given a fixed size, so it sets its
    // own height.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, test::scaledMs(5000)));
    // Every row shows, without scrolling.
    EXPECT_GE(menu.height(), 3 * menu.sizeHintForRow(0));
    // With rows 0 to 2, both −1 and 3 highlight nothing. The index given is kept as it is, also
    // when it lies outside; the last pair shows that the menu recovers from it.
    for (const auto &[selection, row] : {std::pair{1, 1}, {-1, -1}, {3, -1}, {0, 0}}) {
        menu.setSelectionIndex(selection);
        EXPECT_EQ(menu.currentRow(), row) << selection;
        EXPECT_EQ(menu.selectionIndex(), selection);
    }
    QList<int> requested;
    QObject::connect(&menu, &CommandMenu::selectionRequested, &menu, [&](int row) { requested.append(row); });
    QList<QString> chosen;
    QObject::connect(&menu, &CommandMenu::commandChosen, &menu,
                     [&](const SlashCommand &command) { chosen.append(command.name); });
    const QRect third = menu.visualItemRect(menu.item(2));
    QTest::mouseMove(menu.viewport(), third.center());
    ASSERT_TRUE(test::eventually([&] { return requested.contains(2); }, std::chrono::seconds(5)));
    // Leaving the menu changes nothing: the host keeps the selection.
    QTest::mouseMove(menu.viewport(), QPoint(-20, -20));
    QCoreApplication::processEvents();
    EXPECT_EQ(requested.last(), 2);
    QTest::mouseClick(menu.viewport(), Qt::LeftButton, {}, menu.visualItemRect(menu.item(1)).center());
    // One signal with the clicked command, and no choice from the hovering before it.
    EXPECT_EQ(chosen, QList<QString>{u"model"_s});
    EXPECT_FALSE(test::saveScreenshot(menu, u"CommandMenuTest/rows"_s).isEmpty());
}


// A session with a long title and usage figures, working in a worktree of
// the test's folder: its branch badge widens the header's left block.
void SessionViewTest::seedLongWorktreeSession()
{
    model.setSessionTitle(u"Quarterly revenue by region and product line"_s);
    model.setStatus(u"1.2M↑ 345.6K↓ · $12.3456 · 98% context"_s);
    const QString worktree = folder.path(u".pellox/worktrees/quarterly-revenue-7F3A"_s);
    // The folder is really made, so the session works in a place that exists.
    ASSERT_TRUE(QDir().mkpath(worktree));
    model.setWorkingDirectory(QUrl::fromLocalFile(worktree));
    // The home is the folder above the worktree. That the two differ is what marks the session as
    // working in a worktree.
    model.setRepoHome(QUrl::fromLocalFile(folder.root()));
}

// What the header shows at each width from the narrowest window's pane up,
// a few points at a time: every block inside it and apart from the rest, and
// every text whole, cut with "…" (the whole text its tooltip) or hidden. The
// usage figures give way first, then the branch's status, then the branch;
// the buttons keep their whole text.
void SessionViewTest::walkHeaderWidths(const QString &shots)
{
    QWidget *header = find<QWidget>(u"sessionHeader"_s);
    auto *figures = find<QLabel>(u"usageStatus"_s);
    // The container of the figures is what is shown or hidden, so visibility is asked of it and
    // the text is read from the label.
    QWidget *status = figures->parentWidget();
    auto *branch = find<Kit::ElidedLabel>(u"prBranch"_s);
    auto *detail = find<Kit::ElidedLabel>(u"prBranchDetail"_s);
    bool shownOnce = false;
    bool branchCut = false;
    // Steps of 6 from 520 are fine enough to meet the widths where something gives way. They also
    // land on the widths saved below: 520 + 27 × 6 = 682 and 520 + 31 × 6 = 706.
    for (int paneWidth = 520; paneWidth <= 1400; paneWidth += 6) {
        SCOPED_TRACE(paneWidth);
        window->resize(paneWidth, 700);
        view->resize(paneWidth, 700);
        ASSERT_TRUE(test::waitFor([&] { return header->width() == paneWidth; }));
        QCoreApplication::processEvents();
        // The left block is reached from its folder label, two levels up. The other blocks are the
        // visible children of the container that holds the figures.
        QList<QWidget *> shown{find<QWidget>(u"folderLabel"_s)->parentWidget()->parentWidget()};
        for (QWidget *item : status->parentWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (item->isVisible())
                shown.append(item);
        for (qsizetype i = 0; i < shown.size(); ++i) {
            // Carried over to the header's coordinates, since the blocks have different parents
            // and their own positions can't be compared.
            const QRect a(shown[i]->mapTo(header, QPoint()), shown[i]->size());
            EXPECT_TRUE(header->rect().contains(a)) << shown[i]->objectName().toStdString();
            // Starts after i, so each pair is looked at once and no block is compared with itself.
            for (qsizetype j = i + 1; j < shown.size(); ++j) {
                const QRect b(shown[j]->mapTo(header, QPoint()), shown[j]->size());
                EXPECT_FALSE(a.intersects(b))
                    << shown[i]->objectName().toStdString() << " and " << shown[j]->objectName().toStdString();
            }
        }
        // Each text lies inside every block around it, and is whole or cut with "…".
        for (QWidget *text : header->findChildren<QWidget *>()) {
            auto *label = qobject_cast<QLabel *>(text);
            auto *button = qobject_cast<QAbstractButton *>(text);
            // Leaves out what shows no text: other widgets, hidden ones and empty labels.
            if ((!label && !button) || !text->isVisibleTo(window.get()) || (label && label->text().isEmpty()))
                continue;
            const std::string name = text->objectName().toStdString();
            // Qt clips a child to each widget around it, so a text can lie inside the header and
            // still be cut by a block in between. That is why the whole chain of parents is
            // walked.
            for (QWidget *outer = text->parentWidget(); outer && outer != header; outer = outer->parentWidget())
                EXPECT_TRUE(QRect(QPoint(), outer->size()).contains(QRect(text->mapTo(outer, QPoint()), text->size())))
                    << name << " cut by " << outer->objectName().toStdString();
            EXPECT_TRUE(header->rect().contains(QRect(text->mapTo(header, QPoint()), text->size()))) << name;
            if (button) {
                // A button has no way of shortening its text, so it must have the width it asks
                // for.
                EXPECT_GE(button->width(), button->sizeHint().width()) << name << " cut";
            } else if (auto *elided = dynamic_cast<Kit::ElidedLabel *>(label); elided && elided->isElided()) {
                EXPECT_TRUE(label->text().endsWith(u"…"_s)) << name;
                // A cut text has to stay readable somewhere, and the tooltip is that place.
                EXPECT_EQ(label->toolTip(), elided->fullText()) << name;
                // The shortened text has to fit as well, or it would be cut a second time, by the
                // label's edge.
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width()) << name;
            } else {
                EXPECT_GE(label->width(), label->sizeHint().width()) << name << " cut: " << label->text().toStdString();
            }
        }
        // The order things give way in.
        const bool figuresShown = figures->isVisibleTo(window.get());
        if (branch && branch->isVisibleTo(window.get())) {
            // An empty status has nothing to lose and counts as whole. Otherwise it has to be both
            // visible and uncut.
            const bool detailWhole = detail->fullText().isEmpty() || (detail->isVisibleTo(window.get()) && !detail->isElided());
            // The figures are the first to go, so seeing them means that nothing after them has
            // been shortened.
            if (figuresShown)
                EXPECT_TRUE(detailWhole && !branch->isElided()) << "the figures show beside a cut branch";
            if (branch->isElided()) {
                EXPECT_FALSE(detail->isVisibleTo(window.get())) << "the branch is cut before its status";
                // std::exchange gives the old value and sets the new one, so the picture is taken
                // at the first width where this happens and at no other.
                if (!std::exchange(branchCut, true))
                    screenshot(shots + u"-branch-cut"_s);
            }
        }
        if (figuresShown) {
            EXPECT_GE(figures->width(), figures->sizeHint().width());
            if (!std::exchange(shownOnce, true))
                screenshot(shots + u"-figures-first-shown"_s);
        }
        if (paneWidth >= 1400)
            EXPECT_TRUE(status->isVisible()) << "with room, the figures show";
        if (paneWidth == 520)
            screenshot(shots + u"-narrowest"_s);
        if (paneWidth == 682)
            screenshot(shots + u"-narrowest-window"_s);
        if (paneWidth == 706)
            screenshot(shots + u"-940-window"_s);
    }
    // Without this the checks on the figures could pass by their never being shown.
    EXPECT_TRUE(shownOnce);
}

// Starts at the width where the header has the least room, with a badge that widens its left part.
// The figures are too long for what is left, and overlapping blocks are what the walk over the
// widths looks for.
TEST_F(SessionViewTest, AtItsNarrowestTheHeaderHidesItsUsageFiguresRatherThanDrawThemUnderTheButtons)
{
    // An ASSERT inside a helper leaves just the helper, so this makes the test stop as well when
    // the folder could not be made.
    ASSERT_NO_FATAL_FAILURE(seedLongWorktreeSession());
    open({520, 700});
    ASSERT_TRUE(find<QWidget>(u"WorktreeBadge"_s)->isVisible());
    walkHeaderWidths(u"worktree"_s);
}

// A worktree session with its branch, uncommitted changes and "Create PR".
TEST_F(SessionViewTest, AtItsNarrowestTheHeaderCutsTheBranchAndItsStatusButNeverTheButton)
{
    ASSERT_NO_FATAL_FAILURE(seedLongWorktreeSession());
    PRState dirty;
    dirty.branch = u"pellox/session-quarterly-revenue-7F3A"_s;
    dirty.base = u"main"_s;
    // Uncommitted changes give the branch a status of its own and bring the button for a pull
    // request, so the three compete for the room.
    dirty.isDirty = true;
    model.setPrState(dirty);
    open({520, 700});
    ASSERT_TRUE(find<QWidget>(u"createPRButton"_s)->isVisible());
    // The full text is asked for, because at this width the label may be shortened or hidden.
    ASSERT_EQ(find<Kit::ElidedLabel>(u"prBranchDetail"_s)->fullText(), u"· uncommitted changes"_s);
    walkHeaderWidths(u"branch"_s);
}

// Rich-output rows of a transcript: a Python chart and an HTML table.
TranscriptItem chartRow(int n)
{
    MimeBundle bundle;
    const QJsonObject chart{{u"chart"_s, u"<div class=\"plotly-graph-div\" id=\"c%1\"></div>"_s.arg(n)},
                            {u"table"_s, u"<p class=\"pellox-empty\">No tabular data.</p>"_s},
                            {u"title"_s, u"Sales %1"_s.arg(n)}};
    // The chart travels as a string of JSON inside the bundle, not as a nested object, so it is
    // written out before it is put in.
    bundle.setRepresentation(u"application/vnd.pellox.chart+json"_s,
                             JSONValue::string(QString::fromUtf8(QJsonDocument(chart).toJson(QJsonDocument::Compact))));
    TranscriptItem item;
    item.kind = TranscriptItem::Kind::result;
    item.title = u"run_code"_s;
    item.outputs = {Output(bundle)};
    return item;
}

// Takes the other way to a rich row: plain HTML under its own type and not the chart's JSON. The
// number in the cell makes each table's content different.
TranscriptItem tableRow(int n)
{
    TranscriptItem item;
    item.kind = TranscriptItem::Kind::result;
    item.title = u"query_sql"_s;
    item.outputs = {Output(MimeBundle{JSONValue::Object{
        {u"text/html"_s, JSONValue::string(u"<table><tr><th>month</th></tr><tr><td>%1</td></tr></table>"_s.arg(n))}}})};
    return item;
}

// A change to a file of thirty lines where each third one differs, so ten change. With n = 0 the
// first goes from total_0 = 0 to total_0 = 1, and the two after it stay.
TranscriptItem diffRow(int n)
{
    TranscriptItem item;
    item.kind = TranscriptItem::Kind::diff;
    item.title = u"edit_file"_s;
    QString before, after;
    for (int line = 0; line < 30; ++line) {
        before += u"total_%1 = %2\n"_s.arg(line).arg(n);
        after += u"total_%1 = %2\n"_s.arg(line).arg(line % 3 == 0 ? n + 1 : n);
    }
    item.preview = ChangePreview(u"report_%1.py"_s.arg(n), ChangePreview::Kind::modify, before, after);
    return item;
}

TEST_F(SessionViewTest, EveryRichOutputRowOnScreenHasALentWebViewThroughScrollsResizesAndLaterRows)
{
    // The web engine has to be running before a row asks for its first view.
    ASSERT_NE(WebEngineStart::ensureReady(), nullptr);
    // More charts and tables than the pool holds, with diffs that borrow from it too.
    QList<TranscriptItem> items;
    // Eight rounds of five rows make 40. The diffs between the charts borrow live widgets as well,
    // so the two kinds compete for the pool.
    for (int i = 0; i < 8; ++i) {
        TranscriptItem ask;
        ask.kind = TranscriptItem::Kind::user;
        ask.body = u"Chart the sales of month %1."_s.arg(i);
        items << ask << diffRow(i) << chartRow(i) << diffRow(i + 100) << tableRow(i);
    }
    // The first 30 rows are there when the pane opens; the other ten are appended one by one
    // further down.
    model.transcript()->reset(items.mid(0, 30));
    SessionView &pane = open({1000, 900});
    auto *list = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    ASSERT_TRUE(list);
    ASSERT_TRUE(test::waitFor([&] { return list->contentReady() && list->verticalScrollBar()->maximum() > 0; }));
    QWidget *viewport = list->viewport();

    // The rich-output rows that intersect the viewport and are not covered by
    // a lent, visible web view at the row's place; empty when every one is.
    const auto uncovered = [&] {
        QStringList missing;
        TranscriptGroupsModel &groups = list->groups();
        for (int row = 0; row < groups.rowCount(); ++row) {
            const QModelIndex index = groups.index(row, 0);
            const auto *item = index.data(TranscriptModel::ItemRole).value<const TranscriptItem *>();
            // The same decision that the transcript makes for a row, so the check covers the rows
            // that need a web view and passes over the rest.
            if (!item || SessionPane::rowView(*item, false) != SessionPane::RowView::richOutputs)
                continue;
            // The row's frame, where the painted stand-in and the web view go.
            const QRect rect = list->visualRect(index);
            // Worked out like the painted frame: the margins at the sides, half of the spacing at
            // the top, and the height that the outputs kept for this row call for.
            const QRect frame(rect.left() + TranscriptRowDelegate::sideMargin,
                              rect.top() + TranscriptRowDelegate::rowSpacing / 2,
                              rect.width() - 2 * TranscriptRowDelegate::sideMargin,
                              int(SessionPane::richOutputsHeight(SessionPane::keptOutputs(item->outputs))));
            // Rows out of sight may have no view; the pool is too small to serve them all.
            if (!frame.intersects(viewport->rect()))
                continue;
            auto *web = qobject_cast<RichOutputsWebView *>(list->pool().lentTo(item->id));
            if (!web || !web->isVisible() || web->parentWidget() != viewport ||
                web->geometry() != frame)
                missing << u"row %1 (%2): %3"_s.arg(row).arg(item->title, !web ? u"no web view lent"_s
                                                                           : !web->isVisible() ? u"hidden"_s
                                                                                               : u"misplaced"_s);
        }
        return missing;
    };
    const auto allCovered = [&](const char *step) {
        SCOPED_TRACE(step);
        // Views are handed out through the event loop, so each step is given time to settle before
        // it is judged.
        const bool covered = test::waitFor([&] { return uncovered().isEmpty(); }, std::chrono::seconds(10));
        EXPECT_TRUE(covered) << uncovered().join(u", "_s).toStdString();
        return covered;
    };

    QScrollBar *bar = list->verticalScrollBar();
    ASSERT_TRUE(allCovered("opened"));
    screenshot(u"charts-opened"_s);
    // Down and up again, a third of a page at a time.
    bar->setValue(0);
    ASSERT_TRUE(allCovered("top"));
    // Steps of a third of a page keep rows on screen over several stops, so views are both kept
    // and passed on. The max keeps a page step under 3 from making the loop stand still.
    for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep() / 3)) {
        bar->setValue(value);
        ASSERT_TRUE(allCovered("scrolled down"));
    }
    for (int value = bar->maximum(); value >= 0; value -= std::max(1, bar->pageStep() / 2)) {
        bar->setValue(value);
        ASSERT_TRUE(allCovered("scrolled up"));
    }
    // Taller than the pool holds rows for, then short again.
    for (const QSize size : {QSize(1000, 1500), QSize(700, 500), QSize(1000, 900)}) {
        window->resize(size);
        pane.setGeometry(QRect(QPoint(), size));
        ASSERT_TRUE(allCovered("resized"));
    }
    screenshot(u"charts-resized"_s);
    // Rows that come later, at the bottom.
    bar->setValue(bar->maximum());
    for (qsizetype i = 30; i < items.size(); ++i) {
        // Followed to the bottom after each row, so that the new one is on screen and needs its
        // view, while the rows above it move up.
        model.transcript()->append(items.at(i));
        ASSERT_TRUE(test::waitFor([&] { return list->groups().rowCount() > 0; }));
        bar->setValue(bar->maximum());
        ASSERT_TRUE(allCovered("appended"));
    }
    // A run whose chart comes after its row.
    TranscriptItem running;
    running.kind = TranscriptItem::Kind::result;
    running.title = u"run_code"_s;
    running.body = u"Running…"_s;
    // The index is kept, as the item is changed in place when its outputs arrive.
    const qsizetype late = model.transcript()->append(running);
    bar->setValue(bar->maximum());
    // The row has been laid out as plain text and becomes a rich one with the same id, so its
    // height and its need for a view both change.
    model.transcript()->change(late, [](TranscriptItem &item) { item.outputs = chartRow(99).outputs; });
    ASSERT_TRUE(test::waitFor([&] { return list->pool().lentTo(model.transcript()->at(late).id) != nullptr; }));
    bar->setValue(bar->maximum());
    ASSERT_TRUE(allCovered("outputs came later"));
    // With the rows gone from view, what was lent past the capacity is given up.
    bar->setValue(0);
    ASSERT_TRUE(allCovered("back at the top"));
    // The pool may grow past its size while more rows are in sight than it holds for, but the
    // surplus has to be gone again afterwards.
    EXPECT_LE(list->pool().created(), TranscriptScrollView::livePoolCapacity);
    screenshot(u"charts-appended"_s);
}


// The pickers are windows of their own, so they don't get the pane's colours by being painted
// inside it. Each is opened in the dark, then the scheme is changed while it is open, and both
// times it has to come to match the window.
TEST_F(SessionViewTest, TheAttachPickersTakeTheSchemeOfTheirWindow)
{
    open();
    // Pointers to the pane's two opening methods, so one loop puts both pickers through the same
    // steps without going through the menu.
    const struct {
        void (SessionView::*openPicker)();
        const char *name;
    } pickers[] = {{&SessionView::openFilePicker, "attachFilePicker"}, {&SessionView::openFolderPicker, "attachFolderPicker"}};
    for (const auto &p : pickers) {
        SCOPED_TRACE(p.name);
        Kit::applyScheme(window.get(), ColorScheme::dark);
        (view->*p.openPicker)();
        QFileDialog *picker = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = window->findChild<QFileDialog *>(QString::fromLatin1(p.name))); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
        for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
            Kit::applyScheme(window.get(), scheme);
            EXPECT_TRUE(QTest::qWaitFor([&] { return Kit::schemeOf(picker) == scheme; }));
            const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
            EXPECT_FALSE(test::saveScreenshot(*picker, QString::fromUtf8(info->test_suite_name()) + u'.' +
                                                           QString::fromUtf8(info->name()) + u'/' +
                                                           QString::fromLatin1(p.name) +
                                                           (scheme == ColorScheme::dark ? u"-dark"_s : u"-light"_s))
                             .isEmpty());
        }
        picker->reject();
        // A rejected picker is deleted. Waiting for that keeps the first one out of the second
        // one's way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->findChild<QFileDialog *>(QString::fromLatin1(p.name)); }));
    }
}

} // namespace
} // namespace pellox

// Text typed into the composer takes the scheme's text colour when the scheme
// changes under it, as the screen shows it: light on the dark card.
TEST_F(SessionViewTest, TheComposersTextFollowsASchemeChangeOnScreen)
{
    open();
    auto *field = find<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, u"MMMM WWWW MMMM WWWW"_s);
    ASSERT_TRUE(test::waitFor([&] { return model.input() == u"MMMM WWWW MMMM WWWW"_s; }));
    // No caret: only the text's strokes stand out.
    field->clearFocus();
    // The text's strokes: the pixels farthest in lightness from the card's.
    const auto inkLightness = [&](ColorScheme scheme) {
        Kit::applyScheme(window.get(), scheme);
        QCoreApplication::processEvents();
        int farthest = -1;
        int lightness = 0;
        EXPECT_TRUE(test::waitFor([&] {
            const QImage shown = test::screenPixels(*field);
            // Near the right edge at mid-height, where the short text does not reach, so this is
            // the card's own colour.
            const int card = QColor(shown.pixel(shown.width() - 3, shown.height() / 2)).lightness();
            farthest = -1;
            for (int y = 0; y < shown.height(); ++y) {
                // The left half is enough, as that is where the text starts. Its wide letters give
                // strokes of full strength there.
                for (int x = 0; x < shown.width() / 2; ++x) {
                    const int l = QColor(shown.pixel(x, y)).lightness();
                    if (std::abs(l - card) > farthest) {
                        farthest = std::abs(l - card);
                        lightness = l;
                    }
                }
            }
            // The screen may still show the old colours, so the search starts again until
            // something stands out by more than 100. Text left dark on the dark card would not.
            return farthest > 100;
        })) << "the text barely stands out from the card: " << farthest;
        return lightness;
    };
    // Dark strokes on the light card, then light ones on the dark card, with a wide gap between
    // the two limits.
    EXPECT_LT(inkLightness(ColorScheme::light), 100);
    EXPECT_GT(inkLightness(ColorScheme::dark), 155);
    screenshot(u"composer-text-after-switch"_s);
    // And back again, so the colour follows each change and not just the first.
    EXPECT_LT(inkLightness(ColorScheme::light), 100);
}
