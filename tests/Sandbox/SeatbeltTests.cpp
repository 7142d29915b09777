/*
 * Checks how a sandbox profile is derived from a workspace folder and the host's state, and how
 * that profile becomes a bwrap command line and a filtered environment. The profile tests build
 * real folders, links and environment variables in a temporary workspace, then compare the
 * resulting path lists. The wrap tests need no files: they fill in a profile by hand with made-up
 * paths and inspect the argument list, where position matters because bwrap carries out its mounts
 * in the order given. Nothing here launches a sandbox, so what is pinned down is the content and
 * order of rules, not their effect at run time.
 */
#include "Sandbox/Seatbelt.h"
#include "support/LinkTrees.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <optional>

using namespace pellox;
using namespace Qt::StringLiterals;
using pellox::test::makeLink;
using pellox::test::ScopedEnv;
using pellox::test::TempWorkspace;

namespace {

// Joins with single spaces so that a failed comparison prints the whole list on one line. Order
// counts in such a comparison, but the boundaries between elements do not: one element "a b" and
// two elements "a" and "b" give the same text.
std::string text(const QStringList &list)
{
    return list.join(u" "_s).toStdString();
}

// A fake home and a session environment that names nothing of the machine's own.
struct HostFixture {
    // Must stay the first member. Members are initialised in declaration order, and the
    // initialisers of home and runtimeEnv create folders through ws. Destruction runs the other
    // way, so the environment guards go before the workspace does.
    TempWorkspace ws;
    QString home = ws.mkdir(u"home"_s);
    ScopedEnv homeEnv{"HOME", QFile::encodeName(home)};
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", QFile::encodeName(ws.mkdir(u"runtime"_s))};
    // This and the variables below get an empty value, so that a bus address, agent socket or
    // relocated cache folder from the developer's own session cannot change the expected lists. A
    // test that needs one of them sets its own guard after constructing the fixture.
    ScopedEnv busEnv{"DBUS_SESSION_BUS_ADDRESS", QByteArray()};
    ScopedEnv xauthorityEnv{"XAUTHORITY", QByteArray()};
    ScopedEnv agentEnv{"SSH_AUTH_SOCK", QByteArray()};
    ScopedEnv cacheEnv{"XDG_CACHE_HOME", QByteArray()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", QByteArray()};
    ScopedEnv dataEnv{"XDG_DATA_HOME", QByteArray()};
};

// The index of the first argument pair `option path`, or -1.
qsizetype mountIndex(const QStringList &arguments, const QString &option, const QString &path)
{
    // Looks at neighbours, not at whole mount operations. For an option with a source and a
    // destination, such as `--bind SRC DST`, the path matched is the source; passing the source as
    // the option, as in `/dev/null DST`, finds the mount by its destination. The size is signed,
    // so an empty list skips the loop and gives -1.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == option && arguments.at(i + 1) == path)
            return i;
    }
    return -1;
}

TEST(SeatbeltProfile, OrdinaryCheckout)
{
    HostFixture host;
    const QString project = host.ws.mkdir(u"proj"_s);
    host.ws.mkdir(u"proj/.git/hooks"_s);
    host.ws.mkdir(u"home/.ssh"_s);
    host.ws.mkdir(u"home/.config/gh"_s);
    host.ws.write(u"home/.netrc"_s, "machine x password y");
    // Exists as a plain file, so it has to turn up among the hidden files below and not among the
    // hidden folders. The way to hide an entry follows from what is on disk, not from its name.
    host.ws.write(u"home/.docker"_s, "a file where a folder is expected");

    const SandboxProfile profile = Seatbelt::profile(project, {.allowNetwork = true, .cdpDebugPort = 9222});
    EXPECT_TRUE(profile.allowsNetwork);
    EXPECT_EQ(profile.cdpDebugPort, 9222);
    EXPECT_EQ(text(profile.writableRoots), text({project}));
    // Each key is a folder a program expects in the home folder, and each value is the folder used
    // in its place. Both values lie under the sandbox's own cache folder, so the matplotlib entry
    // is a subfolder of the value for the cache itself.
    EXPECT_EQ(profile.standInFolders,
              (QMap<QString, QString>{
                  {host.home + u"/.cache"_s, host.home + u"/.cache/pellox/sandbox-cache"_s},
                  {host.home + u"/.config/matplotlib"_s, host.home + u"/.cache/pellox/sandbox-cache/matplotlib-config"_s}}))
        << "the host's cache is never written";
    EXPECT_EQ(profile.bounds, Seatbelt::commandBounds());
    EXPECT_EQ(profile.temporaryFolder, QString()) << "no session folder given: a fresh one per command";
    EXPECT_EQ(text(profile.readOnlyPaths), text({project + u"/.git"_s}));
    EXPECT_EQ(text(profile.readableFolders), text({project}));
    // Empty because this project has no .pellox/worktrees folder; the next test creates one and
    // gets its path here.
    EXPECT_EQ(profile.closedFolder, QString());
    // Only what exists is hidden, each as what it is.
    EXPECT_TRUE(profile.unreadableFolders.contains(host.home + u"/.ssh"_s));
    EXPECT_TRUE(profile.unreadableFolders.contains(host.home + u"/.config/gh"_s));
    EXPECT_TRUE(profile.unreadableFolders.contains(host.ws.path(u"runtime"_s)));
    // Never created in this fixture, so it must not be listed, unlike the entries above that were.
    EXPECT_FALSE(profile.unreadableFolders.contains(host.home + u"/.aws"_s));
    EXPECT_TRUE(profile.unreadableFiles.contains(host.home + u"/.netrc"_s));
    EXPECT_TRUE(profile.unreadableFiles.contains(host.home + u"/.docker"_s));

    const SandboxProfile offline = Seatbelt::profile(project, {.allowNetwork = false, .cdpDebugPort = 9222});
    EXPECT_FALSE(offline.allowsNetwork);
    // Compares whole profiles rather than a few fields: with the one flag flipped on a copy, any
    // other field that depended on the network setting would make the two unequal.
    SandboxProfile same = offline;
    same.allowsNetwork = true;
    EXPECT_EQ(same, profile) << "network is the only difference";
}

TEST(SeatbeltProfile, VenvExtrasAndTheClosedWorktreeFolder)
{
    HostFixture host;
    const QString project = host.ws.mkdir(u"proj"_s);
    const QString worktrees = host.ws.mkdir(u"proj/.pellox/worktrees"_s);
    const QString venv = host.ws.mkdir(u"venv"_s);
    // Created and listed as c, a, b, so that sorting the extras on the way into the profile would
    // show up as a failure.
    const QStringList extras{host.ws.mkdir(u"refs/c"_s), host.ws.mkdir(u"refs/a"_s), host.ws.mkdir(u"refs/b"_s)};

    const SandboxProfile profile = Seatbelt::profile(project, {.venv = venv, .readableExtra = extras});
    // Looks at the first two roots and leaves open what may follow them. The venv comes second,
    // after the workspace, and being a writable root already it is not repeated among the readable
    // folders.
    EXPECT_EQ(profile.writableRoots.mid(0, 2), (QStringList{project, venv}));
    EXPECT_EQ(text(profile.readableFolders), text(QStringList{project} + extras)) << "the venv gets no line of its own";
    EXPECT_EQ(profile.closedFolder, worktrees);
    EXPECT_TRUE(profile.readOnlyPaths.isEmpty()) << "not a repository";
}

// The session's per-user sockets and the display's authority are hidden wherever they are.
TEST(SeatbeltProfile, SessionSocketsAndDisplayAuthority)
{
    HostFixture host;
    const QString project = host.ws.mkdir(u"proj"_s);
    const QString bus = host.ws.write(u"sockets/bus"_s, "");
    const QString second = host.ws.write(u"sockets/bus 2"_s, "");
    const QString authority = host.ws.write(u"xauth"_s, "cookie");
    host.ws.write(u"home/.Xauthority"_s, "cookie");
    // A bus address can hold several entries separated by semicolons, each with keys separated by
    // commas and values percent-encoded. The first entry tests that ",guid=1234" is cut off the
    // path, the abstract one names no file on disk, and the last needs decoding: "bus 2" is
    // written as "bus%202". This guard overrides the fixture's empty value and is destroyed before
    // it.
    const ScopedEnv busEnv("DBUS_SESSION_BUS_ADDRESS",
                           "unix:path=" + QFile::encodeName(bus) + ",guid=1234;unix:abstract=/tmp/dbus-x;unix:path="
                               + QUrl::toPercentEncoding(second, "/"));
    const ScopedEnv xauthorityEnv("XAUTHORITY", QFile::encodeName(authority));

    const SandboxProfile profile = Seatbelt::profile(project);
    // The default .Xauthority in the home folder is expected as well as the file XAUTHORITY names;
    // setting the variable does not replace the default.
    for (const QString &file : {bus, second, authority, host.home + u"/.Xauthority"_s})
        EXPECT_TRUE(profile.unreadableFiles.contains(file)) << file.toStdString() << ": " << text(profile.unreadableFiles);
}

TEST(SeatbeltProfile, LinkedWorktreeGitFolders)
{
    struct Case {
        const char *name;
        QByteArray gitFile;          // %1: the absolute git folder
        // Holds the content of the commondir file, where %2 stands for the absolute path of the
        // common folder; nullopt means the file is not written at all.
        std::optional<QByteArray> commondir;
        QStringList expected;        // relative to the fixture root
    };
    // Relative paths start from different places. "../repo/.git/worktrees/feat" is resolved from
    // the worktree folder wt, while "../.." in commondir is resolved from the git folder feat,
    // giving repo/.git. Without a commondir file the result is still repo/.git, two levels above
    // feat. An absolute commondir takes the place of that folder, so repo/.git is then not listed.
    // A pointer that is missing or blank gives an empty list.
    const Case cases[] = {
        {"absolute gitdir, no commondir", "gitdir: %1\n", std::nullopt,
         {u"repo/.git/worktrees/feat"_s, u"repo/.git"_s}},
        {"relative gitdir", "gitdir: ../repo/.git/worktrees/feat", std::nullopt,
         {u"repo/.git/worktrees/feat"_s, u"repo/.git"_s}},
        {"relative commondir", "gitdir:%1", QByteArray("../..\n"), {u"repo/.git/worktrees/feat"_s, u"repo/.git"_s}},
        {"absolute commondir elsewhere", "gitdir: %1", QByteArray("%2"), {u"repo/.git/worktrees/feat"_s, u"common"_s}},
        {"not a gitdir file", "worktree: %1", std::nullopt, {}},
        {"nothing after gitdir:", "gitdir:  \n\t", std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, since a commondir file left over from one case would change
        // the result of the next.
        HostFixture host;
        const QString gitFolder = host.ws.mkdir(u"repo/.git/worktrees/feat"_s);
        const QString common = host.ws.mkdir(u"common"_s);
        const QString workspace = host.ws.mkdir(u"wt"_s);
        // Works on a copy because replace() edits in place and the case is const. Content without
        // %1, such as the relative gitdir, is written unchanged.
        host.ws.write(u"wt/.git"_s, QByteArray(c.gitFile).replace("%1", QFile::encodeName(gitFolder)));
        if (c.commondir)
            host.ws.write(u"repo/.git/worktrees/feat/commondir"_s,
                          QByteArray(*c.commondir).replace("%2", QFile::encodeName(common)));
        QStringList expected;
        for (const QString &relative : c.expected)
            expected << host.ws.path(relative);
        // The worktree's own git folder comes first and the shared one second; the joined text
        // makes that order part of the check.
        EXPECT_EQ(text(Seatbelt::gitWorktreePaths(workspace)), text(expected));
        // In the profile the `.git` file comes first: its pointer must not change either.
        const SandboxProfile profile = Seatbelt::profile(workspace);
        // For the two cases with no usable pointer, expected is empty and the list is just the
        // .git file, which stays read-only even when it leads nowhere.
        EXPECT_EQ(text(profile.readOnlyPaths), text(QStringList{workspace + u"/.git"_s} + expected));
    }
}

TEST(SeatbeltProfile, PathsAreTheLinksTargets)
{
    HostFixture host;
    const QString real = host.ws.mkdir(u"real/proj"_s);
    host.ws.mkdir(u"real/proj/.pellox/worktrees"_s);
    host.ws.mkdir(u"real/repo/.git/worktrees/x"_s);
    // The pointer itself goes through a link, linked-repo, while the expected paths below name
    // real/repo. So links are resolved in what the .git file says, not just in the workspace path.
    host.ws.write(u"real/proj/.git"_s, "gitdir: " + QFile::encodeName(host.ws.path(u"linked-repo/.git/worktrees/x"_s)));
    makeLink(u"real/repo"_s, host.ws.path(u"linked-repo"_s));
    makeLink(u"real/proj"_s, host.ws.path(u"linked-proj"_s));
    host.ws.mkdir(u"secrets"_s);
    makeLink(host.ws.path(u"secrets"_s), host.home + u"/.aws"_s);

    // Reaches the project through a link, with "." and ".." left in the path. The folder sub is
    // never created, so the path must come out right without sub being there.
    const SandboxProfile profile = Seatbelt::profile(host.ws.path(u"linked-proj/./sub/.."_s));
    EXPECT_EQ(profile.writableRoots.first(), real);
    EXPECT_EQ(profile.readableFolders.first(), real);
    EXPECT_EQ(profile.closedFolder, real + u"/.pellox/worktrees"_s);
    EXPECT_EQ(text(profile.readOnlyPaths), text({real + u"/.git"_s, host.ws.path(u"real/repo/.git/worktrees/x"_s),
                                                 host.ws.path(u"real/repo/.git"_s)}));
    // The home folder's .aws is a link, and the entry expected is its target. Hiding the link
    // alone would leave the same data readable under the secrets path.
    EXPECT_TRUE(profile.unreadableFolders.contains(host.ws.path(u"secrets"_s)));
}

TEST(SeatbeltProfile, AFolderInsideACheckoutKeepsTheRepositoryReadOnly)
{
    HostFixture host;
    host.ws.mkdir(u"repo/.git"_s);
    const QString sub = host.ws.mkdir(u"repo/packages/app"_s);
    // The folder passed in has no .git of its own; the one expected lies two levels up, in repo.
    // It is the full list, so no path inside packages/app is added.
    EXPECT_EQ(text(Seatbelt::profile(sub).readOnlyPaths), text({host.ws.path(u"repo/.git"_s)}));
}

TEST(SeatbeltProfile, DebuggingPortFromTheEnvironment)
{
    struct Case {
        std::optional<QByteArray> value;
        int port;
    };
    // Text that is not wholly a number falls back to 9222: "93x0", the empty string and " 9300"
    // with its leading space. A sign is accepted, so "+9301" gives 9301 and "-5" gives -5. No
    // range is applied either, as 99999 comes back unchanged, so a caller cannot take the result
    // to be a valid port number.
    const Case cases[] = {{std::nullopt, 9222}, {QByteArray("9300"), 9300}, {QByteArray("93x0"), 9222},
                          {QByteArray(""), 9222}, {QByteArray("+9301"), 9301}, {QByteArray("-5"), -5},
                          {QByteArray(" 9300"), 9222}, {QByteArray("99999"), 99999}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)").toStdString());
        // Declared inside the loop so that the guard is destroyed at the end of each pass, before
        // the next case sets the variable again.
        std::optional<ScopedEnv> env;
        if (c.value) {
            env.emplace("PELLOX_BROWSER_CDP_PORT", *c.value);
        } else {
            // A guard always takes a value, so the unset case creates one first and then removes
            // the variable. That keeps it distinct from the case where the variable is set but
            // empty.
            env.emplace("PELLOX_BROWSER_CDP_PORT", QByteArray());
            qunsetenv("PELLOX_BROWSER_CDP_PORT");
        }
        EXPECT_EQ(Seatbelt::defaultCDPPort(), c.port);
    }
}

TEST(SeatbeltWrap, TheLauncherCommandLine)
{
    const SandboxProfile profile = SandboxProfile::shell(u"/w"_s);
    const auto command = Seatbelt::wrap(u"/bin/zsh"_s, {u"-c"_s, u"echo \"$HOME\""_s}, profile,
                                        {.workingDirectory = u"/w/src"_s, .statusDescriptor = 7});
    EXPECT_EQ(command.program, u"/usr/bin/bwrap"_s);
    // Pins the complete argument order. The read-only bind of / has to come before the other
    // mounts, because each later one is laid over it; put last, it would cover them. The chdir
    // follows the mounts, and "--" ends bwrap's own options so that "-c" reaches zsh. $HOME stays
    // unexpanded here, since no shell reads this list before zsh does.
    EXPECT_EQ(text(command.arguments),
              text({u"--die-with-parent"_s, u"--new-session"_s, u"--unshare-user"_s, u"--disable-userns"_s,
                    u"--unshare-pid"_s, u"--unshare-ipc"_s, u"--unshare-net"_s, u"--ro-bind"_s, u"/"_s, u"/"_s,
                    u"--dev"_s, u"/dev"_s, u"--proc"_s, u"/proc"_s, u"--tmpfs"_s, u"/tmp"_s, u"--bind"_s, u"/w"_s,
                    u"/w"_s, u"--tmpfs"_s, u"/var/tmp"_s, u"--chdir"_s,
                    u"/w/src"_s, u"--json-status-fd"_s, u"7"_s, u"--"_s, u"/bin/zsh"_s, u"-c"_s,
                    u"echo \"$HOME\""_s}));

    // The default options are used here, and removing the network namespace switch is what lets
    // the program share the host's network.
    SandboxProfile online = profile;
    online.allowsNetwork = true;
    EXPECT_FALSE(Seatbelt::wrap(u"/bin/true"_s, {}, online).arguments.contains(u"--unshare-net"_s));
}

// Where rules nest, the deeper one decides, whatever order the profile lists them in.
TEST(SeatbeltWrap, NestedRulesMountOutsideIn)
{
    // The lists are deliberately tangled: /h/Documents is hidden, the project inside it is
    // writable, and secrets inside that is hidden again. Mounting list by list would get one of
    // these wrong, because a mount on a parent covers whatever was mounted below it earlier.
    // Ordering by depth handles all three.
    const SandboxProfile profile{
        .allowsNetwork = true,
        .writableRoots = {u"/h/Documents/proj"_s, u"/h/.cache"_s, u"/tmp"_s},
        .readOnlyPaths = {u"/h/Documents/proj/.git"_s},
        .unreadableFolders = {u"/h/Documents"_s, u"/tmp/.X11-unix"_s, u"/h/Documents/proj/secrets"_s},
        .unreadableFiles = {u"/tmp/sock"_s},
        .readableFolders = {u"/h/Documents/proj"_s, u"/h/Documents/refs"_s, u"/h/Documents/proj/docs"_s,
                            u"/opt/lib"_s},
        .closedFolder = u"/h/Documents/proj/.pellox/worktrees"_s,
    };
    const QStringList arguments = Seatbelt::wrap(u"/bin/true"_s, {}, profile).arguments;
    // A missing mount is reported here along with the full command line. The expectation is not
    // fatal, so -1 is still returned and the comparison that uses it goes ahead.
    const auto at = [&](const char *option, const QString &path) {
        const qsizetype index = mountIndex(arguments, QString::fromLatin1(option), path);
        EXPECT_GE(index, 0) << option << " " << path.toStdString() << " in " << text(arguments);
        return index;
    };
    const qsizetype documents = at("--tmpfs", u"/h/Documents"_s);
    const qsizetype project = at("--bind", u"/h/Documents/proj"_s);
    EXPECT_LT(documents, project) << "the workspace stays readable inside a hidden folder";
    EXPECT_LT(project, at("--ro-bind", u"/h/Documents/proj/.git"_s));
    EXPECT_LT(project, at("--ro-bind", u"/h/Documents/proj/.pellox/worktrees"_s));
    EXPECT_LT(project, at("--tmpfs", u"/h/Documents/proj/secrets"_s)) << "hidden inside the workspace stays hidden";
    EXPECT_LT(documents, at("--ro-bind-try", u"/h/Documents/refs"_s));
    const qsizetype tmp = at("--tmpfs", u"/tmp"_s);
    EXPECT_EQ(mountIndex(arguments, u"--bind-try"_s, u"/tmp"_s), -1) << "never the host's /tmp";
    EXPECT_LT(tmp, at("--tmpfs", u"/tmp/.X11-unix"_s));
    // A file cannot be covered by a tmpfs, so it is hidden by binding /dev/null over it. The pair
    // matched is therefore source and destination, with no option name in it.
    EXPECT_LT(tmp, at("/dev/null", u"/tmp/sock"_s)) << "a hidden socket in /tmp comes after /tmp";
    // Already readable: no mount that would take writes away.
    EXPECT_EQ(mountIndex(arguments, u"--ro-bind-try"_s, u"/h/Documents/proj/docs"_s), -1);
    // /opt/lib lies outside every hidden folder, so the read-only bind of / already shows it. The
    // refs folder above does need a mount, because the tmpfs on /h/Documents covers it.
    EXPECT_EQ(mountIndex(arguments, u"--ro-bind-try"_s, u"/opt/lib"_s), -1);
    // Hiding folders end read-only, after everything mounted inside them.
    EXPECT_GT(mountIndex(arguments, u"--remount-ro"_s, u"/h/Documents"_s), at("--ro-bind-try", u"/h/Documents/refs"_s));
    // Variables are not passed on the command line; they are chosen separately by
    // Seatbelt::environment, tested below.
    EXPECT_FALSE(arguments.contains(u"--setenv"_s));
}

// Inside the hidden home folder, a private entry is absent already and gets
// no mount of its own; where the workspace is the home folder, each is
// hidden again. The cache folder is the sandbox's own, and stays writable.
TEST(SeatbeltWrap, TheHiddenHomeFolder)
{
    const auto profileFor = [](const QString &workspace) {
        return SandboxProfile{
            .writableRoots = {workspace},
            .unreadableFolders = {u"/h"_s, u"/h/.ssh"_s, u"/h/.cache"_s},
            .unreadableFiles = {u"/h/.netrc"_s},
            .readableFolders = {workspace, u"/h/.gitconfig"_s},
            .standInFolders = {{u"/h/.cache"_s, u"/h/.cache/pellox/sandbox-cache"_s}},
        };
    };
    // With /h/p as the workspace, /h becomes an empty tmpfs and /h/p is bound back into it, so
    // /h/.ssh does not exist inside and needs no rule. With /h itself as the workspace, binding it
    // back brings .ssh and .netrc with it, and each must be covered again.
    const struct {
        const char *name;
        QString workspace;
        bool privateEntriesMounted;
    } cases[] = {
        {"a workspace elsewhere", u"/p"_s, false},
        {"a workspace in the home folder", u"/h/p"_s, false},
        {"the home folder as the workspace", u"/h"_s, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList arguments = Seatbelt::wrap(u"/bin/true"_s, {}, profileFor(c.workspace)).arguments;
        const qsizetype home = mountIndex(arguments, u"--tmpfs"_s, u"/h"_s);
        EXPECT_GE(home, 0) << text(arguments);
        EXPECT_EQ(mountIndex(arguments, u"--tmpfs"_s, u"/h/.ssh"_s) >= 0, c.privateEntriesMounted) << text(arguments);
        EXPECT_EQ(mountIndex(arguments, u"/dev/null"_s, u"/h/.netrc"_s) >= 0, c.privateEntriesMounted)
            << text(arguments);
        EXPECT_GT(mountIndex(arguments, u"--bind-try"_s, u"/h/.cache/pellox/sandbox-cache"_s), home);
        EXPECT_EQ(mountIndex(arguments, u"--remount-ro"_s, u"/h/.cache"_s), -1) << "the sandbox's cache stays writable";
        // The file needs its own read-only bind when the home folder is hidden around it. With /h
        // as the workspace it is visible already, and such a bind would take away write access to
        // it.
        EXPECT_EQ(mountIndex(arguments, u"--ro-bind-try"_s, u"/h/.gitconfig"_s) >= 0, c.workspace != u"/h"_s)
            << text(arguments);
    }
}

// /tmp and /var/tmp are the session's folder or fresh ones (sized where the
// profile bounds them), never the host's; the workspace itself stays itself.
TEST(SeatbeltWrap, TemporaryFoldersAreNeverTheHosts)
{
    const ResourceBounds bounds{.dataBytes = 1000, .processes = 7, .temporaryBytes = 4096};
    const struct {
        const char *name;
        SandboxProfile profile;
        // Each entry is a piece of the joined command line, so it checks that arguments are
        // adjacent and not just present. "/tmp /tmp" would be the tail of a bind of the host's own
        // /tmp, which is accepted in the last case alone, where /tmp is the workspace.
        QStringList present; // mount argument runs that must be there
        QStringList absent;
    } cases[] = {
        {"fresh ones", SandboxProfile::shell(u"/w"_s),
         {u"--tmpfs /tmp"_s, u"--tmpfs /var/tmp"_s}, {u"/tmp /tmp"_s, u"--size"_s}},
        {"the session's", SandboxProfile{.writableRoots = {u"/w"_s, u"/tmp"_s}, .temporaryFolder = u"/s/t"_s},
         {u"--bind /s/t /tmp"_s, u"--bind /s/t /var/tmp"_s}, {u"/tmp /tmp"_s, u"--tmpfs /tmp"_s}},
        {"scratch, sized", SandboxProfile{.scratchFolders = {u"/tmp"_s, u"/var/tmp"_s}, .bounds = bounds},
         {u"--size 4096 --tmpfs /tmp"_s, u"--size 4096 --tmpfs /var/tmp"_s}, {u"/tmp /tmp"_s}},
        {"a workspace that is /tmp", SandboxProfile::shell(u"/tmp"_s),
         {u"--bind /tmp /tmp"_s, u"--tmpfs /var/tmp"_s}, {u"--tmpfs /tmp"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString line = Seatbelt::wrap(u"/bin/true"_s, {}, c.profile).arguments.join(u' ');
        for (const QString &part : c.present)
            EXPECT_TRUE(line.contains(part)) << part.toStdString() << " in " << line.toStdString();
        for (const QString &part : c.absent)
            EXPECT_FALSE(line.contains(part)) << part.toStdString() << " in " << line.toStdString();
    }
    // Bounds: the program starts through prlimit, inside the sandbox.
    SandboxProfile bounded = SandboxProfile::shell(u"/w"_s);
    // Takes a copy of the shared bounds, so the file size limit set next applies to this profile
    // and not to the cases above.
    bounded.bounds = bounds;
    bounded.bounds->fileBytes = 5000;
    const QStringList arguments
        = Seatbelt::wrap(u"/bin/zsh"_s, {u"-c"_s, u"ls"_s}, bounded, {.userProcesses = 300}).arguments;
    // Starts at the first "--", the end of bwrap's options; the second one ends prlimit's. The
    // process limit is the 300 already running plus the 7 allowed, hence 307: the kernel counts a
    // user's processes together, so a bare 7 could be used up before the program starts.
    EXPECT_EQ(text(arguments.mid(arguments.indexOf(u"--"_s))),
              text({u"--"_s, u"/usr/bin/prlimit"_s, u"--data=1000"_s, u"--nproc=307"_s, u"--fsize=5000"_s, u"--"_s,
                    u"/bin/zsh"_s, u"-c"_s, u"ls"_s}))
        << "the margin over what the user runs at launch";
    // /dev/shm is sized like the temporary folders, and /dev is read-only.
    EXPECT_TRUE(arguments.join(u' ').contains(u"--dev /dev --size 4096 --tmpfs /dev/shm --remount-ro /dev --proc /proc"_s))
        << text(arguments);
}

TEST(SeatbeltEnvironment, AnAllowListPlusTheExtras)
{
    QProcessEnvironment host;
    for (const char *name : {"PATH", "HOME", "LANG", "LC_ALL", "TERM", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",
                             "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "SSH_AUTH_SOCK", "OPENAI_API_KEY",
                             "GITHUB_TOKEN", "LD_PRELOAD"})
        host.insert(QString::fromLatin1(name), u"value-of-"_s + QString::fromLatin1(name));
    // LANG is given by both sides to show which one wins, and VIRTUAL_ENV by the extras alone to
    // show that they need not be on the allow list.
    const QProcessEnvironment passed
        = Seatbelt::environment(host, {{u"VIRTUAL_ENV"_s, u"/venv"_s}, {u"LANG"_s, u"C.UTF-8"_s}});
    QStringList names = passed.keys();
    // Sorted so that the check does not depend on the order in which keys() returns the names.
    names.sort();
    // The exact list also proves what is dropped: display and bus addresses, the agent socket,
    // tokens and LD_PRELOAD. TMPDIR appears although the host never set it.
    EXPECT_EQ(text(names), "HOME LANG LC_ALL PATH TERM TMPDIR VIRTUAL_ENV");
    EXPECT_EQ(passed.value(u"TMPDIR"_s), u"/tmp"_s) << "the sandbox's own";
    EXPECT_EQ(passed.value(u"LANG"_s), u"C.UTF-8"_s) << "the context's extras go over the host's";
}

TEST(SandboxProfileShell, NetworkOffAndOneRoot)
{
    // Comparing with a profile that sets just these two fields also checks that shell() leaves
    // every other compared field at its default.
    EXPECT_EQ(SandboxProfile::shell(u"/w/t"_s), (SandboxProfile{.allowsNetwork = false, .writableRoots = {u"/w/t"_s}}));
    EXPECT_NE(SandboxProfile::shell(u"/w/t"_s), SandboxProfile::shell(u"/w/u"_s));
}

} // namespace
