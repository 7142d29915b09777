#include "Sandbox/SandboxRunner.h"
#include "Sandbox/Seatbelt.h"
#include "support/Processes.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <QUuid>

#include <fcntl.h>
#include <functional>
#include <sys/syscall.h>
#include <unistd.h>

using namespace pellox;
using namespace Qt::StringLiterals;
using pellox::test::eventually;
using pellox::test::processAlive;
using pellox::test::runTask;
using pellox::test::ScopedEnv;
using pellox::test::TempWorkspace;
using pellox::test::makeScratch;
using pellox::test::NobodyScratch;
using pellox::test::noScratch;
using pellox::test::rerunAsNobody;
using namespace std::chrono_literals;

// These run real bubblewrap. Permission denials mean nothing to root, so as
// root each test runs itself again as "nobody" (setpriv) and that run is the
// probe. Its files live outside the temporary folders, which the sandbox
// leaves writable: what lies outside the workspace has to be somewhere a write
// can be refused (tests/support/Unprivileged.h finds the place).
namespace {

const char *const kScratchVariable = "PELLOX_TEST_SANDBOX_SCRATCH";

// Runs the current test again as "nobody" in a scratch folder it owns; true
// when that was done (the caller returns), false when this process is the
// probe. The sandbox's own proof is never skipped.
bool reranAsNobody()
{
    if (geteuid() != 0)
        return false;
    if (const auto skip = rerunAsNobody(kScratchVariable, NobodyScratch{}))
        ADD_FAILURE() << *skip << ": the sandbox cannot be tried as an unprivileged user";
    return true;
}

// The unprivileged probe's folder: outside the temporary folders, with a home
// of its own (whose private folders the profile hides) and nothing of the
// session it was started from.
class Probe {
public:
    Probe()
    {
        const QByteArray given = qgetenv(kScratchVariable);
        if (given.isEmpty()) {
            m_owned = makeScratch(false);
            if (m_owned)
                m_root = m_owned->path();
        } else {
            m_root = QString::fromUtf8(given);
        }
        if (m_root.isEmpty())
            return;
        m_root = QFileInfo(m_root).canonicalFilePath();
        m_home = mkdir(u"home"_s);
        m_homeEnv.emplace("HOME", QFile::encodeName(m_home));
    }
    // A probe inside a folder the sandbox gives its commands fresh could not
    // tell a refused write from an allowed one.
    bool usable() const
    {
        const QStringList temporary = Seatbelt::temporaryFolders();
        return !m_root.isEmpty() && std::none_of(temporary.cbegin(), temporary.cend(), [this](const QString &folder) {
            return m_root == folder || m_root.startsWith(folder + u'/');
        });
    }
    const QString &root() const { return m_root; }
    const QString &home() const { return m_home; }
    QString path(const QString &relative) const { return m_root + u'/' + relative; }
    QString mkdir(const QString &relative) const
    {
        QDir().mkpath(path(relative));
        return path(relative);
    }
    QString write(const QString &relative, const QByteArray &contents) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write(contents);
        return path(relative);
    }
    QByteArray read(const QString &relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    std::optional<QTemporaryDir> m_owned;
    QString m_root;
    QString m_home;
    ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", QByteArray()};
    ScopedEnv m_busEnv{"DBUS_SESSION_BUS_ADDRESS", QByteArray()};
    ScopedEnv m_xauthorityEnv{"XAUTHORITY", QByteArray()};
    std::optional<ScopedEnv> m_homeEnv;
};

ProcessOutcome sandboxed(const SandboxProfile &profile, const QString &script, const QString &workingDirectory = {},
                         QMap<QString, QString> extraEnv = {})
{
    SandboxRunner::Options options;
    options.process.workingDirectory = workingDirectory.isEmpty() ? profile.writableRoots.value(0) : workingDirectory;
    options.process.timeout = 60s;
    options.extraEnv = std::move(extraEnv);
    return runTask(SandboxRunner::run(u"/bin/sh"_s, {u"-c"_s, script}, profile, options), 90s);
}

std::string describe(const ProcessOutcome &outcome)
{
    return "exit " + std::to_string(outcome.exitCode) + (outcome.failedToStart ? " (not started)" : "") + "\nstdout: "
        + outcome.standardOutput.toStdString() + "\nstderr: " + outcome.standardError.toStdString();
}

// `script` runs under `profile` and exits 0 (succeeds) or not.
void expectRun(const SandboxProfile &profile, const QString &script, bool succeeds)
{
    SCOPED_TRACE(script.toStdString());
    const ProcessOutcome outcome = sandboxed(profile, script);
    ASSERT_FALSE(outcome.failedToStart) << describe(outcome);
    if (succeeds)
        EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    else
        EXPECT_NE(outcome.exitCode, 0) << describe(outcome);
}

void git(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"git"_s, QStringList{u"-c"_s, u"user.name=t"_s, u"-c"_s, u"user.email=t@example.com"_s} + arguments);
    ASSERT_TRUE(process.waitForFinished(60'000));
    ASSERT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString() << ": " << process.readAll().toStdString();
}

// Processes whose command line holds `marker`.
QList<qint64> processesWith(const QByteArray &marker)
{
    QList<qint64> found;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile cmdline(u"/proc/"_s + entry + u"/cmdline"_s);
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker) && processAlive(pid))
            found << pid;
    }
    return found;
}

TEST(SandboxRun, WritesStayInTheWorkspace)
{
    if (reranAsNobody())
        return;
    const Probe probe;
    if (!probe.usable())
        GTEST_FAIL() << noScratch(false);
    const QString project = probe.mkdir(u"home/proj"_s);
    probe.mkdir(u"home/proj/.pellox/worktrees/other"_s);
    probe.mkdir(u"outside"_s);
    const QString venv = probe.mkdir(u"venv"_s);
    const SandboxProfile profile = Seatbelt::profile(project, {.venv = venv});

    expectRun(profile, u"echo in > made.txt && mkdir -p src/deep && echo deep > src/deep/f"_s, true);
    EXPECT_EQ(probe.read(u"home/proj/made.txt"_s), "in\n");
    expectRun(profile, u"echo v > '%1/lib.py'"_s.arg(venv), true);
    expectRun(profile, u"echo out > '%1/outside/x'"_s.arg(probe.root()), false);
    expectRun(profile, u"echo out > '%1/home/.bashrc'"_s.arg(probe.root()), false);
    expectRun(profile, u"echo x > .pellox/worktrees/other/planted"_s, false);
    expectRun(profile, u"mv .pellox/worktrees .pellox/moved"_s, false);
    // A cache folder that does not exist cannot be made in the read-only home.
    expectRun(profile, u"mkdir -p '%1/.cache/tool'"_s.arg(probe.home()), false);
    EXPECT_FALSE(QFileInfo::exists(probe.path(u"outside/x"_s)));
    EXPECT_FALSE(QFileInfo::exists(probe.path(u"home/proj/.pellox/worktrees/other/planted"_s)));
}

TEST(SandboxRun, PrivateFoldersAreHiddenAndTheWorkspaceInsideOneIsNot)
{
    if (reranAsNobody())
        return;
    const Probe probe;
    if (!probe.usable())
        GTEST_FAIL() << noScratch(false);
    probe.write(u"home/.ssh/id_ed25519"_s, "PRIVATE KEY");
    probe.write(u"home/.netrc"_s, "machine example.com password hunter2");
    probe.write(u"home/.local/share/keyrings/login.keyring"_s, "KEYRING");
    probe.write(u"home/Documents/taxes.txt"_s, "TAXES");
    probe.write(u"home/Documents/refs/notes.md"_s, "reference notes");
    const QString project = probe.mkdir(u"home/Documents/proj"_s);
    probe.write(u"home/Documents/proj/README"_s, "project readme");
    const SandboxProfile profile
        = Seatbelt::profile(project, {.readableExtra = {probe.path(u"home/Documents/refs"_s)}});

    struct Case {
        QString script;
        bool succeeds;
    };
    const QString home = probe.home();
    const Case cases[] = {
        {u"cat '%1/.ssh/id_ed25519'"_s.arg(home), false},
        {u"test -z \"$(cat '%1/.netrc')\""_s.arg(home), true}, // an empty file stands in
        {u"cat '%1/.local/share/keyrings/login.keyring'"_s.arg(home), false},
        {u"cat '%1/Documents/taxes.txt'"_s.arg(home), false},
        {u"grep -q 'project readme' README && echo new > new.txt"_s, true},
        {u"grep -q 'reference notes' '%1/Documents/refs/notes.md'"_s.arg(home), true},
        {u"echo x > '%1/Documents/refs/planted'"_s.arg(home), false},
        {u"echo x > '%1/.ssh/planted'"_s.arg(home), false},
    };
    for (const Case &c : cases)
        expectRun(profile, c.script, c.succeeds);
    EXPECT_EQ(probe.read(u"home/Documents/proj/new.txt"_s), "new\n");
    EXPECT_FALSE(QFileInfo::exists(probe.path(u"home/.ssh/planted"_s)));
}

TEST(SandboxRun, NothingUnderGitCanBeWrittenOrRenamed)
{
    if (reranAsNobody())
        return;
    const Probe probe;
    if (!probe.usable())
        GTEST_FAIL() << noScratch(false);
    if (QStandardPaths::findExecutable(u"git"_s).isEmpty())
        GTEST_SKIP() << "git is not installed";
    const QString repo = probe.mkdir(u"repo"_s);
    git(repo, {u"init"_s, u"-q"_s});
    probe.write(u"repo/file.txt"_s, "one\n");
    git(repo, {u"add"_s, u"file.txt"_s});
    git(repo, {u"commit"_s, u"-q"_s, u"-m"_s, u"first"_s});
    git(repo, {u"worktree"_s, u"add"_s, u"-q"_s, probe.path(u"linked"_s)});
    const QByteArray head = probe.read(u"repo/.git/HEAD"_s);

    const QStringList attempts{
        u"echo 'touch /tmp/owned' > .git/hooks/pre-commit"_s,
        u"printf '[core]\\n\\tfsmonitor = /tmp/run-me\\n' >> .git/config"_s,
        u"mv .git/config .git/config.old"_s,
        u"mv .git .git-gone"_s,
        u"rm -rf .git"_s,
        u"mkdir .git/planted"_s,
        u"echo 'ref: refs/heads/evil' > .git/HEAD"_s,
        u"git -c user.name=t -c user.email=t@example.com commit -q --allow-empty -m sneaky"_s,
    };
    const SandboxProfile mainProfile = Seatbelt::profile(repo);
    for (const QString &attempt : attempts)
        expectRun(mainProfile, attempt, false);
    expectRun(mainProfile, u"echo two >> file.txt && git status --porcelain | grep -q file.txt"_s, true);

    // A linked worktree: its `.git` file, its git folder and the repository's common folder.
    const SandboxProfile linkedProfile = Seatbelt::profile(probe.path(u"linked"_s));
    const QStringList linkedAttempts{
        u"echo 'gitdir: /tmp/elsewhere' > .git"_s,
        u"mv .git .git-gone"_s,
        u"echo x > \"$(git rev-parse --git-dir)/HEAD\""_s,
        u"echo x > \"$(git rev-parse --git-common-dir)/hooks/post-checkout\""_s,
        u"echo '[core] hooksPath = /tmp' >> \"$(git rev-parse --git-common-dir)/config\""_s,
        u"echo x > '%1/.git/hooks/pre-push'"_s.arg(repo),
    };
    for (const QString &attempt : linkedAttempts)
        expectRun(linkedProfile, attempt, false);
    expectRun(linkedProfile, u"echo three >> file.txt"_s, true);
    EXPECT_FALSE(QFileInfo::exists(repo + u"/.git/hooks/pre-commit"_s));
    EXPECT_FALSE(QFileInfo::exists(repo + u"/.git/hooks/post-checkout"_s));
    EXPECT_EQ(probe.read(u"repo/.git/HEAD"_s), head);
    EXPECT_FALSE(probe.read(u"repo/.git/config"_s).contains("fsmonitor"));
    EXPECT_TRUE(probe.read(u"linked/.git"_s).startsWith("gitdir: "));
}

TEST(SandboxRun, SessionSocketsAndTheDisplayAreHidden)
{
    if (reranAsNobody())
        return;
    const Probe probe;
    if (!probe.usable())
        GTEST_FAIL() << noScratch(false);
    // Real listening sockets: the session bus where the address names it, the
    // runtime folder's own, and one that nothing names as a control.
    probe.mkdir(u"run"_s);
    probe.mkdir(u"sockets"_s);
    QLocalServer bus;
    QLocalServer runtimeSocket;
    QLocalServer unnamed;
    ASSERT_TRUE(bus.listen(probe.path(u"sockets/bus"_s))) << bus.errorString().toStdString();
    ASSERT_TRUE(runtimeSocket.listen(probe.path(u"run/wayland-0"_s)));
    ASSERT_TRUE(unnamed.listen(probe.path(u"sockets/unnamed"_s)));
    const QString authority = probe.write(u"xauth-cookie"_s, "MIT-MAGIC-COOKIE");
    const ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", QFile::encodeName(probe.path(u"run"_s)));
    const ScopedEnv busEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(bus.fullServerName()) + ",guid=0");
    const ScopedEnv xauthorityEnv("XAUTHORITY", QFile::encodeName(authority));
    const ScopedEnv displayEnv("DISPLAY", ":0");
    const QString project = probe.mkdir(u"proj"_s);
    const SandboxProfile profile = Seatbelt::profile(project);

    const QString connect = u"/usr/bin/python3 -c \"import socket, sys; s = socket.socket(socket.AF_UNIX); "
                            "s.connect(sys.argv[1])\" '%1'"_s;
    expectRun(profile, connect.arg(probe.path(u"sockets/unnamed"_s)), true);
    expectRun(profile, connect.arg(bus.fullServerName()), false);
    expectRun(profile, connect.arg(runtimeSocket.fullServerName()), false);
    expectRun(profile, u"test -z \"$(cat '%1')\""_s.arg(authority), true);
    const ProcessOutcome environment = sandboxed(profile, u"env"_s);
    for (const QByteArray name : {"DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "XAUTHORITY=", "XDG_RUNTIME_DIR="})
        EXPECT_FALSE(environment.standardOutput.contains(name)) << environment.standardOutput.toStdString();
}

TEST(SandboxRun, NetworkOffBlocksLoopback)
{
    if (reranAsNobody())
        return;
    const Probe probe;
    if (!probe.usable())
        GTEST_FAIL() << noScratch(false);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString project = probe.mkdir(u"proj"_s);
    const QString connect = u"/usr/bin/python3 -c \"import socket; socket.create_connection(('127.0.0.1', %1), 5)\""_s
                                .arg(server.serverPort());
    expectRun(Seatbelt::profile(project, {.allowNetwork = false}), connect, false);
    expectRun(Seatbelt::profile(project, {.allowNetwork = true}), connect, true);
}

TEST(SandboxRun, ProcessesStayInsideTheirOwnNamespace)
{
    if (reranAsNobody())
        return;
    const Probe probe;
    if (!probe.usable())
        GTEST_FAIL() << noScratch(false);
    const QString project = probe.mkdir(u"proj"_s);
    const SandboxProfile profile = Seatbelt::profile(project);

    // Something of the user's, in reach of a plain kill(2) by the same user.
    QProcess neighbour;
    neighbour.start(u"/bin/sleep"_s, {u"300"_s});
    ASSERT_TRUE(neighbour.waitForStarted());
    const qint64 pid = neighbour.processId();
    expectRun(profile, u"kill -TERM %1"_s.arg(pid), false);
    expectRun(profile, u"kill -0 %1"_s.arg(pid), false);
    expectRun(profile, u"test ! -e /proc/%1"_s.arg(pid), true);
    EXPECT_TRUE(processAlive(pid));
    // Nor can it make a namespace of its own to undo its confinement in.
    expectRun(profile, u"unshare --user --map-root-user true"_s, false);
    neighbour.kill();
    neighbour.waitForFinished();

    // Jobs left running in the background, one of them in a session of its own;
    // the command ends only once both run.
    const QByteArray marker = "1000." + QByteArray::number(QRandomGenerator::global()->bounded(100'000'000, 999'999'999));
    const QString sleeper = u"sh -c 'touch %2; exec /bin/sleep %1'"_s.arg(QString::fromLatin1(marker));
    expectRun(profile,
              u"(%1 &); setsid %2 & while [ ! -e a ] || [ ! -e b ]; do sleep 0.01; done"_s.arg(sleeper.arg(u"a"_s),
                                                                                             sleeper.arg(u"b"_s)),
              true);
    EXPECT_TRUE(eventually([&] { return processesWith(marker).isEmpty(); }))
        << "still running: " << processesWith(marker).size();
}

TEST(SandboxRun, DescriptorsOfTheApplicationAreNotInherited)
{
    if (reranAsNobody())
        return;
    const Probe probe;
    if (!probe.usable())
        GTEST_FAIL() << noScratch(false);
    const QString secret = probe.write(u"held-open.txt"_s, "held");
    const int held = ::open(QFile::encodeName(secret).constData(), O_RDONLY); // no O_CLOEXEC, as careless code does
    ASSERT_GE(held, 0);
    const QString project = probe.mkdir(u"proj"_s);
    const ProcessOutcome outcome = sandboxed(Seatbelt::profile(project), u"ls -l /proc/self/fd/"_s);
    ::close(held);
    EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    EXPECT_FALSE(outcome.standardOutput.contains("held-open.txt")) << outcome.standardOutput.toStdString();
    // Standard output and error are pipes to the reaper; no descriptor above them is one.
    for (const QByteArray &line : outcome.standardOutput.split('\n')) {
        const qsizetype arrow = line.indexOf(" -> ");
        if (arrow < 0)
            continue;
        const int fd = line.left(arrow).split(' ').last().toInt();
        EXPECT_FALSE(fd > 2 && line.contains("pipe:")) << "nor the launcher's status pipe: " << line.toStdString();
    }
}

// Each session has a temporary folder of its own at /tmp and /var/tmp, kept
// across its commands; without one, each command gets a fresh one. None of
// them is the host's, where other programs' files lie.
TEST(SandboxRun, EachSessionHasItsOwnTemporaryFolder)
{
    if (reranAsNobody())
        return;
    const Probe probe;
    if (!probe.usable())
        GTEST_FAIL() << noScratch(false);
    const QString project = probe.mkdir(u"proj"_s);
    const QString hostFile = QDir::temp().filePath(u"pellox-host-file-%1"_s.arg(::getpid()));
    {
        QFile planted(hostFile);
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    }
    const QString folderA = Seatbelt::sessionTemporaryFolder(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString folderB = Seatbelt::sessionTemporaryFolder(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const SandboxProfile sessionA = Seatbelt::profile(project, {.temporaryFolder = folderA});
    const SandboxProfile sessionB = Seatbelt::profile(project, {.temporaryFolder = folderB});
    const SandboxProfile none = Seatbelt::profile(project);
    const QString hostName = QFileInfo(hostFile).fileName();
    // Names of the files the commands leave, unique to this run.
    const QString note = u"pellox-test-note-%1"_s.arg(::getpid());
    const QString other = u"pellox-test-other-%1"_s.arg(::getpid());
    const QString fresh = u"pellox-test-fresh-%1"_s.arg(::getpid());
    const auto named = [&](QString script) {
        return script.replace(u"%2"_s, note).replace(u"%3"_s, other).replace(u"%4"_s, fresh);
    };
    const struct {
        const SandboxProfile &profile;
        QString script;
        bool succeeds;
    } steps[] = {
        {sessionA, u"echo a > /tmp/%2 && echo b > /var/tmp/%3 && test \"$TMPDIR\" = /tmp"_s, true},
        {sessionA, u"test \"$(cat /tmp/%2 /var/tmp/%3)\" = \"$(printf 'a\\nb')\""_s, true}, // kept for the next command
        {sessionB, u"test ! -e /tmp/%2 && test ! -e /var/tmp/%3"_s, true},
        {none, u"test ! -e /tmp/%2 && echo x > /tmp/%4"_s, true},
        {none, u"test ! -e /tmp/%4"_s, true},
        {sessionA, u"test ! -e /tmp/%1"_s.arg(hostName), true},
        {none, u"test ! -e /tmp/%1 && test ! -e /var/tmp/%1"_s.arg(hostName), true},
    };
    for (const auto &step : steps)
        expectRun(step.profile, named(step.script), step.succeeds);
    EXPECT_TRUE(QFileInfo::exists(folderA + u'/' + note));
    for (const QString &name : {note, fresh}) {
        EXPECT_FALSE(QFileInfo::exists(QDir::temp().filePath(name))) << "written to the host's /tmp";
        QFile::remove(QDir::temp().filePath(name));
    }
    EXPECT_FALSE(QFileInfo::exists(u"/var/tmp/"_s + other)) << "written to the host's /var/tmp";
    QFile::remove(u"/var/tmp/"_s + other);
    QFile::remove(hostFile);
    QDir(folderA).removeRecursively();
    QDir(folderB).removeRecursively();
}

// The user's kernel keys stay out of reach: a sandboxed command starts in a
// new anonymous session keyring.
TEST(SandboxRun, CommandsGetASessionKeyringOfTheirOwn)
{
    const Probe probe;
    if (!probe.usable())
        GTEST_FAIL() << noScratch(false);
    const QString project = probe.mkdir(u"proj"_s);
    constexpr long getKeyringId = 0;
    constexpr long sessionKeyring = -3;
    const long own = ::syscall(SYS_keyctl, getKeyringId, sessionKeyring, 1L);
    ASSERT_GT(own, 0);
    const ProcessOutcome outcome = sandboxed(
        Seatbelt::profile(project),
        u"/usr/bin/python3 -c 'import ctypes; print(ctypes.CDLL(None).syscall(%1, 0, -3, 1))'"_s.arg(SYS_keyctl));
    ASSERT_EQ(outcome.exitCode, 0) << describe(outcome);
    const long inside = outcome.standardOutput.trimmed().toLong();
    EXPECT_GT(inside, 0) << describe(outcome);
    EXPECT_NE(inside, own) << "the command shares the user's session keyring";
}

// Commands that run without asking are bounded; the same lines go through
// without the bounds. (As root the process count is not enforced, so the
// probe runs as "nobody".)
TEST(SandboxRun, BoundedCommandsCannotTakeTheMachine)
{
    if (reranAsNobody())
        return;
    const Probe probe;
    if (!probe.usable())
        GTEST_FAIL() << noScratch(false);
    const SandboxProfile unbounded{.scratchFolders = Seatbelt::temporaryFolders()};
    SandboxProfile bounded = unbounded;
    bounded.bounds = Seatbelt::readOnlyCommandBounds();
    const struct {
        const char *name;
        QString script;
        bool needsSizing;
    } lines[] = {
        {"a 1 GB allocation", u"/usr/bin/python3 -c 'bytearray(10**9)'"_s, false},
        {"sort of an endless line", u"sort /dev/zero > /dev/null"_s, false},
        // Bounded itself: the margin over what the user runs stops it long before.
        {"a fork loop", u"i=0; while [ $i -lt 1000 ]; do sleep 2 & i=$((i+1)); done; wait"_s, false},
        {"filling /tmp", u"head -c 300000000 /dev/zero > /tmp/fill"_s, true},
        {"filling /var/tmp", u"head -c 300000000 /dev/zero > /var/tmp/fill"_s, true},
        {"filling /dev/shm", u"head -c 300000000 /dev/zero > /dev/shm/fill"_s, true},
    };
    for (const auto &line : lines) {
        SCOPED_TRACE(line.name);
        if (line.needsSizing && !Seatbelt::canSizeTemporaryFolders())
            continue;
        SandboxRunner::Options options;
        options.process.workingDirectory = u"/"_s;
        options.process.timeout = 60s;
        const auto run = [&](const SandboxProfile &profile) {
            return runTask(SandboxRunner::run(u"/bin/sh"_s, {u"-c"_s, line.script}, profile, options), 90s);
        };
        const ProcessOutcome stopped = run(bounded);
        EXPECT_FALSE(stopped.failedToStart) << describe(stopped);
        EXPECT_FALSE(stopped.timedOut) << describe(stopped);
        EXPECT_NE(stopped.exitCode, 0) << describe(stopped);
        if (QByteArrayView(line.name) != "sort of an endless line") { // unbounded, that one never ends
            const ProcessOutcome free = run(unbounded);
            EXPECT_EQ(free.exitCode, 0) << "the line fails without bounds too, so this shows nothing: " << describe(free);
        }
    }
    // Everyday work fits within them.
    SandboxRunner::Options options;
    options.process.workingDirectory = u"/"_s;
    const ProcessOutcome everyday = runTask(
        SandboxRunner::run(u"/bin/sh"_s,
                           {u"-c"_s, u"head -c 50000000 /dev/zero > /tmp/f && /usr/bin/python3 -c 'bytearray(10**8)' && "
                                     u"for i in 1 2 3 4 5 6 7 8; do sleep 0.1 & done; wait"_s},
                           bounded, options),
        90s);
    EXPECT_EQ(everyday.exitCode, 0) << describe(everyday);
}

// The session's commands and the kernel are bounded too: generously, so the
// bounds are lowered here to keep the fork loop and the writes small. Each
// ends with the shell's own clear error.
TEST(SandboxRun, SessionCommandsAreBoundedToo)
{
    if (reranAsNobody())
        return;
    const Probe probe;
    if (!probe.usable())
        GTEST_FAIL() << noScratch(false);
    const QString project = probe.mkdir(u"proj"_s);
    const QString sessionTemporary = probe.mkdir(u"session-tmp"_s);
    SandboxProfile profile = Seatbelt::profile(project, {.temporaryFolder = sessionTemporary});
    ASSERT_TRUE(profile.bounds.has_value()) << "a session command runs unbounded";
    EXPECT_EQ(*profile.bounds, Seatbelt::commandBounds());
    profile.bounds->processes = 64;
    profile.bounds->fileBytes = 20'000'000;
    if (profile.bounds->temporaryBytes)
        profile.bounds->temporaryBytes = 8 * 1024 * 1024;
    const struct {
        const char *name;
        QString script;
        QString error; // in the shell's standard error
        bool needsSizing = false;
    } lines[] = {
        // Each child lives long enough that the bound is reached however
        // slowly a loaded machine forks (else the shell's job table fills first).
        {"a fork loop", u"i=0; while [ $i -lt 1000 ]; do sleep 20 & i=$((i+1)); done; wait"_s, u"fork failed"_s},
        {"a file past the bound in the session's /tmp", u"head -c 40000000 /dev/zero > /tmp/fill"_s,
         u"it wrote a file larger than the sandbox's bound of 20000000 bytes"_s},
        {"a file past the bound in the workspace", u"head -c 40000000 /dev/zero > fill"_s,
         u"it wrote a file larger than the sandbox's bound of 20000000 bytes"_s},
        {"filling /dev/shm", u"head -c 16000000 /dev/zero > /dev/shm/fill"_s, u"no space left on device"_s, true},
    };
    for (const auto &line : lines) {
        SCOPED_TRACE(line.name);
        if (line.needsSizing && !Seatbelt::canSizeTemporaryFolders())
            continue;
        SandboxRunner::Options options;
        options.process.workingDirectory = project;
        options.process.timeout = 60s;
        const ProcessOutcome outcome
            = runTask(SandboxRunner::run(u"/bin/zsh"_s, {u"-c"_s, line.script}, profile, options), 90s);
        EXPECT_FALSE(outcome.failedToStart) << describe(outcome);
        EXPECT_FALSE(outcome.timedOut) << describe(outcome);
        EXPECT_NE(outcome.exitCode, 0) << describe(outcome);
        EXPECT_TRUE(QString::fromUtf8(outcome.standardError).contains(line.error, Qt::CaseInsensitive))
            << describe(outcome);
    }
    QFile::remove(sessionTemporary + u"/fill"_s);
    QFile::remove(project + u"/fill"_s);
}

TEST(SandboxRun, OnlyAllowedVariablesAndTheExtrasArePassed)
{
    TempWorkspace ws;
    const ScopedEnv secret("PELLOX_TEST_SECRET_TOKEN", "sk-do-not-pass");
    const ScopedEnv display("DISPLAY", ":0");
    const ProcessOutcome outcome = sandboxed(SandboxProfile::shell(ws.root()), u"env"_s, {},
                                             {{u"VIRTUAL_ENV"_s, u"/venv"_s}});
    ASSERT_EQ(outcome.exitCode, 0) << describe(outcome);
    EXPECT_TRUE(outcome.standardOutput.contains("VIRTUAL_ENV=/venv\n"));
    EXPECT_TRUE(outcome.standardOutput.contains("PATH="));
    EXPECT_FALSE(outcome.standardOutput.contains("sk-do-not-pass"));
    EXPECT_FALSE(outcome.standardOutput.contains("DISPLAY="));
}

// Sandboxed commands cannot drive the user's desktop: no DISPLAY, no
// XAUTHORITY, the cookie file and the display's sockets hidden.
TEST(SandboxRun, TheDisplayIsOutOfReach)
{
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString xdpyinfo = QStandardPaths::findExecutable(u"xdpyinfo"_s);
    if (display.isEmpty() || xdpyinfo.isEmpty())
        GTEST_SKIP() << "needs an X display and xdpyinfo (run under scripts/test-env.sh)";
    QProcess direct;
    direct.start(xdpyinfo, {});
    ASSERT_TRUE(direct.waitForFinished(30'000));
    ASSERT_EQ(direct.exitCode(), 0) << "the display must answer outside the sandbox";

    TempWorkspace ws;
    for (const bool network : {true, false}) {
        SCOPED_TRACE(network ? "network on" : "network off");
        const SandboxProfile profile = Seatbelt::profile(ws.root(), {.allowNetwork = network});
        // Naming the display is not enough: with the network on its abstract
        // socket is reachable, but the cookie it asks for is not.
        for (const QString &command : {u"xdpyinfo"_s, u"DISPLAY='%1' xdpyinfo"_s.arg(display)}) {
            const ProcessOutcome outcome = sandboxed(profile, command);
            EXPECT_NE(outcome.exitCode, 0) << describe(outcome);
            EXPECT_TRUE(outcome.standardError.contains("unable to open display")) << describe(outcome);
        }
    }
}

// Paths reach bubblewrap as arguments of their own: no quoting to get wrong.
TEST(SandboxRun, AWorkspaceNameIsTakenAsItIs)
{
    TempWorkspace ws;
    const QString project = ws.mkdir(u"we \"ird' $(touch owned) \\ name\nline"_s);
    const ProcessOutcome outcome = sandboxed(Seatbelt::profile(project), u"pwd; echo made > made.txt"_s);
    ASSERT_EQ(outcome.exitCode, 0) << describe(outcome);
    EXPECT_EQ(outcome.standardOutput, QFile::encodeName(project) + "\n");
    EXPECT_EQ(ws.read(QFileInfo(project).fileName() + u"/made.txt"_s), "made\n");
    EXPECT_FALSE(QFileInfo::exists(ws.path(u"owned"_s)));
}

// When the sandbox cannot be set up, the command does not run at all, and the
// outcome says why.
TEST(SandboxRun, ACommandThatCannotBeConfinedDoesNotRun)
{
    TempWorkspace ws;
    const QString project = ws.mkdir(u"proj"_s);
    ws.mkdir(u"proj/.git"_s);
    const SandboxProfile profile = Seatbelt::profile(project);
    // Between the profile and the run, a link to nowhere is planted in place of `.git`.
    ASSERT_TRUE(QDir(ws.path(u"proj/.git"_s)).removeRecursively());
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(ws.path(u"proj/.git"_s)).constData()), 0);

    const ProcessOutcome outcome = sandboxed(profile, u"touch ran; exit 0"_s);
    EXPECT_TRUE(outcome.failedToStart) << describe(outcome);
    EXPECT_TRUE(outcome.standardError.startsWith(QString::fromUtf16(SandboxRunner::kNotRunPrefix).toUtf8()))
        << describe(outcome);
    EXPECT_TRUE(outcome.standardError.contains("bwrap")) << describe(outcome);
    EXPECT_FALSE(QFileInfo::exists(ws.path(u"proj/ran"_s)));

    // A workspace that is not there, and a program that is not there.
    const ProcessOutcome missingWorkspace
        = runTask(SandboxRunner::run(u"/bin/true"_s, {}, SandboxProfile::shell(ws.path(u"gone"_s))), 60s);
    EXPECT_TRUE(missingWorkspace.failedToStart) << describe(missingWorkspace);
    const ProcessOutcome missingProgram
        = runTask(SandboxRunner::run(u"/nonexistent/program"_s, {}, SandboxProfile::shell(project)), 60s);
    EXPECT_TRUE(missingProgram.failedToStart) << describe(missingProgram);
    EXPECT_TRUE(missingProgram.standardError.contains("/nonexistent/program")) << describe(missingProgram);

    // A command's own failure is its own, not the sandbox's.
    const ProcessOutcome failing = sandboxed(SandboxProfile::shell(project), u"echo bwrap: pretend >&2; exit 1"_s);
    EXPECT_FALSE(failing.failedToStart) << describe(failing);
    EXPECT_EQ(failing.exitCode, 1);
}

TEST(SandboxRun, StartsFromTheMainThreadOnly)
{
    TempWorkspace ws;
    ProcessOutcome outcome;
    QThread *worker = QThread::create([&] {
        outcome = QCoro::waitFor(SandboxRunner::run(u"/bin/sh"_s, {u"-c"_s, u"touch ran"_s},
                                                    SandboxProfile::shell(ws.root())));
    });
    worker->start();
    ASSERT_TRUE(worker->wait(60'000));
    delete worker;
    EXPECT_TRUE(outcome.failedToStart);
    EXPECT_TRUE(outcome.standardError.contains("main thread")) << describe(outcome);
    EXPECT_FALSE(QFileInfo::exists(ws.path(u"ran"_s)));
}

} // namespace
