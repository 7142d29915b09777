#include "Support/Error.h"
#include "Support/JsonFile.h"
#include "support/FileSizeCap.h"
#include "support/ScopedEnv.h"
#include "support/SmallDisk.h"
#include "support/OwnProcess.h"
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
    // Mounting the full disk needs root, if only of a user namespace.
    if (!pellox::test::privilegedOrRerunInUserNamespace())
        return;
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
// that is a link to anything but a regular file of its own (another user's
// file, a device, a FIFO, a folder, nothing), or another user's file, is
// refused with a clear error, and the file and the link stay as they were.
TEST(JsonFile, AWriteNeverGoesThroughALinkNorReplacesAnotherUsersFile)
{
    if (const char *probe = std::getenv("PELLOX_TEST_UNREPLACEABLE_FOLDER")) {
        const QString folder = QString::fromLocal8Bit(probe);
        const QString elsewhere = QFileInfo(folder).path() + u"/elsewhere"_s;
        const struct {
            const char *name;
            QString reason;
        } cases[] = {
            {"link.json", u"it is a link to %1/target.json, which is not a regular file of this user"_s.arg(elsewhere)},
            {"device.json", u"it is a link to /dev/null, which is not a regular file of this user"_s},
            {"fifo.json", u"it is a link to %1/fifo, which is not a regular file of this user"_s.arg(elsewhere)},
            {"folder.json", u"it is a link to %1/folder, which is not a regular file of this user"_s.arg(elsewhere)},
            {"gone.json", u"it is a link to %1/gone.json, which does not exist"_s.arg(elsewhere)},
            {"theirs.json", u"it is not a regular file of this user"_s},
        };
        for (const auto &c : cases) {
            const QString path = folder + u'/' + QString::fromLatin1(c.name);
            try {
                JsonFile::write(path, QJsonObject{{u"replaced"_s, true}});
                ADD_FAILURE() << "wrote " << c.name;
            } catch (const IoError &error) {
                EXPECT_EQ(error.description(), u"cannot write %1: %2"_s.arg(path, c.reason));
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
    ASSERT_EQ(::mkfifo(QFile::encodeName(elsewhere + u"/fifo"_s).constData(), 0666), 0);
    ws.mkdir(u"elsewhere/folder"_s);
    const std::pair<QString, const char *> links[] = {
        {target, "link.json"}, {u"/dev/null"_s, "device.json"}, {elsewhere + u"/fifo"_s, "fifo.json"},
        {elsewhere + u"/folder"_s, "folder.json"}, {elsewhere + u"/gone.json"_s, "gone.json"},
    };
    for (const auto &[to, name] : links)
        ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(store + u'/' + QString::fromLatin1(name)).constData()), 0);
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
    for (const auto &link : links)
        EXPECT_TRUE(QFileInfo(store + u'/' + QString::fromLatin1(link.second)).isSymLink()) << link.second;
    EXPECT_FALSE(QFileInfo::exists(elsewhere + u"/gone.json"_s));
    EXPECT_EQ(QDir(store).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size(), 6);
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
}

// A name that is a link, or a chain of links, to the user's own file (kept in
// a dotfiles folder): that file is replaced in its own folder and keeps its
// mode, every link stays a link, and no temporary file is left in either
// folder.
TEST(JsonFile, ALinkToTheUsersOwnFileHasThatFileReplaced)
{
    TempWorkspace ws;
    const QString target = ws.write(u"dotfiles/state.json"_s, "{\"old\": true}\n");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    const QString store = ws.mkdir(u"store"_s);
    ASSERT_EQ(::symlink("../dotfiles/state.json", QFile::encodeName(store + u"/hop.json"_s).constData()), 0);
    ASSERT_EQ(::symlink("hop.json", QFile::encodeName(store + u"/state.json"_s).constData()), 0);
    JsonFile::write(store + u"/state.json"_s, QJsonObject{{u"new"_s, true}});
    EXPECT_EQ(JsonFile::readObject(target), (QJsonObject{{u"new"_s, true}}));
    EXPECT_EQ(pellox::test::modeOf(target), 0640);
    for (const QString &link : {u"state.json"_s, u"hop.json"_s})
        EXPECT_TRUE(QFileInfo(store + u'/' + link).isSymLink()) << link.toStdString();
    EXPECT_EQ(QDir(store).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u"hop.json"_s, u"state.json"_s}));
    EXPECT_EQ(QDir(ws.path(u"dotfiles"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"state.json"_s});
}

// Under the usual umask: what is written in the application's own folders is
// this user's alone, new files and replaced ones, folders too; elsewhere a new
// file gets what the umask leaves and a replaced one keeps its mode.
TEST(JsonFile, FilesOfTheApplicationsOwnFoldersAreTheUsersAlone)
{
    TempWorkspace ws;
    const pellox::test::ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(ws.path(u"data"_s)));
    const pellox::test::ScopedEnv cache("XDG_CACHE_HOME", QFile::encodeName(ws.path(u"cache"_s)));
    const mode_t umaskBefore = ::umask(022);
    const QString wider = ws.path(u"data/pellox/boards/old.json"_s);
    JsonFile::writeBytes(wider, "{}");
    ASSERT_EQ(::chmod(QFile::encodeName(wider).constData(), 0644), 0);
    const QString kept = ws.write(u"project/.pellox/kept.json"_s, "{}");
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0664), 0);
    const struct {
        const char *path;
        int mode;
    } cases[] = {
        {"data/pellox/sessions/new.json", 0600},
        {"data/pellox/boards/old.json", 0600},
        {"cache/pellox/orders/new.json", 0600},
        {"project/.pellox/new.json", 0644},
        {"project/.pellox/kept.json", 0664},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = ws.path(QString::fromLatin1(c.path));
        JsonFile::write(path, QJsonObject{{u"written"_s, true}});
        EXPECT_EQ(pellox::test::modeOf(path), c.mode);
    }
    for (const char *folder : {"data/pellox", "data/pellox/boards", "data/pellox/sessions", "cache/pellox", "cache/pellox/orders"})
        EXPECT_EQ(pellox::test::modeOf(ws.path(QString::fromLatin1(folder))), 0700) << folder;
    EXPECT_EQ(pellox::test::modeOf(ws.path(u"project/.pellox"_s)), 0755);
    ::umask(umaskBefore);
}

// What a write killed between its temporary file and the rename leaves is
// removed by its own name, below the given folders only: what other programs
// keep there, files of other names, another user's file, the folders passed
// over and everything a link leads to stay.
TEST(JsonFile, LeftTemporariesGoAndNothingElse)
{
    TempWorkspace home;
    TempWorkspace elsewhere;
    const QString root = home.mkdir(u"pellox"_s);
    const QStringList removed = {
        u"pellox/sessions/6F9619FF-8B86-D011-B42D-00CF4FC964FF.json.Ab12Cd"_s,
        u"pellox/sessions/6F9619FF-8B86-D011-B42D-00CF4FC964FF.meta.json.zzzzzz"_s,
        u"pellox/sessions/6F9619FF-8B86-D011-B42D-00CF4FC964FF.pastes/row-1.txt.Q1w2E3"_s,
        u"pellox/agents/reviewer.md.000000"_s,
        u"pellox/provider-order.json.aB3dE5"_s,
        u"pellox/logs/snapshot.jsonl.Xy12Zq"_s,
    };
    const QStringList kept = {
        u"pellox/sessions/6F9619FF-8B86-D011-B42D-00CF4FC964FF.json"_s,
        u"pellox/AGENTS.md"_s,
        u"pellox/notes.json.bak"_s,       // not six letters
        u"pellox/start-symbols.Ab12Cd"_s, // not a file this writer replaces
        u"pellox/report.json.Ab12C-"_s,   // not its letters
        u"pellox/.json.Ab12Cd"_s,         // no name before the extension
        u"pellox/pyenv/lib/site.json.Ab12Cd"_s, // a folder passed over
    };
    for (const QString &name : removed + kept)
        home.write(name, "{\"partly\":");
    // A folder and a file reached through links, and a link named like a leftover.
    const QString outsideFile = elsewhere.write(u"kept.json.Ab12Cd"_s, "theirs");
    ASSERT_TRUE(QFile::link(elsewhere.root(), home.path(u"pellox/linked"_s)));
    ASSERT_TRUE(QFile::link(outsideFile, home.path(u"pellox/sessions/link.json.Ab12Cd"_s)));
    // Another user's file (only root can make one).
    const QString othersFile = home.write(u"pellox/theirs.json.Ab12Cd"_s, "{");
    const bool asRoot = ::geteuid() == 0;
    if (asRoot)
        ASSERT_EQ(::chown(QFile::encodeName(othersFile).constData(), 65534, 65534), 0);

    JsonFile::removeLeftTemporariesBelow({root, home.path(u"not-made"_s)}, {home.path(u"pellox/pyenv"_s)});

    for (const QString &name : removed)
        EXPECT_FALSE(QFileInfo::exists(home.path(name))) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(QFileInfo::exists(home.path(name))) << name.toStdString();
    EXPECT_TRUE(QFileInfo(home.path(u"pellox/sessions/link.json.Ab12Cd"_s)).isSymLink());
    EXPECT_EQ(elsewhere.read(u"kept.json.Ab12Cd"_s), "theirs");
    EXPECT_EQ(QFileInfo::exists(othersFile), asRoot);
    // A write made after the clean-up is whole, and nothing is left beside it.
    JsonFile::write(home.path(u"pellox/provider-order.json"_s), QJsonObject{{u"a"_s, 1}});
    EXPECT_EQ(QDir(root).entryList({u"provider-order.json*"_s}, QDir::Files), QStringList{u"provider-order.json"_s});
}
