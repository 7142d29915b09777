#include "Support/Error.h"
#include "Support/JsonFile.h"
#include "support/FileSizeCap.h"
#include "support/TempWorkspace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pellox;
using namespace Qt::StringLiterals;
using pellox::test::TempWorkspace;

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
