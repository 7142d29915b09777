/*
 * Pins how a stored server row becomes a LaunchSpec, or a ResolveError that says why it cannot
 * start. The resolve tests build a temporary workspace, put fake programs in a bin folder that
 * serves as the search path, and call resolveLaunchSpec with a row, a secret lookup over a map and
 * that environment. A bundle row takes its command line from the manifest that installBundle()
 * writes, with placeholders expanded and the command held to known runtimes. A configured row runs
 * its own command as written, with keychain secrets laid over its env. Both kinds inherit the
 * process environment without the back-end keys.
 */
#include "MCPKit/LaunchSpecResolver.h"

#include "Secrets/Keychain.h"

#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

using Secrets = QMap<QString, QString>;

// The lambda copies the map, because callers pass a temporary that is gone when the lookup runs.
// An account that is missing gives nullopt, while one stored with empty text gives an empty
// string; tests below rely on the difference.
LaunchSpecResolver::SecretLookup lookupIn(const Secrets &secrets)
{
    return [secrets](const QString &account) -> std::optional<QString> {
        if (secrets.contains(account))
            return secrets.value(account);
        return std::nullopt;
    };
}

// A folder of runnable programs to search, holding `names`.
MCPEnv searchFolder(const TempWorkspace &dir, const QStringList &names)
{
    for (const QString &name : names) {
        // The execute bits are added to the existing permissions so that the file counts as a
        // program; its content is just a shebang line.
        QFile file(dir.write(u"bin/"_s + name, "#!/bin/sh\n"));
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
    }
    // The search path lists this one folder, so each test decides which runtimes are installed.
    return MCPEnv{.searchPaths = {dir.mkdir(u"bin"_s)}};
}

// The row has no command, since a bundle's command comes from its manifest. Keychain accounts in
// the bundle tests are built from the id "weather" and must change along with it.
MCPServerConfig bundleRow(const QString &installDir)
{
    return MCPServerConfig{
        .id = u"weather"_s,
        .name = u"Weather Tools"_s,
        .source = MCPServerConfig::Bundle{.installDir = installDir, .manifestVersion = u"0.2"_s},
        .trusted = true,
    };
}

// mcpConfig and userConfig are pasted in unquoted and must be complete JSON objects, while type
// goes between quotes. Each call writes the same ext/weather/manifest.json, so a loop has to
// resolve one manifest before installing the next.
QString installBundle(const TempWorkspace &dir, const QByteArray &mcpConfig, const QByteArray &userConfig = "{}",
                      const QByteArray &type = "node")
{
    dir.write(u"ext/weather/manifest.json"_s, R"({"manifest_version": "0.2", "name": "weather", "version": "1.0.0",
        "server": {"type": ")" + type + R"(", "entry_point": "server/index.js", "mcp_config": )" + mcpConfig + R"(},
        "user_config": )" + userConfig + "}");
    return dir.path(u"ext/weather"_s);
}

// On an error the failure carries the description, and a default LaunchSpec lets the test run on,
// so further mismatches after that message are just its consequence.
LaunchSpec expectSpec(const LaunchSpecResolver::Outcome &outcome)
{
    if (const auto *error = std::get_if<ResolveError>(&outcome)) {
        ADD_FAILURE() << "resolve failed: " << error->description().toStdString();
        return {};
    }
    return std::get<LaunchSpec>(outcome);
}

// The text "(resolved)" makes an unexpected success visible in the comparison with the expected
// error.
QString errorText(const LaunchSpecResolver::Outcome &outcome)
{
    const auto *error = std::get_if<ResolveError>(&outcome);
    return error ? error->description() : u"(resolved)"_s;
}

} // namespace

TEST(LaunchSpecResolver, ExpandsABundlesCommandLineFromItsSettings)
{
    TempWorkspace dir;
    const MCPEnv env = searchFolder(dir, {u"node"_s});
    const QString installDir = installBundle(dir, R"({
        "command": "node",
        "args": ["${__dirname}/server/index.js", "--units=${user_config.units}", "${user_config.roots}",
                 "--port", "${user_config.port}", "--verbose=${user_config.verbose}", "--ratio=${user_config.ratio}",
                 "--home=${HOME}"],
        "env": {"API_KEY": "${user_config.api_key}", "EMPTY": "${user_config.unset}"}
    })", R"({
        "api_key": {"type": "string", "sensitive": true, "required": true},
        "units": {"type": "string", "default": "metric"},
        "roots": {"type": "directory", "multiple": true, "required": true},
        "port": {"type": "number", "required": true},
        "verbose": {"type": "boolean", "default": true},
        "ratio": {"type": "number", "default": 0.25},
        "unset": {"type": "string"}
    })");
    MCPServerConfig row = bundleRow(installDir);
    // A stored value beats the manifest's default: verbose is true there and false here, while
    // units has no stored value and keeps "metric". The api_key is sensitive, so it must come from
    // the keychain and the text in the row is ignored.
    row.userConfigValues = QMap<QString, MCPServerConfig::ConfigStoredValue>{
        {u"roots"_s, QStringList{u"/srv/a"_s, u"/srv/b c"_s}},
        {u"port"_s, 8080.0},
        {u"verbose"_s, false},
        {u"api_key"_s, QString(u"stored in the row, never read"_s)},
    };
    const LaunchSpec spec = expectSpec(LaunchSpecResolver::resolveLaunchSpec(
        row, lookupIn({{Keychain::mcpAccount(u"weather"_s, u"api_key"_s), u"sk-from-keychain"_s}}), env));

    EXPECT_EQ(spec.id, u"weather"_s);
    EXPECT_EQ(spec.slug, u"weather"_s);
    EXPECT_EQ(spec.displayName, u"Weather Tools"_s);
    EXPECT_EQ(spec.command, dir.path(u"bin/node"_s));
    // An argument that is nothing but a multiple-value setting becomes one argument per value, so
    // roots gives two, and the space in "/srv/b c" does not split it. Numbers lose a needless
    // fraction: 8080.0 prints as 8080, while 0.25 stays.
    EXPECT_EQ(spec.args, (QStringList{installDir + u"/server/index.js"_s, u"--units=metric"_s, u"/srv/a"_s,
                                      u"/srv/b c"_s, u"--port"_s, u"8080"_s, u"--verbose=false"_s, u"--ratio=0.25"_s,
                                      u"--home="_s + QDir::homePath()}));
    EXPECT_EQ(spec.env.value(u"API_KEY"_s), u"sk-from-keychain"_s);
    // The fallback text tells a variable that is set but empty from one that is absent. A setting
    // without a value expands to an empty string, and the variable is still passed.
    EXPECT_EQ(spec.env.value(u"EMPTY"_s, u"(unset)"_s), QString());
    EXPECT_TRUE(spec.env.contains(u"PATH"_s));
    // A bundle runs in its install folder; a configured command runs in the home folder.
    EXPECT_EQ(spec.cwd, installDir);
    EXPECT_TRUE(spec.trusted);
    EXPECT_TRUE(spec.enabled);
}

TEST(LaunchSpecResolver, TakesTheLinuxOverrideMemberByMember)
{
    TempWorkspace dir;
    // python3 is installed as well, so wrongly taking the darwin override would resolve without an
    // error and be caught by the command check.
    const MCPEnv env = searchFolder(dir, {u"node"_s, u"python3"_s});
    const LaunchSpec spec = expectSpec(LaunchSpecResolver::resolveLaunchSpec(
        bundleRow(installBundle(dir, R"({"command": "node", "args": ["base.js"], "env": {"A": "1"},
            "platform_overrides": {"darwin": {"command": "python3"}, "linux": {"args": ["linux.js"]}}})")),
        lookupIn({}), env));
    EXPECT_EQ(spec.command, dir.path(u"bin/node"_s));
    // The linux override has just args, which replace the base list; command and env come from the
    // base.
    EXPECT_EQ(spec.args, QStringList{u"linux.js"_s});
    EXPECT_EQ(spec.env.value(u"A"_s), u"1"_s);
}

TEST(LaunchSpecResolver, ReportsWhyABundleCannotStart)
{
    TempWorkspace dir;
    const MCPEnv env = searchFolder(dir, {u"node"_s});
    // Missing settings are listed in sorted order, and a keychain entry holding empty text counts
    // as missing, which puts token between alpha and zeta. The runtime check looks at the
    // program's file name: /bin/sh is refused, while ${__dirname}/node is allowed but reported as
    // not installed, although a node exists in the search folder. python3 is reported under the
    // name python.
    const struct {
        const char *what;
        QByteArray mcpConfig;
        QByteArray userConfig;
        QByteArray type;
        Secrets secrets;
        QString error;
    } cases[] = {
        {"settings without values, sorted", R"({"command": "node"})",
         R"({"zeta": {"type": "string", "required": true}, "alpha": {"type": "string", "required": true},
             "token": {"type": "string", "required": true, "sensitive": true}})",
         "node", {{Keychain::mcpAccount(u"weather"_s, u"token"_s), u""_s}},
         u"needs configuration: alpha, token, zeta"_s},
        {"an empty command", R"({"command": "${user_config.nothing}"})", "{}", "node", {},
         u"no command configured"_s},
        {"a program that is no runtime", R"({"command": "/bin/sh", "args": ["-c", "true"]})", "{}", "node", {},
         u"refused to launch /bin/sh: MCP commands must be a known runtime (node, npx, uvx, python)"_s},
        {"a runtime not installed", R"({"command": "npx"})", "{}", "node", {},
         u"needs npx \u2014 install it to use this server"_s},
        {"a bundled runtime that is not there", R"({"command": "${__dirname}/node"})", "{}", "node", {},
         u"needs node \u2014 install it to use this server"_s},
        {"python under its other name", R"({"command": "python3"})", "{}", "python", {},
         u"needs python \u2014 install it to use this server"_s},
    };
    for (const auto &c : cases) {
        const auto outcome = LaunchSpecResolver::resolveLaunchSpec(
            bundleRow(installBundle(dir, c.mcpConfig, c.userConfig, c.type)), lookupIn(c.secrets), env);
        EXPECT_EQ(errorText(outcome), c.error) << c.what;
    }

    const QString empty = dir.mkdir(u"empty"_s);
    // The error for a missing manifest names the full path that was tried.
    EXPECT_EQ(errorText(LaunchSpecResolver::resolveLaunchSpec(bundleRow(empty), lookupIn({}), env)),
              u"bundle manifest missing at "_s + empty + u"/manifest.json"_s);
    // Text that is not JSON and a manifest without a server give the same message; the decoder's
    // own detail is not passed on.
    for (const QByteArray &manifest : {QByteArray("not json"), QByteArray(R"({"name": "weather"})")}) {
        dir.write(u"broken/manifest.json"_s, manifest);
        EXPECT_EQ(errorText(LaunchSpecResolver::resolveLaunchSpec(bundleRow(dir.path(u"broken"_s)), lookupIn({}), env)),
                  u"invalid manifest: could not decode manifest.json"_s);
    }
}

TEST(LaunchSpecResolver, RunsAConfiguredCommandAsWrittenWithItsKeychainSecrets)
{
    TempWorkspace dir;
    const MCPEnv env = searchFolder(dir, {u"my-tool"_s});
    // The three secret keys cover the three outcomes: TOKEN has a keychain value, which beats the
    // inline one; GONE has no entry, so its inline value stays; EMPTY has an entry with empty
    // text, which is still set.
    const MCPServerConfig row{
        .id = u"tool"_s,
        .name = u"My Tool"_s,
        .source = MCPServerConfig::Imported{},
        .command = u"my-tool"_s,
        .args = QStringList{u"${HOME}/x"_s},
        .env = QMap<QString, QString>{{u"TOKEN"_s, u"inline"_s}, {u"OTHER"_s, u"kept"_s}, {u"GONE"_s, u"inline"_s}},
        .secretKeys = QStringList{u"TOKEN"_s, u"GONE"_s, u"EMPTY"_s},
    };
    const LaunchSpec spec = expectSpec(LaunchSpecResolver::resolveLaunchSpec(
        row,
        lookupIn({{Keychain::mcpAccount(u"tool"_s, u"TOKEN"_s), u"from-keychain"_s},
                  {Keychain::mcpAccount(u"tool"_s, u"EMPTY"_s), u""_s}}),
        env));
    // my-tool is not a known runtime, yet it resolves: the restriction applied to bundles does not
    // hold for a command the user configured.
    EXPECT_EQ(spec.command, dir.path(u"bin/my-tool"_s));
    // ${HOME} stays as literal text, because placeholders are expanded for bundles and not for
    // configured rows.
    EXPECT_EQ(spec.args, QStringList{u"${HOME}/x"_s});
    EXPECT_EQ(spec.env.value(u"TOKEN"_s), u"from-keychain"_s);
    EXPECT_EQ(spec.env.value(u"GONE"_s), u"inline"_s);
    EXPECT_EQ(spec.env.value(u"OTHER"_s), u"kept"_s);
    EXPECT_EQ(spec.env.value(u"EMPTY"_s, u"(unset)"_s), QString());
    EXPECT_EQ(spec.cwd, QDir::homePath());
    EXPECT_EQ(spec.slug, u"tool"_s);

    MCPServerConfig missing = row;
    missing.command = u"not-installed"_s;
    // The hint names node and not the missing command.
    EXPECT_EQ(errorText(LaunchSpecResolver::resolveLaunchSpec(missing, lookupIn({}), env)),
              u"needs node \u2014 install it to use this server"_s);
    // An unset command and an empty one give the same error.
    for (const std::optional<QString> &command : {std::optional<QString>(), std::optional(u""_s)}) {
        MCPServerConfig none = row;
        none.command = command;
        EXPECT_EQ(errorText(LaunchSpecResolver::resolveLaunchSpec(none, lookupIn({}), env)),
                  u"no command configured"_s);
    }
}

TEST(LaunchSpecResolver, KeepsTheBackEndKeysAwayFromServers)
{
    TempWorkspace dir;
    const MCPEnv env = searchFolder(dir, {u"node"_s});
    // The variables must be set before resolving, because the spec's env is built from the process
    // environment at that point.
    ScopedEnv openAI("OPENAI_API_KEY", "sk-openai");
    ScopedEnv anthropic("ANTHROPIC_API_KEY", "sk-anthropic");
    ScopedEnv unrelated("PELLOX_TEST_UNRELATED", "kept");
    const MCPServerConfig configured{.id = u"c"_s, .name = u"C"_s, .command = u"node"_s};
    const MCPServerConfig bundled = bundleRow(installBundle(dir, R"({"command": "node"})"));
    // Bundle rows and configured rows are both checked, so the keys have to be filtered out for
    // either kind.
    for (const MCPServerConfig &row : {configured, bundled}) {
        const LaunchSpec spec = expectSpec(LaunchSpecResolver::resolveLaunchSpec(row, lookupIn({}), env));
        EXPECT_FALSE(spec.env.contains(u"OPENAI_API_KEY"_s)) << row.id.toStdString();
        EXPECT_FALSE(spec.env.contains(u"ANTHROPIC_API_KEY"_s)) << row.id.toStdString();
        // Shows that the rest of the environment is inherited; without this check an empty env
        // would satisfy the two above.
        EXPECT_EQ(spec.env.value(u"PELLOX_TEST_UNRELATED"_s), u"kept"_s);
    }
}

TEST(LaunchSpecResolver, TurnsManifestDefaultsIntoSettingValues)
{
    using TemplateSubstitution::ConfigValue;
    // Scalars become text, with a whole number losing its fraction: 3.0 gives "3". In the array,
    // the six elements come back as five strings, the nested array, object and null at the end
    // leaving two empty ones. An object or a null on its own gives no value, which differs from an
    // empty string.
    const struct {
        QByteArray json;
        std::optional<ConfigValue> value;
    } cases[] = {
        {"true", ConfigValue(u"true"_s)},
        {"3.0", ConfigValue(u"3"_s)},
        {"-2", ConfigValue(u"-2"_s)},
        {"2.5", ConfigValue(u"2.5"_s)},
        {"1e300", ConfigValue(u"1e+300"_s)},
        {"\"text\"", ConfigValue(u"text"_s)},
        {R"(["a", 1, false, [2], {}, null])", ConfigValue(QStringList{u"a"_s, u"1"_s, u"false"_s, u""_s, u""_s})},
        {"{}", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LaunchSpecResolver::jsonToConfigValue(JSONValue::decode(c.json)), c.value) << c.json.toStdString();
}
