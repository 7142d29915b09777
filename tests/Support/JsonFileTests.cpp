#include "Support/Error.h"
#include "Support/JsonFile.h"
#include "support/FileSizeCap.h"
#include "support/SmallDisk.h"
#include "support/Unprivileged.h"
#include "support/TempWorkspace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pellox;
using namespace Qt::StringLiterals;
using pellox::test::TempWorkspace;
using pellox::test::rerunAsNobody;

TEST(JsonFile, WritesPrettySortedAndReadsBack)
{
    TempWorkspace ws;
    const QString path = ws.path(u"nested/dir/record.json"_s);
    JsonFile::write(path, QJsonObject{{u"zeta"_s, 1}, {u"alpha"_s, u"a"_s}});
    const QByteArray text = ws.read(u"nested/dir/record.json"_s);
    EXPECT_LT(text.indexOf("alpha"), text.indexOf("zeta"));
    EXPECT_TRUE(text.contains("\n    \"alpha\""));
    EXPECT_EQ(JsonFile::readObject(path).value(u"zeta"_s).toInt(), 1);
}

TEST(JsonFile, ReportsUnreadableAndMalformedFilesClearly)
{
    TempWorkspace ws;
    EXPECT_THROW(JsonFile::read(ws.path(u"missing.json"_s)), IoError);
    ws.write(u"bad.json"_s, "{\"a\": ");
    try {
        JsonFile::read(ws.path(u"bad.json"_s));
        FAIL() << "malformed JSON was accepted";
    } catch (const DecodeError &e) {
        EXPECT_TRUE(e.description().contains(u"bad.json"_s));
    }
    ws.write(u"array.json"_s, "[1]");
    EXPECT_THROW(JsonFile::readObject(ws.path(u"array.json"_s)), DecodeError);
}

// Each version is 'size' copies of one letter followed by its own digest line,
// so a reader can tell a whole version from a torn one.
static QByteArray version(int n)
{
    const QByteArray body(200'000 + (n % 7) * 10'000, char('a' + n % 26));
    return body + "\n" + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
}

static bool isWholeVersion(const QByteArray &bytes)
{
    const qsizetype newline = bytes.lastIndexOf('\n');
    if (newline < 0)
        return false;
    return QCryptographicHash::hash(bytes.left(newline), QCryptographicHash::Sha256).toHex() == bytes.mid(newline + 1);
}

TEST(JsonFile, ReadersNeverSeeAPartialFileEvenWhenTheWriterIsKilled)
{
    TempWorkspace ws;
    const QString path = ws.path(u"state.json"_s);
    JsonFile::writeBytes(path, version(0));

    for (int round = 0; round < 5; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int n = 1;; ++n)
                JsonFile::writeBytes(path, version(n));
        }
        QElapsedTimer clock;
        clock.start();
        const qint64 killAt = 40 + QRandomGenerator::global()->bounded(80);
        int reads = 0;
        while (clock.elapsed() < killAt) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            ASSERT_TRUE(isWholeVersion(file.readAll())) << "torn read " << reads;
            ++reads;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(isWholeVersion(file.readAll())) << "file torn by a killed writer";
        EXPECT_GT(reads, 0);
    }
}

TEST(JsonFile, AWriteThatFailsPartWayLeavesTheOldFile)
{
    TempWorkspace ws;
    const QString path = ws.path(u"state.json"_s);
    JsonFile::writeBytes(path, "old\n");
    {
        // Past the cap only once the buffer drains, which commit() alone would not notice.
        pellox::test::FileSizeCap cap(1024);
        EXPECT_THROW(JsonFile::writeBytes(path, QByteArray(8 * 1024, 'x')), IoError);
    }
    EXPECT_EQ(ws.read(u"state.json"_s), "old\n");
    EXPECT_EQ(QDir(ws.root()).entryList(QDir::Files), QStringList{u"state.json"_s});
}

// What a failed write says is the system's own reason, not the saver's
// "Writing canceled by application", and the old file stays.
QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::string writeFailure(const QString &path, const QByteArray &bytes)
{
    try {
        JsonFile::writeBytes(path, bytes);
    } catch (const IoError &error) {
        return error.description().toStdString();
    }
    return "written";
}

std::string cannotWrite(const QString &path, int error)
{
    return u"cannot write %1: %2"_s.arg(path, reasonOf(error)).toStdString();
}

TEST(JsonFile, AFailedWriteGivesTheRealReason)
{
    {
        SCOPED_TRACE("a full disk");
        pellox::test::SmallDisk disk(64 * 1024);
        if (disk.unavailable()) {
            ADD_FAILURE() << *disk.unavailable();
        } else {
            const QString path = disk.path(u"state.json"_s);
            JsonFile::writeBytes(path, "old\n");
            disk.fill();
            EXPECT_EQ(writeFailure(path, QByteArray(16 * 1024, 'x')), cannotWrite(path, ENOSPC));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), "old\n");
            disk.free();
            EXPECT_EQ(writeFailure(path, "new\n"), "written") << "the write goes through once there is room";
        }
    }
    {
        SCOPED_TRACE("a file too large");
        TempWorkspace ws;
        const QString path = ws.path(u"state.json"_s);
        pellox::test::FileSizeCap cap(1024);
        EXPECT_EQ(writeFailure(path, QByteArray(8 * 1024, 'x')), cannotWrite(path, EFBIG));
    }
}

// A folder its user may not write, as "nobody" when run as root.
TEST(JsonFile, AWriteIntoAFolderItsUserMayNotWriteSaysPermissionDenied)
{
    const auto probe = [](const QString &folder) {
        const QString path = folder + u"/state.json"_s;
        EXPECT_EQ(writeFailure(path, "{}"), cannotWrite(path, EACCES));
    };
    if (const char *folder = std::getenv("PELLOX_TEST_READ_ONLY_FOLDER")) {
        probe(QString::fromLocal8Bit(folder));
        return;
    }
    TempWorkspace ws;
    ASSERT_EQ(::chmod(QFile::encodeName(ws.root()).constData(), 0755), 0);
    const QString folder = ws.mkdir(u"read-only"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    if (geteuid() != 0) {
        probe(folder);
        return;
    }
    if (const auto skip = rerunAsNobody("PELLOX_TEST_READ_ONLY_FOLDER", folder))
        GTEST_SKIP() << *skip;
}

TEST(JsonFile, APrivateWriteNarrowsAWiderFileItReplaces)
{
    TempWorkspace ws;
    const QString path = ws.write(u"secret.json"_s, "{}");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    JsonFile::writePrivate(path, QJsonObject{{u"token"_s, u"t"_s}});
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(JsonFile::readObject(path).value(u"token"_s).toString(), u"t"_s);
}

// Run as an unprivileged user who may write the store's folder: a stored name
// that is a link to a file it must not replace, or another user's file, is
// refused with a clear error and the file stays as it was.
TEST(JsonFile, AWriteNeverGoesThroughALinkNorReplacesAnotherUsersFile)
{
    if (const char *probe = std::getenv("PELLOX_TEST_UNREPLACEABLE_FOLDER")) {
        const QString folder = QString::fromLocal8Bit(probe);
        const struct {
            const char *name;
            const char *reason;
        } cases[] = {
            {"link.json", "it is a link; what it leads to is not replaced"},
            {"theirs.json", "it is not a regular file of this user"},
        };
        for (const auto &c : cases) {
            const QString path = folder + u'/' + QString::fromLatin1(c.name);
            try {
                JsonFile::write(path, QJsonObject{{u"replaced"_s, true}});
                ADD_FAILURE() << "wrote " << c.name;
            } catch (const IoError &error) {
                EXPECT_EQ(error.description(), u"cannot write %1: %2"_s.arg(path, QString::fromLatin1(c.reason)));
            }
        }
        return;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the files to another user";
    TempWorkspace ws;
    ASSERT_EQ(::chmod(QFile::encodeName(ws.root()).constData(), 0755), 0);
    const QString store = ws.mkdir(u"store"_s);
    const QString elsewhere = ws.mkdir(u"elsewhere"_s);
    // Both folders writable by the probe, so only the writer's own check keeps the files.
    for (const QString &folder : {store, elsewhere})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    const QString target = ws.write(u"elsewhere/target.json"_s, "{\"kept\": true}\n");
    const QString theirs = ws.write(u"store/theirs.json"_s, "{\"kept\": true}\n");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(store + u"/link.json"_s).constData()), 0);
    struct stat targetBefore {}, theirsBefore {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &targetBefore), 0);
    ASSERT_EQ(::stat(QFile::encodeName(theirs).constData(), &theirsBefore), 0);

    if (const auto skip = rerunAsNobody("PELLOX_TEST_UNREPLACEABLE_FOLDER", store))
        GTEST_SKIP() << *skip;

    for (const auto &[path, before] : {std::pair{target, targetBefore}, std::pair{theirs, theirsBefore}}) {
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << path.toStdString() << " was replaced";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "{\"kept\": true}\n");
    }
}
