/*
 * Exercises WriteFileTool on real temporary folders, because the rules at stake belong to the file
 * system: created folders, file modes, symbolic and hard links, and .git folders. Each test builds
 * a workspace, runs the tool through runTask with JSON arguments, then reads the disk as well as
 * the result, so that a refusal is also shown to have left the files alone.
 */
#include "ToolKit/WriteFileTool.h"
#include "ToolKit/ToolContainmentError.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pellox;
using namespace Qt::StringLiterals;
using pellox::test::modeOf;

namespace {

// Building the JSON through Qt escapes quotes and line feeds in the content, which pasting strings
// together would not.
QString args(const QString &path, const QString &content)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"path"_s, path}, {u"content"_s, content}}).toJson());
}

// lstat looks at the name itself without following a final link. The struct starts zeroed, so a
// failed call returns 0.
ino_t inodeOf(const QString &path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_ino;
}

} // namespace

TEST(WriteFileTool, CreatesFoldersAndCountsBytes)
{
    test::TempWorkspace workspace;
    WriteFileTool tool;
    const ToolContext context(workspace.root());
    const auto result = test::runTask(tool.execute(args(u"a/b/c.txt"_s, u"é"_s), context));
    // The count is of UTF-8 bytes, not characters: é is one character but two bytes, c3 a9.
    EXPECT_EQ(result.modelFacingText, u"wrote 2 bytes to a/b/c.txt"_s);
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(workspace.read(u"a/b/c.txt"_s), "\xc3\xa9");
    EXPECT_EQ(result.preview, ChangePreview(u"a/b/c.txt"_s, ChangePreview::Kind::create, QString(), u"é"_s));
}

TEST(WriteFileTool, OverwritesKeepingTheModeAndPreviewsTheOldText)
{
    test::TempWorkspace workspace;
    // write() hands back a path that works outside the workspace object too; it is used below for
    // chmod and as the tool's path argument.
    const QString file = workspace.write(u"run.sh"_s, "old\n");
    ::chmod(QFile::encodeName(file).constData(), 0750);
    // The explicit length of 3 keeps the final zero byte, which a plain C string would lose. The
    // byte ff never occurs in UTF-8.
    workspace.write(u"blob.bin"_s, QByteArray("\xff\xfe\x00", 3));
    WriteFileTool tool;
    const ToolContext context(workspace.root());

    EXPECT_EQ(tool.changePreview(args(u"run.sh"_s, u"new\n"_s), context),
              ChangePreview(u"run.sh"_s, ChangePreview::Kind::modify, u"old\n"_s, u"new\n"_s));
    // Asking for the preview must not touch the file.
    EXPECT_EQ(workspace.read(u"run.sh"_s), "old\n");
    // This time the path is the one returned by write(), and the message repeats it as given
    // instead of shortening it.
    const auto result = test::runTask(tool.execute(args(file, u"new\n"_s), context));
    EXPECT_EQ(result.modelFacingText, u"wrote 4 bytes to "_s + file);
    EXPECT_EQ(workspace.read(u"run.sh"_s), "new\n");
    // A file put in place of the old one would get default permissions unless the mode were
    // carried over; here the script has to stay executable.
    EXPECT_EQ(modeOf(file), mode_t(0750));

    // A file that is not UTF-8 has no old text: the change reads as a creation.
    const auto binary = test::runTask(tool.execute(args(u"blob.bin"_s, u"text"_s), context));
    EXPECT_EQ(binary.preview->kind, ChangePreview::Kind::create);
    EXPECT_EQ(workspace.read(u"blob.bin"_s), "text");
    // No temporary file is left beside the written ones.
    EXPECT_EQ(QDir(workspace.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u"blob.bin"_s, u"run.sh"_s}));
}

TEST(WriteFileTool, LinksNeverCarryAWriteOutside)
{
    test::TempWorkspace workspace;
    test::TempWorkspace outside;
    const QString secret = outside.write(u"secret.txt"_s, "keep");
    const QString inside = workspace.write(u"real/target.txt"_s, "old");
    // Three symbolic links: out-link points to a file outside, in-link to a file inside by a path
    // relative to the link's own folder, and out-dir to a whole folder outside.
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(workspace.path(u"out-link"_s)).constData()), 0);
    ASSERT_EQ(::symlink("real/target.txt", QFile::encodeName(workspace.path(u"in-link"_s)).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside.root()).constData(), QFile::encodeName(workspace.path(u"out-dir"_s)).constData()), 0);
    // Both folders are in the temporary folder, so on one file system.
    ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(workspace.path(u"hard"_s)).constData()), 0);
    WriteFileTool tool;
    const ToolContext context(workspace.root());

    EXPECT_THROW(test::runTask(tool.execute(args(u"out-link"_s, u"x"_s), context)), ToolContainmentError);
    // Here the last part of the path does not exist yet, so the escape can only be noticed by
    // resolving its parent folder.
    EXPECT_THROW(test::runTask(tool.execute(args(u"out-dir/new.txt"_s, u"x"_s), context)), ToolContainmentError);
    EXPECT_FALSE(QFile::exists(outside.path(u"new.txt"_s)));

    // Through a link inside: the target is replaced and the link stays a link.
    test::runTask(tool.execute(args(u"in-link"_s, u"new"_s), context));
    EXPECT_EQ(workspace.read(u"real/target.txt"_s), "new");
    EXPECT_TRUE(QFileInfo(workspace.path(u"in-link"_s)).isSymLink());
    // A nonzero inode shows that the target still exists under its own name.
    EXPECT_NE(inodeOf(inside), ino_t(0));

    // A hard link to a file outside: the workspace's name gets a new file.
    test::runTask(tool.execute(args(u"hard"_s, u"changed"_s), context));
    // Both names shared one inode before the write. Writing in place would have changed secret.txt
    // too, so the new content must arrive as a separate file.
    EXPECT_EQ(workspace.read(u"hard"_s), "changed");
    EXPECT_EQ(outside.read(u"secret.txt"_s), "keep");
}

TEST(WriteFileTool, RefusesGitFolders)
{
    test::TempWorkspace workspace;
    workspace.write(u".git/config"_s, "[core]\n");
    workspace.write(u"sub/.GIT/HEAD"_s, "ref\n");
    // The link dangles, since no .git/hooks folder has been made, yet a write through it must
    // still be refused.
    ASSERT_EQ(::symlink(".git/hooks", QFile::encodeName(workspace.path(u"hooks"_s)).constData()), 0);
    WriteFileTool tool;
    const ToolContext context(workspace.root());
    // The four paths cover a new file in a missing folder, an existing file, a folder spelled
    // .GIT, and a way in through a link whose own name does not mention .git.
    for (const QString &path : {u".git/hooks/pre-commit"_s, u".git/config"_s, u"sub/.GIT/HEAD"_s, u"hooks/post-checkout"_s}) {
        try {
            test::runTask(tool.execute(args(path, u"#!/bin/sh\n"_s), context));
            // Reached only if no exception was thrown, which means the write went through.
            ADD_FAILURE() << "wrote " << path.toStdString();
        } catch (const ToolError &error) {
            // The message names the path as the caller gave it, so hooks/post-checkout is not
            // replaced by its resolved location.
            EXPECT_TRUE(error.description().startsWith(u"refused: "_s + path + u" is inside a .git folder"_s))
                << error.description().toStdString();
        }
    }
    EXPECT_EQ(workspace.read(u".git/config"_s), "[core]\n");
    EXPECT_FALSE(QFile::exists(workspace.path(u".git/hooks/pre-commit"_s)));
}
