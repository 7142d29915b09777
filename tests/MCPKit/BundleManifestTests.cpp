/*
 * Pins how a bundle manifest is decoded and validated. The tests hand JSON text, either from a
 * fixture file or built by manifest(), to BundleManifest::decode and check the value that comes
 * back. Decoding and validation are separate steps: decode drops or defaults many malformed
 * members and throws DecodeError when the server or its mcp_config object is missing or mistyped,
 * while a blank name or command is left for validate() to reject. validationOf() turns that
 * rejection into an optional, so a table row can state the expected outcome.
 */
#include "MCPKit/BundleManifest.h"

#include <QFile>
#include <gtest/gtest.h>
#include "support/TempWorkspace.h"

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::testData;

namespace {

using Kind = BundleManifest::Server::Kind;
using FieldKind = BundleManifest::UserConfigField::Kind;
using Case = BundleManifest::ValidationError::Case;

// A file that does not open records a failure but lets the test go on. EXPECT is needed here
// because the ASSERT macros return without a value, which a function returning QByteArray cannot
// do.
QByteArray fixture(const char *name)
{
    QFile file(testData(u"MCPKit/"_s + QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A minimal manifest around the given members of the top object and of "mcp_config".
QByteArray manifest(const QByteArray &top, const QByteArray &mcpConfig = R"("command":"node")")
{
    // The comma is written only after a non-empty top, since JSON allows no leading comma:
    // manifest({}) gives {"server":{"mcp_config":{"command":"node"}}}. The top text must not hold
    // a "server" member of its own, as one is appended here.
    QByteArray text = "{";
    if (!top.isEmpty())
        text += top + ",";
    return text + R"("server":{"mcp_config":{)" + mcpConfig + "}}}";
}

// An empty result means the manifest passed, so EXPECT_FALSE(validationOf(m)) reads as "m is
// valid". An exception of another type is not caught and fails the test.
std::optional<Case> validationOf(const BundleManifest &m)
{
    try {
        m.validate();
        return std::nullopt;
    } catch (const BundleManifest::ValidationError &e) {
        return e.which();
    }
}

} // namespace

TEST(BundleManifest, ReadsAPublishedNodeBundle)
{
    const auto m = BundleManifest::decode(fixture("filesystem-manifest.json"));
    EXPECT_EQ(m.manifestVersion, u"0.2"_s);
    EXPECT_EQ(m.label(), u"Filesystem"_s);
    EXPECT_EQ(m.author, (BundleManifest::Author{.name = u"Example Maintainers"_s, .url = u"https://example.org"_s}));
    EXPECT_EQ(m.server.type, Kind::node);
    EXPECT_EQ(m.server.entryPoint, u"server/index.js"_s);
    // Decoding keeps the ${...} placeholders as text; expanding them is not its job.
    EXPECT_EQ(m.server.mcpConfig.args,
              (QStringList{u"${__dirname}/server/index.js"_s, u"${user_config.allowed_directories}"_s}));
    EXPECT_EQ(m.server.mcpConfig.env.value(u"LOG_LEVEL"_s), u"info"_s);
    ASSERT_EQ(m.userConfig.size(), 2);
    const auto dirs = m.userConfig.value(u"allowed_directories"_s);
    EXPECT_EQ(dirs.type, FieldKind::directory);
    EXPECT_TRUE(dirs.required);
    EXPECT_TRUE(dirs.multiple);
    // The setting takes several values, so its default is an array, again with the placeholder
    // unexpanded.
    EXPECT_EQ(dirs.defaultValue, JSONValue::array({JSONValue::string(u"${HOME}/Desktop"_s)}));
    EXPECT_TRUE(m.userConfig.value(u"api_key"_s).sensitive);
    // Both optionals must hold a value before the next check dereferences them, hence ASSERT.
    ASSERT_TRUE(m.compatibility && m.compatibility->runtimes);
    EXPECT_EQ(m.compatibility->runtimes->node, u">=16.0.0"_s);
    EXPECT_FALSE(validationOf(m));
}

TEST(BundleManifest, ReadsPlatformOverridesUnderEitherKeyAndAppliesLinux)
{
    // "platform_overrides" as real bundles write it; only "linux" applies here.
    const auto python = BundleManifest::decode(fixture("python-manifest.json"));
    EXPECT_EQ(python.manifestVersion, u"0.1"_s);
    EXPECT_FALSE(python.author);  // a numeric email fails the author only
    EXPECT_FALSE(python.userConfig.value(u"port"_s).required);  // "yes" is not a boolean
    EXPECT_EQ(python.userConfig.value(u"port"_s).defaultValue, JSONValue::number(8080));
    ASSERT_TRUE(python.server.mcpConfig.platforms);
    // Decoding keeps the overrides of both platforms; the choice is made later, in
    // forCurrentPlatform().
    EXPECT_EQ(python.server.mcpConfig.platforms->size(), 2);
    const auto linux = python.server.mcpConfig.forCurrentPlatform();
    EXPECT_EQ(linux.command, u"python3"_s);
    EXPECT_EQ(linux.args, python.server.mcpConfig.args);
    EXPECT_EQ(linux.env, (QMap<QString, QString>{{u"PYTHONPATH"_s, u"${__dirname}/lib:${__dirname}/linux-lib"_s}}));

    const auto binary = BundleManifest::decode(fixture("binary-manifest.json"));
    // The surrounding spaces survive, so the fallback to the name does not trim it, and validation
    // below still accepts such a name.
    EXPECT_EQ(binary.label(), u"  indexer "_s);  // an empty display name falls back
    const auto linuxBinary = binary.server.mcpConfig.forCurrentPlatform();
    EXPECT_EQ(linuxBinary.command, u"${__dirname}/bin/indexer-linux"_s);
    EXPECT_EQ(linuxBinary.args, (QStringList{u"--stdio"_s, u"--quiet"_s}));
    EXPECT_FALSE(validationOf(binary));
}

TEST(BundleManifest, FallsBackMemberByMember)
{
    const auto bare = BundleManifest::decode(manifest({}));
    EXPECT_EQ(bare.manifestVersion, u"0"_s);
    EXPECT_EQ(bare.name, QString());
    EXPECT_TRUE(bare.userConfig.isEmpty());
    EXPECT_FALSE(bare.server.mcpConfig.platforms);
    // A missing name decodes as an empty string without an error; validate() is what objects to
    // it.
    EXPECT_EQ(validationOf(bare), Case::emptyName);

    struct Row {
        QByteArray top;
        QByteArray mcpConfig;
        std::function<void(const BundleManifest &)> check;
    };
    // A numeric manifest_version is not converted, so 2 gives way to the dxt_version "1", while
    // the string "2" wins over it. One bad entry can cost its whole map: "b":5 empties userConfig
    // although "a" is well formed, and the numeric win32 command drops the linux override too. An
    // unknown setting type such as "colour" is milder and reads as string.
    const Row rows[] = {
        {R"("manifest_version":"2","dxt_version":"1")", R"("command":"node")",
         [](const auto &m) { EXPECT_EQ(m.manifestVersion, u"2"_s); }},
        {R"("manifest_version":2,"dxt_version":"1")", R"("command":"node")",
         [](const auto &m) { EXPECT_EQ(m.manifestVersion, u"1"_s); }},
        {R"("version":3,"author":"me")", R"("command":"node")",
         [](const auto &m) { EXPECT_FALSE(m.version); EXPECT_FALSE(m.author); }},
        {R"("user_config":{"a":{"type":"string"},"b":5})", R"("command":"node")",
         [](const auto &m) { EXPECT_TRUE(m.userConfig.isEmpty()); }},
        {R"("user_config":{"a":{"type":"colour"}})", R"("command":"node")",
         [](const auto &m) { EXPECT_EQ(m.userConfig.value(u"a"_s).type, FieldKind::string); }},
        {{}, R"("command":"node","platforms":{"linux":{"args":["x"]},"win32":{"command":3}})",
         [](const auto &m) { EXPECT_FALSE(m.server.mcpConfig.platforms); }},
        {{}, R"("command":"node","args":["a"],"env":{"K":"v"},"platforms":{"linux":{"env":{"O":"w"}}})",
         [](const auto &m) {
             // The override gives just env, so command and args come from the base. Its env
             // replaces the base map instead of being merged into it: "O" is present and "K" is
             // gone.
             const auto c = m.server.mcpConfig.forCurrentPlatform();
             EXPECT_EQ(c.command, u"node"_s);
             EXPECT_EQ(c.args, QStringList{u"a"_s});
             EXPECT_EQ(c.env, (QMap<QString, QString>{{u"O"_s, u"w"_s}}));
         }},
        {R"("compatibility":{"platforms":"linux"})", R"("command":"node")",
         [](const auto &m) { EXPECT_FALSE(m.compatibility); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((row.top + " / " + row.mcpConfig).toStdString());
        row.check(BundleManifest::decode(manifest(row.top, row.mcpConfig)));
    }
}

TEST(BundleManifest, FailsOnlyWithoutServerAndItsConfig)
{
    // The texts get one level deeper at a time: no object at all, no server, a server that is an
    // array, a server without mcp_config, and an mcp_config that is a string.
    for (const QByteArray &text : {QByteArray("[]"), QByteArray("not json"), QByteArray(R"({"name":"x"})"),
                                  QByteArray(R"({"server":[]})"), QByteArray(R"({"server":{"type":"node"}})"),
                                  QByteArray(R"({"server":{"mcp_config":"node"}})")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_THROW(BundleManifest::decode(text), DecodeError);
    }
    // An unknown server type falls back to node, and an mcp_config object with no members is
    // enough to decode.
    EXPECT_EQ(BundleManifest::decode(R"({"server":{"type":"rust","mcp_config":{}}})").server.type, Kind::node);
}

TEST(BundleManifest, ValidatesNameCommandAndBinaryLocation)
{
    struct Row {
        QByteArray top;
        QByteArray mcpConfig;
        std::optional<Case> expected;
    };
    // A name of spaces and tabs counts as empty, but a lone line feed, written as a JSON escape,
    // does not. The ${__dirname} rule binds binary servers: the same kind of absolute path passes
    // for a node server.
    const Row rows[] = {
        {R"("name":"\n")", R"("command":"node")", std::nullopt},
        {R"("name":" \t ")", R"("command":"node")", Case::emptyName},
        {R"("name":"x")", R"("command":"   ")", Case::emptyCommand},
        {R"("name":"x","server":{"type":"binary","mcp_config":{"command":"/usr/bin/tool"}})", {}, Case::binaryWithoutDirname},
        {R"("name":"x","server":{"type":"binary","mcp_config":{"command":"${__dirname}/bin/tool"}})", {}, std::nullopt},
        {R"("name":"x","server":{"type":"node","mcp_config":{"command":"/usr/bin/node"}})", {}, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.top.toStdString());
        // A row with an empty mcpConfig brings its own "server" in top, so it is just wrapped in
        // braces; manifest() would add a second "server" member.
        const QByteArray text = row.mcpConfig.isEmpty() ? "{" + row.top + "}" : manifest(row.top, row.mcpConfig);
        EXPECT_EQ(validationOf(BundleManifest::decode(text)), row.expected);
    }
    // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(BundleManifest::ValidationError(Case::binaryWithoutDirname).what(),
                 "binary server command must reference ${__dirname}");
}
