#include "MCPKit/LaunchSpecResolver.h"
#include "MCPKit/MCPBundleInstaller.h"

#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
using MCPBundleInstaller::BundleError;
using MCPBundleInstaller::Installed;

namespace {

QByteArray manifest(const QString &name, const QByteArray &extra = {})
{
    return R"({"manifest_version": "0.2", "name": ")" + name.toUtf8() + R"(", "version": "1.0.0", )" + extra +
           R"( "server": {"type": "node", "entry_point": "server/index.js",
               "mcp_config": {"command": "node", "args": ["${__dirname}/server/index.js", "${user_config.root}"],
                              "env": {"GREETING": "${user_config.greeting}"}}},
               "user_config": {"root": {"type": "directory", "required": true},
                               "greeting": {"type": "string", "default": "hello"}}})";
}

// Runs a program to its end in `folder`; fails the test when it fails.
void run(const QString &program, const QStringList &args, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, args);
    ASSERT_TRUE(process.waitForFinished(30'000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Packs `folder`'s contents with zip, keeping links as links.
QString zipFolder(const TempWorkspace &ws, const QString &folder, const QString &archive)
{
    run(u"zip"_s, {u"-q"_s, u"-r"_s, u"-y"_s, ws.path(archive), u"."_s}, ws.path(folder));
    return ws.path(archive);
}

// An archive with entries zip itself will not write (absolute names),
// written by Python's zipfile: each entry a name, and text or a link target.
struct RawEntry {
    QString name{};
    QString text{};
    std::optional<QString> link{};
};

QString rawZip(const TempWorkspace &ws, const QString &archive, const QList<RawEntry> &entries)
{
    QJsonArray spec;
    for (const RawEntry &entry : entries) {
        const int type = entry.link ? 0120000 : 0100000;  // S_IFLNK, S_IFREG
        spec.append(QJsonObject{{u"name"_s, entry.name},
                                {u"data"_s, entry.link.value_or(entry.text)},
                                {u"mode"_s, (type | 0644)}});
    }
    const QString specPath = ws.write(archive + u".json"_s, QJsonDocument(spec).toJson());
    const QString script = uR"(import json, sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w") as archive:
    for entry in json.load(open(sys.argv[1])):
        info = zipfile.ZipInfo(entry["name"])
        info.external_attr = entry["mode"] << 16
        info.create_system = 3
        archive.writestr(info, entry["data"])
)"_s;
    run(u"/usr/bin/python3"_s, {u"-c"_s, script, specPath, ws.path(archive)}, ws.root());
    return ws.path(archive);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString installError(const QString &archive, const QString &extensionsRoot)
{
    try {
        runTask(MCPBundleInstaller::install(archive, extensionsRoot));
    } catch (const BundleError &e) {
        return e.description();
    }
    return u"(installed)"_s;
}

// Each install gets its own temporary folder to show what it leaves behind.
class MCPBundleInstallerTest : public ::testing::Test {
protected:
    TempWorkspace ws;
    ScopedEnv tmpdir{"TMPDIR", ws.mkdir(u"tmp"_s).toUtf8()};
    QString extensions = ws.path(u"data/pellox/mcp/extensions"_s);
};

} // namespace

TEST_F(MCPBundleInstallerTest, InstallsABundleWhoseFilesSitAtTheTop)
{
    ws.write(u"src/manifest.json"_s, manifest(u"Weather Tools"_s, R"("display_name": "",)"));
    ws.write(u"src/server/index.js"_s, "console.log('hi')\n");
    QFile tool(ws.write(u"src/bin/tool"_s, "#!/bin/sh\n"));
    tool.setPermissions(tool.permissions() | QFile::ExeOwner);
    QFile::link(u"../server/index.js"_s, ws.path(u"src/bin/entry"_s));

    const Installed installed =
        runTask(MCPBundleInstaller::install(zipFolder(ws, u"src"_s, u"weather.mcpb"_s), extensions));
    EXPECT_EQ(installed.id, u"weather_tools"_s);
    EXPECT_EQ(installed.installDir, extensions + u"/weather_tools"_s);
    EXPECT_EQ(installed.manifest.name, u"Weather Tools"_s);
    EXPECT_EQ(entriesOf(installed.installDir), (QStringList{u"bin"_s, u"manifest.json"_s, u"server"_s}));
    EXPECT_TRUE(QFileInfo(installed.installDir + u"/bin/tool"_s).isExecutable());
    EXPECT_EQ(QFileInfo(installed.installDir + u"/bin/entry"_s).symLinkTarget(),
              installed.installDir + u"/server/index.js"_s);
    EXPECT_EQ(entriesOf(extensions), QStringList{u"weather_tools"_s});
    EXPECT_TRUE(entriesOf(ws.path(u"tmp"_s)).isEmpty());
}

TEST_F(MCPBundleInstallerTest, TakesTheFolderThatHoldsTheManifest)
{
    ws.write(u"src/README.txt"_s, "discarded");
    ws.write(u"src/bundle/manifest.json"_s, manifest(u"inner"_s));
    ws.write(u"src/bundle/server/index.js"_s, "");
    const Installed installed =
        runTask(MCPBundleInstaller::install(zipFolder(ws, u"src"_s, u"inner.zip"_s), extensions));
    EXPECT_EQ(entriesOf(installed.installDir), (QStringList{u"manifest.json"_s, u"server"_s}));
    EXPECT_TRUE(entriesOf(ws.path(u"tmp"_s)).isEmpty());

    ws.write(u"deep/a/b/manifest.json"_s, manifest(u"deep"_s));
    EXPECT_EQ(installError(zipFolder(ws, u"deep"_s, u"deep.zip"_s), extensions), u"bundle has no manifest.json"_s);
    EXPECT_TRUE(entriesOf(ws.path(u"tmp"_s)).isEmpty());
}

TEST_F(MCPBundleInstallerTest, ReportsArchivesAndManifestsItCannotUse)
{
    ws.write(u"nameless/manifest.json"_s, R"({"server": {"type": "node", "mcp_config": {"command": "node"}}})");
    ws.write(u"garbled/manifest.json"_s, "{ not json");
    const QString notZip = ws.write(u"plain.mcpb"_s, "just some text, not an archive\n");

    EXPECT_EQ(installError(zipFolder(ws, u"nameless"_s, u"nameless.zip"_s), extensions),
              u"invalid manifest: manifest is missing a name"_s);
    EXPECT_TRUE(installError(zipFolder(ws, u"garbled"_s, u"garbled.zip"_s), extensions)
                    .startsWith(u"invalid manifest: bundle manifest: "_s));
    const QString unpack = installError(notZip, extensions);
    EXPECT_TRUE(unpack.startsWith(u"could not unpack bundle: "_s)) << unpack.toStdString();
    EXPECT_GT(unpack.size(), QString(u"could not unpack bundle: "_s).size());
    EXPECT_FALSE(QFileInfo::exists(extensions + u"/server"_s));
    EXPECT_TRUE(entriesOf(ws.path(u"tmp"_s)).isEmpty());
}

TEST_F(MCPBundleInstallerTest, RefusesHostileArchivesWithoutWritingOutsideOrReplacingTheInstall)
{
    // A good install under the name every hostile bundle claims: it must survive.
    ws.write(u"good/manifest.json"_s, manifest(u"victim"_s));
    ws.write(u"good/server/index.js"_s, "original");
    runTask(MCPBundleInstaller::install(zipFolder(ws, u"good"_s, u"good.zip"_s), extensions));

    const QString outside = ws.path(u"outside/planted"_s);
    const RawEntry good{.name = u"manifest.json"_s, .text = QString::fromUtf8(manifest(u"victim"_s))};
    const struct {
        const char *what;
        QList<RawEntry> entries;
        QString detail;
    } cases[] = {
        {"an absolute entry", {good, {.name = outside, .text = u"x"_s}},
         u"entry \"%1\" is an absolute path"_s.arg(outside)},
        {"an entry that climbs", {good, {.name = u"server/../../../outside/planted"_s, .text = u"x"_s}},
         u"entry \"server/../../../outside/planted\" climbs out of the bundle with \"..\""_s},
        {"a link that climbs", {good, {.name = u"server/passwd"_s, .link = u"../../../../etc/passwd"_s}},
         u"link \"server/passwd\" points outside the bundle"_s},
        {"an absolute link", {good, {.name = u"passwd"_s, .link = u"/etc/passwd"_s}},
         u"link \"passwd\" points outside the bundle"_s},
        {"links that climb together",
         {good, {.name = u"d/up"_s, .link = u".."_s}, {.name = u"escape"_s, .link = u"d/up/.."_s}},
         u"link \"escape\" points outside the bundle"_s},
        {"a write through a link",
         {good, {.name = u"out"_s, .link = u"server"_s}, {.name = u"out/file"_s, .text = u"x"_s}},
         u""_s},
    };
    for (const auto &c : cases) {
        const QString error = installError(rawZip(ws, u"hostile.zip"_s, c.entries), extensions);
        EXPECT_TRUE(error.startsWith(u"could not unpack bundle: "_s + c.detail)) << c.what << ": "
                                                                                 << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(outside)) << c.what;
        EXPECT_EQ(ws.read(u"data/pellox/mcp/extensions/victim/server/index.js"_s), "original") << c.what;
        EXPECT_EQ(entriesOf(extensions), QStringList{u"victim"_s}) << c.what;
        EXPECT_TRUE(entriesOf(ws.path(u"tmp"_s)).isEmpty()) << c.what;
        QFile::remove(ws.path(u"hostile.zip"_s));
    }

    // A link that stays in the archive but leaves the folder the bundle is.
    ws.write(u"sneaky/neighbour/secret"_s, "x");
    ws.write(u"sneaky/bundle/manifest.json"_s, manifest(u"victim"_s));
    QFile::link(u"../neighbour"_s, ws.path(u"sneaky/bundle/data"_s));
    EXPECT_EQ(installError(zipFolder(ws, u"sneaky"_s, u"sneaky.zip"_s), extensions),
              u"could not unpack bundle: link \"data\" points outside the bundle"_s);
    EXPECT_EQ(ws.read(u"data/pellox/mcp/extensions/victim/server/index.js"_s), "original");
}

TEST_F(MCPBundleInstallerTest, BoundsTheEntriesAndBytesAnArchiveUnpacksTo)
{
    QList<RawEntry> entries;
    for (int i = 0; i < 5; ++i)
        entries.append({.name = u"file%1"_s.arg(i), .text = QString(1000, u'x')});
    const QString archive = rawZip(ws, u"many.zip"_s, entries);

    const struct {
        MCPBundleInstaller::UnpackLimits limits;
        std::optional<QString> failure;
    } cases[] = {
        {{.maxTotalBytes = 5000, .maxEntries = 5}, std::nullopt},
        {{.maxTotalBytes = 4999, .maxEntries = 5}, u"the bundle unpacks to more than 4999 bytes"_s},
        {{.maxTotalBytes = 5000, .maxEntries = 4}, u"the bundle has more than 4 entries"_s},
    };
    for (const auto &c : cases) {
        const QString destination = ws.mkdir(u"out-%1-%2"_s.arg(c.limits.maxTotalBytes).arg(c.limits.maxEntries));
        EXPECT_EQ(MCPBundleInstaller::unpackZip(archive, destination, c.limits), c.failure);
    }
}

TEST_F(MCPBundleInstallerTest, ReplacesAnEarlierInstallOfTheSameName)
{
    ws.write(u"v1/manifest.json"_s, manifest(u"Same Name"_s));
    ws.write(u"v1/old-only.js"_s, "");
    ws.write(u"v2/manifest.json"_s, manifest(u"same name!"_s));
    ws.write(u"v2/new-only.js"_s, "");
    runTask(MCPBundleInstaller::install(zipFolder(ws, u"v1"_s, u"v1.zip"_s), extensions));
    const Installed second = runTask(MCPBundleInstaller::install(zipFolder(ws, u"v2"_s, u"v2.zip"_s), extensions));
    EXPECT_EQ(entriesOf(extensions), QStringList{u"same_name"_s});
    EXPECT_EQ(entriesOf(second.installDir), (QStringList{u"manifest.json"_s, u"new-only.js"_s}));
    EXPECT_EQ(second.manifest.name, u"same name!"_s);
}

TEST_F(MCPBundleInstallerTest, MovesABundleAcrossFileSystems)
{
    // Memory-backed /dev/shm is another file system than the workspace's
    // disk, so the move into place becomes a copy.
    QTemporaryDir shm(u"/dev/shm/pellox-test-XXXXXX"_s);
    struct stat there{}, here{};
    if (!shm.isValid() || ::stat("/dev/shm", &there) != 0 || ::stat(QFile::encodeName(ws.root()), &here) != 0 ||
        there.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    ScopedEnv otherTmp("TMPDIR", shm.path().toUtf8());

    ws.write(u"src/manifest.json"_s, manifest(u"far"_s));
    ws.write(u"src/server/index.js"_s, "served");
    QFile tool(ws.write(u"src/bin/tool"_s, "#!/bin/sh\n"));
    tool.setPermissions(tool.permissions() | QFile::ExeOwner);
    QFile::link(u"../server/index.js"_s, ws.path(u"src/bin/entry"_s));
    ws.write(u"old/manifest.json"_s, manifest(u"far"_s));
    ws.write(u"old/stale.js"_s, "");
    runTask(MCPBundleInstaller::install(zipFolder(ws, u"old"_s, u"old.zip"_s), extensions));

    const Installed installed =
        runTask(MCPBundleInstaller::install(zipFolder(ws, u"src"_s, u"far.zip"_s), extensions));
    EXPECT_EQ(entriesOf(installed.installDir), (QStringList{u"bin"_s, u"manifest.json"_s, u"server"_s}));
    EXPECT_EQ(ws.read(u"data/pellox/mcp/extensions/far/server/index.js"_s), "served");
    EXPECT_TRUE(QFileInfo(installed.installDir + u"/bin/tool"_s).isExecutable());
    EXPECT_EQ(QFileInfo(installed.installDir + u"/bin/entry"_s).symLinkTarget(),
              installed.installDir + u"/server/index.js"_s);
    EXPECT_EQ(entriesOf(extensions), QStringList{u"far"_s});
    EXPECT_TRUE(entriesOf(shm.path()).isEmpty());
}

TEST_F(MCPBundleInstallerTest, AnInstalledBundleResolvesAndRuns)
{
    const QString node = QStandardPaths::findExecutable(u"node"_s);
    ASSERT_FALSE(node.isEmpty()) << "node is part of the machine's dependencies";
    ws.write(u"src/manifest.json"_s, manifest(u"echo args"_s));
    ws.write(u"src/server/index.js"_s,
             "console.log(JSON.stringify({args: process.argv.slice(2), greeting: process.env.GREETING,"
             " cwd: process.cwd()}))\n");
    const Installed installed =
        runTask(MCPBundleInstaller::install(zipFolder(ws, u"src"_s, u"echo.mcpb"_s), extensions));

    const MCPServerConfig row{
        .id = installed.id,
        .name = installed.manifest.label(),
        .source = MCPServerConfig::Bundle{.installDir = installed.installDir,
                                          .manifestVersion = installed.manifest.manifestVersion},
        .userConfigValues = QMap<QString, MCPServerConfig::ConfigStoredValue>{{u"root"_s, ws.root()}},
    };
    const MCPEnv env{.searchPaths = {QFileInfo(node).absolutePath()}};
    const auto outcome =
        LaunchSpecResolver::resolveLaunchSpec(row, [](const QString &) { return std::optional<QString>(); }, env);
    ASSERT_TRUE(std::holds_alternative<LaunchSpec>(outcome)) << std::get<ResolveError>(outcome).description().toStdString();
    const LaunchSpec spec = std::get<LaunchSpec>(outcome);

    QProcess process;
    QProcessEnvironment environment;
    for (auto it = spec.env.begin(); it != spec.env.end(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(spec.cwd);
    process.start(spec.command, spec.args);
    ASSERT_TRUE(process.waitForFinished(30'000));
    const QJsonObject printed = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    EXPECT_EQ(printed.value(u"args"_s).toArray(), QJsonArray({ws.root()}));
    EXPECT_EQ(printed.value(u"greeting"_s).toString(), u"hello"_s);
    EXPECT_EQ(printed.value(u"cwd"_s).toString(), installed.installDir);
}
