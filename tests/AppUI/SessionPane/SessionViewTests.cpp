// The session pane on the test display over a real session model and a
// settings file of its own: the side panel's width by the work area, the
// resize handle dragged and stored, the header's toggles, rename in place,
// the sandbox confirmation and banner; each state saved light and dark.
#include "AppUI/SessionPane/SessionView.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/SessionPane/SessionLayout.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/SessionPane/ComposerField.h"
#include "AppUI/Shell/SplitterHandle.h"
#include "AppUI/Transcript/TranscriptScrollView.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "Support/OneShot.h"
#include "support/TempWorkspace.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/WorkspaceFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QListWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

QCoro::Task<bool> answerOf(OneShot<bool> asked)
{
    co_return co_await asked;
}

ApprovalRequest approval(const QString &tool, SafetyClass safety)
{
    ApprovalRequest request;
    request.id = QUuid::createUuid();
    request.toolName = tool;
    request.summary = u"Click at (120, 48) in the window"_s;
    request.safety = safety;
    return request;
}

class SessionViewTest : public ::testing::Test {
protected:
    ~SessionViewTest() override
    {
        window.reset();
        QCoreApplication::processEvents();
    }

    SessionView &open(QSize size = {1000, 700}, bool ghAvailable = true)
    {
        window = std::make_unique<QWidget>();
        window->setObjectName(u"window"_s);
        view = new SessionView(model, ghAvailable, settings, window.get());
        view->setGeometry(QRect(QPoint(), size));
        window->resize(size);
        Kit::applyScheme(window.get(), ColorScheme::light);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
        return *view;
    }

    template <typename T>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }

    int width(const QString &name) const { return find<QWidget>(name)->width(); }

    void screenshot(const QString &state) { test::saveInBothSchemes(*window, state); }

    std::optional<double> storedWidth() const
    {
        return settings.doubleValue(QString::fromLatin1(SessionPane::sidePanelWidthKey));
    }

    test::TempWorkspace folder;
    test::TempWorkspace settingsFolder;
    SettingsStore settings{settingsFolder.path(u"pellox.conf"_s)};
    AgentViewModel model{QUrl::fromLocalFile(folder.root()), std::nullopt, std::nullopt, nullptr};
    std::unique_ptr<QWidget> window;
    SessionView *view = nullptr;
};

TEST_F(SessionViewTest, SidePanelWidthFollowsTheWorkAreaAndTheStoredWidth)
{
    model.setSessionTitle(u"Quarterly numbers"_s);
    open({1000, 700});
    EXPECT_FALSE(find<QWidget>(u"sidePanel"_s)->isVisible());
    EXPECT_EQ(width(u"chatPane"_s), 1000);
    screenshot(u"closed"_s);

    find<QAbstractButton>(u"filesToggle"_s)->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(find<QWidget>(u"FilesPanel"_s)->isVisible());
    EXPECT_EQ(width(u"sidePanel"_s), 440);
    EXPECT_EQ(width(u"chatPane"_s), 1000 - 440 - 10);
    screenshot(u"files-1000"_s);

    struct Case {
        int total, panel;
    };
    for (const Case c : {Case{700, 340}, Case{600, 280}}) {
        view->resize(c.total, 700);
        QCoreApplication::processEvents();
        EXPECT_EQ(width(u"sidePanel"_s), c.panel) << c.total;
        EXPECT_EQ(width(u"chatPane"_s), c.total - c.panel - 10) << c.total;
    }

    // A stored width under the minimum shows the minimum and is left as stored.
    settings.setDouble(QString::fromLatin1(SessionPane::sidePanelWidthKey), 100);
    view->resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(width(u"sidePanel"_s), 280);
    EXPECT_EQ(storedWidth(), 100);
}

TEST_F(SessionViewTest, DraggingTheHandleMovesOnlyTheGhostUntilReleaseThenStoresTheWidth)
{
    model.setShowArtifacts(true);
    open({1000, 700});
    auto *handle = find<SplitterHandle>(u"panelResizeHandle"_s);
    ASSERT_TRUE(handle && handle->isVisible());
    EXPECT_EQ(width(u"sidePanel"_s), 440);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(80, 0)), handle->mapToGlobal(QPointF(grip + QPoint(80, 0))),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(handle, &move);
    QCoreApplication::processEvents();
    // Mid-drag the ghost line stands on the proposed edge; the panel keeps its width.
    auto *ghost = window->findChild<ResizeGhostLine *>();
    ASSERT_TRUE(ghost);
    EXPECT_TRUE(ghost->isVisible());
    EXPECT_EQ(ghost->geometry().center().x() + 1, 1000 - 360);
    EXPECT_EQ(width(u"sidePanel"_s), 440);
    screenshot(u"dragging"_s);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(80, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(storedWidth(), 360);
    EXPECT_EQ(width(u"sidePanel"_s), 360);
    EXPECT_FALSE(ghost->isVisible());

    // Far to the right the drag stops at the minimum.
    const QPoint again = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, again);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, again + QPoint(900, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(storedWidth(), 280);
    screenshot(u"released-narrow"_s);
}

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
    QCoreApplication::processEvents();
    EXPECT_FALSE(find<QWidget>(u"sidePanel"_s)->isVisible());

    auto *notebook = find<QPushButton>(u"notebookToggle"_s);
    EXPECT_EQ(notebook->text(), u"Switch to Notebook"_s);
    notebook->click();
    EXPECT_TRUE(model.showNotebook());
    EXPECT_EQ(notebook->text(), u"Switch to Chat"_s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(find<QWidget>(u"NotebookView"_s)->isVisible());
    EXPECT_TRUE(find<QWidget>(u"composer"_s)->isVisible());

    model.setFullScreenCell(QUuid::createUuid());
    model.setFullScreenFile(QUrl::fromLocalFile(folder.path(u"notes.txt"_s)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(find<QWidget>(u"FullScreenFileView"_s)->isVisible());
    model.setFullScreenFile(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(find<QWidget>(u"FullScreenCellView"_s)->isVisible());
}

TEST_F(SessionViewTest, RenameInPlaceByDoubleClickReturnAndEscape)
{
    model.setSessionTitle(u"Draft"_s);
    SessionView &pane = open();
    auto *transcript = find<TranscriptScrollView>(u"TranscriptScrollView"_s);
    const int kicks = transcript->layoutKicks();
    auto *row = find<QWidget>(u"titleRow"_s);
    EXPECT_EQ(row->toolTip(), u"Double-click to rename"_s);

    struct Case {
        QString typed;
        int finalKey;
        QString title;
    };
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
        EXPECT_EQ(pane.layoutEpoch() & 1, 1);
        if (round++ == 2)
            screenshot(u"editing"_s);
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

TEST_F(SessionViewTest, SandboxSwitchAsksFirstAndTheBannerReenables)
{
    open();
    auto *toggle = find<QToolButton>(u"sandboxToggle"_s);
    EXPECT_FALSE(find<QWidget>(u"unsandboxedBanner"_s)->isVisible());
    // Cancel leaves it sandboxed; confirming switches both flags off.
    for (const bool confirm : {false, true}) {
        toggle->click();
        QMessageBox *box = nullptr;
        ASSERT_TRUE(test::waitFor([&] { return (box = window->findChild<QMessageBox *>(u"unsandboxConfirmation"_s))
                                               && box->isVisible(); }));
        EXPECT_EQ(box->text(), u"Run this session outside the sandbox?"_s);
        if (confirm) {
            screenshot(u"confirmation"_s);
            box->findChild<QPushButton *>(u"runUnsandboxed"_s)->click();
        } else {
            box->button(QMessageBox::Cancel)->click();
        }
        ASSERT_TRUE(test::waitFor([&] { return !window->findChild<QMessageBox *>(u"unsandboxConfirmation"_s); }));
        EXPECT_EQ(model.sandboxDisabled() && model.allowOutsideRoot(), confirm);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(toggle->text(), u"Unsandboxed"_s);
    EXPECT_TRUE(find<QWidget>(u"unsandboxedBanner"_s)->isVisible());
    screenshot(u"unsandboxed"_s);

    model.setIsRunning(true);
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

TEST_F(SessionViewTest, SlashCommandsMoveWrapCompleteAndEscapeClears)
{
    SessionView &pane = open();
    auto *field = find<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(test::waitFor([&] { return field->hasFocus(); }));
    EXPECT_FALSE(find<QWidget>(u"CommandMenu"_s)->isVisible());
    QTest::keyClick(field, Qt::Key_Slash);
    EXPECT_EQ(model.input(), u"/"_s);
    auto *menu = find<QListWidget>(u"CommandMenu"_s);
    ASSERT_TRUE(test::waitFor([&] { return menu->isVisible(); }));
    const int count = menu->count();
    ASSERT_GT(count, 2);
    EXPECT_EQ(count, model.commandSuggestions().size());
    // Up on the first row highlights the last, Down there the first again.
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(pane.commandSelection(), count - 1);
    EXPECT_EQ(menu->currentRow(), count - 1);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(pane.commandSelection(), 0);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(pane.commandSelection(), 1);
    screenshot(u"commands"_s);
    // A further character resets the highlight.
    QTest::keyClick(field, Qt::Key_C);
    EXPECT_EQ(pane.commandSelection(), 0);
    // Escape clears the text, and with it the suggestions.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(model.input(), QString());
    EXPECT_FALSE(menu->isVisible());

    // Tab completes the highlighted command with a space and sends nothing.
    QTest::keyClick(field, Qt::Key_Slash);
    const QString second = model.commandSuggestions().at(1).name;
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(model.input(), u'/' + second + u' ');
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->toPlainText(), model.input());
}

TEST_F(SessionViewTest, ReturnBelongsToAComposingInputMethodAndShiftReturnBreaksAtTheEnd)
{
    open();
    auto *field = find<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(test::waitFor([&] { return field->hasFocus(); }));
    const qsizetype rows = model.transcript()->size();
    QTest::keyClicks(field, u"ab"_s);
    // Shift with Alt still appends the line feed, at the end, not at the caret.
    field->moveCursor(QTextCursor::Start);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(model.input(), u"ab\n"_s);

    QInputMethodEvent preedit(u"ni"_s, {});
    QApplication::sendEvent(field, &preedit);
    EXPECT_TRUE(field->isComposing());
    QTest::keyClick(field, Qt::Key_Return);
    // Neither sent nor broken: the input method confirms its text.
    EXPECT_EQ(model.input(), u"ab\n"_s);
    EXPECT_FALSE(model.isRunning());
    EXPECT_EQ(model.transcript()->size(), rows);
    QInputMethodEvent commit;
    commit.setCommitString(u"你"_s);
    QApplication::sendEvent(field, &commit);
    EXPECT_FALSE(field->isComposing());
    EXPECT_TRUE(model.input().endsWith(u"你"_s));
    screenshot(u"composed"_s);
}

TEST_F(SessionViewTest, ApprovalBarAnswersByClickAndReturnPressesTheChosenButton)
{
    open();
    auto *bar = find<QWidget>(u"approvalBar"_s);
    EXPECT_FALSE(bar->isVisible());
    struct Case {
        QString tool;
        SafetyClass safety;
        QString pressed; // a button's name, or "return"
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
    };
    int round = 0;
    for (const Case &c : cases) {
        model.setApprovalPolicy(ApprovalPolicy::manual);
        model.setUserExemptedTools({});
        const ApprovalRequest request = approval(c.tool, c.safety);
        // The session counts each critical request as it shows it.
        auto [asked, answer] = OneShot<bool>::create(false);
        model.requestApproval(request, std::move(answer));
        QCoreApplication::processEvents();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(find<QLabel>(u"approvalTitle"_s)->text(), u"Approve "_s + c.tool + u'?');
        EXPECT_EQ(find<QLabel>(u"approvalNote"_s)->isVisible(), c.tool == u"computer"_s);
        if (c.safety == SafetyClass::critical)
            screenshot(u"critical-"_s + QString::number(++round));
        if (c.pressed == u"return"_s) {
            // Return from a control that does not take it; the composer does.
            auto *deny = find<QPushButton>(u"denyButton"_s);
            deny->setFocus();
            QTest::keyClick(deny, Qt::Key_Return);
        } else {
            find<QPushButton>(c.pressed)->click();
        }
        ASSERT_TRUE(asked.isAnswered()) << c.tool.toStdString() << " " << c.pressed.toStdString();
        EXPECT_EQ(test::runTask(answerOf(asked)), c.approved);
        EXPECT_EQ(model.approvalPolicy() == ApprovalPolicy::autoApproveAll, c.allowAll) << round;
        EXPECT_EQ(model.userExemptedTools().contains(c.tool), c.allowAll && c.safety == SafetyClass::critical);
        QCoreApplication::processEvents();
        EXPECT_FALSE(bar->isVisible());
    }
}

TEST_F(SessionViewTest, RetryBarShowsTheHintAndCopiesExactlyTheError)
{
    open();
    auto *bar = find<QWidget>(u"retryBar"_s);
    EXPECT_FALSE(bar->isVisible());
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
    EXPECT_EQ(view->layoutEpoch(), epoch | 4 | 8);
    EXPECT_EQ(find<QLabel>(u"prBranchDetail"_s)->text(), u"· 2 ahead of main"_s);
    auto *create = find<QPushButton>(u"createPRButton"_s);
    ASSERT_TRUE(create->isVisible());
    EXPECT_EQ(create->text(), u"Create PR"_s);
    EXPECT_TRUE(create->toolTip().endsWith(u" (base: main)"_s));
    EXPECT_TRUE(find<QWidget>(u"ghWarning"_s)->isVisible());
    EXPECT_FALSE(find<QWidget>(u"openPRButton"_s)->isVisible());
    screenshot(u"ahead"_s);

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
        EXPECT_FALSE(create->isVisible());
    }
    EXPECT_EQ(find<QToolButton>(u"openPRButton"_s)->text(), u"View PR"_s);
    screenshot(u"open"_s);
}

} // namespace
} // namespace pellox
