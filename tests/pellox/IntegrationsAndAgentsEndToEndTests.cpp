// The Integrations tab and the Dependencies tab's external agents of the real
// application's settings window, driven as a person would, with the real
// keyring and stand-in codex and claude programs first on the search path;
// each state reached is saved as a screenshot in the light and dark schemes.
#include "AppModel/Connections/ExternalAgentRowController.h"
#include "AppUI/Connections/ExternalAgentSettingsView.h"
#include "AppUI/Settings/SettingsView.h"
#include "AppModel/Settings/SettingsTab.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "CredentialKit/IntegrationStore.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/ScopedEnv.h"
#include "support/app/WidgetDriving.h"
#include "support/app/e2e/SettingsWindowHarness.h"
#include "support/external/AgentStandIns.h"
#include "pellox/PelloxApp.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

// Adds only a label reader to the settings-window harness; both tests below find widgets by object
// name, so renaming one in the application breaks the look-ups here.
class ConnectionsWindow : public test::SettingsWindowHarness {
protected:
    // A missing label reads as an empty string, so a comparison with expected text fails as a
    // plain mismatch and a waitFor around it just polls again, with no null pointer to guard
    // against.
    static QString labelText(const QString &name, const QWidget *in)
    {
        auto *label = find<QLabel>(name, in);
        return label ? label->text() : QString();
    }
};

// Seeds two instances and one secret before the application starts, then follows one settings
// window through listing, adding and removing, checking the keyring and the stored file besides
// the widgets.
TEST_F(ConnectionsWindow, IntegrationsListsTwoTypesWithTheirSecretsStatusesAddsAndRemoves)
{
    // A local, so it is held until the test returns, past the last keyring call below; keep it
    // ahead of the first one.
    const test::KeyringLock lock;
    // Used by position further down: 0 is the BigQuery key, 1 the PostgreSQL password, 2 the
    // Snowflake password. Reordering the list changes what those checks look at.
    const QStringList accounts{Keychain::integrationAccount(u"bq-prod"_s, u"serviceKey"_s),
                               Keychain::integrationAccount(u"pg-main"_s, u"password"_s),
                               Keychain::integrationAccount(u"snow"_s, u"password"_s)};
    // A run that stopped at an ASSERT never reached the clean-up at the end. A password left for
    // pg-main would turn its expected "missing" into "stored".
    for (const QString &account : accounts)
        Keychain::remove(account);
    const IntegrationStore store;
    // PostgreSQL is saved first although BigQuery is expected on top, so the order check below
    // cannot pass merely by showing the instances as saved.
    store.saveInstances(
        {IntegrationInstance{.typeID = u"postgres"_s, .name = u"pg-main"_s, .description = u"orders replica"_s,
                             .fields = {{u"host"_s, u"db.internal"_s}, {u"database"_s, u"orders"_s},
                                        {u"user"_s, u"reader"_s}}},
         IntegrationInstance{.typeID = u"bigquery"_s, .name = u"bq-prod"_s, .description = {},
                             .fields = {{u"projectId"_s, u"acme-analytics"_s}, {u"location"_s, u"EU"_s}}}});
    // Only the BigQuery secret is set, which gives one row of each status: stored for bq-prod,
    // missing for pg-main.
    ASSERT_TRUE(Keychain::set(u"{\"private_key\":\"-----BEGIN-----\"}"_s, accounts[0]));
    start();
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    selectTab(window, SettingsTab::integrations);
    EXPECT_EQ(window->windowTitle(), u"Integrations"_s);
    ASSERT_TRUE(waitForVisible(u"integrations.instance.bq-prod"_s, std::chrono::seconds(20), window));
    EXPECT_EQ(labelText(u"integrations.instance.bq-prod.secret.serviceKey"_s, window),
              u"Service-account JSON key: ✓ stored"_s);
    EXPECT_EQ(labelText(u"integrations.instance.pg-main.secret.password"_s, window), u"Password: ⚠️ missing"_s);
    // BigQuery before PostgreSQL, as the catalog orders them.
    QWidget *bigQuery = find(u"integrations.group.bigquery"_s, window);
    QWidget *postgres = find(u"integrations.group.postgres"_s, window);
    ASSERT_TRUE(bigQuery && postgres);
    EXPECT_LT(bigQuery->y(), postgres->y());
    EXPECT_FALSE(find<QPushButton>(u"integrations.add"_s, window)->isEnabled());
    screenshot(u"integrations-two-types"_s, window);

    // A Snowflake instance added through the form.
    auto *typeBox = find<QComboBox>(u"integrations.type"_s, window);
    find<QScrollArea>(u"integrationsPane"_s, window)->ensureWidgetVisible(typeBox);
    ASSERT_TRUE(test::chooseFromComboBox(typeBox, u"Snowflake"_s));
    auto *name = find<QLineEdit>(u"integrations.name"_s, window);
    ASSERT_TRUE(waitFor([&] { return name->hasFocus(); })) << "a type change focuses the name";
    type(name, u"snow"_s);
    // Completes the object name from the field's key: "account" finds integrations.field.account.
    // It returns nothing because ASSERT_TRUE needs a void function, and a failed assert leaves
    // only this lambda, not the test.
    const auto fill = [&](const QString &field, const QString &text) {
        auto *edit = find<QLineEdit>(u"integrations.field."_s + field, window);
        ASSERT_TRUE(edit);
        click(edit);
        type(edit, text);
    };
    fill(u"account"_s, u"acme-eu1"_s);
    fill(u"user"_s, u"agent"_s);
    // The trailing space is deliberate: the keyring check below expects it back, so trimming the
    // secret anywhere on the way would fail the test.
    fill(u"password"_s, u"hunter2 "_s);
    EXPECT_EQ(find<QLineEdit>(u"integrations.field.password"_s, window)->echoMode(), QLineEdit::Password);
    auto *add = find<QPushButton>(u"integrations.add"_s, window);
    ASSERT_TRUE(add->isEnabled());
    find<QScrollArea>(u"integrationsPane"_s, window)->ensureWidgetVisible(add);
    click(add);
    auto *status = find<QLabel>(u"integrations.status"_s, window);
    ASSERT_TRUE(waitFor([&] {
        return status->isVisible() && status->text() == u"Added 'snow' (Snowflake). Secrets stored in keyring."_s;
    })) << status->text().toStdString();
    ASSERT_TRUE(waitForVisible(u"integrations.instance.snow"_s, std::chrono::seconds(10), window));
    EXPECT_EQ(Keychain::get(accounts[2]), u"hunter2 "_s);
    // Reads the instances file itself from disk. The text searched for lacks the trailing space,
    // so a trimmed copy of the password would be found too.
    QFile file(store.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("hunter2"));
    EXPECT_EQ(find<QLineEdit>(u"integrations.name"_s, window)->text(), u""_s);
    find<QScrollArea>(u"integrationsPane"_s, window)->ensureWidgetVisible(status);
    screenshot(u"integrations-added"_s, window, false);

    // Removing acts at once, and takes the secret with it.
    auto *trash = find<QToolButton>(u"integrations.instance.bq-prod.delete"_s, window);
    ASSERT_TRUE(trash);
    find<QScrollArea>(u"integrationsPane"_s, window)->ensureWidgetVisible(trash);
    click(trash);
    // Only the row's disappearance is waited for. The keyring and group checks after it look once,
    // so the secret must already be gone when the row goes.
    ASSERT_TRUE(waitFor([&] { return !find(u"integrations.instance.bq-prod"_s, window); }));
    EXPECT_FALSE(Keychain::exists(accounts[0]));
    // bq-prod was the only BigQuery instance, so its group heading goes with it, while pg-main
    // stays.
    EXPECT_FALSE(find(u"integrations.group.bigquery"_s, window));
    EXPECT_TRUE(find(u"integrations.instance.pg-main"_s, window));

    for (const QString &account : accounts)
        Keychain::remove(account);
}

TEST_F(ConnectionsWindow, DependenciesShowsBothAgentsAndCodexsSignInStreamsIntoTheSheetAndEndsConnected)
{
    const test::AgentStandIns agents;
    // The directory through which script and test signal each other by empty files: the test
    // creates "go" to let the sign-in finish, and the script creates "signed-in", which turns its
    // later status answers to success. The script's wait is bounded at 300 rounds of 0.1 s, about
    // 30 seconds, after which it goes on without "go". The path is pasted between single quotes,
    // so it must contain none.
    const QByteArray recorded = agents.recorded();
    // Signed out until its sign-in has run; the sign-in waits for the test's go.
    agents.write(u"codex"_s, "if [ \"$1 $2\" = 'login status' ]; then\n"
                             "  if [ -f '" + recorded + "/signed-in' ]; then echo 'Logged in using ChatGPT'; exit 0; fi\n"
                             "  echo 'Not logged in'; exit 1\n"
                             "fi\n"
                             "if [ \"$1 $2\" = 'login --device-auth' ]; then\n"
                             "  echo 'Welcome to Codex'\n"
                             "  echo 'Open this link in your browser: https://auth.openai.test/codex/device'\n"
                             "  echo 'Enter this one-time code:  4F2K-9QXD'\n"
                             "  i=0; while [ ! -f '" + recorded + "/go' ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
                             "  echo 'Successfully logged in'\n"
                             "  touch '" + recorded + "/signed-in'; exit 0\n"
                             "fi\nexit 2\n");
    // Ignores its arguments: whatever the application asks, claude answers as signed in. The row's
    // status joins authMethod and apiProvider from this answer.
    agents.write(u"claude"_s, "echo '{\"loggedIn\":true,\"authMethod\":\"claude.ai\",\"apiProvider\":\"firstParty\"}'\n");
    const test::ScopedEnv path("PATH",
                               (agents.env().searchPaths.first() + u':' + qEnvironmentVariable("PATH")).toUtf8());
    start();
    QWidget *window = openWithShortcut();
    ASSERT_TRUE(window);
    selectTab(window, SettingsTab::dependencies);
    ASSERT_TRUE(waitForVisible(u"dependenciesPane"_s, std::chrono::seconds(10), window));
    // Rows are built anew at each change: each look-up finds the current one.
    const auto part = [&](const QString &agent, const QString &name) -> QWidget * {
        // The row comes first because both agents' rows use the same part names, such as
        // externalAgent.status; searching the whole window could return the other agent's.
        QWidget *row = find(u"externalAgent."_s + agent, window);
        return row ? find(name, row) : nullptr;
    };
    const auto text = [&](const QString &agent, const QString &name) {
        auto *label = qobject_cast<QLabel *>(part(agent, name));
        return label ? label->text() : QString();
    };
    ASSERT_TRUE(waitFor([&] { return text(u"codex"_s, u"externalAgent.status"_s) == u"installed, not connected"_s; }))
        << text(u"codex"_s, u"externalAgent.status"_s).toStdString();
    ASSERT_TRUE(waitFor([&] { return text(u"claude"_s, u"externalAgent.status"_s) == u"claude.ai · firstParty"_s; }));
    // Compares only the end, since the directory in front of /codex differs between runs; the text
    // after the dash is the script's own output.
    EXPECT_TRUE(text(u"codex"_s, u"externalAgent.detail"_s).endsWith(u"/codex — Not logged in"_s));
    EXPECT_FALSE(part(u"claude"_s, u"externalAgent.connect"_s));
    auto *connectButton = qobject_cast<QPushButton *>(part(u"codex"_s, u"externalAgent.connect"_s));
    ASSERT_TRUE(connectButton);
    EXPECT_EQ(connectButton->text(), u"Connect…"_s);
    auto *pane = find<QScrollArea>(u"dependenciesPane"_s, window);
    pane->ensureWidgetVisible(find(u"externalAgent.claude"_s, window));
    screenshot(u"dependencies-external-agents"_s, window);

    // Fetched again because the row may have been rebuilt since the first look-up, leaving the
    // earlier pointer dangling.
    connectButton = qobject_cast<QPushButton *>(part(u"codex"_s, u"externalAgent.connect"_s));
    click(connectButton);
    auto *sheet = waitForVisible<QDialog>(u"externalAgentLogin"_s, std::chrono::seconds(10));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size(), QSize(480, 320));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(labelText(u"externalAgentLogin.title"_s, sheet), u"Connect codex"_s);
    ASSERT_TRUE(waitFor([&] { return labelText(u"externalAgentLogin.line.3"_s, sheet) ==
                                     u"Enter this one-time code:  4F2K-9QXD"_s; }));
    EXPECT_EQ(labelText(u"externalAgentLogin.line.0"_s, sheet), u"Starting codex login…"_s);
    EXPECT_EQ(find<QPushButton>(u"externalAgentLogin.button"_s, sheet)->text(), u"Cancel"_s);
    EXPECT_TRUE(find(u"externalAgentLogin.spinner"_s, sheet)->isVisible());
    screenshot(u"login-sheet-streaming"_s, sheet);

    // Opening for writing creates the file, and its existence is all the script tests for.
    QFile go(agents.recordedPath(u"go"_s));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(waitFor([&] { return labelText(u"externalAgentLogin.line.5"_s, sheet) == u"✓ Connected."_s; }));
    EXPECT_EQ(labelText(u"externalAgentLogin.line.4"_s, sheet), u"Successfully logged in"_s);
    EXPECT_EQ(find<QPushButton>(u"externalAgentLogin.button"_s, sheet)->text(), u"Done"_s);
    EXPECT_FALSE(find(u"externalAgentLogin.spinner"_s, sheet)->isVisible());
    screenshot(u"login-sheet-connected"_s, sheet, false);
    click(find<QPushButton>(u"externalAgentLogin.button"_s, sheet));
    ASSERT_TRUE(waitFor([&] { return !find(u"externalAgentLogin"_s); }));
    // The new text comes from codex's status command, which now finds "signed-in"; the row must
    // therefore have asked again after the sign-in.
    ASSERT_TRUE(waitFor([&] { return text(u"codex"_s, u"externalAgent.status"_s) == u"Logged in using ChatGPT"_s; }));
    EXPECT_FALSE(part(u"codex"_s, u"externalAgent.connect"_s));
    EXPECT_TRUE(part(u"codex"_s, u"externalAgent.recheck"_s));
}

} // namespace
} // namespace pellox
