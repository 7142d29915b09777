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
        EXPECT_EQ(Paths::userDataDir(), ws.root() + u"/pellox"_s);
        EXPECT_TRUE(QFileInfo(ws.root() + u"/pellox"_s).isDir());
    }
    EXPECT_EQ(Paths::workspaceDataDir(u"/w/p"_s), u"/w/p/.pellox"_s);
}

TEST(Paths, LastPathComponentIgnoresTrailingSlashes)
{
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
