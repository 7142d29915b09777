/*
 * Checks how ExternalAgentEnv builds search folders, PATH, HOME and the child environment from the
 * process's own variables, and how it finds a program in given folders. PATH, HOME and the npm and
 * nvm variables are process-wide state, so the tests override them through scoped objects that
 * last until their block ends. Inner blocks let one test try several values in turn. The search
 * test uses real files with real permission bits in a temporary workspace.
 */
#include "ExternalAgentKit/ExternalAgentEnv.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::ScopedEnv;

// Asks the password database rather than HOME, so the expected folder stays right while a test has
// HOME changed or unset.
QString userHome()
{
    return QString::fromLocal8Bit(::getpwuid(::getuid())->pw_dir);
}

// A scoped unset variable, put back afterwards.
class ScopedUnset {
public:
    // m_env is built before the body runs, so ScopedEnv has taken over the variable before it is
    // removed. Unset must differ from empty here: childEnv fills in a HOME that is unset but keeps
    // one that is empty.
    explicit ScopedUnset(const char *name) : m_env(name, {}) { qunsetenv(name); }

private:
    ScopedEnv m_env;
};

QString writeProgram(const test::TempWorkspace &ws, const QString &relative, QFileDevice::Permissions permissions)
{
    const QString path = ws.write(relative, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(path, permissions);
    return path;
}

TEST(ExternalAgentEnv, DefaultSearchPathsPutUsualFoldersAndHomeBeforePath)
{
    ScopedEnv path("PATH", "/usr/bin:/bin::/opt/tools");
    ScopedEnv home("HOME", "/somewhere/else");
    const QStringList paths = ExternalAgentEnv::defaultSearchPaths();
    const QString h = userHome();
    // Stops the test here if the list is too short for the slice and last() below.
    ASSERT_GE(paths.size(), 5);
    EXPECT_EQ(paths.mid(0, 4), (QStringList{u"/usr/local/bin"_s, u"/usr/bin"_s, u"/bin"_s, h + u"/.local/bin"_s}));
    EXPECT_TRUE(paths.contains(h + u"/.npm-global/bin"_s));
    EXPECT_TRUE(paths.contains(h + u"/.volta/bin"_s));
    EXPECT_EQ(paths.last(), u"/opt/tools"_s);
    // /usr/bin is both a fixed folder and a PATH entry, and the earlier place wins. The empty
    // entry from "::" is dropped.
    EXPECT_EQ(paths.count(u"/usr/bin"_s), 1);
    EXPECT_FALSE(paths.contains(QString()));
    EXPECT_FALSE(paths.contains(u"/somewhere/else/.local/bin"_s));
}

TEST(ExternalAgentEnv, DefaultSearchPathsFollowNpmPrefixAndNvm)
{
    test::TempWorkspace ws;
    ScopedEnv prefix("NPM_CONFIG_PREFIX", ws.path(u"npm"_s).toLocal8Bit());
    ScopedEnv nvm("NVM_BIN", ws.path(u"nvm/bin"_s).toLocal8Bit());
    ScopedUnset path("PATH");
    const QStringList paths = ExternalAgentEnv::defaultSearchPaths();
    EXPECT_TRUE(paths.contains(ws.path(u"npm/bin"_s)));
    EXPECT_TRUE(paths.contains(ws.path(u"nvm/bin"_s)));
}

TEST(ExternalAgentEnv, AugmentedPathAndDedup)
{
    {
        ScopedUnset path("PATH");
        EXPECT_EQ(ExternalAgentEnv{}.augmentedPATH(), u"/usr/local/bin:/usr/bin:/bin"_s);
    }
    {
        ScopedEnv path("PATH", "/usr/bin:/usr/local/bin");
        EXPECT_EQ(ExternalAgentEnv{}.augmentedPATH(), u"/usr/local/bin:/usr/bin:/bin"_s);
    }
    {
        ScopedEnv path("PATH", "/opt/a::/usr/bin/");
        // The fixed folders lead, PATH entries follow without the empty one, and searchPaths does
        // not enter the result. Entries are compared as text, so /usr/bin/ stays beside /usr/bin.
        EXPECT_EQ(ExternalAgentEnv{.searchPaths = {u"/x"_s}}.augmentedPATH(),
                  u"/usr/local/bin:/usr/bin:/bin:/opt/a:/usr/bin/"_s);
    }
    EXPECT_EQ(ExternalAgentEnv::dedup({u"/a"_s, u"/b"_s, u"/a"_s, u"/a/"_s, u"/b"_s}),
              (QStringList{u"/a"_s, u"/b"_s, u"/a/"_s}));
}

TEST(ExternalAgentEnv, FindTakesTheFirstExecutableFileInOrder)
{
    test::TempWorkspace ws;
    const auto exec = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const auto plain = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    writeProgram(ws, u"first/agent"_s, plain);  // not executable: skipped
    writeProgram(ws, u"second/agent"_s, exec);
    writeProgram(ws, u"third/agent"_s, exec);
    ws.mkdir(u"first/folder-only"_s);          // a folder is not a program
    // A folder that does not exist is passed over, then first/agent for its permissions, so
    // second/agent wins before third is reached.
    const ExternalAgentEnv env{.searchPaths = {ws.path(u"missing"_s), ws.path(u"first"_s), ws.path(u"second"_s),
                                               ws.path(u"third"_s)}};
    EXPECT_EQ(env.find(u"agent"_s), ws.path(u"second/agent"_s));
    EXPECT_EQ(env.find(u"folder-only"_s), std::nullopt);
    EXPECT_EQ(env.find(u"nothing"_s), std::nullopt);
    EXPECT_EQ(ExternalAgentEnv{}.find(u"agent"_s), std::nullopt);
}

TEST(ExternalAgentEnv, ChildEnvSetsPathAndKeepsOrFillsHome)
{
    ScopedEnv path("PATH", "/opt/tools");
    ScopedEnv marker("PELLOX_TEST_MARKER", "kept");
    const ExternalAgentEnv env;
    {
        ScopedUnset home("HOME");
        const auto child = env.childEnv();
        EXPECT_EQ(child.value(u"HOME"_s), userHome());
        EXPECT_EQ(child.value(u"PATH"_s), u"/usr/local/bin:/usr/bin:/bin:/opt/tools"_s);
        EXPECT_EQ(child.value(u"PELLOX_TEST_MARKER"_s), u"kept"_s);
        EXPECT_EQ(env.homeDirectory(), userHome());
    }
    {
        ScopedEnv home("HOME", "");
        const auto child = env.childEnv();
        ASSERT_TRUE(child.contains(u"HOME"_s));
        EXPECT_EQ(child.value(u"HOME"_s), QString());
        EXPECT_EQ(env.homeDirectory(), QString());
    }
}

} // namespace
} // namespace pellox
