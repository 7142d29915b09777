// The settings window of the real application, opened with Ctrl+, from the
// main window and driven as a person would; each state reached is saved as a
// screenshot in the light and dark schemes.
#include "AgentCore/PreferenceComposer.h"
#include "AgentCore/PreferenceProfile.h"
#include "AgentCore/ProjectInstructions.h"
#include "AgentCore/SkillCatalog.h"
#include "AgentCore/SubagentCatalog.h"
#include "AppModel/Connections/CredentialsViewController.h"
#include "AppModel/Connections/MCPCoordinator.h"
#include "AppModel/Commands/FeedbackBundle.h"
#include "AppModel/Settings/AccountViewModel.h"
#include "AppModel/Settings/AppUpdater.h"
#include "AppModel/Settings/DependenciesPaneController.h"
#include "AppModel/Settings/GeneralPaneController.h"
#include "AppModel/Settings/InstructionsPaneController.h"
#include "AppModel/Settings/OpenRouterConnectCoordinator.h"
#include "AppModel/Settings/SettingsViewModel.h"
#include "AppModel/Settings/SkillsPaneController.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/SessionPane/ComposerField.h"
#include "ModelKit/Backend.h"
#include "ModelKit/MLXModel.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/SettingsForm.h"
#include "AppUI/Settings/SettingsView.h"
#include "AppUI/Sidebar/SkillKindBadge.h"
#include "CredentialKit/CredentialStore.h"
#include "MCPKit/MCPConfigStore.h"
#include "MCPKit/MCPTestServers.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/model/OpenRouterScript.h"
#include "support/TempWorkspace.h"
#include "support/GitRepo.h"
#include "support/app/FakeAccountService.h"
#include "support/app/FakeFileManager.h"
#include "support/app/e2e/SettingsWindowHarness.h"
#include "pellox/PelloxApp.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFileDialog>
#include <QProcess>
#include <QUuid>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

QByteArray settingsBytes()
{
    QFile file(SettingsStore::standard().filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

class SettingsWindow : public test::SettingsWindowHarness {
protected:
    static QString mcpStatus(const QString &id, QWidget *window)
    {
        auto *label = find<QLabel>(u"mcp.row."_s + id + u".status"_s, window);
        return label ? label->text() : QString();
    }

    // Chooses `path` in the open file picker named `picker`.
    static void pickFile(QWidget *window, const QString &picker, const QString &path)
    {
        QFileDialog *dialog = nullptr;
        ASSERT_TRUE(waitFor([&] { return (dialog = window->findChild<QFileDialog *>(picker)) && dialog->isVisible(); }));
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    }
};

TEST_F(SettingsWindow, GeneralWithNothingStoredThenDesktopControlAndDark)
{
    start();
    // The launch's seeding writes its keys after the first paint: let it finish first.
    ASSERT_TRUE(waitFor([&] { return SettingsStore::standard().contains(u"pellox.seededStarterSkillNames"_s); }));
    SettingsStore::standard().setInt(u"pellox.purgeAgeDays"_s, 30);
    const QByteArray before = settingsBytes();
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(), QSize(760, 620));
    EXPECT_EQ(window->windowTitle(), u"General"_s);
    auto *sidebar = find<QListWidget>(u"settingsSidebar"_s, window);
    ASSERT_TRUE(sidebar);
    EXPECT_EQ(sidebar->count(), 11);
    EXPECT_EQ(sidebar->width(), 198);
    EXPECT_EQ(sidebar->item(6)->text(), u"Sub-agents"_s);
    auto *desktop = find<QCheckBox>(u"general.desktopControl"_s, window);
    ASSERT_TRUE(desktop);
    EXPECT_FALSE(desktop->isChecked());
    EXPECT_TRUE(find<QCheckBox>(u"general.showMenuBarIcon"_s, window)->isChecked());
    EXPECT_FALSE(find(u"general.permissions"_s, window)->isVisible());
    screenshot(u"general-nothing-stored"_s, window);
    auto *notifications = waitForVisible<QLabel>(u"general.notificationStatus"_s, std::chrono::seconds(20), window);
    ASSERT_TRUE(notifications);
    EXPECT_FALSE(notifications->text().isEmpty());
    find<QScrollArea>(u"generalPane"_s, window)->ensureWidgetVisible(notifications);
    screenshot(u"general-notifications"_s, window);

    // Every tab shown once, and closed: nothing written.
    for (SettingsTab tab : SettingsTabs::allCases()) {
        selectTab(window, tab);
        EXPECT_EQ(window->windowTitle(), SettingsTabs::title(tab));
    }
    window->close();
    ASSERT_TRUE(waitFor([&] { return !app().settingsWindow(); }));
    EXPECT_EQ(settingsBytes(), before);

    // A new window starts at General.
    window = openWithShortcut();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), u"General"_s);
    desktop = find<QCheckBox>(u"general.desktopControl"_s, window);
    click(desktop, QPoint(8, desktop->height() / 2)); // on the box, not beyond its text
    EXPECT_EQ(SettingsStore::standard().boolValue(u"pellox.desktopControl"_s), true);
    QLabel *status = nullptr;
    ASSERT_TRUE(waitFor([&] {
        status = find<QLabel>(u"general.permission.screenRecording.status"_s, window);
        return status && status->isVisible() && status->text() != u"unknown"_s;
    }));
    EXPECT_EQ(status->text(), u"granted"_s) << "Xvfb is an X11 display";
    find<QScrollArea>(u"generalPane"_s, window)->ensureWidgetVisible(find(u"general.permissions"_s, window));
    screenshot(u"general-desktop-control-on"_s, window);

    // Dark turns both windows dark at once.
    click(find<QPushButton>(u"general.colorScheme.dark"_s, window));
    EXPECT_EQ(SettingsStore::standard().stringValue(u"pellox.colorScheme"_s), u"dark"_s);
    ASSERT_TRUE(waitFor([&] {
        return Kit::schemeOf(window) == ColorScheme::dark && Kit::schemeOf(&mainWindow()) == ColorScheme::dark;
    }));
    screenshot(u"general-dark"_s, window, false);
    // So does every menu and dialog a view makes without a scheme of its own,
    // one already open and one made after the switch.
    QMenu openMenu;
    EXPECT_EQ(Kit::schemeOf(&openMenu), ColorScheme::dark);
    {
        QFileDialog picker;
        EXPECT_EQ(Kit::schemeOf(&picker), ColorScheme::dark);
    }
    click(find<QPushButton>(u"general.colorScheme.light"_s, window));
    ASSERT_TRUE(waitFor([&] { return Kit::schemeOf(window) == ColorScheme::light; }));
    EXPECT_EQ(Kit::schemeOf(&mainWindow()), ColorScheme::light);
    EXPECT_TRUE(waitFor([&] { return Kit::schemeOf(&openMenu) == ColorScheme::light; }));
}

TEST_F(SettingsWindow, GeneralShowsTheVersionWithUpdatesOffAndItsIconsFollowTheScheme)
{
    start();
    ASSERT_TRUE(waitFor([&] { return SettingsStore::standard().contains(u"pellox.seededStarterSkillNames"_s); }));
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    auto *version = find<QLabel>(u"general.version"_s, window);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text(), u"pellox "_s + AppUpdater::projectVersion());
    auto *off = find<QLabel>(u"general.updatesOff"_s, window);
    ASSERT_TRUE(off);
    EXPECT_TRUE(off->isVisible());
    EXPECT_EQ(off->text(), u"Automatic updates run in the installed app."_s);
    EXPECT_FALSE(find(u"checkForUpdates"_s, window)) << "no check button without a feed";
    EXPECT_FALSE(find(u"general.automaticUpdates"_s, window));
    screenshot(u"general-about"_s, window);

    // The folder's icon is drawn again in the dark scheme's colour.
    auto *icon = find<QLabel>(u"general.homeIcon"_s, window);
    ASSERT_TRUE(icon);
    const QImage light = icon->pixmap().toImage();
    SettingsStore::standard().setString(u"pellox.colorScheme"_s, u"dark"_s);
    ASSERT_TRUE(waitFor([&] { return Kit::schemeOf(window) == ColorScheme::dark; }));
    EXPECT_NE(icon->pixmap().toImage(), light);
    SettingsStore::standard().setString(u"pellox.colorScheme"_s, u"light"_s);
    ASSERT_TRUE(waitFor([&] { return Kit::schemeOf(window) == ColorScheme::light; }));
    EXPECT_EQ(icon->pixmap().toImage(), light);
}

TEST_F(SettingsWindow, AccountSignedOutSaysWhyThenAStoredTokenShowsTheLoopbackAccount)
{
    test::KeyringLock keyring;
    const QString tokenAccount = QString::fromLatin1(Keychain::backendTokenAccount);
    Keychain::remove(tokenAccount);
    test::FakeAccountService service;
    service.setMe(test::FakeAccountService::me(true, "\"ada@example.com\"", "null",
                                               R"({"tier": "fifty", "status": "active"})"));
    service.setCredits(test::FakeAccountService::ledger(25));
    start();
    ASSERT_TRUE(waitFor([&] { return SettingsStore::standard().contains(u"pellox.seededStarterSkillNames"_s); }));
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    selectTab(window, SettingsTab::account);
    auto *signIn = waitForVisible<QPushButton>(u"account.signIn"_s, std::chrono::seconds(20), window);
    ASSERT_TRUE(signIn);
    EXPECT_FALSE(signIn->isEnabled());
    EXPECT_EQ(signIn->text(), u"Sign in with Apple"_s);
    EXPECT_EQ(find<QLabel>(u"account.signInUnavailable"_s, window)->text(),
              u"Sign in with Apple is not available on Linux."_s);
    screenshot(u"account-signed-out"_s, window);
    EXPECT_TRUE(service.server.requests().isEmpty());

    // A token in the keyring signs in: the next showing of the pane reads it.
    ASSERT_TRUE(Keychain::set(u"tok-e2e"_s, tokenAccount));
    test::ScriptedResponse slow = test::ScriptedResponse::json(200, service.me(true, "\"ada@example.com\"", "null",
                                                                             R"({"tier": "fifty", "status": "active"})"));
    slow.chunks.first().delayMs = 1500;
    service.server.route("/v1/me", slow);
    selectTab(window, SettingsTab::general);
    selectTab(window, SettingsTab::account);
    auto *status = waitForVisible<QLabel>(u"account.status"_s, std::chrono::seconds(20), window);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), u"Refreshing…"_s);
    // Busy: every action waits except signing out.
    ASSERT_TRUE(find<QPushButton>(u"account.signOut"_s, window));
    EXPECT_TRUE(find<QPushButton>(u"account.signOut"_s, window)->isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"account.refresh"_s, window)->isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"account.buy.10"_s, window)->isEnabled());
    screenshot(u"account-busy"_s, window);
    ASSERT_TRUE(waitFor([&] {
        auto *activity = find(u"account.activity"_s, window);
        return activity && activity->isVisible();
    }));
    QWidget *activity = find(u"account.activity"_s, window);
    const QList<QWidget *> rows = activity->findChildren<QWidget *>(u"account.ledgerRow"_s);
    EXPECT_EQ(rows.size(), 20) << "25 entries, the first 20 shown";
    const QList<QLabel *> amounts = activity->findChildren<QLabel *>(u"account.ledgerAmount"_s);
    ASSERT_GE(amounts.size(), 3);
    EXPECT_EQ(amounts.at(0)->text(), u"+$10.00"_s);
    EXPECT_EQ(amounts.at(1)->text(), u"$-5.00"_s);
    EXPECT_EQ(amounts.at(2)->text(), u"+$0.00"_s);
    EXPECT_EQ(find<QLabel>(u"account.email"_s, window)->text(), u"ada@example.com"_s);
    EXPECT_EQ(find<QLabel>(u"account.granted"_s, window)->text(), u"$12.50"_s);
    EXPECT_EQ(find<QLabel>(u"account.remaining"_s, window)->text(), u"$3.25"_s);
    EXPECT_EQ(find<QLabel>(u"account.plan"_s, window)->text(), u"$50/mo · active"_s);
    EXPECT_EQ(find<QLabel>(u"account.usage"_s, window)->text(), u"$1.25 / $10.00"_s);
    EXPECT_EQ(find<QLabel>(u"account.keyCaption"_s, window)->text(),
              u"Your managed key is stored in your keyring and used automatically."_s);
    EXPECT_FALSE(find(u"account.status"_s, window)) << "an empty status hides its line";
    screenshot(u"account-signed-in"_s, window);
    auto *form = find<QScrollArea>(u"accountForm"_s, window);
    ASSERT_TRUE(waitFor([&] { return form->verticalScrollBar()->maximum() > 0; }));
    form->verticalScrollBar()->setValue(form->verticalScrollBar()->maximum());
    screenshot(u"account-signed-in-activity"_s, window);
    Keychain::remove(tokenAccount);
    OffThreadTokenStore::waitForWrites();
}

TEST_F(SettingsWindow, StoragePurgesOldArchivedSessionsAndDiagnosticsWritesABundleOfTheSelectedSession)
{
    test::FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.isRegistered());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const PersistedSession old = seedSession(u"Old notes"_s, std::nullopt, now.addDays(-200), true);
    const PersistedSession older = seedSession(u"Older notes"_s, std::nullopt, now.addDays(-400), true);
    const PersistedSession recent = seedSession(u"Recent notes"_s, std::nullopt, now.addDays(-3), true);
    start();
    ASSERT_TRUE(waitFor([&] { return SettingsStore::standard().contains(u"pellox.seededStarterSkillNames"_s); }));
    ASSERT_TRUE(waitFor([&] { return WorkspaceViewModel::shared().archived().size() == 3; }));
    ASSERT_TRUE(WorkspaceViewModel::shared().selectedSession());
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    auto *pane = find<QScrollArea>(u"generalPane"_s, window);
    auto *caption = find<QLabel>(u"general.storageCaption"_s, window);
    ASSERT_TRUE(caption);
    EXPECT_TRUE(caption->text().startsWith(u"Removes up to 2 archived sessions last updated more than 90 days ago."_s))
        << caption->text().toStdString();
    EXPECT_EQ(find<QComboBox>(u"general.purgeAge"_s, window)->currentText(), u"90 days"_s);
    pane->ensureWidgetVisible(find(u"general.diagnostics"_s, window));
    screenshot(u"general-storage-and-diagnostics"_s, window);

    click(find<QPushButton>(u"general.purge"_s, window));
    auto *alert = waitForVisible<QMessageBox>(u"general.purgeAlert"_s);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), GeneralPaneController::purgeConfirmationMessage(90));
    screenshot(u"general-purge-alert"_s, alert);
    // The alert is a window of its own and still follows the scheme while shown.
    SettingsStore::standard().setString(u"pellox.colorScheme"_s, u"dark"_s);
    EXPECT_TRUE(waitFor([&] { return Kit::schemeOf(alert) == ColorScheme::dark; }));
    SettingsStore::standard().setString(u"pellox.colorScheme"_s, u"light"_s);
    EXPECT_TRUE(waitFor([&] { return Kit::schemeOf(alert) == ColorScheme::light; }));
    click(test::buttonWithText(alert, u"Delete"_s));
    auto *purgeStatus = find<QLabel>(u"general.purgeStatus"_s, window);
    ASSERT_TRUE(waitFor([&] { return purgeStatus->text() == u"Deleted 2 sessions."_s; }));
    EXPECT_TRUE(caption->text().startsWith(u"Removes up to 0 archived sessions"_s));
    EXPECT_FALSE(QFile::exists(sessionFiles().sessionPath(old.id)));
    EXPECT_FALSE(QFile::exists(sessionFiles().sessionPath(older.id)));
    EXPECT_TRUE(QFile::exists(sessionFiles().sessionPath(recent.id)));

    QDir(FeedbackBundle::destinationFolder()).removeRecursively();
    auto *bundle = find<QPushButton>(u"general.createBundle"_s, window);
    EXPECT_TRUE(bundle->isEnabled());
    EXPECT_FALSE(find(u"general.noSession"_s, window)->isVisible());
    click(bundle);
    auto *feedbackStatus = find<QLabel>(u"general.feedbackStatus"_s, window);
    ASSERT_TRUE(waitFor([&] { return feedbackStatus->text().endsWith(u" — shown in the file manager."_s); },
                        std::chrono::seconds(60)));
    ASSERT_TRUE(waitFor([&] { return !fileManager.showItemsCalls().isEmpty(); }));
    const QStringList archives = QDir(FeedbackBundle::destinationFolder()).entryList({u"*.zip"_s});
    ASSERT_EQ(archives.size(), 1);
    EXPECT_EQ(feedbackStatus->text(), u"Saved "_s + archives.first() + u" — shown in the file manager."_s);
    EXPECT_TRUE(bundle->isEnabled());
    pane->ensureWidgetVisible(feedbackStatus);
    screenshot(u"general-bundle-saved"_s, window);
}

TEST_F(SettingsWindow, DependenciesShowsGitReadyAndGhSignedOutWithItsCopyableFix)
{
    // A gh stand-in first on the search path: installed and signed out.
    const test::TempWorkspace tools;
    const QString signedOut = u"case \"$1 $2\" in\n'--version ') echo 'gh version 2.23.0 (2023-02-01)'; exit 0;;\n"
                              "'auth status') exit 1;;\nesac\nexit 1\n"_s;
    test::writeScript(tools, u"bin/gh"_s, signedOut.toUtf8());
    const test::ScopedEnv path("PATH", (tools.path(u"bin"_s) + u':' + qEnvironmentVariable("PATH")).toUtf8());
    start();
    ASSERT_TRUE(waitFor([&] { return SettingsStore::standard().contains(u"pellox.seededStarterSkillNames"_s); }));
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    selectTab(window, SettingsTab::dependencies);
    ASSERT_TRUE(waitForVisible(u"dependenciesPane"_s, std::chrono::seconds(10), window));
    // Rows are built anew at each change: each look-up finds the current one.
    const auto part = [&](const QString &tool, const QString &name) -> QWidget * {
        QWidget *row = find(u"devTool."_s + tool, window);
        return row ? find(name, row) : nullptr;
    };
    const auto text = [&](const QString &tool, const QString &name) {
        auto *label = qobject_cast<QLabel *>(part(tool, name));
        return label ? label->text() : QString();
    };
    ASSERT_TRUE(waitFor([&] { return text(u"git"_s, u"devTool.status"_s) == u"Ready"_s; }));
    EXPECT_FALSE(part(u"git"_s, u"devTool.command"_s));
    EXPECT_EQ(text(u"gh"_s, u"devTool.status"_s), u"Signed out"_s);
    EXPECT_EQ(text(u"gh"_s, u"devTool.command"_s), u"gh auth login"_s);
    EXPECT_EQ(text(u"gh"_s, u"devTool.version"_s), u"2.23.0"_s);
    EXPECT_FALSE(part(u"gh"_s, u"devTool.install"_s));
    auto *copy = qobject_cast<QToolButton *>(part(u"gh"_s, u"devTool.copy"_s));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text(), u"Copy"_s);
    click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"gh auth login"_s);
    const auto copyLabel = [&] {
        auto *button = qobject_cast<QToolButton *>(part(u"gh"_s, u"devTool.copy"_s));
        return button && button->isVisible() ? button->text() : QString();
    };
    ASSERT_TRUE(waitFor([&] { return copyLabel() == u"Copied"_s; })) << copyLabel().toStdString();
    screenshot(u"dependencies-gh-signed-out"_s, window);

    // Another pane and back: the row is built anew.
    selectTab(window, SettingsTab::general);
    selectTab(window, SettingsTab::dependencies);
    ASSERT_TRUE(waitFor([&] { return copyLabel() == u"Copy"_s; })) << copyLabel().toStdString();
}

TEST_F(SettingsWindow, ModelsShowsAStoredKeyAsBulletsAndTypedTextSurvivesATabChange)
{
    const test::KeyringLock lock;
    for (const char *account : {Keychain::openRouterAccount, Keychain::openAIAccount, Keychain::anthropicAccount,
                                Keychain::geminiAccount, Keychain::gatewayAccount})
        Keychain::remove(QString::fromLatin1(account));
    ASSERT_TRUE(Keychain::set(u"sk-ant-e2e-stored"_s, QString::fromLatin1(Keychain::anthropicAccount)));
    // A model hub with the on-device model's pinned revision: a config and one small weights file.
    test::TempWorkspace hubFiles;
    test::LoopbackHttpServer hub;
    const QString repo = MLXModel::repoID.toString();
    const QString revision = MLXModel::pinnedRevision.toString();
    QJsonArray siblings;
    for (const auto &[name, bytes] : {std::pair<QString, QByteArray>{u"config.json"_s, R"({"model_type":"qwen3"})"},
                                      {u"model.safetensors"_s, QByteArray(128 * 1024, 'w')}}) {
        hub.route(("/" + repo + "/resolve/" + revision + "/" + name).toUtf8(),
                  test::ScriptedResponse::file(hubFiles.write(name, bytes)));
        siblings.append(QJsonObject{{u"rfilename"_s, name}, {u"size"_s, double(bytes.size())}});
    }
    hub.route(("/api/models/" + repo + "/revision/" + revision).toUtf8(),
              test::ScriptedResponse::json(
                  200, QJsonDocument(QJsonObject{{u"sha"_s, revision}, {u"siblings"_s, siblings}}).toJson()));
    const test::ScopedEnv endpoint("HF_ENDPOINT", hub.url(u""_s).toString().toUtf8());
    const test::ScopedEnv noOverride("PELLOX_MLX_MODEL_DIR", std::nullopt);
    start();
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    selectTab(window, SettingsTab::models);
    auto *anthropic = waitForVisible<QLineEdit>(u"models.key.anthropic"_s, std::chrono::seconds(10), window);
    ASSERT_TRUE(anthropic);
    ASSERT_TRUE(waitFor([&] { return anthropic->text() == u"sk-ant-e2e-stored"_s; }));
    EXPECT_EQ(anthropic->echoMode(), QLineEdit::Password);
    EXPECT_EQ(anthropic->displayText().size(), anthropic->text().size());
    EXPECT_FALSE(anthropic->displayText().contains(u"sk-"_s));
    EXPECT_TRUE(find<QWidget>(u"models.backend.openrouter"_s, window));
    screenshot(u"models-stored-key"_s, window);

    auto *gemini = find<QLineEdit>(u"models.key.gemini"_s, window);
    click(gemini);
    type(gemini, u"AIza-typed"_s);
    selectTab(window, SettingsTab::skills);
    selectTab(window, SettingsTab::models);
    EXPECT_EQ(gemini->text(), u"AIza-typed"_s);
    EXPECT_FALSE(Keychain::get(QString::fromLatin1(Keychain::geminiAccount))) << "only Save stores";

    click(find<QPushButton>(u"models.key.gemini.save"_s, window));
    auto *status = find<QLabel>(u"models.key.gemini.status"_s, window);
    ASSERT_TRUE(waitFor([&] { return status->isVisible() && status->text() == u"saved to keyring"_s; }));
    EXPECT_EQ(Keychain::get(QString::fromLatin1(Keychain::geminiAccount)), u"AIza-typed"_s);
    screenshot(u"models-key-saved"_s, window, false);

    // The on-device model: downloaded from a loopback hub with the button.
    auto *download = find<QPushButton>(u"models.onDevice.download"_s, window);
    ASSERT_TRUE(download);
    find<QScrollArea>(u"modelsPane"_s, window)->ensureWidgetVisible(download);
    ASSERT_TRUE(download->isVisible());
    EXPECT_EQ(download->text(), u"Download model (~2.3 GB)"_s);
    screenshot(u"models-on-device-not-downloaded"_s, window, false);
    click(download);
    auto *ready = waitForVisible<QLabel>(u"models.onDevice.ready.title"_s, std::chrono::seconds(20), window);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->text(), u"On-device model ready"_s);
    EXPECT_EQ(find<QLabel>(u"models.onDevice.outcome"_s, window)->text(), u"Ready."_s);
    EXPECT_FALSE(download->isVisible());
    find<QScrollArea>(u"modelsPane"_s, window)->ensureWidgetVisible(ready);
    screenshot(u"models-on-device-ready"_s, window);

    // A back-end row selects and stores its back-end.
    click(find<QWidget>(u"models.backend.openai"_s, window));
    EXPECT_EQ(SettingsStore::standard().stringValue(u"pellox.defaultBackend"_s), u"openai"_s);
    EXPECT_EQ(SettingsStore::standard().stringValue(u"pellox.model"_s), u"auto"_s);

    for (const char *account : {Keychain::anthropicAccount, Keychain::geminiAccount})
        Keychain::remove(QString::fromLatin1(account));
}

TEST_F(SettingsWindow, InstructionsSavesTheEditorAndAFileThatIsNotUTF8IsShownNotEmptied)
{
    const QString path = ProjectInstructions::globalInstructionsPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Caf\xe9 rules\n");
    }
    start();
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    selectTab(window, SettingsTab::instructions);
    auto *notice = waitForVisible<QLabel>(u"instructions.notUTF8"_s, std::chrono::seconds(10), window);
    ASSERT_TRUE(notice);
    EXPECT_FALSE(find<QPushButton>(u"instructions.save"_s, window)->isEnabled());
    EXPECT_FALSE(find(u"instructions.editor"_s, window)->isVisible());
    screenshot(u"instructions-not-utf8"_s, window);

    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# Global rules\n\nAnswer in British English.\n");
    }
    click(find<QPushButton>(u"instructions.reload"_s, window));
    auto *editor = find<QPlainTextEdit>(u"instructions.editor"_s, window);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->toPlainText(), u"# Global rules\n\nAnswer in British English.\n"_s);
    editor->moveCursor(QTextCursor::End);
    click(editor);
    type(editor, u"Keep commits small."_s);
    click(find<QPushButton>(u"instructions.save"_s, window));
    auto *status = find<QLabel>(u"instructions.status"_s, window);
    EXPECT_EQ(status->text(), u"saved"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), editor->toPlainText());
    screenshot(u"instructions-saved"_s, window);
}

TEST_F(SettingsWindow, PreferencesStoresEachChoiceAndApplyWritesTheManagedBlockAboveTheUsersText)
{
    const QString path = ProjectInstructions::globalInstructionsPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QByteArray userText = "# My rules\n\nNever push on Fridays.\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(userText);
    }
    start();
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    selectTab(window, SettingsTab::preferences);
    ASSERT_TRUE(waitForVisible(u"preferencesPane"_s, std::chrono::seconds(10), window));
    EXPECT_EQ(window->windowTitle(), u"Preferences"_s);

    // Nothing stored: the default profile.
    auto *language = find<QComboBox>(u"preferences.responseLanguage"_s, window);
    ASSERT_TRUE(language);
    EXPECT_EQ(language->currentText(), u"Match my messages"_s);
    EXPECT_EQ(find<QComboBox>(u"preferences.background"_s, window)->currentText(), u"Not specified"_s);
    EXPECT_EQ(find<QComboBox>(u"preferences.defaultLanguage"_s, window)->currentText(), u"No default"_s);
    EXPECT_TRUE(find<QPushButton>(u"preferences.verbosity.balanced"_s, window)->isChecked());
    const struct {
        const char *name;
        bool on;
    } defaults[] = {{"explainReasoning", false}, {"planBeforeBigChanges", true}, {"verifyBeforeDone", true},
                    {"askBeforeRisky", true},    {"smallCommits", false},       {"matchProjectStyle", true},
                    {"descriptiveNames", false}, {"typeAnnotations", false},    {"thoroughComments", false}};
    for (const auto &row : defaults)
        EXPECT_EQ(find<QCheckBox>(u"preferences."_s + QString::fromLatin1(row.name), window)->isChecked(), row.on)
            << row.name;
    EXPECT_FALSE(SettingsStore::standard().contains(u"pellox.preferences"_s)) << "showing the pane stores nothing";
    EXPECT_FALSE(find(u"preferences.status"_s, window)->isVisible());

    // Each change is stored whole at once; the file waits for Apply.
    ASSERT_TRUE(test::chooseFromComboBox(language, u"French"_s));
    auto *smallCommits = find<QCheckBox>(u"preferences.smallCommits"_s, window);
    find<QScrollArea>(u"preferencesPane"_s, window)->ensureWidgetVisible(smallCommits);
    click(smallCommits, QPoint(8, smallCommits->height() / 2));
    click(find<QPushButton>(u"preferences.verbosity.concise"_s, window));
    auto *defaultLanguage = find<QComboBox>(u"preferences.defaultLanguage"_s, window);
    find<QScrollArea>(u"preferencesPane"_s, window)->ensureWidgetVisible(defaultLanguage);
    ASSERT_TRUE(test::chooseFromComboBox(defaultLanguage, u"Rust"_s));
    const auto stored = SettingsStore::standard().dataValue(u"pellox.preferences"_s);
    ASSERT_TRUE(stored);
    const QJsonObject json = QJsonDocument::fromJson(*stored).object();
    EXPECT_EQ(json.value(u"responseLanguage"_s).toString(), u"french"_s);
    EXPECT_EQ(json.value(u"verbosity"_s).toString(), u"concise"_s);
    EXPECT_EQ(json.value(u"defaultLanguage"_s).toString(), u"rust"_s);
    EXPECT_EQ(json.value(u"smallCommits"_s), QJsonValue(true));
    EXPECT_EQ(json.size(), 13);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), userText);
    }

    auto *apply = find<QPushButton>(u"preferences.apply"_s, window);
    find<QScrollArea>(u"preferencesPane"_s, window)->ensureWidgetVisible(apply);
    click(apply);
    auto *status = find<QLabel>(u"preferences.status"_s, window);
    ASSERT_TRUE(waitFor([&] { return status->isVisible() && apply->isEnabled(); }));
    EXPECT_EQ(status->text(), u"applied"_s) << "no on-device model in a fresh data folder";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(written.startsWith(PreferenceComposer::startMarker)) << written.toStdString();
    EXPECT_TRUE(written.contains(u"- Respond in French"_s)) << written.toStdString();
    EXPECT_TRUE(written.contains(u"Rust"_s));
    EXPECT_TRUE(written.endsWith(u"\n\n# My rules\n\nNever push on Fridays.\n"_s)) << written.toStdString();
    const PreferenceProfile profile = PreferenceProfile::fromJson(json);
    EXPECT_EQ(written, PreferenceComposer::merge(PreferenceComposer::block(PreferenceComposer::bulletList(
                                                     profile.guidanceLines())),
                                                 QString::fromUtf8(userText)));
    screenshot(u"preferences-applied"_s, window);

    // The instructions pane shows what was written; the next change empties the status.
    selectTab(window, SettingsTab::instructions);
    auto *editor = waitForVisible<QPlainTextEdit>(u"instructions.editor"_s, std::chrono::seconds(10), window);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->toPlainText(), written);
    selectTab(window, SettingsTab::preferences);
    auto *reasoning = find<QCheckBox>(u"preferences.explainReasoning"_s, window);
    find<QScrollArea>(u"preferencesPane"_s, window)->ensureWidgetVisible(reasoning);
    click(reasoning, QPoint(8, reasoning->height() / 2));
    EXPECT_FALSE(status->isVisible());
    EXPECT_EQ(QJsonDocument::fromJson(*SettingsStore::standard().dataValue(u"pellox.preferences"_s))
                  .object()
                  .value(u"explainReasoning"_s),
              QJsonValue(true));
}

// The Instructions tab was shown before "Apply to global AGENTS.md": its
// editor takes the applied text, so a keystroke and Save keep the block; an
// apply over an unsaved edit asks first.
TEST_F(SettingsWindow, InstructionsFollowTheAppliedBlockAndAskBeforeReplacingAnUnsavedEdit)
{
    const QString path = ProjectInstructions::globalInstructionsPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# My rules\n");
    }
    const auto fileText = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    start();
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    selectTab(window, SettingsTab::instructions);
    auto *editor = waitForVisible<QPlainTextEdit>(u"instructions.editor"_s, std::chrono::seconds(10), window);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->toPlainText(), u"# My rules\n"_s);

    const auto apply = [&] {
        selectTab(window, SettingsTab::preferences);
        ASSERT_TRUE(waitForVisible(u"preferencesPane"_s, std::chrono::seconds(10), window));
        auto *button = find<QPushButton>(u"preferences.apply"_s, window);
        auto *reasoning = find<QCheckBox>(u"preferences.explainReasoning"_s, window);
        find<QScrollArea>(u"preferencesPane"_s, window)->ensureWidgetVisible(reasoning);
        click(reasoning, QPoint(8, reasoning->height() / 2));
        find<QScrollArea>(u"preferencesPane"_s, window)->ensureWidgetVisible(button);
        click(button);
        auto *status = find<QLabel>(u"preferences.status"_s, window);
        ASSERT_TRUE(waitFor([&] { return status->isVisible() && button->isEnabled(); }));
        selectTab(window, SettingsTab::instructions);
        ASSERT_TRUE(waitForVisible(u"instructions.editor"_s, std::chrono::seconds(10), window));
    };

    apply();
    const QString applied = fileText();
    ASSERT_TRUE(applied.startsWith(PreferenceComposer::startMarker)) << applied.toStdString();
    EXPECT_EQ(editor->toPlainText(), applied) << "the editor kept the text from before the apply";
    editor->moveCursor(QTextCursor::End);
    click(editor);
    type(editor, u"Keep commits small."_s);
    click(find<QPushButton>(u"instructions.save"_s, window));
    EXPECT_EQ(fileText(), applied + u"Keep commits small."_s);

    // An unsaved edit, then another apply: the user is asked; taking the
    // file's text shows it and leaves nothing unsaved.
    editor->moveCursor(QTextCursor::End);
    click(editor);
    type(editor, u" Unsaved line."_s);
    apply();
    auto *alert = waitForVisible<QMessageBox>(u"instructions.changedAlert"_s);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), InstructionsPaneController::changedText());
    EXPECT_TRUE(editor->toPlainText().endsWith(u"Unsaved line."_s)) << "the edit stays while the user decides";
    screenshot(u"instructions-changed-under-edit"_s, window);
    screenshot(u"instructions-changed-alert"_s, alert);
    click(test::buttonWithText(alert, InstructionsPaneController::takeFileLabel()));
    const QString reapplied = fileText();
    EXPECT_TRUE(waitFor([&] { return editor->toPlainText() == reapplied; }));
    EXPECT_TRUE(reapplied.contains(u"Keep commits small."_s));
    EXPECT_FALSE(reapplied.contains(u"Unsaved line."_s));
    EXPECT_FALSE(window->findChild<QMessageBox *>(u"instructions.changedAlert"_s)
                 && window->findChild<QMessageBox *>(u"instructions.changedAlert"_s)->isVisible());
}

TEST_F(SettingsWindow, SubagentsListsTheStartersSeededAtLaunchAndInstallsAMissingOne)
{
    start();
    const QString agents = SubagentCatalog::globalAgentsDirectory();
    // The launch seeds the starters after the first paint, off the GUI thread.
    ASSERT_TRUE(waitFor([&] {
        return SettingsStore::standard().contains(u"pellox.seededStarterAgentNames"_s) &&
               QFileInfo::exists(QDir(agents).filePath(u"spike.md"_s));
    }));
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    selectTab(window, SettingsTab::subagents);
    ASSERT_TRUE(waitForVisible(u"subagentsPane"_s, std::chrono::seconds(10), window));
    for (const char *name : {"explore", "spike", "architect", "engineer", "reviewer"})
        EXPECT_TRUE(find(u"subagents.row."_s + QString::fromLatin1(name), window)) << name;
    screenshot(u"subagents-starters"_s, window);

    QFile::remove(QDir(agents).filePath(u"spike.md"_s));
    click(find<QPushButton>(u"subagents.reload"_s, window));
    EXPECT_FALSE(find(u"subagents.row.spike"_s, window));
    click(find<QPushButton>(u"subagents.installStarters"_s, window));
    auto *status = find<QLabel>(u"subagents.status"_s, window);
    ASSERT_TRUE(waitFor([&] { return status->isVisible(); }));
    EXPECT_EQ(status->text(), u"installed spike"_s);
    EXPECT_TRUE(find(u"subagents.row.spike"_s, window));
    screenshot(u"subagents-installed"_s, window, false);
}

TEST_F(SettingsWindow, SkillsExpandsARowAndDeletesAfterTheAlert)
{
    start();
    ASSERT_TRUE(waitFor([&] { return SettingsStore::standard().contains(u"pellox.seededStarterSkillNames"_s); }));
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    selectTab(window, SettingsTab::skills);
    ASSERT_TRUE(waitForVisible(u"skillsPane"_s, std::chrono::seconds(10), window));
    const QList<SkillDefinition> skills = SkillCatalog::globalSkills(SkillCatalog::globalSkillsDirectory());
    ASSERT_FALSE(skills.isEmpty());
    const SkillDefinition first = SkillCatalog::grouped(skills).first().skills.first();
    const QString row = u"skills.row."_s + first.name;
    // The row names its kind in a badge with its tooltip.
    auto *kind = find<SkillKindBadgeView>(row + u".kind"_s, window);
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->kind(), first.kind);
    EXPECT_EQ(kind->toolTip(), SkillKindBadge::toolTip(first.kind));
    EXPECT_EQ(kind->size(), kind->sizeHint());
    click(waitForVisible<QToolButton>(row + u".expand"_s, std::chrono::seconds(10), window));
    ASSERT_TRUE(waitForVisible(row + u".instructions"_s, std::chrono::seconds(10), window));
    screenshot(u"skills-row-expanded"_s, window);

    click(find<QCheckBox>(row + u".default"_s, window), QPoint(6, 6)); // on the box itself
    ASSERT_TRUE(waitFor([&] {
        return SettingsStore::standard().stringListValue(u"pellox.defaultSkills"_s) == QStringList{first.name};
    }));

    click(waitForVisible<QToolButton>(row + u".delete"_s, std::chrono::seconds(10), window));
    auto *alert = waitForVisible<QMessageBox>(u"skills.deleteAlert"_s);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), SkillsPaneController::deleteMessage(first));
    screenshot(u"skills-delete-alert"_s, window, false);
    click(test::buttonWithText(alert, u"Delete"_s));
    auto *status = find<QLabel>(u"skills.status"_s, window);
    ASSERT_TRUE(waitFor([&] { return status->isVisible() && status->text() == u"deleted "_s + first.name; }));
    EXPECT_FALSE(QFileInfo::exists(first.source));
    EXPECT_EQ(SettingsStore::standard().stringListValue(u"pellox.defaultSkills"_s), QStringList{});
}

TEST_F(SettingsWindow, CredentialsSharesABackendKeyAndAddsACredentialWhoseSecretStaysInTheKeyring)
{
    const test::KeyringLock lock;
    for (const CredentialsViewController::BackendKeyInfo &backend : CredentialsViewController::shareableBackends())
        Keychain::remove(backend.keychainAccount);
    for (const char *name : {"legacy", "e2e-api"})
        Keychain::remove(Keychain::credentialAccount(QString::fromLatin1(name)));
    ASSERT_TRUE(Keychain::set(u"sk-openai-e2e"_s, QString::fromLatin1(Keychain::openAIAccount)));
    // A credential whose secret was never stored.
    CredentialStore().save({Credential{.name = u"legacy"_s,
                                       .secretSource = {},
                                       .description = {},
                                       .inject = InjectionRule::bearer(u"Authorization"_s),
                                       .endpoints = {{u"default"_s, u"https://api.legacy.test"_s, u"LEGACY_API"_s, {}}}}});
    start();
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    selectTab(window, SettingsTab::credentials);
    EXPECT_EQ(window->windowTitle(), u"Credentials"_s);
    ASSERT_TRUE(waitForVisible(u"credentials.row.legacy.missing"_s, std::chrono::seconds(20), window));
    auto *share = waitForVisible<QCheckBox>(u"credentials.backend.openai.share"_s, std::chrono::seconds(10), window);
    ASSERT_TRUE(share);
    ASSERT_TRUE(waitFor([&] { return share->isEnabled(); }));
    EXPECT_FALSE(find<QCheckBox>(u"credentials.backend.gemini.share"_s, window)->isEnabled()) << "no key stored";
    EXPECT_FALSE(find<QPushButton>(u"credentials.add"_s, window)->isEnabled());
    click(share, QPoint(8, share->height() / 2));
    ASSERT_TRUE(waitForVisible(u"credentials.backend.openai.shared"_s, std::chrono::seconds(20), window));
    ASSERT_TRUE(waitForVisible(u"credentials.row.openai"_s, std::chrono::seconds(10), window));
    EXPECT_EQ(CredentialStore().get(u"openai"_s)->secretSource,
              (SecretSource{SecretSource::Linked{QString::fromLatin1(Keychain::openAIAccount)}}));

    auto *name = find<QLineEdit>(u"credentials.name"_s, window);
    click(name);
    type(name, u"e2e-api"_s);
    auto *base = find<QLineEdit>(u"credentials.base"_s, window);
    click(base);
    type(base, u"https://api.e2e.test"_s);
    auto *secret = find<QLineEdit>(u"credentials.secret"_s, window);
    click(secret);
    type(secret, u"tok-e2e-secret"_s);
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    auto *add = find<QPushButton>(u"credentials.add"_s, window);
    ASSERT_TRUE(add->isEnabled());
    find<QScrollArea>(u"credentialsPane"_s, window)->ensureWidgetVisible(add);
    click(add);
    auto *status = find<QLabel>(u"credentials.status"_s, window);
    ASSERT_TRUE(waitFor([&] { return status->isVisible() && status->text() == u"Added 'e2e-api'. Secret stored in keyring."_s; }))
        << status->text().toStdString();
    ASSERT_TRUE(waitForVisible(u"credentials.row.e2e-api"_s, std::chrono::seconds(10), window));
    EXPECT_FALSE(find(u"credentials.row.e2e-api.missing"_s, window));
    EXPECT_EQ(name->text(), u""_s);
    EXPECT_EQ(secret->text(), u""_s);
    EXPECT_EQ(Keychain::get(u"cred_e2e-api"_s), u"tok-e2e-secret"_s);
    QFile file(CredentialPaths::file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_TRUE(stored.contains("E2E_API_API"));
    EXPECT_FALSE(stored.contains("tok-e2e-secret"));
    EXPECT_FALSE(stored.contains("sk-openai-e2e"));
    find<QScrollArea>(u"credentialsPane"_s, window)->verticalScrollBar()->setValue(0);
    screenshot(u"credentials-shared-key-and-missing-secret"_s, window);
    find<QScrollArea>(u"credentialsPane"_s, window)->ensureWidgetVisible(status);
    screenshot(u"credentials-added"_s, window);

    // The pane starts afresh when its tab is shown again: nothing typed survives.
    name = find<QLineEdit>(u"credentials.name"_s, window);
    click(name);
    type(name, u"half-typed"_s);
    selectTab(window, SettingsTab::models);
    selectTab(window, SettingsTab::credentials);
    ASSERT_TRUE(waitForVisible(u"credentials.row.e2e-api"_s, std::chrono::seconds(20), window));
    name = find<QLineEdit>(u"credentials.name"_s, window);
    EXPECT_EQ(name->text(), u""_s);

    Keychain::remove(QString::fromLatin1(Keychain::openAIAccount));
    Keychain::remove(u"cred_e2e-api"_s);
}

constexpr auto kMCPServerTime = std::chrono::seconds(60);

TEST_F(SettingsWindow, MCPServersImportsAndInstallsServersThatConnectAndWhoseRowsTestTrustSwitchOffAndRemove)
{
    test::TempWorkspace ws;
    // Stored before the start: one whose process fails, one bundle lacking its key.
    ws.write(u"crash.js"_s, "process.stderr.write('cannot open the notes database: permission denied\\n');\n"
                            "process.exit(3);\n");
    ws.write(u"needs-key/manifest.json"_s, R"({"manifest_version": "0.2", "name": "Weather",
        "server": {"type": "node", "entry_point": "index.js",
                   "mcp_config": {"command": "node", "args": ["${__dirname}/index.js"],
                                  "env": {"API_KEY": "${user_config.api_key}"}}},
        "user_config": {"api_key": {"type": "string", "title": "API key", "required": true, "sensitive": true}}})");
    Keychain::remove(Keychain::mcpAccount(u"weather"_s, u"api_key"_s));
    MCPConfigStore store(MCPConfigStore::defaultPath());
    store.upsert(MCPServerConfig{.id = u"broken"_s, .name = u"Notes database"_s, .source = MCPServerConfig::Manual{},
                                 .command = u"node"_s, .args = QStringList{ws.path(u"crash.js"_s)}});
    store.upsert(MCPServerConfig{.id = u"weather"_s, .name = u"Weather"_s,
                                 .source = MCPServerConfig::Bundle{ws.path(u"needs-key"_s), u"0.2"_s}});

    // A desktop tool's configuration file, and a bundle packed as users get it.
    ws.write(u"claude_desktop_config.json"_s,
             QJsonDocument(QJsonObject{{u"mcpServers"_s,
                                        QJsonObject{{u"memory"_s,
                                                     QJsonObject{{u"command"_s, u"node"_s},
                                                                 {u"args"_s, QJsonArray{test::mcpPackageEntry(u"server-memory"_s)}},
                                                                 {u"env"_s, QJsonObject{{u"MEMORY_FILE_PATH"_s,
                                                                                         ws.path(u"graph.jsonl"_s)}}}}}}}})
                 .toJson());
    const QString bundleName = u"Everything "_s + QUuid::createUuid().toString(QUuid::Id128).left(6);
    const QString everything = test::mcpPackageEntry(u"server-everything"_s);
    ws.write(u"pack/manifest.json"_s, R"({"manifest_version": "0.2", "name": ")" + bundleName.toUtf8() + R"(",
        "description": "Every kind of MCP tool, for trying a client out.",
        "server": {"type": "node", "entry_point": ")" + everything.toUtf8() + R"(",
                   "mcp_config": {"command": "node", "args": [")" + everything.toUtf8() + R"(", "stdio"],
                                  "env": {"EVERYTHING_TOKEN": "${user_config.token}"}}},
        "user_config": {
            "token": {"type": "string", "title": "Access token", "sensitive": true, "required": true,
                      "description": "Kept in your keyring."},
            "verbose": {"type": "boolean", "title": "Verbose logging"},
            "workspace": {"type": "directory", "title": "Workspace folder"}}})");
    QProcess zip;
    zip.setWorkingDirectory(ws.path(u"pack"_s));
    zip.start(u"zip"_s, {u"-q"_s, u"-r"_s, ws.path(u"everything.mcpb"_s), u"."_s});
    ASSERT_TRUE(zip.waitForFinished(30'000));
    ASSERT_EQ(zip.exitCode(), 0);

    start();
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    selectTab(window, SettingsTab::mcp);
    EXPECT_EQ(window->windowTitle(), u"MCP Servers"_s);
    ASSERT_TRUE(waitForVisible(u"mcp.row.broken"_s, std::chrono::seconds(20), window));
    ASSERT_TRUE(waitFor([&] { return mcpStatus(u"broken"_s, window).startsWith(u"failed: "_s); }, kMCPServerTime))
        << mcpStatus(u"broken"_s, window).toStdString();
    EXPECT_EQ(mcpStatus(u"weather"_s, window), u"needs config: api_key"_s);

    // Import through the picker.
    click(find<QPushButton>(u"mcp.importConfig"_s, window));
    pickFile(window, u"mcp.configPicker"_s, ws.path(u"claude_desktop_config.json"_s));
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"mcp.note"_s, window)->text() == u"Imported 1 server(s)."_s; }))
        << find<QLabel>(u"mcp.note"_s, window)->text().toStdString();
    ASSERT_TRUE(waitFor([&] { return mcpStatus(u"memory"_s, window).startsWith(u"connected · "_s); }, kMCPServerTime))
        << mcpStatus(u"memory"_s, window).toStdString();

    // Install through the picker: its required token opens the sheet.
    click(find<QPushButton>(u"mcp.installBundle"_s, window));
    pickFile(window, u"mcp.bundlePicker"_s, ws.path(u"everything.mcpb"_s));
    QWidget *sheet = waitForVisible(u"mcpBundleConfigSheet"_s, std::chrono::seconds(20));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(find<QLabel>(u"mcpBundleConfigSheet.title"_s, sheet)->text(), u"Configure "_s + bundleName);
    auto *save = find<QPushButton>(u"mcpBundleConfigSheet.save"_s, sheet);
    EXPECT_FALSE(save->isEnabled());
    auto *token = find<QLineEdit>(u"mcpBundleConfigSheet.field.token.control"_s, sheet);
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    click(token);
    type(token, u"tok-e2e-bundle"_s);
    auto *folder = find<QLineEdit>(u"mcpBundleConfigSheet.field.workspace.control"_s, sheet);
    click(folder);
    type(folder, ws.root());
    EXPECT_TRUE(save->isEnabled());
    screenshot(u"mcp-configure-sheet"_s, sheet);
    click(find<QCheckBox>(u"mcpBundleConfigSheet.trust"_s, sheet), QPoint(8, 8));
    key(sheet, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !find(u"mcpBundleConfigSheet"_s) || !find(u"mcpBundleConfigSheet"_s)->isVisible(); },
                        std::chrono::seconds(20)));
    const auto bundleRow = [&]() -> std::optional<MCPServerConfig> {
        for (const MCPServerConfig &row : MCPConfigStore(MCPConfigStore::defaultPath()).load())
            if (row.isBundle() && row.id != u"weather"_s)
                return row;
        return std::nullopt;
    };
    ASSERT_TRUE(bundleRow());
    const QString bundleID = bundleRow()->id;
    EXPECT_TRUE(bundleRow()->trusted);
    EXPECT_EQ(Keychain::get(Keychain::mcpAccount(bundleID, u"token"_s)), u"tok-e2e-bundle"_s);
    {
        QFile file(MCPConfigStore::defaultPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("tok-e2e-bundle"));
    }
    ASSERT_TRUE(waitFor([&] { return mcpStatus(bundleID, window).startsWith(u"connected · "_s); }, kMCPServerTime))
        << mcpStatus(bundleID, window).toStdString();
    find<QScrollArea>(u"mcpPane"_s, window)->verticalScrollBar()->setValue(0);
    screenshot(u"mcp-servers-connected-failing-needing-config"_s, window);

    // Its settings edited through the same sheet: the stored secret and the
    // folder stay as they were when the user saves without touching them.
    const QString bundleRowName = u"mcp.row."_s + bundleID;
    click(find<QToolButton>(bundleRowName + u".expand"_s, window));
    auto *edit = waitForVisible<QPushButton>(bundleRowName + u".edit"_s, std::chrono::seconds(5), window);
    ASSERT_TRUE(edit);
    EXPECT_FALSE(find<QLabel>(bundleRowName + u".command"_s, window)->isVisible());
    click(edit);
    QWidget *editSheet = waitForVisible(u"mcpBundleConfigSheet.edit"_s, std::chrono::seconds(20));
    ASSERT_TRUE(editSheet);
    EXPECT_EQ(find<QLabel>(u"mcpBundleConfigSheet.title"_s, editSheet)->text(), u"Edit "_s + bundleName);
    auto *keptToken = find<QLineEdit>(u"mcpBundleConfigSheet.field.token.control"_s, editSheet);
    EXPECT_EQ(keptToken->text(), u""_s);
    EXPECT_EQ(keptToken->placeholderText(), u"stored in keyring — leave empty to keep"_s);
    EXPECT_EQ(find<QLineEdit>(u"mcpBundleConfigSheet.field.workspace.control"_s, editSheet)->text(), ws.root());
    auto *editSave = find<QPushButton>(u"mcpBundleConfigSheet.save"_s, editSheet);
    EXPECT_TRUE(editSave->isEnabled());
    screenshot(u"mcp-edit-sheet"_s, editSheet);
    click(editSave);
    ASSERT_TRUE(waitFor([&] { return !find(u"mcpBundleConfigSheet.edit"_s); }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitFor([&] { return !bundleRow()->trusted; }));
    EXPECT_EQ(bundleRow()->secretKeys, QStringList{u"token"_s});
    EXPECT_EQ(bundleRow()->userConfigValues,
              (QMap<QString, MCPServerConfig::ConfigStoredValue>{{u"workspace"_s, ws.root()}}));
    EXPECT_EQ(Keychain::get(Keychain::mcpAccount(bundleID, u"token"_s)), u"tok-e2e-bundle"_s);
    click(find<QToolButton>(bundleRowName + u".expand"_s, window));

    // The imported row expanded: its command line, a test listing its tools.
    const QString memory = u"mcp.row.memory"_s;
    click(find<QToolButton>(memory + u".expand"_s, window));
    ASSERT_TRUE(waitForVisible(memory + u".details"_s, std::chrono::seconds(5), window));
    EXPECT_TRUE(find<QLabel>(memory + u".command"_s, window)->text().startsWith(u"node "_s));
    auto *test = find<QPushButton>(memory + u".test"_s, window);
    find<QScrollArea>(u"mcpPane"_s, window)->ensureWidgetVisible(test);
    click(test);
    auto *result = find<QLabel>(memory + u".testResult"_s, window);
    ASSERT_TRUE(waitFor([&] { return result->isVisible() && !result->text().isEmpty(); }, kMCPServerTime));
    EXPECT_TRUE(result->text().startsWith(u"✓ "_s)) << result->text().toStdString();
    EXPECT_TRUE(result->text().contains(u"create_entities"_s)) << result->text().toStdString();
    auto *trusted = find<QCheckBox>(memory + u".trusted"_s, window);
    click(trusted, QPoint(8, trusted->height() / 2));
    ASSERT_TRUE(waitFor([&] { return MCPConfigStore(MCPConfigStore::defaultPath()).get(u"memory"_s)->trusted; }));
    find<QScrollArea>(u"mcpPane"_s, window)->ensureWidgetVisible(result);
    screenshot(u"mcp-row-expanded-tested"_s, window);

    // Switched off, then removed.
    auto *enabled = find<QCheckBox>(memory + u".enabled"_s, window);
    click(enabled, QPoint(8, enabled->height() / 2));
    ASSERT_TRUE(waitFor([&] { return mcpStatus(u"memory"_s, window) == u"disabled"_s; }, kMCPServerTime));
    EXPECT_FALSE(MCPConfigStore(MCPConfigStore::defaultPath()).get(u"memory"_s)->enabled);
    EXPECT_TRUE(result->text().startsWith(u"✓ "_s)) << "the test's result stays through the reloads";
    click(find<QPushButton>(memory + u".remove"_s, window));
    ASSERT_TRUE(waitFor([&] { return !find(memory, window); }, kMCPServerTime));
    EXPECT_FALSE(MCPConfigStore(MCPConfigStore::defaultPath()).get(u"memory"_s));

    // The pane starts afresh when shown again, and lists what the file holds.
    selectTab(window, SettingsTab::credentials);
    selectTab(window, SettingsTab::mcp);
    ASSERT_TRUE(waitForVisible(u"mcp.row.broken"_s, std::chrono::seconds(10), window));
    EXPECT_FALSE(find<QLabel>(u"mcp.note"_s, window)->isVisible());

    Keychain::remove(Keychain::mcpAccount(bundleID, u"token"_s));
    test::runTask(MCPCoordinator::shared().shutdown(), kMCPServerTime);
}

TEST_F(SettingsWindow, ConnectWithOpenRouterObtainsAKeyFromTheLoopbackRouterThroughTheBrowser)
{
    const test::KeyringLock lock;
    Keychain::remove(QString::fromLatin1(Keychain::openRouterAccount));
    // The browser: a scripted xdg-open that comes back with a code a moment later.
    test::TempWorkspace browser;
    browser.write(u"bin/xdg-open"_s,
                  "#!/bin/sh\n"
                  "cb=$(python3 -c 'import sys,urllib.parse as u; "
                  "print(u.parse_qs(u.urlparse(sys.argv[1]).query)[\"callback_url\"][0])' \"$1\")\n"
                  "(sleep 1; curl -s -o /dev/null \"$cb?code=e2e-code\") &\n");
    QFile::setPermissions(browser.path(u"bin/xdg-open"_s),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const test::ScopedEnv path("PATH", (browser.path(u"bin"_s) + u':' + qEnvironmentVariable("PATH")).toUtf8());
    // The router: its key exchange, and its chat completions for the turn's
    // model calls (those that offer tools); helpers' calls are refused.
    test::LoopbackHttpServer router;
    router.setHandler([](const test::RecordedRequest &request) {
        if (request.path.startsWith("/api/v1/auth/keys"))
            return test::ScriptedResponse::json(200, R"({"key":"sk-or-v1-e2e"})");
        if (!test::isTurnRequest(request))
            return test::ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
        return test::ScriptedResponse::eventStream(
            test::ScriptedReply{.text = u"The router answered with the connected key."_s}.sse(u"call_0"_s), 48);
    });
    OpenRouterConnectCoordinator::endpoints() = {router.url(u"/auth"_s), router.url(u"/api/v1/auth/keys"_s)};

    start();
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    selectTab(window, SettingsTab::models);
    auto *connectButton = waitForVisible<QPushButton>(u"models.connectOpenRouter"_s, std::chrono::seconds(10), window);
    ASSERT_TRUE(connectButton);
    click(connectButton);
    EXPECT_FALSE(connectButton->isEnabled());
    auto *status = find<QLabel>(u"models.connectStatus"_s, window);
    EXPECT_EQ(status->text(), u"Opening browser…"_s);
    find<QScrollArea>(u"modelsPane"_s, window)->ensureWidgetVisible(connectButton);
    screenshot(u"models-waiting-for-authorization"_s, window, false);
    ASSERT_TRUE(waitFor([&] { return connectButton->isEnabled(); }, std::chrono::seconds(30)));
    EXPECT_EQ(status->text(), u"Connected — key saved to keyring"_s);
    EXPECT_EQ(Keychain::get(QString::fromLatin1(Keychain::openRouterAccount)), u"sk-or-v1-e2e"_s);
    EXPECT_EQ(find<QLineEdit>(u"models.key.openrouter"_s, window)->text(), u"sk-or-v1-e2e"_s);
    EXPECT_EQ(SettingsStore::standard().stringValue(u"pellox.defaultBackend"_s), u"openrouter"_s);
    const QList<test::RecordedRequest> exchanges = router.requests();
    ASSERT_EQ(exchanges.size(), 1);
    EXPECT_TRUE(exchanges.first().body.contains("e2e-code"));
    screenshot(u"models-connected"_s, window);

    // A new session starts on the router with the stored model, and its first
    // turn goes to the loopback router with the connected key.
    const QString model = SessionDefaults::defaultModel();
    window->close();
    ASSERT_TRUE(waitFor([&] { return !app().settingsWindow(); }));
    WorkspaceViewModel &workspace = WorkspaceViewModel::shared();
    const QString folder = projects().path(u"shop"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    workspace.newSession(QUrl::fromLocalFile(folder));
    ASSERT_TRUE(waitFor([&] {
        return workspace.selectedSession() && workspace.selectedSession()->workingDirectory().toLocalFile() == folder;
    }));
    AgentViewModel &session = *workspace.selectedSession();
    ASSERT_TRUE(waitFor([&] { return !session.isRunning(); }));
    EXPECT_EQ(session.backend(), Backend::openRouter);
    EXPECT_EQ(session.model(), model);
    session.setProviderEnvironment({.hosts = {{Backend::openRouter, router.url()}}, .openRouterOrders = {}});
    auto *field = waitForVisible<ComposerField>(u"composerField"_s);
    ASSERT_TRUE(field);
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
    type(field, u"Which key do you use?"_s);
    key(field, Qt::Key_Return);
    const auto turnCalls = [&] {
        QList<test::RecordedRequest> calls;
        for (const test::RecordedRequest &request : router.requests())
            if (test::isTurnRequest(request))
                calls.append(request);
        return calls;
    };
    ASSERT_TRUE(waitFor([&] { return !turnCalls().isEmpty() && !session.isRunning(); }, std::chrono::seconds(30)));
    for (const test::RecordedRequest &call : router.requests())
        if (!call.path.startsWith("/api/v1/auth/keys"))
            EXPECT_EQ(call.headers.value("authorization"), "Bearer sk-or-v1-e2e") << call.path.toStdString();
    bool answered = false;
    for (const TranscriptItem &item : session.transcript()->items())
        answered = answered
                   || (item.kind == TranscriptItem::Kind::assistant
                       && item.body.contains(u"The router answered with the connected key."_s));
    EXPECT_TRUE(answered);
    screenshot(u"first-turn-on-the-router"_s);
    Keychain::remove(QString::fromLatin1(Keychain::openRouterAccount));
}

// Tab walks each pane: every shown control of its forms that takes Tab is
// reached, a form itself never is, and a control reached inside a form is
// scrolled into the form's sight.
TEST_F(SettingsWindow, TabReachesEveryControlOfEachPaneAndScrollsItIntoSight)
{
    start();
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    window->resize(window->width(), 520);
    // The window manager answers the resize in its own time: a field scrolled
    // into a taller pane would be checked against the shorter one.
    ASSERT_TRUE(waitFor([&] { return window->height() == 520; })) << window->height();
    int formsWalked = 0;
    for (const SettingsTab tab : SettingsTabs::allCases()) {
        selectTab(window, tab);
        ASSERT_TRUE(waitFor([&] { return window->windowTitle() == SettingsTabs::navigationTitle(tab); }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const std::string pane = SettingsTabs::id(tab).toStdString();
        QList<SettingsForm *> forms;
        for (SettingsForm *form : window->findChildren<SettingsForm *>())
            if (form->isVisible())
                forms << form;
        // Of a group of exclusive choices Tab reaches one; arrows reach the others.
        const auto choices = [](QWidget *control) -> QButtonGroup * {
            auto *button = qobject_cast<QAbstractButton *>(control);
            return button && button->group() && button->group()->exclusive() ? button->group() : nullptr;
        };
        QSet<QWidget *> unreached;
        QSet<QButtonGroup *> unreachedChoices;
        for (SettingsForm *form : std::as_const(forms))
            for (QWidget *control : form->widget()->findChildren<QWidget *>())
                if (control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus)
                    && !control->focusProxy()) {
                    if (QButtonGroup *group = choices(control))
                        unreachedChoices.insert(group);
                    else
                        unreached.insert(control);
                }
        formsWalked += int(forms.size());

        QSet<QWidget *> seen;
        for (int press = 0; press < 300; ++press) {
            QWidget *before = QApplication::focusWidget();
            QTest::keyClick(before ? before : window, Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            if (focus == before) {
                // A text editor keeps its Tab: the window's own Tab moves on.
                QTest::keyClick(window, Qt::Key_Tab);
                focus = QApplication::focusWidget();
            }
            if (!focus || seen.contains(focus))
                break;
            seen.insert(focus);
            unreached.remove(focus);
            unreachedChoices.remove(choices(focus));
            EXPECT_EQ(qobject_cast<SettingsForm *>(focus), nullptr) << pane << ": a form takes the focus";
            for (SettingsForm *form : std::as_const(forms)) {
                if (focus == before || !form->widget()->isAncestorOf(focus))
                    continue;
                const QRect shown(focus->mapTo(form->viewport(), QPoint(0, 0)), focus->size());
                const QRect sight = form->viewport()->rect();
                EXPECT_TRUE(shown.top() >= sight.top() && shown.bottom() <= sight.bottom())
                    << pane << ": " << focus->objectName().toStdString() << " ("
                    << focus->metaObject()->className() << ") at " << shown.y() << ".." << shown.bottom()
                    << " outside 0.." << sight.bottom();
            }
        }
        QStringList missed;
        for (QWidget *control : std::as_const(unreached))
            if (control->isVisible())
                missed << QString::fromLatin1(control->metaObject()->className()) + u' ' + control->objectName();
        for (QButtonGroup *group : std::as_const(unreachedChoices))
            missed << u"the choices of "_s + group->buttons().constFirst()->objectName();
        EXPECT_TRUE(missed.isEmpty()) << pane << ": Tab never reaches " << missed.join(u", "_s).toStdString();
    }
    EXPECT_GT(formsWalked, 3);
}

TEST_F(SettingsWindow, EscapeAndCtrlWCloseTheWindow)
{
    start();
    for (const auto &[keys, modifiers] : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers()},
                                          std::pair{Qt::Key_W, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        // The main window asks again once the settings window has gone.
        mainWindow().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow()));
        QPointer<QWidget> window = openWithShortcut();
        ASSERT_TRUE(window);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : window.data(), keys, modifiers);
        EXPECT_TRUE(waitFor([&] { return !window || !window->isVisible(); }));
    }
}

} // namespace
} // namespace pellox
