// The MCP servers pane, its rows and the bundle configuration sheet, driven
// headless against the real coordinator, real bundles packed with zip, the
// pinned npm servers and the real keyring.
#include "AppModel/Connections/MCPBundleConfigSheetController.h"
#include "AppModel/Connections/MCPCoordinator.h"
#include "AppModel/Connections/MCPServerRowController.h"
#include "AppModel/Connections/MCPServersViewController.h"
#include "MCPKit/MCPConfigStore.h"
#include "MCPKit/MCPPaths.h"
#include "Secrets/Keychain.h"

#include "MCPKit/MCPTestServers.h"
#include "support/Processes.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
using namespace std::chrono_literals;

namespace {

// Upper bound for coordinator tasks run to their end, wide enough for starting a node process.
constexpr auto kServerTime = 60s;
using Field = BundleManifest::UserConfigField;
using Sheet = MCPBundleConfigSheetController;
using Row = MCPServerRowController;

// Bundle names here also become file names and parts of ids, so each gets 8 random hex digits, as
// in "notes-1a2b3c4d".
QString uniqueName(const QString &stem)
{
    return stem + u"-"_s + QUuid::createUuid().toString(QUuid::Id128).left(8).toLower();
}

// Fills in only the name and the settings, which is all the sheet tests need; such a manifest
// could not launch a server.
BundleManifest manifestWith(QMap<QString, Field> userConfig)
{
    BundleManifest manifest;
    manifest.name = u"sheet"_s;
    manifest.userConfig = std::move(userConfig);
    return manifest;
}

// Keeps the order of the fields, so that a comparison checks the sorting along with the content.
QStringList keysOf(const QList<Sheet::Field> &fields)
{
    QStringList keys;
    for (const Sheet::Field &field : fields)
        keys.append(field.key);
    return keys;
}

// Exercises the sheet by itself, with no pane and no coordinator. What it hands over is caught by
// two callbacks shared by all the sheets made here.
TEST(MCPBundleConfigSheet, ListsRequiredFieldsFirstAndSavesOnlyWhenEveryRequiredOneHoldsAValue)
{
    const Field required{.required = true};
    const Field optional{};
    // Beta and zeta are required and come first, ordered by key; the optional alpha follows,
    // although it would sort before zeta in one common list.
    EXPECT_EQ(keysOf(Sheet::fields(manifestWith({{u"zeta"_s, required}, {u"alpha"_s, optional}, {u"Beta"_s, required}}))),
              (QStringList{u"Beta"_s, u"zeta"_s, u"alpha"_s}));

    // Empty until a sheet really saves, which is how a refused save is told from one that went
    // through.
    std::optional<std::pair<QMap<QString, QString>, bool>> saved;
    int cancelled = 0;
    const auto onSave = [&](QMap<QString, QString> values, bool trusted) { saved = {values, trusted}; };
    const auto onCancel = [&] { ++cancelled; };

    // A required text filled, then cleared; spaces count as filled.
    Sheet text(u"Configure X"_s, manifestWith({{u"token"_s, Field{.required = true, .sensitive = true}}}), {}, onSave,
               onCancel);
    EXPECT_FALSE(text.canSave());
    text.setValue(u"token"_s, u"  "_s);
    EXPECT_TRUE(text.canSave());
    text.setValue(u"token"_s, u""_s);
    EXPECT_FALSE(text.canSave());
    // Calling save directly has no effect while canSave is false, so the rule does not depend on a
    // disabled button alone.
    text.save();
    EXPECT_FALSE(saved) << "Save is disabled";
    text.cancel();
    EXPECT_EQ(cancelled, 1);

    // A required switch counts once used, also switched back off.
    Sheet toggle(u"t"_s, manifestWith({{u"strict"_s, Field{.type = Field::Kind::boolean, .required = true}}}), {},
                 onSave, onCancel);
    // A required switch that has not been touched has no value yet; being off is not taken as an
    // answer.
    EXPECT_FALSE(toggle.canSave());
    toggle.setSwitch(u"strict"_s, true);
    // Switching on and off again leaves the stored text "false", which is a value and satisfies
    // the requirement.
    toggle.setSwitch(u"strict"_s, false);
    EXPECT_TRUE(toggle.canSave());
    toggle.setTrusted(true);
    toggle.save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->first, (QMap<QString, QString>{{u"strict"_s, u"false"_s}}));
    EXPECT_TRUE(saved->second);

    // Initial values for every required key: Save at once, the values handed over.
    Sheet prefilled(u"p"_s, manifestWith({{u"a"_s, required}, {u"b"_s, optional}}), {{u"a"_s, u"1"_s}}, onSave, onCancel);
    EXPECT_TRUE(prefilled.canSave());

    // No settings: Save at once with the initial values; trust starts off.
    Sheet empty(u"e"_s, manifestWith({}), {{u"kept"_s, u"x"_s}}, onSave, onCancel);
    EXPECT_TRUE(empty.fields().isEmpty());
    EXPECT_FALSE(empty.trusted());
    // The key "kept" is in no manifest field, yet it is handed over unchanged. Initial values
    // therefore pass through even where the sheet shows nothing for them.
    empty.save();
    // The toggle sheet has already filled this, so it is the new content, not its mere presence,
    // that shows the last save arrived.
    EXPECT_EQ(saved->first, (QMap<QString, QString>{{u"kept"_s, u"x"_s}}));
    EXPECT_FALSE(saved->second);

    // A present but empty title is shown as it is; a missing one is the key.
    const auto labels = Sheet::fields(manifestWith({{u"a"_s, Field{.title = u""_s}}, {u"b"_s, Field{}}}));
    // An empty title and an absent one are different cases: only the absent one falls back to the
    // key.
    EXPECT_EQ(Sheet::label(labels.at(0)), u""_s);
    EXPECT_EQ(Sheet::label(labels.at(1)), u"b"_s);
    EXPECT_EQ(Sheet::placeholder(labels.at(0)), u"optional"_s);
}

// Pins down the exact colour and wording for each state a row can show, including a row without
// any status.
TEST(MCPServerRow, StatusDotAndTextForEveryState)
{
    // Twenty accented letters, forty x and twenty family emoji make 80 visible characters. A
    // failure message is cut after 60 of them, so the accented letters and the x remain and no
    // emoji does.
    const QString eighty = QString(u"é"_s).repeated(20) + QString(u"x"_s).repeated(40) + u"👩‍👩‍👧"_s.repeated(20);
    const QString sixty = QString(u"é"_s).repeated(20) + QString(u"x"_s).repeated(40);
    // A row without a status looks the same as a disabled one. The wording is fixed, too: one tool
    // still reads "1 tools", and an empty list of keys leaves "needs config: " with nothing behind
    // it.
    const struct {
        std::optional<MCPServerStatus> status;
        ColorRole dot;
        QString text;
    } cases[] = {
        {std::nullopt, ColorRole::gray, u"disabled"_s},
        {MCPServerStatus{MCPServerStatus::Connected{1}}, ColorRole::green, u"connected · 1 tools"_s},
        {MCPServerStatus{MCPServerStatus::Failed{eighty}}, ColorRole::red, u"failed: "_s + sixty},
        {MCPServerStatus{MCPServerStatus::NeedsConfig{}}, ColorRole::yellow, u"needs config: "_s},
        {MCPServerStatus{MCPServerStatus::NeedsConfig{{u"a"_s, u"b"_s}}}, ColorRole::yellow, u"needs config: a, b"_s},
        {MCPServerStatus{MCPServerStatus::NeedsRuntime{MCPEnv::Runtime::npx}}, ColorRole::yellow, u"needs npx"_s},
        {MCPServerStatus{MCPServerStatus::Disabled{}}, ColorRole::gray, u"disabled"_s},
        {MCPServerStatus{MCPServerStatus::Connecting{}}, ColorRole::orange, u"connecting…"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Row::dotColor(c.status), c.dot) << c.text.toStdString();
        EXPECT_EQ(Row::statusText(c.status), c.text);
    }
}

// Checks the three texts of a row as functions of the server's configuration alone, without a
// pane.
TEST(MCPServerRow, SourceBadgeCommandLineAndSecretsLine)
{
    // Arguments without a command keep the separating space, so a and b give " a b". A bundle
    // shows no command line, and an empty list of secret keys gives the same empty text as none.
    const struct {
        MCPServerConfig server;
        QString badge;
        QString command;
        QString secrets;
    } cases[] = {
        {{.id = u"m"_s, .source = MCPServerConfig::Manual{}}, u"manual"_s, u""_s, u""_s},
        {{.id = u"m"_s, .source = MCPServerConfig::Manual{}, .args = QStringList{u"a"_s, u"b"_s}}, u"manual"_s,
         u" a b"_s, u""_s},
        {{.id = u"i"_s, .source = MCPServerConfig::Imported{}, .command = u"npx"_s, .args = QStringList{u"-y"_s, u"srv"_s},
          .secretKeys = QStringList{u"TOKEN"_s, u"KEY"_s}},
         u"imported"_s, u"npx -y srv"_s, u"secrets: TOKEN, KEY (in keyring)"_s},
        {{.id = u"i"_s, .source = MCPServerConfig::Imported{}, .command = u"node"_s, .secretKeys = QStringList{}},
         u"imported"_s, u"node"_s, u""_s},
        {{.id = u"b"_s, .source = MCPServerConfig::Bundle{u"/x"_s, u"0.2"_s}}, u"bundle"_s, u""_s, u""_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Row::sourceBadge(c.server.source), c.badge);
        EXPECT_EQ(Row::commandLine(c.server), c.command);
        EXPECT_EQ(Row::secretsLine(c.server), c.secrets);
    }
}

// Each test gets one coordinator on a private data folder and makes its own pane on top of it.
class MCPServersPane : public ::testing::Test {
protected:
    // The initialisers run in this order, and it has to stay: the folder first, then the
    // environment variable pointing to it, then the coordinator, whose paths are worked out from
    // that variable.
    TempWorkspace ws;
    ScopedEnv dataHome{"XDG_DATA_HOME", ws.mkdir(u"data"_s).toUtf8()};
    QStringList accounts;
    std::unique_ptr<MCPCoordinator> coordinator =
        std::make_unique<MCPCoordinator>(MCPConfigStore::defaultPath(), MCPPaths::extensionsRoot());

    void TearDown() override
    {
        // Stops the servers before the keychain items they were started with are removed.
        runTask(coordinator->shutdown(), kServerTime);
        for (const QString &account : std::as_const(accounts))
            Keychain::remove(account);
    }

    // A bundle archive packed as users get it, around the pinned memory
    // server, with these settings.
    QString packBundle(const QString &name, const QByteArray &userConfig, const QByteArray &env = "{}")
    {
        // Both userConfig and env are spliced into the manifest as they are and have to be valid
        // JSON. The name is used for the folder and the archive, so it must differ between bundles
        // of one test.
        const QString entry = mcpPackageEntry(u"server-memory"_s);
        const QString folder = u"pack-"_s + name;
        // The display name is empty on purpose: titles and notes then have to use the plain name,
        // as the tests expect.
        ws.write(folder + u"/manifest.json"_s, R"({"manifest_version": "0.2", "name": ")" + name.toUtf8() + R"(",
            "display_name": "", "description": "Notes kept in a graph",
            "server": {"type": "node", "entry_point": ")" + entry.toUtf8() + R"(",
                       "mcp_config": {"command": "node", "args": [")" + entry.toUtf8() + R"("], "env": )" + env + R"(}},
            "user_config": )" + userConfig + "}");
        QProcess zip;
        // Zipping from inside the folder puts manifest.json at the archive's root, where a bundle
        // has it.
        zip.setWorkingDirectory(ws.path(folder));
        zip.start(u"zip"_s, {u"-q"_s, u"-r"_s, ws.path(name + u".mcpb"_s), u"."_s});
        EXPECT_TRUE(zip.waitForFinished(30'000));
        EXPECT_EQ(zip.exitCode(), 0);
        return ws.path(name + u".mcpb"_s);
    }

    // The raw text of the servers file, for checking that no secret ended up in it. A file that
    // cannot be opened gives an empty text.
    QString serversFile() const
    {
        QFile file(MCPConfigStore::defaultPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // False as well for an id that has no status yet, so it can be polled right after an install.
    bool connected(const QString &id) const
    {
        const auto status = coordinator->status(id);
        return status && std::holds_alternative<MCPServerStatus::Connected>(status->state);
    }
};

// Goes through the ways an install can end: with a sheet to fill in, saved at once, cancelled, or
// failed. Note and rows carry over from one step to the next, so the order of the steps counts.
TEST_F(MCPServersPane, InstallsBundlesWithAndWithoutRequiredSettingsAndReportsABrokenArchive)
{
    MCPServersViewController pane(*coordinator);
    pane.shown();
    EXPECT_TRUE(pane.rows().isEmpty());

    // A required secret: the sheet opens; the secret goes to the keyring only.
    const QString secretName = uniqueName(u"notes"_s);
    const QString secretBundle = packBundle(secretName, R"({
        "token": {"type": "string", "title": "Token", "sensitive": true, "required": true},
        "memory_file": {"type": "file", "title": "Memory file", "required": true}})",
        R"({"MEMORY_FILE_PATH": "${user_config.memory_file}", "NOTES_TOKEN": "${user_config.token}"})");
    pane.installBundle(secretBundle);
    // installBundle returns at once and the archive is unpacked in the background, so the pending
    // install is what to wait for.
    ASSERT_TRUE(eventually([&] { return pane.pendingInstall().has_value(); }, 60s));
    EXPECT_EQ(pane.pendingTitle(), u"Configure "_s + secretName);
    EXPECT_TRUE(pane.note().isEmpty());
    // While the sheet is open the bundle is unpacked but has no row.
    EXPECT_TRUE(pane.rows().isEmpty());
    // Copied now, because the pending install is cleared after saving and the id is still needed
    // for the keychain and the status.
    const QString id = pane.pendingInstall()->id;
    accounts.append(Keychain::mcpAccount(id, u"token"_s));
    pane.savePending({{u"token"_s, u"tok-sheet-secret"_s}, {u"memory_file"_s, ws.path(u"graph.jsonl"_s)}}, true);
    // Saving runs in the background too. The sheet stays up until the values are stored, so right
    // after the call the install is still pending.
    EXPECT_TRUE(pane.pendingInstall()) << "the sheet closes once stored";
    ASSERT_TRUE(eventually([&] { return !pane.pendingInstall(); }, 60s));
    EXPECT_TRUE(pane.note().isEmpty()) << "a sheet install writes no note";
    EXPECT_EQ(Keychain::get(Keychain::mcpAccount(id, u"token"_s)), u"tok-sheet-secret"_s);
    // The row keeps only the name of the secret; its value must not appear anywhere in the file.
    EXPECT_FALSE(serversFile().contains(u"tok-sheet-secret"_s));
    ASSERT_EQ(pane.rows().size(), 1);
    EXPECT_TRUE(pane.rows().first()->server().trusted);
    ASSERT_TRUE(eventually([&] { return connected(id); }, 60s));

    // Only optional settings: saved at once, untrusted, with the note.
    const QString plainName = uniqueName(u"plain"_s);
    pane.installBundle(packBundle(plainName, R"({"label": {"type": "string"}})",
                                  R"({"MEMORY_FILE_PATH": ")" + ws.path(u"plain.jsonl"_s).toUtf8() + R"("})"));
    // The sheet install left the note empty, so any text at all means that this install has ended,
    // well or badly.
    ASSERT_TRUE(eventually([&] { return !pane.note().isEmpty(); }, 60s));
    EXPECT_EQ(pane.note(), u"Installed "_s + plainName + u"."_s);
    EXPECT_FALSE(pane.pendingInstall());
    ASSERT_EQ(pane.rows().size(), 2);
    // No one was asked about trust here, so the row starts without it.
    EXPECT_FALSE(pane.rows().at(1)->server().trusted);
    EXPECT_FALSE(pane.rows().at(1)->server().userConfigValues);

    // A sheet cancelled leaves the note and the list.
    pane.installBundle(packBundle(uniqueName(u"cancelled"_s), R"({"k": {"type": "string", "required": true}})"));
    ASSERT_TRUE(eventually([&] { return pane.pendingInstall().has_value(); }, 60s));
    // Cancelling takes effect at once, unlike saving, so nothing has to be waited for.
    pane.cancelPending();
    EXPECT_FALSE(pane.pendingInstall());
    EXPECT_EQ(pane.note(), u"Installed "_s + plainName + u"."_s);
    EXPECT_EQ(pane.rows().size(), 2);

    // Not an archive.
    ws.write(u"broken.mcpb"_s, "this is no zip");
    pane.installBundle(ws.path(u"broken.mcpb"_s));
    // The note still holds the text of the earlier install, so the wait has to look for the new
    // beginning and not just for any text.
    ASSERT_TRUE(eventually([&] { return pane.note().startsWith(u"Install failed: "_s); },
                           60s)) << pane.note().toStdString();
    // A reason has to follow the fixed beginning of the message.
    EXPECT_GT(pane.note().size(), QString(u"Install failed: "_s).size());
    EXPECT_EQ(pane.rows().size(), 2);
}

// Imports four files in turn and checks the note after each: a mixed one, one in an editor's
// layout, one with nothing usable and one with a wrong type.
TEST_F(MCPServersPane, ImportsConfigurationFilesAndSaysWhatWasSkipped)
{
    MCPServersViewController pane(*coordinator);
    const QString memoryName = uniqueName(u"memory"_s);
    // A desktop tool's file: a token in env, a remote entry.
    QJsonObject desktop{
        {memoryName, QJsonObject{{u"command"_s, u"node"_s},
                                 {u"args"_s, QJsonArray{mcpPackageEntry(u"server-memory"_s)}},
                                 {u"env"_s, QJsonObject{{u"MEMORY_FILE_PATH"_s, ws.path(u"graph.jsonl"_s)},
                                                        {u"NOTES_API_TOKEN"_s, u"tok-imported"_s}}}}},
        {u"hosted"_s, QJsonObject{{u"type"_s, u"sse"_s}, {u"url"_s, u"https://mcp.example.com/sse"_s}}},
        {u"weather"_s, QJsonObject{{u"url"_s, u"https://mcp.example.com/weather"_s}}},
    };
    ws.write(u"desktop.json"_s, QJsonDocument(QJsonObject{{u"mcpServers"_s, desktop}}).toJson());
    pane.importConfig(ws.path(u"desktop.json"_s));
    ASSERT_TRUE(eventually([&] { return !pane.note().isEmpty(); }, 60s));
    // One server came in; the two skipped ones are listed by name, each with its reason, separated
    // by commas.
    EXPECT_EQ(pane.note(), u"Imported 1 server(s). Skipped: hosted (remote/SSE — stdio only), "
                           "weather (remote/SSE — stdio only)"_s);
    ASSERT_EQ(pane.rows().size(), 1);
    // The account depends on the id the import gave the row, so it is taken from the row itself.
    accounts.append(Keychain::mcpAccount(pane.rows().first()->id(), u"NOTES_API_TOKEN"_s));
    EXPECT_EQ(pane.rows().first()->server().secretKeys, QStringList{u"NOTES_API_TOKEN"_s});
    EXPECT_EQ(Row::secretsLine(pane.rows().first()->server()), u"secrets: NOTES_API_TOKEN (in keyring)"_s);
    EXPECT_FALSE(serversFile().contains(u"tok-imported"_s));
    ASSERT_TRUE(eventually([&] { return connected(pane.rows().first()->id()); }, 60s));

    // An editor's file: "servers" with a type on each entry.
    ws.write(u"editor.json"_s, R"({"servers": {"fs": {"type": "stdio", "command": "node", "args": [")" +
                                   mcpPackageEntry(u"server-filesystem"_s).toUtf8() + R"(", ")" + ws.root().toUtf8() +
                                   R"("]}}})");
    pane.importConfig(ws.path(u"editor.json"_s));
    // The note is already set from the first import, so the wait is for the exact new text.
    ASSERT_TRUE(eventually([&] { return pane.note() == u"Imported 1 server(s)."_s; },
                           60s)) << pane.note().toStdString();
    ASSERT_EQ(pane.rows().size(), 2);
    EXPECT_EQ(pane.rows().at(1)->id(), u"fs"_s);
    EXPECT_EQ(Row::commandLine(pane.rows().at(1)->server()),
              u"node "_s + mcpPackageEntry(u"server-filesystem"_s) + u" "_s + ws.root());

    // Only a remote entry.
    ws.write(u"remote.json"_s, R"({"mcpServers": {"hosted": {"type": "sse", "url": "https://mcp.example.com/sse"}}})");
    pane.importConfig(ws.path(u"remote.json"_s));
    ASSERT_TRUE(eventually([&] { return pane.note().startsWith(u"Imported 0"_s); }, 60s));
    EXPECT_EQ(pane.note(), u"Imported 0 server(s). Skipped: hosted (remote/SSE — stdio only)"_s);

    // A value that is not text: nothing written, the place named.
    const QString before = serversFile();
    // The port is a JSON number where a text is needed. The whole import fails over it, and the
    // note has to name the key so that the user can find the place.
    ws.write(u"typed.json"_s, R"({"mcpServers": {"x": {"command": "node", "env": {"PORT": 8080}}}})");
    pane.importConfig(ws.path(u"typed.json"_s));
    ASSERT_TRUE(eventually([&] { return pane.note().startsWith(u"Import failed: "_s); },
                           60s)) << pane.note().toStdString();
    EXPECT_TRUE(pane.note().contains(u"\"PORT\""_s)) << pane.note().toStdString();
    EXPECT_EQ(serversFile(), before);
}

// Presses the buttons of two rows, one that runs and one whose command is refused, and checks that
// row objects and their test results outlive the reloads that each change brings.
TEST_F(MCPServersPane, RowsTestEnableAndRemoveTheirServerAndKeepTheirStateAcrossReloads)
{
    // This random pair goes into the memory server's environment, so that its process can be found
    // and later seen to be gone.
    const QByteArray marker = "PELLOX_PANE_SERVER=" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    MCPConfigStore store(MCPConfigStore::defaultPath());
    // A UUID without braces has no equals sign, so splitting the marker gives just two parts, the
    // name and the value.
    store.upsert(MCPServerConfig{.id = u"memory"_s,
                                 .name = u"Memory"_s,
                                 .source = MCPServerConfig::Manual{},
                                 .command = u"node"_s,
                                 .args = QStringList{mcpPackageEntry(u"server-memory"_s)},
                                 .env = QMap<QString, QString>{{u"MEMORY_FILE_PATH"_s, ws.path(u"m.jsonl"_s)},
                                                               {QString::fromUtf8(marker.split('=').first()),
                                                                QString::fromUtf8(marker.split('=').last())}}});
    // A bundle whose command is no known runtime.
    ws.write(u"shell/manifest.json"_s, R"({"manifest_version": "0.2", "name": "shell",
        "server": {"type": "node", "entry_point": "run.sh",
                   "mcp_config": {"command": "/bin/sh", "args": ["${__dirname}/run.sh"]}}})");
    // The refused bundle's script would create this file if it were run.
    const QString ran = ws.path(u"ran"_s);
    ws.write(u"shell/run.sh"_s, "touch '" + ran.toUtf8() + "'\n");
    store.upsert(MCPServerConfig{.id = u"shell"_s, .name = u"Shell"_s,
                                 .source = MCPServerConfig::Bundle{ws.path(u"shell"_s), u"0.2"_s}});

    MCPServersViewController pane(*coordinator);
    // The pane exists before the refresh and has to take up the rows the refresh finds.
    runTask(coordinator->refresh(), kServerTime);
    ASSERT_EQ(pane.rows().size(), 2);
    // These pointers are kept for the rest of the test, which works only because the pane reuses a
    // row object for as long as its server is listed.
    Row *memory = pane.row(u"memory"_s);
    Row *shell = pane.row(u"shell"_s);
    ASSERT_TRUE(eventually([&] { return connected(u"memory"_s); }, 60s));
    EXPECT_TRUE(Row::statusText(memory->status()).startsWith(u"connected · "_s));
    EXPECT_TRUE(processWithEnvironment(marker));

    memory->test();
    // The flag is set within the call to test() itself, so the second press below is certain to
    // meet a running test.
    EXPECT_TRUE(memory->testing());
    memory->test();  // a second press while one runs does nothing
    ASSERT_TRUE(eventually([&] { return !memory->testing(); }, 60s));
    ASSERT_TRUE(memory->testResult());
    EXPECT_TRUE(memory->testResult()->startsWith(u"✓ "_s)) << memory->testResult()->toStdString();
    EXPECT_TRUE(memory->testResult()->contains(u" tool(s): "_s));
    EXPECT_TRUE(memory->testResult()->contains(u"create_entities"_s));

    shell->test();
    ASSERT_TRUE(eventually([&] { return !shell->testing(); }, 60s));
    // The refusal is shown in the row in the same words the coordinator uses, with a cross in
    // front.
    EXPECT_EQ(shell->testResult(),
              u"✗ refused to launch /bin/sh: MCP commands must be a known runtime (node, npx, uvx, python)"_s);
    EXPECT_FALSE(QFileInfo::exists(ran));

    // The enable switch off ends the server's process; the test's result
    // stays through the reloads.
    memory->setEnabled(false);
    ASSERT_TRUE(eventually([&] { return Row::statusText(memory->status()) == u"disabled"_s; }, 60s));
    // The same object as before the change, not a new one with the same id. A replaced row would
    // have lost its test result.
    EXPECT_EQ(pane.row(u"memory"_s), memory);
    EXPECT_FALSE(memory->server().enabled);
    EXPECT_EQ(Row::dotColor(memory->status()), ColorRole::gray);
    // The status changes first and the process may need a little longer to exit.
    EXPECT_TRUE(eventually([&] { return !processWithEnvironment(marker); }, 30s));
    EXPECT_TRUE(memory->testResult()->startsWith(u"✓ "_s));
    // Trust can be changed while the server is off; the new value is seen once the row has been
    // read back.
    memory->setTrusted(true);
    ASSERT_TRUE(eventually([&] { return memory->server().trusted; }, 60s));

    // A server removed meanwhile: its test says so.
    MCPConfigStore(MCPConfigStore::defaultPath()).remove(u"shell"_s);
    shell->test();
    ASSERT_TRUE(eventually([&] { return !shell->testing(); }, 60s));
    EXPECT_EQ(shell->testResult(), u"✗ notFound"_s);

    memory->remove();
    // Both rows disappear: memory through its own button, and shell because the reload that
    // follows finds it gone from the file.
    ASSERT_TRUE(eventually([&] { return pane.rows().isEmpty(); }, 60s));
    EXPECT_FALSE(serversFile().contains(u"\"memory\""_s));
}

// Edits an installed bundle three times: saved as it opened, saved with changes, and with its
// manifest gone. Values the sheet cannot show, above all the secret, have to survive the first
// edit.
TEST_F(MCPServersPane, EditingABundleKeepsEverySettingTheUserDidNotTouch)
{
    const QString name = uniqueName(u"edit"_s);
    const QString bundle = packBundle(name, R"({
        "token": {"type": "string", "sensitive": true, "required": true},
        "folders": {"type": "directory", "multiple": true},
        "verbose": {"type": "boolean"},
        "limit": {"type": "number"},
        "label": {"type": "string"},
        "memory_file": {"type": "file", "required": true}})",
        R"({"MEMORY_FILE_PATH": "${user_config.memory_file}", "NOTES_TOKEN": "${user_config.token}"})");
    // Installed and saved through the coordinator, so that the edit starts from a known row
    // without going through the pane.
    const auto installed = runTask(coordinator->installBundle(bundle), kServerTime);
    accounts.append(Keychain::mcpAccount(installed.id, u"token"_s));
    runTask(coordinator->saveBundle(installed,
                                    {{u"token"_s, u"tok-kept"_s},
                                     {u"folders"_s, u"/srv/a, /srv/b"_s},
                                     {u"verbose"_s, u"true"_s},
                                     {u"limit"_s, u"3.50"_s},
                                     {u"label"_s, u"Notes"_s},
                                     {u"memory_file"_s, ws.path(u"notes.jsonl"_s)}},
                                    true),
            kServerTime);
    // A number stored by hand, as another tool may write it.
    MCPServerConfig stored = coordinator->servers().first();
    // The sheet saves numbers as text, so a real number can only come from elsewhere; the row has
    // to be able to show it all the same.
    stored.userConfigValues->insert(u"limit"_s, 4.0);
    runTask(coordinator->upsert(stored), kServerTime);
    stored = coordinator->servers().first();

    // Stored values are turned back into the texts the sheet shows: the list is joined with a
    // comma and a space, and the number 4.0 becomes "4". The token is left out, since its value is
    // in the keychain.
    EXPECT_EQ(Row::bundleInitialValues(stored),
              (QMap<QString, QString>{{u"folders"_s, u"/srv/a, /srv/b"_s},
                                      {u"verbose"_s, u"true"_s},
                                      {u"limit"_s, u"4"_s},
                                      {u"label"_s, u"Notes"_s},
                                      {u"memory_file"_s, ws.path(u"notes.jsonl"_s)}}));

    MCPServersViewController pane(*coordinator);
    Row *row = pane.row(installed.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->editTitle(), u"Edit "_s + name);
    // The manifest is read again from the install folder in the background, so the edit is open
    // only once editingBundle is set.
    row->editConfiguration();
    ASSERT_TRUE(eventually([&] { return row->editingBundle().has_value(); }, 60s));
    EXPECT_EQ(row->editingBundle()->id, installed.id);

    // Saved through the sheet as it opened, trust left off.
    std::optional<std::pair<QMap<QString, QString>, bool>> handed;
    // Built from the row's own title, manifest and initial values, which is what a user would see
    // on opening the edit.
    Sheet sheet(row->editTitle(), row->editingBundle()->manifest, Row::bundleInitialValues(row->server()),
                [&](QMap<QString, QString> values, bool trusted) { handed = {values, trusted}; }, [] {});
    EXPECT_FALSE(sheet.canSave()) << "the required secret is not shown";
    // Tells the sheet which secrets are already stored. The required token then counts as filled
    // although its field is empty, and saving becomes possible.
    sheet.setKeptSecrets(row->server().secretKeys.value_or(QStringList()));
    EXPECT_TRUE(sheet.canSave()) << "the required secret is stored and kept";
    // The required fields come first in key order, memory_file and then token, so the token is at
    // position 1.
    EXPECT_EQ(sheet.placeholderFor(sheet.fields().at(1)), u"stored in keyring — leave empty to keep"_s);
    EXPECT_EQ(keysOf(sheet.fields()).mid(0, 2), (QStringList{u"memory_file"_s, u"token"_s}));
    sheet.save();
    ASSERT_TRUE(handed);
    // The token is not among the values handed over, and that absence means the stored one is to
    // be kept.
    row->saveEdit(handed->first, handed->second);
    ASSERT_TRUE(eventually([&] { return !row->editingBundle(); }, 60s));

    const MCPServerConfig edited = coordinator->servers().first();
    // The list and the switch come back with their types. The limit is now the text "4" where it
    // was the number 4.0, because it went through a text field.
    EXPECT_EQ(edited.userConfigValues, (QMap<QString, MCPServerConfig::ConfigStoredValue>{
                                           {u"folders"_s, QStringList{u"/srv/a"_s, u"/srv/b"_s}},
                                           {u"verbose"_s, true},
                                           {u"limit"_s, u"4"_s},
                                           {u"label"_s, u"Notes"_s},
                                           {u"memory_file"_s, ws.path(u"notes.jsonl"_s)}}));
    EXPECT_EQ(edited.secretKeys, QStringList{u"token"_s});
    // The secret is still the one from the first save, and the row still lists its key.
    EXPECT_EQ(Keychain::get(Keychain::mcpAccount(installed.id, u"token"_s)), u"tok-kept"_s);
    EXPECT_FALSE(edited.trusted);
    EXPECT_EQ(edited.source, stored.source);
    // The server can start again after the edit, which needs both the stored file path and the
    // kept token.
    ASSERT_TRUE(eventually([&] { return connected(installed.id); }, 60s));

    // Cleared values are dropped; a new secret replaces the stored one.
    row->editConfiguration();
    ASSERT_TRUE(eventually([&] { return row->editingBundle().has_value(); }, 60s));
    // An empty label is removed, and so are folders, verbose and limit, which are not handed over
    // at all. Ordinary settings are replaced as a whole; only a secret that is left out is kept.
    row->saveEdit({{u"label"_s, u""_s}, {u"token"_s, u"tok-new"_s}, {u"memory_file"_s, ws.path(u"n.jsonl"_s)}}, true);
    ASSERT_TRUE(eventually([&] { return !row->editingBundle(); }, 60s));
    const MCPServerConfig second = coordinator->servers().first();
    EXPECT_EQ(second.userConfigValues, (QMap<QString, MCPServerConfig::ConfigStoredValue>{
                                           {u"memory_file"_s, ws.path(u"n.jsonl"_s)}}));
    EXPECT_EQ(Keychain::get(Keychain::mcpAccount(installed.id, u"token"_s)), u"tok-new"_s);
    EXPECT_TRUE(second.trusted);

    // A manifest that no longer reads: nothing opens.
    QFile::remove(std::get<MCPServerConfig::Bundle>(second.source).installDir + u"/manifest.json"_s);
    row->editConfiguration();
    // The manifest is read on a worker; its answer comes back to the row.
    ASSERT_TRUE(test::poolWorkDelivered());
    EXPECT_FALSE(row->editingBundle());
}

} // namespace

namespace {

// A servers file that does not read shows as unreadable with its reason in
// place of "No MCP servers yet.", and an edit made meanwhile says it was not
// saved, leaving the file as it is; once the file reads again, so does the pane.
TEST_F(MCPServersPane, AServersFileThatCannotBeReadShowsWhyAndNoEditSavesOverIt)
{
    const QString path = MCPConfigStore::defaultPath();
    // Nothing has been saved in this data folder yet, so the folder for the file may not exist.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Breaks off in the middle of a key, as an interrupted write would leave it, so it cannot be
    // read as JSON.
    const QByteArray truncated = R"([{"id":"files","name":"Files","comm)";
    {
        // The inner scope closes the file, which writes out its buffer before the coordinator
        // reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(truncated);
    }
    MCPServersViewController pane(*coordinator);
    runTask(coordinator->reload(), kServerTime);
    EXPECT_TRUE(pane.rows().isEmpty());
    // An empty list alone would look like a user without servers; the reason is what tells the two
    // apart.
    ASSERT_TRUE(pane.unreadable().has_value());
    EXPECT_EQ(pane.fileName(), u"servers.json"_s);

    // The task ends normally although nothing was saved. The failure is reported through the note,
    // so a caller that only awaits the task does not learn of it.
    runTask(coordinator->upsert(MCPServerConfig{.id = u"new"_s, .name = u"New"_s, .source = MCPServerConfig::Manual{},
                                                .command = u"node"_s}),
            kServerTime);
    // Both placeholders are filled in one call, so a percent sign in the path cannot be taken for
    // a placeholder.
    EXPECT_EQ(pane.note(), u"Couldn't save: %1 cannot be read (%2). It was left as it is and nothing was saved"_s.arg(
                               path, *pane.unreadable()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared byte for byte: saving over the damaged file would have destroyed entries that the
    // user might still rescue by hand.
    EXPECT_EQ(file.readAll(), truncated);
    file.close();

    // An absent file counts as an empty list and not as an error, so removing the damaged one is
    // enough to make saving possible again.
    ASSERT_TRUE(QFile::remove(path));
    // Switched off this time, so that the successful save does not also launch a server.
    runTask(coordinator->upsert(MCPServerConfig{.id = u"new"_s, .name = u"New"_s, .source = MCPServerConfig::Manual{},
                                                .enabled = false, .command = u"node"_s}),
            kServerTime);
    // A save that succeeds clears both the reason shown in the pane and the coordinator's record
    // of the failed save.
    EXPECT_FALSE(pane.unreadable().has_value());
    EXPECT_FALSE(coordinator->saveFailure().has_value());
    EXPECT_EQ(pane.rows().size(), 1);
}

} // namespace
