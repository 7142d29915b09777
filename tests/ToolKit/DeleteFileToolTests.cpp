/*
 * Deletes files and folders through the tool in temporary workspaces and checks both its reply and
 * what is left on disk. Calls go in as the JSON text a model would send, built by args, and
 * test::runTask hands back the finished result. Ordinary refusals come back as error results,
 * while a path that leads out of the workspace throws, so the second test checks the two
 * differently.
 */
#include "ToolKit/DeleteFileTool.h"
#include "ToolKit/ToolContainmentError.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

QString args(const QString &path)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"path"_s, path}}).toJson());
}

} // namespace

TEST(DeleteFileTool, DeletesFilesAndEmptyFoldersWithTheirOldText)
{
    test::TempWorkspace workspace;
    workspace.write(u"a.txt"_s, "hello\n");
    // The byte 0xFF cannot occur in UTF-8, so this file has no text form. The explicit length
    // keeps the zero byte, at which a plain C string would end.
    workspace.write(u"b.bin"_s, QByteArray("\xff\x00", 2));
    workspace.mkdir(u"empty"_s);
    DeleteFileTool tool;
    const ToolContext context(workspace.root());

    const auto text = test::runTask(tool.execute(args(workspace.path(u"a.txt"_s)), context));
    // The reply repeats the path as the caller gave it: absolute here, relative for the folder
    // below.
    EXPECT_EQ(text.modelFacingText, u"deleted "_s + workspace.path(u"a.txt"_s));
    EXPECT_EQ(text.preview, ChangePreview(workspace.path(u"a.txt"_s), ChangePreview::Kind::modify, u"hello\n"_s, QString()));
    const auto binary = test::runTask(tool.execute(args(u"b.bin"_s), context));
    EXPECT_EQ(binary.preview->before, QString());
    const auto folder = test::runTask(tool.execute(args(u"empty"_s), context));
    EXPECT_EQ(folder.modelFacingText, u"deleted empty"_s);
    // Hidden entries are listed too, so a leftover dot file would also fail the check.
    EXPECT_EQ(QDir(workspace.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(tool.approvalSummary(args(u"x"_s)), u"Delete x"_s);
}

TEST(DeleteFileTool, RefusesWhatItMustNotDelete)
{
    test::TempWorkspace workspace;
    test::TempWorkspace outside;
    // The folder's only entry is a hidden file, so the count of 1 in the refusal shows that hidden
    // entries make a folder non-empty.
    workspace.write(u"view/.directory"_s, "[Dolphin]\n");
    workspace.write(u".git/config"_s, "[core]\n");
    outside.write(u"keep.txt"_s, "keep");
    // Through this link, out/keep.txt looks like a path inside the workspace but resolves to a
    // file in the other one.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.root()).constData(), QFile::encodeName(workspace.path(u"out"_s)).constData()), 0);
    DeleteFileTool tool;
    const ToolContext context(workspace.root());
    const ToolResult::Flags failed{.isError = true};

    EXPECT_EQ(test::runTask(tool.execute(args(u"view"_s), context)),
              ToolResult::text(u"refused: view is a non-empty directory (1 entries). Delete its contents first."_s, failed));
    EXPECT_EQ(test::runTask(tool.execute(args(u"gone"_s), context)), ToolResult::text(u"no such file: gone"_s, failed));
    const auto git = test::runTask(tool.execute(args(u".git/config"_s), context));
    EXPECT_TRUE(git.isError);
    EXPECT_TRUE(git.modelFacingText.startsWith(u"refused: .git/config is inside a .git folder"_s));
    EXPECT_THROW(test::runTask(tool.execute(args(u"out/keep.txt"_s), context)), ToolContainmentError);
    EXPECT_EQ(outside.read(u"keep.txt"_s), "keep");
    EXPECT_TRUE(QFileInfo::exists(workspace.path(u".git/config"_s)));
    EXPECT_TRUE(QFileInfo::exists(workspace.path(u"view/.directory"_s)));
}
