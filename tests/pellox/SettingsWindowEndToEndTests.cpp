// The settings window of the real application, opened with Ctrl+, from the
// main window and driven as a person would; each state reached is saved as a
// screenshot in the light and dark schemes.
#include "AgentCore/ProjectInstructions.h"
#include "AgentCore/SkillCatalog.h"
#include "AgentCore/SubagentCatalog.h"
#include "AppModel/Settings/OpenRouterConnectCoordinator.h"
#include "AppModel/Settings/SettingsViewModel.h"
#include "AppModel/Settings/SkillsPaneController.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/SettingsView.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/app/e2e/AppHarness.h"
#include "pellox/PelloxApp.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

QByteArray settingsBytes()
{
    QFile file(SettingsStore::standard().filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

class SettingsWindow : public test::AppHarness {
protected:
    QWidget *openWithShortcut()
    {
        key(&mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
        QWidget *window = waitForVisible(u"settings"_s);
        if (window)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }

    static void selectTab(QWidget *window, SettingsTab tab)
    {
        auto *sidebar = find<QListWidget>(u"settingsSidebar"_s, window);
        const int row = static_cast<int>(SettingsTabs::allCases().indexOf(tab));
        click(sidebar->viewport(), sidebar->visualItemRect(sidebar->item(row)).center());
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
    for (const char *placeholder : {"account", "mcp", "credentials", "integrations", "dependencies"}) {
        selectTab(window, *settingsTabFromRawValue(QString::fromLatin1(placeholder)));
        screenshot(u"placeholder-"_s + QString::fromLatin1(placeholder), window, false);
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
    click(find<QPushButton>(u"general.colorScheme.light"_s, window));
    ASSERT_TRUE(waitFor([&] { return Kit::schemeOf(window) == ColorScheme::light; }));
    EXPECT_EQ(Kit::schemeOf(&mainWindow()), ColorScheme::light);
}

TEST_F(SettingsWindow, ModelsShowsAStoredKeyAsBulletsAndTypedTextSurvivesATabChange)
{
    const test::KeyringLock lock;
    for (const char *account : {Keychain::openRouterAccount, Keychain::openAIAccount, Keychain::anthropicAccount,
                                Keychain::geminiAccount, Keychain::gatewayAccount})
        Keychain::remove(QString::fromLatin1(account));
    ASSERT_TRUE(Keychain::set(u"sk-ant-e2e-stored"_s, QString::fromLatin1(Keychain::anthropicAccount)));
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
    test::LoopbackHttpServer router;
    router.route("/api/v1/auth/keys", test::ScriptedResponse::json(200, R"({"key":"sk-or-v1-e2e"})"));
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
    Keychain::remove(QString::fromLatin1(Keychain::openRouterAccount));
}

} // namespace
} // namespace pellox
