#include "AppModel/Shell/SingleInstance.h"

#include "support/Deadlines.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace pellox {
namespace {

using Claim = SingleInstance::Claim;

// A first instance that answers on a thread of its own, so that a second one
// can claim from the test's thread, which blocks as a starting process does.
class RunningInstance {
public:
    // `early`: the claim is begun first, as main() begins it before the
    // application object exists.
    explicit RunningInstance(const QString &dataFolder, bool early = false)
        : m_instance(new SingleInstance(dataFolder))
    {
        if (early)
            m_instance->beginClaim();
        m_claim = m_instance->claim(2s);
        QObject::connect(m_instance, &SingleInstance::raiseRequested, m_instance, [this] { ++m_raises; },
                         Qt::DirectConnection);
        m_instance->moveToThread(&m_thread);
        m_thread.start();
    }
    ~RunningInstance()
    {
        QMetaObject::invokeMethod(m_instance, [this] { delete m_instance; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    Claim claim() const { return m_claim; }
    int raises() const { return m_raises; }

private:
    QThread m_thread;
    SingleInstance *m_instance;
    Claim m_claim = Claim::unreachable;
    std::atomic<int> m_raises{0};
};

TEST(SingleInstance, SecondClaimOnTheSameFolderAsksTheFirstToRaise)
{
    test::TempWorkspace workspace;
    const QString folder = workspace.mkdir(QStringLiteral("data/pellox"));
    RunningInstance first(folder);
    ASSERT_EQ(first.claim(), Claim::primary);

    SingleInstance second(folder);
    EXPECT_EQ(second.claim(5s), Claim::handedOver);
    EXPECT_TRUE(test::eventually([&] { return first.raises() == 1; }, 5s));

    // The same folder reached through a link is the same instance.
    ASSERT_TRUE(QFile::link(folder, workspace.path(QStringLiteral("link"))));
    SingleInstance third(workspace.path(QStringLiteral("link")));
    EXPECT_EQ(third.claim(5s), Claim::handedOver);
    EXPECT_TRUE(test::eventually([&] { return first.raises() == 2; }, 5s));
}

TEST(SingleInstance, AnotherDataFolderIsAnotherInstance)
{
    test::TempWorkspace workspace;
    const QString folderA = workspace.mkdir(QStringLiteral("a/pellox"));
    const QString folderB = workspace.mkdir(QStringLiteral("b/pellox"));
    RunningInstance first(folderA);
    ASSERT_EQ(first.claim(), Claim::primary);

    SingleInstance other(folderB);
    EXPECT_EQ(other.claim(2s), Claim::primary);
    EXPECT_NE(SingleInstance::socketPath(folderA), SingleInstance::socketPath(folderB));
    EXPECT_EQ(first.raises(), 0);
}

TEST(SingleInstance, SocketIsReachableByItsUserOnlyAndIgnoresOtherRequests)
{
    // Made ready at once, or by the early attempt on its own thread.
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "begun early" : "claimed at once");
        test::TempWorkspace workspace;
        const QString folder = workspace.mkdir(QStringLiteral("pellox"));
        RunningInstance first(folder, early);
        ASSERT_EQ(first.claim(), Claim::primary);

        const QString socket = SingleInstance::socketPath(folder);
        EXPECT_TRUE(socket.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/')) << socket.toStdString();
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(socket).constData(), &status), 0);
        EXPECT_TRUE(S_ISSOCK(status.st_mode));
        EXPECT_EQ(status.st_mode & 077, 0u);

        QLocalSocket client;
        client.connectToServer(socket);
        ASSERT_TRUE(client.waitForConnected(5000));
        client.write("show me everything\n");
        EXPECT_TRUE(client.waitForDisconnected(5000));
        EXPECT_EQ(client.readAll(), QByteArray());
        EXPECT_EQ(first.raises(), 0);
    }
}

TEST(SingleInstance, LockOfAHolderThatDiedIsTakenOver)
{
    test::TempWorkspace workspace;
    const QString folder = workspace.mkdir(QStringLiteral("pellox"));
    // A process that held the lock and died without removing it: its id,
    // program name and host, as the lock file records them.
    QProcess holder;
    holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(holder.waitForStarted());
    const qint64 pid = holder.processId();
    workspace.write(QStringLiteral("pellox/instance.lock"),
                    QByteArray::number(pid) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished());
    // And the socket it left behind, bound and never removed.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(SingleInstance::socketPath(folder));
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(QFileInfo::exists(SingleInstance::socketPath(folder)));

    RunningInstance next(folder);
    EXPECT_EQ(next.claim(), Claim::primary);
    EXPECT_TRUE(workspace.read(QStringLiteral("pellox/instance.lock"))
                    .startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
    SingleInstance later(folder);
    EXPECT_EQ(later.claim(5s), Claim::handedOver);
}

// The first attempt at the lock, made on a thread while the start goes on,
// ends the way a claim made all at once does.
TEST(SingleInstance, AClaimBegunEarlyEndsAsAClaimMadeAtOnce)
{
    test::TempWorkspace workspace;
    const QString folder = workspace.mkdir(QStringLiteral("free"));
    RunningInstance first(folder, true);
    ASSERT_EQ(first.claim(), Claim::primary);
    EXPECT_TRUE(workspace.read(QStringLiteral("free/instance.lock"))
                    .startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
    SingleInstance second(folder);
    second.beginClaim();
    EXPECT_EQ(second.claim(5s), Claim::handedOver);
    EXPECT_TRUE(test::eventually([&] { return first.raises() == 1; }, 5s));

    // Held by a live process that never answers: retried, then given up.
    const QString held = workspace.mkdir(QStringLiteral("held"));
    QLockFile holder(SingleInstance::lockFilePath(held));
    ASSERT_TRUE(holder.tryLock(0));
    SingleInstance blocked(held);
    blocked.beginClaim();
    EXPECT_EQ(blocked.claim(300ms), Claim::unreachable);
}

// A start that ends before it takes up its early claim leaves the folder free.
TEST(SingleInstance, AClaimBegunAndNeverTakenUpLeavesTheFolderFree)
{
    test::TempWorkspace workspace;
    const QString folder = workspace.mkdir(QStringLiteral("pellox"));
    {
        SingleInstance abandoned(folder);
        abandoned.beginClaim();
    }
    // The socket the early attempt made ready went with it.
    EXPECT_FALSE(QFileInfo::exists(SingleInstance::socketPath(folder)));
    {
        SingleInstance next(folder);
        next.beginClaim();
        EXPECT_EQ(next.claim(2s), Claim::primary);
        QLocalSocket client;
        client.connectToServer(SingleInstance::socketPath(folder));
        EXPECT_TRUE(client.waitForConnected(5000));
    }
    // A holder that quits takes its socket with it, and leaves no folder it
    // bound the socket in beside it.
    EXPECT_FALSE(QFileInfo::exists(SingleInstance::socketPath(folder)));
    const QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    const QString prefix = QFileInfo(SingleInstance::socketPath(folder)).fileName();
    EXPECT_EQ(runtime.entryList({prefix + u'*'}, QDir::AllEntries | QDir::System | QDir::Hidden), QStringList());
}

TEST(SingleInstance, LiveHolderThatNeverAnswersIsUnreachable)
{
    test::TempWorkspace workspace;
    const QString folder = workspace.mkdir(QStringLiteral("pellox"));
    QLockFile held(SingleInstance::lockFilePath(folder));
    ASSERT_TRUE(held.tryLock(0));

    SingleInstance second(folder);
    EXPECT_EQ(second.claim(300ms), Claim::unreachable);
}

} // namespace
} // namespace pellox
