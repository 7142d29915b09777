/*
 * Checks where data and temporary files are put, how a path's last component is taken, and how
 * access rights are narrowed over a whole folder tree. The tests work on real files and read the
 * modes back from the file system, so the outcome depends on the user running them: a file of
 * another user can be set up only as root.
 */
#include "Support/Ids.h"
#include "Support/Paths.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pellox;
using namespace Qt::StringLiterals;
using pellox::test::TempWorkspace;

TEST(Paths, TemporaryFilesArePrivateAndNamedForTheProduct)
{
    const QString path = Paths::createTempFile(u"probe"_s);
    const QString name = QFileInfo(path).fileName();
    EXPECT_TRUE(name.startsWith(u"pellox-probe-"_s));
    // The prefix "pellox-probe-" is 13 characters long, so mid(13) is all that follows it, and
    // that has to parse as a UUID.
    EXPECT_TRUE(Ids::parseUuid(name.mid(13)).has_value());
    EXPECT_EQ(name.mid(13), name.mid(13).toUpper());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile::remove(path);
}

TEST(Paths, DataFoldersFollowXdg)
{
    TempWorkspace ws;
    {
        const test::ScopedEnv dataHome("XDG_DATA_HOME", ws.root().toUtf8());
        EXPECT_EQ(Paths::userDataDir(), ws.root() + u"/pellox"_s);
        // Nothing else in this test makes the folder, so userDataDir() has to create it and not
        // just name it.
        EXPECT_TRUE(QFileInfo(ws.root() + u"/pellox"_s).isDir());
    }
    EXPECT_EQ(Paths::workspaceDataDir(u"/w/p"_s), u"/w/p/.pellox"_s);
}

TEST(Paths, LastPathComponentIgnoresTrailingSlashes)
{
    // The root keeps its slash however often it is repeated, and an empty path stays empty.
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

// What an older version left readable by others is narrowed to its owner:
// folders and files, the owner's bits kept (a program stays runnable); a link
// is not followed out, and another user's file is left alone.
TEST(Paths, NarrowingToTheOwnerTakesOthersAccessAwayFromWhatTheUserOwns)
{
    TempWorkspace ws;
    const QString root = ws.mkdir(u"pellox"_s);
    const QString outside = ws.write(u"outside.txt"_s, "x");
    const struct {
        const char *path;
        int before;
        int after;
    } entries[] = {
        {"pellox", 0755, 0700},
        {"pellox/sessions", 0775, 0700},
        {"pellox/sessions/A.json", 0644, 0600},
        {"pellox/logs", 0700, 0700},
        {"pellox/logs/A.jsonl", 0666, 0600},
        {"pellox/pyenv/bin/python3", 0755, 0700},
        {"outside.txt", 0644, 0644},
    };
    for (const auto &e : entries) {
        const QString path = ws.path(QString::fromLatin1(e.path));
        // The root folder and outside.txt exist already, as do parents made along with an earlier
        // entry. For the rest, a dot or the name python3 marks a file.
        if (!QFileInfo::exists(path)) {
            if (QByteArray(e.path).contains('.') || QByteArray(e.path).endsWith("python3"))
                ws.write(QString::fromLatin1(e.path), "x");
            else
                ws.mkdir(QString::fromLatin1(e.path));
        }
    }
    // Modes are set by chmod in a pass of their own, because the umask would alter modes given at
    // creation.
    for (const auto &e : entries)
        ASSERT_EQ(::chmod(QFile::encodeName(ws.path(QString::fromLatin1(e.path))).constData(), mode_t(e.before)), 0);
    // If the link were followed, outside.txt would end at 0600 and fail its 0644 entry.
    ASSERT_TRUE(QFile::link(outside, root + u"/logs/outside-link"_s));
    const QString theirs = ws.write(u"pellox/theirs.txt"_s, "x");
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0644), 0);
    // Giving a file away needs root. Otherwise theirs.txt still belongs to the user, and its mode
    // is not checked.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot)
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);

    Paths::narrowToOwner(root);
    // Only the owner's bits survive: 0755 becomes 0700, and 0666 becomes 0600 without gaining an
    // execute bit.
    for (const auto &e : entries)
        EXPECT_EQ(pellox::test::modeOf(ws.path(QString::fromLatin1(e.path))), e.after) << e.path;
    EXPECT_TRUE(QFileInfo(root + u"/logs/outside-link"_s).isSymLink());
    if (asRoot)
        EXPECT_EQ(pellox::test::modeOf(theirs), 0644) << "another user's file";
}
