#include "Support/BeneathRoot.h"
#include "support/LinkTrees.h"
#include "support/TempWorkspace.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstddef>
#include <fcntl.h>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

using namespace pellox;
using pellox::test::TempWorkspace;
using pellox::test::LinkFlipper;
using pellox::test::makeChainPastPathMax;
using pellox::test::makeLink;
using pellox::test::readAll;

namespace {

using Resolution = BeneathRoot::Resolution;

// Every case runs on both resolutions: openat2 (where the kernel has it) and
// the component walk that stands in where it does not.
const std::vector<Resolution> kResolutions = {Resolution::automatic, Resolution::componentWalk};

const char *nameOf(Resolution resolution)
{
    return resolution == Resolution::automatic ? "openat2" : "component walk";
}

// The errno a call failed with, or 0 when it succeeded.
template <typename Call>
int errnoOf(Call call)
{
    try {
        call();
        return 0;
    } catch (const std::system_error &error) {
        return error.code().value();
    }
}

// <base>/ws                    the root
//        src/a.txt             "a"
//        "\xff"/               a folder whose name is not UTF-8
//        inner -> src
//        absInner -> <base>/ws/src          absolute, inside
//        absFile -> <base>/ws/src/a.txt
//        viaAlias -> <base>/alias/src       absolute, reaches the root through a link outside
//        notUtf8 -> "\xff/../b"            b -> <base>/outside
//        out -> ../outside, absOut -> <base>/outside, up -> ..
//        roundTrip -> ../ws/src                 out and back in
//        danglingIn -> src/new.txt, danglingOut -> ../outside/new.txt
//        loopA -> loopB -> loopA
//        proc -> /proc/self/root
// <base>/alias -> ws
// <base>/wsTwin/a.txt          a sibling whose name begins with the root's
// <base>/outside/secret.txt    "s"
class BeneathRootTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = ws.mkdir("ws");
        ws.write("ws/src/a.txt", "a");
        ws.write("outside/secret.txt", "s");
        ASSERT_EQ(::mkdir(QFile::encodeName(root).append("/\xff").constData(), 0755), 0);
        const QByteArray base = QFile::encodeName(ws.root());
        makeLink("src", root + "/inner");
        makeLink(base + "/ws/src", root + "/absInner");
        makeLink(base + "/ws/src/a.txt", root + "/absFile");
        makeLink("ws", ws.path("alias"));
        makeLink(base + "/alias/src", root + "/viaAlias");
        makeLink("\xff/../b", root + "/notUtf8");
        makeLink(base + "/outside", root + "/b");
        makeLink("../outside", root + "/out");
        makeLink(base + "/outside", root + "/absOut");
        makeLink("..", root + "/up");
        makeLink("../ws/src", root + "/roundTrip");
        ws.write("wsTwin/a.txt", "twin");
        makeLink("src/new.txt", root + "/danglingIn");
        makeLink("../outside/new.txt", root + "/danglingOut");
        makeLink("loopB", root + "/loopA");
        makeLink("loopA", root + "/loopB");
        makeLink("/proc/self/root", root + "/proc");
    }

    TempWorkspace ws;
    QString root;
};

TEST_F(BeneathRootTree, OpensWhatStaysInsideAndRefusesEverythingElse)
{
    struct Case {
        const char *what;
        QByteArray path;
        QByteArray contents; // when it opens
        int error;           // when it does not
    };
    const std::vector<Case> cases = {
        {"plain file", "src/a.txt", "a", 0},
        {"dots on the way", "./src/../src/a.txt", "a", 0},
        {"relative link inside", "inner/a.txt", "a", 0},
        {"absolute link to a folder inside", "absInner/a.txt", "a", 0},
        {"absolute link to a file inside", "absFile", "a", 0},
        {"absolute link reaching the root through a link outside", "viaAlias/a.txt", "a", 0},
        {"link target that is not UTF-8, leading outside", "notUtf8/secret.txt", {}, EXDEV},
        {"relative link outside", "out/secret.txt", {}, EXDEV},
        {"absolute link outside", "absOut/secret.txt", {}, EXDEV},
        {"link to the root's parent", "up/outside/secret.txt", {}, EXDEV},
        {"link out of the root and back in", "roundTrip/a.txt", "a", 0},
        {"climbing out with .. and back in", "../ws/src/a.txt", "a", 0},
        {"climbing out with .. into a sibling", "../wsTwin/a.txt", {}, EXDEV},
        {"climbing out with ..", "../outside/secret.txt", {}, EXDEV},
        {"absolute path", QFile::encodeName(ws.path("outside/secret.txt")), {}, EXDEV},
        {"magic link", "proc/etc/hostname", {}, 0 /* refused, with ELOOP or EXDEV */},
        {"links that loop", "loopA", {}, ELOOP},
        {"missing file", "src/missing.txt", {}, ENOENT},
        {"file where a folder would be", "src/a.txt/x", {}, ENOTDIR},
        {"NUL in the path", QByteArray("src/a.txt\0/../../outside", 24), {}, EINVAL},
    };
    for (const Resolution resolution : kResolutions) {
        const BeneathRoot beneath(root, {.resolution = resolution});
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(nameOf(resolution)) + ": " + c.what);
            if (!c.contents.isNull()) {
                try {
                    EXPECT_EQ(readAll(beneath.openForReading(c.path)), c.contents);
                } catch (const std::system_error &error) {
                    ADD_FAILURE() << error.what();
                }
                continue;
            }
            const int error = errnoOf([&] { beneath.openForReading(c.path); });
            if (c.error == EXDEV) {
                EXPECT_THROW(beneath.openForReading(c.path), OutsideRootError);
            }
            if (c.error != 0)
                EXPECT_EQ(error, c.error) << std::strerror(error);
            else
                EXPECT_TRUE(error == ELOOP || error == EXDEV) << std::strerror(error);
        }
    }
}

TEST_F(BeneathRootTree, CreatesRenamesAndRemovesOnlyInside)
{
    for (const Resolution resolution : kResolutions) {
        SCOPED_TRACE(nameOf(resolution));
        const BeneathRoot beneath(root, {.resolution = resolution});

        // A write through a dangling link lands on its target, inside or not at all.
        ASSERT_EQ(::write(beneath.openForWriting("danglingIn").get(), "n", 1), 1);
        EXPECT_EQ(ws.read("ws/src/new.txt"), "n");
        EXPECT_EQ(errnoOf([&] { beneath.openForWriting("danglingOut"); }), EXDEV);
        EXPECT_FALSE(QFile::exists(ws.path("outside/new.txt")));
        EXPECT_EQ(errnoOf([&] { beneath.openForWriting("absOut/new.txt"); }), EXDEV);
        EXPECT_FALSE(QFile::exists(ws.path("outside/new.txt")));

        beneath.createFolders("made/deeper/still");
        EXPECT_TRUE(S_ISDIR(beneath.status("made/deeper/still").st_mode));
        beneath.createFolders("absInner/underLink");
        EXPECT_TRUE(QFileInfo::exists(root + "/src/underLink"));
        EXPECT_EQ(errnoOf([&] { beneath.createFolders("out/planted"); }), EXDEV);
        EXPECT_FALSE(QFileInfo::exists(ws.path("outside/planted")));

        beneath.rename("src/new.txt", "made/deeper/moved.txt", BeneathRoot::ExistingTarget::refuse);
        EXPECT_EQ(ws.read("ws/made/deeper/moved.txt"), "n");
        EXPECT_EQ(errnoOf([&] {
                      beneath.rename("made/deeper/moved.txt", "src/a.txt", BeneathRoot::ExistingTarget::refuse);
                  }),
                  EEXIST);
        EXPECT_EQ(errnoOf([&] {
                      beneath.rename("made/deeper/moved.txt", "out/moved.txt", BeneathRoot::ExistingTarget::refuse);
                  }),
                  EXDEV);
        EXPECT_EQ(errnoOf([&] {
                      beneath.rename("out/secret.txt", "stolen.txt", BeneathRoot::ExistingTarget::refuse);
                  }),
                  EXDEV);
        EXPECT_TRUE(QFile::exists(ws.path("outside/secret.txt")));

        // A link is removed itself, never what it points to.
        makeLink("../outside/secret.txt", root + "/toSecret");
        beneath.remove("toSecret");
        EXPECT_TRUE(QFile::exists(ws.path("outside/secret.txt")));
        EXPECT_EQ(errnoOf([&] { beneath.remove("out/secret.txt"); }), EXDEV);
        EXPECT_TRUE(QFile::exists(ws.path("outside/secret.txt")));
        EXPECT_EQ(errnoOf([&] { beneath.remove("made"); }), ENOTEMPTY);
        beneath.remove("made/deeper/moved.txt");
        beneath.remove("made/deeper/still");
        EXPECT_FALSE(QFileInfo::exists(root + "/made/deeper/still"));
        beneath.remove("src/underLink");
    }
}

// A link swapped between a check and the use: the open fails or stays inside,
// whichever way the race falls. `flip` turns between a link into the root and
// one out of it while the opens run.
TEST_F(BeneathRootTree, LinkSwappedDuringTheOpenNeverLeadsOutside)
{
    ws.write("ws/src/secret.txt", "inside");
    ws.write("outside/secret.txt", "outside");
    makeLink("src", root + "/inward");
    makeLink("../outside", root + "/outward");
    makeLink("src", root + "/flip");

    for (const Resolution resolution : kResolutions) {
        SCOPED_TRACE(nameOf(resolution));
        const BeneathRoot beneath(root, {.resolution = resolution});
        int inside = 0;
        {
            const LinkFlipper flipper(root + "/flip", "../outside", "src");
            for (int i = 0; i < 3000; ++i) {
                try {
                    const QByteArray contents = readAll(beneath.openForReading("flip/secret.txt"));
                    EXPECT_EQ(contents, "inside");
                    ++inside;
                } catch (const std::system_error &error) {
                    EXPECT_EQ(error.code().value(), EXDEV) << error.what();
                }
            }
        }
        EXPECT_GT(inside, 0);
    }
}

// Links that expand past PATH_MAX: the kernel follows them (each link body is
// short enough), deep into long-named folders and back out through `out`.
TEST_F(BeneathRootTree, ChainPastPathMaxIsRefused)
{
    makeChainPastPathMax(root, root + "/chain", "out");
    // The fixture is real: a plain open ends outside.
    QFile plain(root + "/chain/secret.txt");
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    ASSERT_EQ(plain.readAll(), "s");

    for (const Resolution resolution : kResolutions) {
        SCOPED_TRACE(nameOf(resolution));
        const BeneathRoot beneath(root, {.resolution = resolution});
        const int error = errnoOf([&] { beneath.openForReading("chain/secret.txt"); });
        EXPECT_TRUE(error == EXDEV || error == ENAMETOOLONG) << std::strerror(error);
    }
}

// Where a seccomp filter answers openat2 with EPERM (as some containers do), the
// probe says so and the walk stands in. The filter cannot be lifted, and the
// probe is made once per process, so the test runs itself again as the probe.
TEST_F(BeneathRootTree, WithoutOpenat2TheWalkStandsIn)
{
    if (qgetenv("PELLOX_TEST_BLOCK_OPENAT2") == "1") {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        ASSERT_EQ(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
        ASSERT_EQ(::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program), 0);

        EXPECT_FALSE(BeneathRoot::kernelResolvesBeneath());
        const BeneathRoot beneath(root);
        EXPECT_EQ(readAll(beneath.openForReading("inner/a.txt")), "a");
        EXPECT_EQ(readAll(beneath.openForReading("absFile")), "a");
        EXPECT_EQ(errnoOf([&] { beneath.openForReading("notUtf8/secret.txt"); }), EXDEV);
        EXPECT_EQ(errnoOf([&] { beneath.openForWriting("danglingOut"); }), EXDEV);
        EXPECT_FALSE(QFile::exists(ws.path("outside/new.txt")));
        return;
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PELLOX_TEST_BLOCK_OPENAT2", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=BeneathRootTree.WithoutOpenat2TheWalkStandsIn"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST_F(BeneathRootTree, UnconfinedCallsArePlain)
{
    const BeneathRoot plain = BeneathRoot::unconfined();
    EXPECT_FALSE(plain.isConfined());
    EXPECT_EQ(readAll(plain.openForReading(QFile::encodeName(root + "/out/secret.txt"))), "s");
    plain.createFolders(QFile::encodeName(ws.path("outside/made/here")));
    EXPECT_TRUE(QFileInfo::exists(ws.path("outside/made/here")));
    plain.remove(QFile::encodeName(ws.path("outside/made/here")));
    EXPECT_FALSE(QFileInfo::exists(ws.path("outside/made/here")));
}

TEST(BeneathRoot, MissingFolderFailsToOpen)
{
    TempWorkspace ws;
    EXPECT_EQ(errnoOf([&] { BeneathRoot(ws.path("absent")); }), ENOENT);
}

} // namespace
