// The real application driven by the keyboard alone, as a person who uses no
// pointer would: every step is a key pressed where the keyboard is, and each
// one's effect is read back from the windows, the models and the disk.
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Shell/RootViewModel.h"
#include "AppModel/Shell/SessionListModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/SessionPane/ComposerField.h"
#include "AppUI/Shell/NewSessionSheet.h"
#include "AppUI/Shell/RootView.h"
#include "AppUI/Shell/SessionListView.h"
#include "ModelKit/Backend.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/TempWorkspace.h"
#include "support/LoopbackHttpServer.h"
#include "support/app/LoopbackSessions.h"
#include "support/app/e2e/AppHarness.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::ScriptedResponse;

class KeyboardEndToEnd : public test::AppHarness {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
        QFile recorded(test::testData(u"ModelKit/model-streams/streams/openrouter/reasoning_then_content_cost.sse"_s));
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        // A few bytes every half second: the turn still runs when the stop comes.
        server.setHandler([stream = recorded.readAll()](const RecordedRequest &) {
            return ScriptedResponse::eventStream(stream, 16, 500);
        });
    }
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    static WorkspaceViewModel &workspace() { return WorkspaceViewModel::shared(); }

    // A key pressed where the keyboard is: the focused widget, else the active window.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget();
        if (!target)
            target = QApplication::activeWindow();
        ASSERT_TRUE(target);
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }
    static void typeHere(const QString &text)
    {
        ASSERT_TRUE(QApplication::focusWidget());
        type(QApplication::focusWidget(), text);
    }
    // Presses Tab (Shift+Tab with `backwards`) until the focused widget is
    // the one `wanted` picks; whether it came within `limit` presses.
    static bool tabUntil(const std::function<bool(QWidget *)> &wanted, bool backwards = false, int limit = 60)
    {
        for (int pressed = 0; pressed <= limit; ++pressed) {
            if (QWidget *focused = QApplication::focusWidget(); focused && wanted(focused))
                return true;
            press(Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        }
        return false;
    }
    static std::function<bool(QWidget *)> named(const QString &name)
    {
        return [name](QWidget *widget) { return widget->objectName() == name; };
    }

    test::KeyringLock keyringLock;
    LoopbackHttpServer server;
};

TEST_F(KeyboardEndToEnd, TheMainFlowByKeysAlone)
{
    QDir().mkpath(projects().path(u"cinema"_s));
    QDir().mkpath(projects().path(u"acme"_s));
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-2);
    seedSession(u"Seat map"_s, projects().path(u"cinema"_s), base);
    const QUuid ledger = seedSession(u"Ledger export"_s, projects().path(u"acme"_s), base.addSecs(60)).id;
    SessionDefaults::setHome(QUrl::fromLocalFile(projects().root()));
    // The model service is the loopback server, for every session made from now on.
    test::onEachNewSession(workspace(), [url = server.url()](AgentViewModel &session) {
        test::useOpenRouterAt(session, url);
    });
    start();
    QMainWindow &window = mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // A new session: Ctrl+N, the sheet's existing-folder mode, a recent folder.
    press(Qt::Key_N, Qt::ControlModifier);
    auto *sheet = waitForVisible<NewSessionSheet>(u"NewSessionSheet"_s);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() && sheet->isAncestorOf(QApplication::focusWidget()); }));
    const auto buttonText = [](const QString &text) {
        return [text](QWidget *widget) {
            auto *button = qobject_cast<QPushButton *>(widget);
            return button && button->text() == text;
        };
    };
    ASSERT_TRUE(tabUntil(buttonText(u"Existing folder"_s), true));
    press(Qt::Key_Space);
    ASSERT_TRUE(waitForVisible<QPushButton>(u"recent-cinema"_s, std::chrono::seconds(5), sheet));
    ASSERT_TRUE(tabUntil(named(u"recent-cinema"_s)));
    screenshot(u"sheet-recent-folder"_s, sheet);
    press(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return !find<NewSessionSheet>(u"NewSessionSheet"_s); }));
    ASSERT_TRUE(waitFor([&] {
        return workspace().selectedSession()
               && workspace().selectedSession()->workingDirectory().toLocalFile() == projects().path(u"cinema"_s);
    }));
    AgentViewModel &session = *workspace().selectedSession();
    ASSERT_TRUE(waitFor([&] { return !session.isRunning(); }));

    // Type into the composer and send with Return.
    ASSERT_TRUE(tabUntil(named(u"composerField"_s)));
    typeHere(u"Take your time."_s);
    EXPECT_EQ(session.input(), u"Take your time."_s);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return session.isRunning() && !server.requests().isEmpty(); }));
    screenshot(u"running"_s);

    // Escape stops the running turn.
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !session.isRunning(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(session.input().isEmpty());
    screenshot(u"stopped"_s);

    // Ctrl+, opens the settings; the arrows in its sidebar switch tabs; Escape closes it.
    press(Qt::Key_Comma, Qt::ControlModifier);
    QPointer<QWidget> settings = waitForVisible(u"settings"_s);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    auto *tabs = find<QListWidget>(u"settingsSidebar"_s, settings);
    ASSERT_TRUE(tabs);
    const QString firstTab = settings->windowTitle();
    ASSERT_TRUE(tabUntil(named(u"settingsSidebar"_s)));
    const int row = tabs->currentRow();
    press(Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return tabs->currentRow() == row + 1 && settings->windowTitle() != firstTab; }));
    EXPECT_EQ(settings->windowTitle(), tabs->currentItem()->text());
    screenshot(u"settings-second-tab"_s, settings);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !settings || !settings->isVisible(); }));

    // Back in the main window: Tab to the session list, the arrows to another session, Return opens it.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));
    auto *list = find<SessionListView>(u"sessionList"_s, &window);
    ASSERT_TRUE(list);
    ASSERT_TRUE(tabUntil(named(u"sessionList"_s)));
    SessionListModel &rows = qobject_cast<RootView *>(window.centralWidget())->model().sessionList();
    const QModelIndex target = rows.indexOfRow(ledger);
    ASSERT_TRUE(target.isValid());
    for (int pressed = 0; pressed < 30 && list->currentIndex() != target; ++pressed)
        press(list->visualRect(list->currentIndex()).top() < list->visualRect(target).top() ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(list->currentIndex(), target);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        return workspace().selectedSession() && workspace().selectedSession()->sessionID() == ledger;
    }));
    screenshot(u"other-session"_s);

    // F2 renames it: the field takes the new name and Return keeps it, on disk too.
    if (!list->hasFocus())
        ASSERT_TRUE(tabUntil(named(u"sessionList"_s)));
    // The opened session's row is a live one now, where the keyboard rests.
    ASSERT_EQ(list->currentIndex(), rows.indexOfRow(workspace().selectedSession()->id()));
    press(Qt::Key_F2);
    auto *dialog = waitForVisible<QDialog>(u"renameConfirmation"_s);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == u"renameField"_s; }));
    press(Qt::Key_A, Qt::ControlModifier);
    typeHere(u"Ledger export for May"_s);
    screenshot(u"rename"_s, dialog);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !find<QDialog>(u"renameConfirmation"_s); }));
    EXPECT_TRUE(waitFor([&] {
        const std::optional<PersistedSession> stored = sessionFiles().load(ledger);
        return stored && stored->title == u"Ledger export for May"_s;
    }));
    EXPECT_TRUE(waitFor([&] { return test::shownSessionRows(rows).contains(u"  Ledger export for May"_s); }));
    screenshot(u"renamed"_s);
}

} // namespace
} // namespace pellox
