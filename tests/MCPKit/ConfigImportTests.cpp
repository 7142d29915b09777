/*
 * Pins the import of server lists from other programs' JSON configuration files.
 * ConfigImport::parse takes the file's bytes, a policy for secrets and the servers already
 * configured, and returns the servers, the secrets bound for the keychain and a line for each
 * entry it passed over. An entry that cannot run as a local command is skipped and the rest still
 * imported, whereas a member of the wrong type makes parse throw a DecodeError for the whole file.
 * The existing servers matter for the ids given out and for the enabled and trusted switches.
 */
#include "MCPKit/ConfigImport.h"

#include "Secrets/Keychain.h"
#include "Support/Error.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using ConfigImport::SecretPolicy;
using ConfigImport::SecretWrite;

namespace {

// Keeps the order and any duplicates, so comparing the list checks the sorting as well as the ids.
QStringList ids(const QList<MCPServerConfig> &servers)
{
    QStringList result;
    for (const MCPServerConfig &server : servers)
        result.append(server.id);
    return result;
}

// The same reason is given for every skipped entry, even for one passed over because its command
// is empty.
QString skippedLine(const QString &name)
{
    return name + u" (remote/SSE \u2014 stdio only)"_s;
}

} // namespace

TEST(ConfigImport, ImportsADesktopConfigurationMovingTheTokenToTheKeychain)
{
    // The shape of a desktop assistant's "claude_desktop_config.json".
    const QByteArray file = R"({
      "globalShortcut": "Ctrl+Space",
      "mcpServers": {
        "GitHub": {
          "command": "npx",
          "args": ["-y", "@modelcontextprotocol/server-github"],
          "env": {"GITHUB_PERSONAL_ACCESS_TOKEN": "ghp_abc123", "LOG_LEVEL": "debug", "API_BASE": ""}
        },
        "filesystem": {
          "command": "npx",
          "args": ["-y", "@modelcontextprotocol/server-filesystem", "/home/me/Documents"]
        },
        "memory": {"command": "node", "args": null, "env": null}
      }
    })";
    const ConfigImport::Result moved = ConfigImport::parse(file, SecretPolicy::moveLikelySecrets, {});
    // Ids are lower-cased, but the order follows the names as written: "GitHub" comes before
    // "filesystem" because an upper-case G (71) sorts before a lower-case f (102).
    EXPECT_EQ(ids(moved.servers), (QStringList{u"github"_s, u"filesystem"_s, u"memory"_s}));
    EXPECT_TRUE(moved.skipped.isEmpty());

    const MCPServerConfig &github = moved.servers.at(0);
    // A new import starts enabled but not trusted. The token leaves env and its key is listed in
    // secretKeys. API_BASE also matches secretPattern(), yet its value is empty and it stays in
    // env.
    EXPECT_EQ(github, (MCPServerConfig{
                          .id = u"github"_s,
                          .name = u"GitHub"_s,
                          .source = MCPServerConfig::Imported{},
                          .enabled = true,
                          .trusted = false,
                          .command = u"npx"_s,
                          .args = QStringList{u"-y"_s, u"@modelcontextprotocol/server-github"_s},
                          .env = QMap<QString, QString>{{u"LOG_LEVEL"_s, u"debug"_s}, {u"API_BASE"_s, u""_s}},
                          .secretKeys = QStringList{u"GITHUB_PERSONAL_ACCESS_TOKEN"_s},
                      }));
    // The account is spelled out here, so a change to its format shows up as a failure; the next
    // check ties it to Keychain::mcpAccount, which builds the accounts used for lookups.
    EXPECT_EQ(moved.secrets, (QList<SecretWrite>{{.account = u"mcp_github_GITHUB_PERSONAL_ACCESS_TOKEN"_s,
                                                  .value = u"ghp_abc123"_s}}));
    EXPECT_EQ(moved.secrets.at(0).account, Keychain::mcpAccount(u"github"_s, u"GITHUB_PERSONAL_ACCESS_TOKEN"_s));
    // A missing env stays unset and does not become an empty map.
    EXPECT_EQ(moved.servers.at(1).env, std::nullopt);
    EXPECT_EQ(moved.servers.at(1).secretKeys, std::nullopt);
    // An explicit null for args reads as an empty list, not as a mistyped member.
    EXPECT_EQ(moved.servers.at(2).args, QStringList());

    const ConfigImport::Result kept = ConfigImport::parse(file, SecretPolicy::keepInline, {});
    EXPECT_TRUE(kept.secrets.isEmpty());
    EXPECT_EQ(kept.servers.at(0).env->value(u"GITHUB_PERSONAL_ACCESS_TOKEN"_s), u"ghp_abc123"_s);
    // With nothing moved, secretKeys is unset, not an empty list.
    EXPECT_EQ(kept.servers.at(0).secretKeys, std::nullopt);
}

TEST(ConfigImport, ImportsAnEditorWorkspaceConfigurationAndSkipsRemoteServers)
{
    // The shape of an editor's ".vscode/mcp.json": "servers", a "type" on
    // every entry, and inputs the editor prompts for.
    const QByteArray file = R"({
      "inputs": [{"type": "promptString", "id": "github_token", "description": "Token", "password": true}],
      "servers": {
        "github": {
          "type": "stdio",
          "command": "docker",
          "args": ["run", "-i", "--rm", "-e", "GITHUB_PERSONAL_ACCESS_TOKEN", "ghcr.io/github/github-mcp-server"],
          "env": {"GITHUB_PERSONAL_ACCESS_TOKEN": "${input:github_token}"}
        },
        "remote": {"type": "http", "url": "https://api.example.com/mcp"},
        "events": {"type": "sse", "command": "node", "args": ["sse.js"]},
        "hosted": {"url": "https://mcp.example.com/sse", "headers": {"Authorization": "Bearer x"}},
        "empty": {"type": "stdio", "command": ""},
        "Shouting": {"type": "SSE", "command": "node"}
      }
    })";
    const ConfigImport::Result result = ConfigImport::parse(file, SecretPolicy::keepInline, {});
    // The type is compared case-sensitively: "SSE" is not taken for "sse", so "Shouting" is
    // imported for its command. It comes first because an upper-case S sorts before a lower-case
    // g.
    EXPECT_EQ(ids(result.servers), (QStringList{u"shouting"_s, u"github"_s}));
    EXPECT_EQ(result.servers.at(1).command, u"docker"_s);
    // The editor's prompt placeholder is carried over as plain text; nothing is filled in from
    // "inputs".
    EXPECT_EQ(result.servers.at(1).env->value(u"GITHUB_PERSONAL_ACCESS_TOKEN"_s), u"${input:github_token}"_s);
    // Skipped entries are sorted by name, not kept in file order. "events" is skipped for its type
    // although it has a command, "hosted" has neither type nor command, and "empty" is a stdio
    // entry with an empty command.
    EXPECT_EQ(result.skipped, (QStringList{skippedLine(u"empty"_s), skippedLine(u"events"_s),
                                           skippedLine(u"hosted"_s), skippedLine(u"remote"_s)}));
}

TEST(ConfigImport, ChoosesOneMapAndOrdersByName)
{
    // An empty "mcpServers" object still wins over "servers" and yields nothing, while a null one
    // counts as absent and lets "servers" be used. Names differing just in case are both kept,
    // ordered by character code: A (65), a (97), b (98).
    const struct {
        QByteArray file;
        QStringList names;
    } cases[] = {
        {R"({"mcpServers": {}, "servers": {"s": {"command": "node"}}})", {}},
        {R"({"mcpServers": null, "servers": {"s": {"command": "node"}}})", {u"s"_s}},
        {R"({"other": 1})", {}},
        {R"({"mcpServers": {"b": {"command": "x"}, "A": {"command": "x"}, "a": {"command": "x"}}})",
         {u"A"_s, u"a"_s, u"b"_s}},
    };
    for (const auto &c : cases) {
        // Names are compared here because ids are lower-cased, which would hide the order of "A"
        // and "a".
        QStringList names;
        for (const MCPServerConfig &server : ConfigImport::parse(c.file, SecretPolicy::keepInline, {}).servers)
            names.append(server.name);
        EXPECT_EQ(names, c.names) << c.file.toStdString();
    }
}

TEST(ConfigImport, RefusesAFileWithAMistypedMemberNamingThePlace)
{
    // The place is the quoted path of the offending member, down to a single variable. In the row
    // with both maps, "servers" is refused although "mcpServers" is the one that would be
    // imported, so both are checked for types.
    const struct {
        QByteArray file;
        const char *place;
    } cases[] = {
        {R"([{"command": "node"}])", "expected an object"},
        {"not json", "not JSON"},
        {R"({"mcpServers": {"fs": {"command": "node", "env": {"DEBUG": true}}}})", R"("mcpServers"."fs"."env"."DEBUG")"},
        {R"({"mcpServers": {"fs": {"command": "node", "args": "--stdio"}}})", R"("mcpServers"."fs"."args")"},
        {R"({"mcpServers": {"fs": {"command": ["node"]}}})", R"("mcpServers"."fs"."command")"},
        {R"({"mcpServers": {}, "servers": {"fs": {"command": "node", "env": {"PORT": 8080}}}})",
         R"("servers"."fs"."env"."PORT")"},
        {R"({"servers": []})", R"("servers")"},
    };
    for (const auto &c : cases) {
        try {
            ConfigImport::parse(c.file, SecretPolicy::keepInline, {});
            // Reached only when parse returns normally, which would otherwise let the row pass
            // unnoticed.
            ADD_FAILURE() << "imported " << c.file.toStdString();
        } catch (const DecodeError &e) {
            EXPECT_TRUE(e.description().contains(QString::fromUtf8(c.place))) << e.description().toStdString();
        }
    }
}

TEST(ConfigImport, KeepsBundleIdsApartAndCarriesSwitchesOver)
{
    const QByteArray file = R"({"mcpServers": {"My Server": {"command": "node"}, "tools": {"command": "node"}}})";
    // Both rows hold the opposite of a new import's switches, disabled and trusted, so it is
    // visible whether they were carried over.
    const QList<MCPServerConfig> existing{
        {.id = u"my_server"_s, .name = u"My Server"_s,
         .source = MCPServerConfig::Bundle{.installDir = u"/x"_s, .manifestVersion = u"0.2"_s}, .enabled = false,
         .trusted = true},
        {.id = u"tools"_s, .name = u"tools"_s, .source = MCPServerConfig::Imported{}, .enabled = false,
         .trusted = true},
    };
    const ConfigImport::Result result = ConfigImport::parse(file, SecretPolicy::moveLikelySecrets, existing);
    // "My Server" becomes my_server, which a bundle already owns, so the import gets the suffix
    // "-imported" and fresh switches. "tools" matches an earlier import, so it keeps its id and
    // that row's switches. ASSERT protects the indexing below.
    ASSERT_EQ(ids(result.servers), (QStringList{u"my_server-imported"_s, u"tools"_s}));
    EXPECT_TRUE(result.servers.at(0).enabled);
    EXPECT_FALSE(result.servers.at(0).trusted);
    EXPECT_FALSE(result.servers.at(1).enabled);
    EXPECT_TRUE(result.servers.at(1).trusted);
}

TEST(ConfigImport, RecognisesSecretLookingKeysAnywhereInAnyCase)
{
    // Ordinary words such as AUTHOR and KEYBOARD match too, because a hit inside a longer word
    // counts. Narrowing the pattern to whole words would break these rows.
    for (const QString &key : {u"api_base"_s, u"GITHUB_TOKEN"_s, u"OAuthClient"_s, u"AUTHOR"_s, u"KEYBOARD"_s,
                               u"db_passwd"_s, u"Credentials_File"_s})
        EXPECT_TRUE(ConfigImport::secretPattern().match(key).hasMatch()) << key.toStdString();
    for (const QString &key : {u"LOG_LEVEL"_s, u"PORT"_s, u"HOME"_s})
        EXPECT_FALSE(ConfigImport::secretPattern().match(key).hasMatch()) << key.toStdString();
}
