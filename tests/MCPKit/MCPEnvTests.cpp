/*
 * Checks how a server's command is found on disk, which folders are searched in which order, and
 * what environment the server is given. Command lookup runs against real files in temporary
 * folders, because the result depends on the execute permission. The search list and the child
 * environment are computed from values passed in, so those tests do not depend on the machine's
 * own PATH or HOME. The last test redirects the data home and checks the paths derived from it.
 */
#include "MCPKit/MCPEnv.h"
#include "MCPKit/MCPPaths.h"

#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// A folder with real files: `executables` runnable, `plain` not.
QString makeFolder(const QTemporaryDir &root, const QString &name, const QStringList &executables,
                   const QStringList &plain = {})
{
    const QString folder = root.filePath(name);
    QDir().mkpath(folder);
    for (const QString &file : executables + plain) {
        QFile f(folder + u'/' + file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        // Only the files listed as executables get the execute bits. The plain ones have the same
        // content, so permission is the one thing that tells them apart.
        if (executables.contains(file))
            f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
    }
    return folder;
}

} // namespace

TEST(MCPEnv, ResolvesCommandsThroughTheSearchFolders)
{
    QTemporaryDir root;
    // "node" exists in both folders but is runnable only in the second, "tool" is runnable in
    // both, and "python" and "python3" are split between them, so each lookup below is settled by
    // a different rule.
    const QString first = makeFolder(root, u"first"_s, {u"python3"_s, u"tool"_s}, {u"node"_s});
    const QString second = makeFolder(root, u"second"_s, {u"node"_s, u"python"_s, u"tool"_s});
    QDir().mkpath(first + u"/npx"_s);  // a folder is not a command
    const MCPEnv env{.searchPaths = {first, second}};

    EXPECT_EQ(env.resolveCommand(u"node"_s), second + u"/node"_s);      // not executable in first
    EXPECT_EQ(env.resolveCommand(u"python"_s), first + u"/python3"_s);  // python3 stands in, folder order first
    EXPECT_EQ(env.resolveCommand(u"tool"_s), first + u"/tool"_s);
    EXPECT_EQ(env.resolveCommand(u"npx"_s), std::nullopt);
    EXPECT_EQ(env.resolveCommand(u"missing"_s), std::nullopt);
    EXPECT_EQ(env.resolveCommand(second + u"/tool"_s), second + u"/tool"_s);
    EXPECT_EQ(env.resolveCommand(first + u"/node"_s), std::nullopt);  // absolute and not executable: no search
    // An absolute path is accepted although its folder is not among the search folders.
    EXPECT_EQ(env.resolveCommand(u"/bin/sh"_s), u"/bin/sh"_s);

    EXPECT_EQ(MCPEnv::allowedRuntimeNames(),
              (QSet<QString>{u"node"_s, u"npx"_s, u"uvx"_s, u"python"_s, u"python3"_s}));
    EXPECT_EQ(RawValue::all<MCPEnv::Runtime>().size(), 4);
}

TEST(MCPEnv, SearchesUserFoldersBeforeThePathWithoutDuplicates)
{
    // The path text holds one folder twice and an empty entry between two colons. By Unix
    // convention an empty entry means the current directory, so keeping it would let a server's
    // command be picked up from wherever the program happens to run.
    const MCPEnv env = MCPEnv::forUser(u"/home/u"_s, u"/usr/bin:/opt/x/bin::/opt/x/bin"_s);
    const QStringList &paths = env.searchPaths;
    EXPECT_EQ(paths.first(), u"/usr/local/bin"_s);
    EXPECT_FALSE(paths.contains(u"/opt/homebrew/bin"_s));
    EXPECT_LT(paths.indexOf(u"/home/u/.local/bin"_s), paths.indexOf(u"/opt/x/bin"_s));
    // A server runs outside the sandbox: never from the Python environment sandboxed commands may write.
    EXPECT_FALSE(paths.join(u':').contains(u"pellox/pyenv"_s));
    EXPECT_EQ(paths.count(u"/usr/bin"_s), 1);
    EXPECT_EQ(paths.count(u"/opt/x/bin"_s), 1);
    EXPECT_FALSE(paths.contains(QString()));
}

TEST(MCPEnv, ChildEnvironmentDropsBackendKeysAndLetsGivenEntriesWin)
{
    const MCPEnv::Environment base{{u"PATH"_s, u"/opt/tools:/usr/bin"_s},
                                   {u"LANG"_s, u"C.UTF-8"_s},
                                   {u"OPENAI_API_KEY"_s, u"sk-secret"_s},
                                   {u"ANTHROPIC_API_KEY"_s, u"secret"_s}};
    // The arguments are the entries given for this server, the base environment and the user's
    // home folder. The base has no HOME, so the value comes from the third argument.
    const auto env = MCPEnv::childEnv({{u"TOKEN"_s, u"t"_s}}, base, u"/home/u"_s);
    EXPECT_EQ(env.value(u"LANG"_s), u"C.UTF-8"_s);
    EXPECT_EQ(env.value(u"TOKEN"_s), u"t"_s);
    EXPECT_EQ(env.value(u"HOME"_s), u"/home/u"_s);
    EXPECT_FALSE(env.contains(u"OPENAI_API_KEY"_s));
    EXPECT_FALSE(env.contains(u"ANTHROPIC_API_KEY"_s));
    const QStringList path = env.value(u"PATH"_s).split(u':');
    EXPECT_EQ(path.first(), u"/usr/local/bin"_s);
    // The base path "/opt/tools:/usr/bin" ends up with "/opt/tools" last, so "/usr/bin" was
    // already present among the folders put in front and was not added a second time.
    EXPECT_EQ(path.count(u"/usr/bin"_s), 1);
    EXPECT_EQ(path.last(), u"/opt/tools"_s);

    // A given PATH replaces the built one as a whole; the search folders are not merged into it.
    const auto overridden = MCPEnv::childEnv({{u"PATH"_s, u"/only"_s}, {u"HOME"_s, u"/h"_s}}, base, u"/home/u"_s);
    EXPECT_EQ(overridden.value(u"PATH"_s), u"/only"_s);
    EXPECT_EQ(overridden.value(u"HOME"_s), u"/h"_s);
    // The home folder argument is only a fallback: a HOME in the base comes before it, and a given
    // entry comes before both.
    EXPECT_EQ(MCPEnv::childEnv({}, {{u"HOME"_s, u"/mine"_s}}, u"/home/u"_s).value(u"HOME"_s), u"/mine"_s);
}

TEST(MCPPaths, LiveUnderTheDataHomeAndAreNotCreated)
{
    QTemporaryDir data;
    test::ScopedEnv xdg("XDG_DATA_HOME", data.path().toUtf8());
    EXPECT_EQ(MCPPaths::root(), data.path() + u"/pellox/mcp"_s);
    EXPECT_EQ(MCPPaths::extensionsRoot(), data.path() + u"/pellox/mcp/extensions"_s);
    // Asking for the paths must leave the disk alone, since neither call above is a request to
    // store anything.
    EXPECT_FALSE(QFileInfo::exists(MCPPaths::root()));
}
