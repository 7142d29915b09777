/*
 * Exercises saving, paths, dates and identifiers against a real file system and environment. The
 * heaviest test forks a child that rewrites one file without pause while the parent reads it, then
 * kills the child. The payload carries its own digest, so the parent can judge a read without
 * knowing which version it got. The other tests check return values, file modes or thrown errors
 * directly.
 */
#include "Support/Dates.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/JsonFile.h"
#include "Support/Paths.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pellox;
using pellox::test::TempWorkspace;

TEST(JsonFile, WritesPrettySortedAndReadsBack)
{
    TempWorkspace ws;
    const QString path = ws.path(QStringLiteral("nested/dir/record.json"));
    JsonFile::write(path, QJsonObject{{QStringLiteral("zeta"), 1}, {QStringLiteral("alpha"), QStringLiteral("a")}});
    const QByteArray text = ws.read(QStringLiteral("nested/dir/record.json"));
    EXPECT_LT(text.indexOf("alpha"), text.indexOf("zeta"));
    EXPECT_TRUE(text.contains("\n    \"alpha\""));
    EXPECT_EQ(JsonFile::readObject(path).value(QStringLiteral("zeta")).toInt(), 1);
}

TEST(JsonFile, ReportsUnreadableAndMalformedFilesClearly)
{
    TempWorkspace ws;
    EXPECT_THROW(JsonFile::read(ws.path(QStringLiteral("missing.json"))), IoError);
    ws.write(QStringLiteral("bad.json"), "{\"a\": ");
    try {
        JsonFile::read(ws.path(QStringLiteral("bad.json")));
        FAIL() << "malformed JSON was accepted";
    } catch (const DecodeError &e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("bad.json")));
    }
    ws.write(QStringLiteral("array.json"), "[1]");
    EXPECT_THROW(JsonFile::readObject(ws.path(QStringLiteral("array.json"))), DecodeError);
}

// Each version is 'size' copies of one letter followed by its own digest line,
// so a reader can tell a whole version from a torn one.
static QByteArray version(int n)
{
    // Sizes run from 200,000 to 260,000 bytes and repeat every 7 versions, letters every 26, so
    // neighbours differ in both: version 8 is 210,000 times 'i'. A mix of two versions fails the
    // digest.
    const QByteArray body(200'000 + (n % 7) * 10'000, char('a' + n % 26));
    return body + "\n" + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
}

static bool isWholeVersion(const QByteArray &bytes)
{
    // Neither the body nor the hex digest holds a newline, so the last one is the separator. A
    // file cut inside the body has none; one cut inside the digest fails the comparison.
    const qsizetype newline = bytes.lastIndexOf('\n');
    if (newline < 0)
        return false;
    return QCryptographicHash::hash(bytes.left(newline), QCryptographicHash::Sha256).toHex() == bytes.mid(newline + 1);
}

TEST(JsonFile, ReadersNeverSeeAPartialFileEvenWhenTheWriterIsKilled)
{
    TempWorkspace ws;
    const QString path = ws.path(QStringLiteral("state.json"));
    // A whole version must exist before the first fork, since the parent asserts that every open
    // succeeds, even before the child's first write.
    JsonFile::writeBytes(path, version(0));

    for (int round = 0; round < 5; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no exit, so the child does not fall through into the parent's half or
            // on to the remaining tests.
            for (int n = 1;; ++n)
                JsonFile::writeBytes(path, version(n));
        }
        QElapsedTimer clock;
        clock.start();
        // bounded(80) gives 0 to 79, so the kill comes after 40 to 119 ms, at varying points of a
        // write.
        const qint64 killAt = 40 + QRandomGenerator::global()->bounded(80);
        int reads = 0;
        while (clock.elapsed() < killAt) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            ASSERT_TRUE(isWholeVersion(file.readAll())) << "torn read " << reads;
            ++reads;
        }
        ::kill(child, SIGKILL);
        // Waiting for the child makes sure it has stopped, so the read below sees what the kill
        // left and not a write still going on.
        int status = 0;
        ::waitpid(child, &status, 0);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(isWholeVersion(file.readAll())) << "file torn by a killed writer";
        EXPECT_GT(reads, 0);
    }
}

TEST(Paths, TemporaryFilesArePrivateAndNamedForTheProduct)
{
    const QString path = Paths::createTempFile(QStringLiteral("probe"));
    const QString name = QFileInfo(path).fileName();
    EXPECT_TRUE(name.startsWith(QStringLiteral("pellox-probe-")));
    // The prefix "pellox-probe-" is 13 characters long, so mid(13) is the UUID alone.
    EXPECT_TRUE(Ids::parseUuid(name.mid(13)).has_value());
    EXPECT_EQ(name.mid(13), name.mid(13).toUpper());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile::remove(path);
}

TEST(Paths, DataFoldersFollowXdg)
{
    TempWorkspace ws;
    {
        const test::ScopedEnv dataHome("XDG_DATA_HOME", ws.root().toUtf8());
        EXPECT_EQ(Paths::userDataDir(), ws.root() + QStringLiteral("/pellox"));
        // Nothing else in this test makes the folder, so asking for its path must have created it.
        EXPECT_TRUE(QFileInfo(ws.root() + QStringLiteral("/pellox")).isDir());
    }
    EXPECT_EQ(Paths::workspaceDataDir(QStringLiteral("/w/p")), QStringLiteral("/w/p/.pellox"));
}

TEST(Paths, LastPathComponentIgnoresTrailingSlashes)
{
    // Slashes alone collapse to one, while an empty path stays empty.
    const struct {
        const char *path;
        const char *last;
    } cases[] = {
        {"notes.md", "notes.md"}, {"docs/notes.md", "notes.md"}, {"/w/p/docs/", "docs"}, {"docs//", "docs"},
        {"/", "/"},               {"//", "/"},                   {"", ""},           {"/usr/bin/git", "git"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Paths::lastPathComponent(QString::fromUtf8(c.path)), QString::fromUtf8(c.last)) << c.path;
}

TEST(Dates, IsoTextIsUtcToTheSecond)
{
    const QDateTime when(QDate(2026, 12, 17), QTime(8, 14, 5, 678), QTimeZone(3600));
    EXPECT_EQ(Dates::toIso8601(when), QStringLiteral("2026-12-17T07:14:05Z"));
    EXPECT_EQ(Dates::fromIso8601(QStringLiteral("2026-12-17T07:14:05Z"))->toSecsSinceEpoch(), when.toSecsSinceEpoch());
    EXPECT_EQ(Dates::fromIso8601(QStringLiteral("2026-12-17T08:14:05.5+01:00"))->toSecsSinceEpoch(), when.toSecsSinceEpoch());
    EXPECT_FALSE(Dates::fromIso8601(QStringLiteral("yesterday")).has_value());
}

TEST(Ids, UuidTextIsUpperCase)
{
    const QString text = Ids::newUuidText();
    EXPECT_EQ(text.size(), 36);
    EXPECT_EQ(text, text.toUpper());
    EXPECT_EQ(Ids::uuidText(*Ids::parseUuid(text.toLower())), text);
    EXPECT_FALSE(Ids::parseUuid(QStringLiteral("not-a-uuid")).has_value());
    EXPECT_FALSE(Ids::parseUuid(QString()).has_value());
    // The nil UUID equals a null QUuid, yet it must come back as a value: an empty optional would
    // not compare equal.
    EXPECT_EQ(Ids::parseUuid(QStringLiteral("00000000-0000-0000-0000-000000000000")), QUuid());
}
