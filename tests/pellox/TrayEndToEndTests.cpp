// The tray in the real application on the test display with trayer as its
// host: a session waiting for approval shows its count on the tray icon; the
// icon clicked where trayer shows it opens the panel, whose row of that
// session selects it in the main window, also when a change of another
// session updates the panel while the row is pressed; "New Session" brings the main
// window forward with its sheet; "Settings…" opens the settings window and
// posts nothing. The turn's start looks at the loopback router's credits: the
// low balance raises the low-credit banner and a desktop notification.
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Sidebar/CreditMonitor.h"
#include "AppModel/Sidebar/TrayBridge.h"
#include "AppModel/Sidebar/TrayUsageModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/SessionPane/ComposerField.h"
#include "AppUI/Shell/NewSessionSheet.h"
#include "AppUI/Sidebar/Banners.h"
#include "AppUI/Sidebar/TrayPanel.h"
#include "ModelKit/Backend.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/OpenRouterProvider.h"
#include "Secrets/Keychain.h"
#include "pellox/PelloxApp.h"
#include "support/Deadlines.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/app/FakeNotificationServer.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/Screenshots.h"
#include "support/app/e2e/AppHarness.h"
#include "support/app/e2e/TrayHost.h"
#include "support/model/OpenRouterScript.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::ScriptedReply;
using test::ScriptedResponse;

class TrayEndToEnd : public test::AppHarness {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
        // Credits of 5 with 4.50 used: 0.50 left.
        server.setHandler([](const RecordedRequest &request) {
            if (request.path == OpenRouterProvider::creditsPath)
                return ScriptedResponse::json(200, R"({"data":{"total_credits":5.0,"total_usage":4.5}})");
            if (request.path == OpenRouterProvider::keyPath)
                return ScriptedResponse::json(200, R"({"data":{"label":"tray key","usage":1.25,"limit":null}})");
            // The turn asks to edit a file; the helpers' calls (no tools) are refused.
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            if (!body.contains(u"tools"_s))
                return ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
            const ScriptedReply edit{.toolName = u"edit_file"_s,
                                     .toolArguments = {{u"path"_s, u"notes.txt"_s},
                                                       {u"old_string"_s, u"hello"_s},
                                                       {u"new_string"_s, u"hi"_s}}};
            return ScriptedResponse::eventStream(edit.sse(u"call_0"_s), 48);
        });
        CreditMonitor::shared().setRouterHost(server.url());
        TrayUsageModel::shared().setRouterHost(server.url());
        SessionDefaults::setBoardNotificationsEnabled(true);
    }
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    static WorkspaceViewModel &workspace() { return WorkspaceViewModel::shared(); }

    AgentViewModel &openSession(const QString &name) { return openRouterSession(name, server.url()); }

    // Clicks the tray icon where the tray shows it; the panel once it shows.
    TrayPanel *openPanelFromTheIcon()
    {
        const QRect icon = app().trayIcon()->geometry();
        EXPECT_TRUE(test::clickOnDisplay(icon.center()));
        TrayPanel *panel = nullptr;
        EXPECT_TRUE(waitFor([&] {
            panel = qobject_cast<TrayPanel *>(app().trayPanel());
            return panel && panel->isVisible();
        }));
        // The panel builds again once the key's presence is known.
        EXPECT_TRUE(waitFor([] { return TrayUsageModel::shared().hasKey(); }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return panel;
    }

    test::KeyringLock keyringLock;
    LoopbackHttpServer server;
    test::FakeNotificationServer notifications;
};

TEST_F(TrayEndToEnd, AWaitingSessionCountsOnTheIconAndThePanelDrivesTheMainWindow)
{
    test::TrayHost tray;
    ASSERT_TRUE(tray.waitUntilAvailable()) << "trayer did not provide a system tray";
    ASSERT_TRUE(notifications.isRegistered());
    start();
    ASSERT_TRUE(waitFor([&] { return app().trayIcon() && !app().trayIcon()->geometry().isEmpty(); }));
    EXPECT_EQ(app().trayIcon()->toolTip(), u"pellox"_s);

    // A turn that waits for the user's approval; its start looks at the credits.
    AgentViewModel &waiting = openSession(u"shop"_s);
    waiting.setApprovalPolicy(ApprovalPolicy::manual);
    auto *field = waitForVisible<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);
    type(field, u"Make the notes say hi."_s);
    key(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return waiting.pendingApproval().has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(app().trayIcon()->toolTip(), u"pellox — 1 session needs you"_s);
    QLabel icon;
    icon.setPixmap(app().trayIcon()->icon().pixmap(QSize(36, 36)));
    icon.resize(36, 36);
    test::saveScreenshot(icon, u"TrayEndToEnd/icon-with-count"_s);

    // The low balance: the banner and one notification.
    auto *banner = waitForVisible<LowCreditBanner>(u"LowCreditBanner"_s);
    ASSERT_TRUE(banner);
    EXPECT_EQ(CreditMonitor::shared().lowCreditBalance(), 0.5);
    ASSERT_TRUE(waitFor([&] {
        return std::ranges::any_of(notifications.notifyCalls(), [](const test::FakeNotificationServer::NotifyCall &call) {
            return call.summary == u"Low OpenRouter credits"_s && call.body.contains(u"$0.50"_s);
        });
    }));
    screenshot(u"waiting-with-low-credit"_s);

    // Another session selected, then the waiting one's row in the panel.
    AgentViewModel &other = openSession(u"bakery"_s);
    ASSERT_EQ(workspace().selectedID(), other.id());
    TrayPanel *panel = openPanelFromTheIcon();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->findChild<QLabel *>(u"trayHeaderSummary"_s)->text(), u"1 needs you"_s);
    auto *row = panel->findChild<TrayRowStyle *>(u"trayRow:live:"_s + waiting.id().toString(QUuid::WithoutBraces));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->detail(), u"needs you"_s);
    EXPECT_EQ(row->symbol(), u"exclamationmark.circle.fill"_s);
    test::saveScreenshot(*panel, u"TrayEndToEnd/panel"_s);
    // A session changes while the row is pressed: the panel is updated in
    // place, so the row keeps its press and the click lands.
    const QPointer<TrayRowStyle> pressed = row;
    QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());
    other.setSessionTitle(u"bakery orders"_s);
    const QString otherRow = u"trayRow:live:"_s + other.id().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(waitFor([&] {
        const auto *renamed = panel->findChild<TrayRowStyle *>(otherRow);
        return renamed && renamed->title() == u"bakery orders"_s;
    }));
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(pressed->isDown());
    // The scheme switched (an update in place too): the press still holds.
    test::saveInBothSchemes(*panel, u"updated-in-place-while-pressed"_s);
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(pressed->isDown());
    QTest::mouseRelease(row, Qt::LeftButton, {}, row->rect().center());
    ASSERT_TRUE(waitFor([&] { return workspace().selectedID() == waiting.id() && !panel->isVisible(); }));
    EXPECT_FALSE(TrayBridge::shared().pending().has_value());
    EXPECT_TRUE(waitFor([&] { return mainWindow().isActiveWindow(); }));

    // "Settings…": the settings window, nothing posted, the main window stays.
    panel = openPanelFromTheIcon();
    ASSERT_TRUE(panel);
    QSignalSpy posts(&TrayBridge::shared(), &TrayBridge::pendingChanged);
    click(panel->findChild<QWidget *>(u"traySettings"_s));
    ASSERT_TRUE(waitFor([&] { return app().settingsWindow() && app().settingsWindow()->isVisible(); }));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(posts.size(), 0);
    EXPECT_TRUE(mainWindow().isVisible());
    // Dismissing the panel while another window is active closes only the panel.
    ASSERT_TRUE(waitFor([&] { return app().settingsWindow()->isActiveWindow(); }));
    panel->dismissPanel();
    QCoreApplication::processEvents();
    EXPECT_TRUE(app().settingsWindow()->isVisible());

    // "New Session": the main window forward with its sheet.
    panel = openPanelFromTheIcon();
    ASSERT_TRUE(panel);
    click(panel->findChild<QWidget *>(u"trayNewSession"_s));
    auto *sheet = waitForVisible<NewSessionSheet>(u"NewSessionSheet"_s);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->parentWidget()->window(), &mainWindow());
    EXPECT_FALSE(TrayBridge::shared().pending().has_value());
    screenshot(u"new-session-from-the-tray"_s);
    panel->dismissPanel();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    static_cast<QDialog *>(sheet)->reject();

    // The turn is let go.
    waiting.stop();
    ASSERT_TRUE(waitFor([&] { return !waiting.isRunning(); }, std::chrono::seconds(30)));
}

TEST_F(TrayEndToEnd, ThePanelIsMadeAfterTheFirstPaintSoTheFirstClickOnlyShowsIt)
{
    test::TrayHost tray;
    ASSERT_TRUE(tray.waitUntilAvailable()) << "trayer did not provide a system tray";
    start();
    ASSERT_TRUE(waitFor([&] { return app().trayPanel() != nullptr; }));
    QWidget *made = app().trayPanel();
    EXPECT_FALSE(made->isVisible());
    ASSERT_TRUE(waitFor([&] { return app().trayIcon() && !app().trayIcon()->geometry().isEmpty(); }));
    TrayPanel *panel = openPanelFromTheIcon();
    EXPECT_EQ(panel, made);
}

TEST_F(TrayEndToEnd, AnIconSwitchedOnAfterLaunchHasItsPanelMadeBeforeTheFirstClick)
{
    test::TrayHost tray;
    ASSERT_TRUE(tray.waitUntilAvailable()) << "trayer did not provide a system tray";
    SessionDefaults::setShowMenuBarIcon(false);
    start();
    ASSERT_TRUE(waitFor([&] { return mainWindow().isVisible(); }));
    EXPECT_FALSE(app().trayIcon());
    EXPECT_FALSE(app().trayPanel());
    SessionDefaults::setShowMenuBarIcon(true);
    ASSERT_TRUE(waitFor([&] { return app().trayPanel() != nullptr; }));
    QWidget *made = app().trayPanel();
    EXPECT_FALSE(made->isVisible());
    ASSERT_TRUE(waitFor([&] { return app().trayIcon() && !app().trayIcon()->geometry().isEmpty(); }));
    TrayPanel *panel = openPanelFromTheIcon();
    EXPECT_EQ(panel, made);
}

TEST_F(TrayEndToEnd, WithoutATrayHostThereIsNoIconAndNoPanel)
{
    if (!test::eventually([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(5)))
        GTEST_SKIP() << "the display has a system tray of its own";
    start();
    // The icon is made once the window has painted; no tray takes it in.
    ASSERT_TRUE(waitFor([&] { return app().trayIcon() != nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(app().trayIcon()->geometry().isEmpty());
    EXPECT_FALSE(app().trayPanel());
}

} // namespace
} // namespace pellox
