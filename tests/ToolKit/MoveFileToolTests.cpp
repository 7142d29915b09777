/*
 * Moves files and folders inside a temporary workspace and checks both the result returned and the
 * state left on disk. Ordinary refusals come back as results flagged as errors, while a path that
 * leads out of the workspace raises ToolContainmentError. Both tests look at the files after the
 * calls, because a correct message alone would not prove what happened to them.
 */
#include "ToolKit/MoveFileTool.h"
#include "ToolKit/ToolContainmentError.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// Builds the arguments through QJsonDocument so that quotes or backslashes in a path are escaped.
QString args(const QString &from, const QString &to)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"from"_s, from}, {u"to"_s, to}}).toJson());
}

} // namespace

TEST(MoveFileTool, MovesFilesAndFoldersCreatingParents)
{
    test::TempWorkspace workspace;
    workspace.write(u"a.txt"_s, "a");
    workspace.write(u"dir/inner/b.txt"_s, "b");
    MoveFileTool tool;
    const ToolContext context(workspace.root());

    EXPECT_EQ(test::runTask(tool.execute(args(u"a.txt"_s, u"x/y/a.txt"_s), context)),
              ToolResult::text(u"moved a.txt → x/y/a.txt"_s));
    EXPECT_EQ(workspace.read(u"x/y/a.txt"_s), "a");
    EXPECT_FALSE(QFile::exists(workspace.path(u"a.txt"_s)));
    // The source may be an absolute path, provided it lies in the workspace, and a folder moves
    // with its contents.
    test::runTask(tool.execute(args(workspace.path(u"dir"_s), u"moved"_s), context));
    EXPECT_EQ(workspace.read(u"moved/inner/b.txt"_s), "b");
    EXPECT_EQ(tool.approvalSummary(args(u"p"_s, u"q"_s)), u"Move p → q"_s);
    // Arguments without both paths give no summary.
    EXPECT_FALSE(tool.approvalSummary(u"{}"_s));
}

TEST(MoveFileTool, RefusalsAreErrorResultsThatChangeNothing)
{
    test::TempWorkspace workspace;
    test::TempWorkspace outside;
    workspace.write(u"a.txt"_s, "a");
    workspace.write(u"b.txt"_s, "b");
    workspace.mkdir(u"folder"_s);
    workspace.write(u".git/HEAD"_s, "ref: refs/heads/main\n");
    ASSERT_EQ(::symlink(QFile::encodeName(outside.root()).constData(), QFile::encodeName(workspace.path(u"out"_s)).constData()), 0);
    MoveFileTool tool;
    const ToolContext context(workspace.root());
    const ToolResult::Flags failed{.isError = true};

    EXPECT_EQ(test::runTask(tool.execute(args(u"nope.txt"_s, u"c.txt"_s), context)),
              ToolResult::text(u"no such file: nope.txt"_s, failed));
    // Moving a file onto itself meets the same rule as any existing target.
    EXPECT_EQ(test::runTask(tool.execute(args(u"a.txt"_s, u"a.txt"_s), context)),
              ToolResult::text(u"refused: a.txt already exists (won't overwrite)"_s, failed));
    // An existing folder as target is refused too; the file is not moved into it as mv would do.
    EXPECT_EQ(test::runTask(tool.execute(args(u"a.txt"_s, u"folder"_s), context)),
              ToolResult::text(u"refused: folder already exists (won't overwrite)"_s, failed));
    // Covers both directions: writing into .git, and taking something out of it.
    for (const auto &[from, to] : {std::pair{u"a.txt"_s, u".git/hooks/pre-commit"_s}, std::pair{u".git/HEAD"_s, u"HEAD"_s}}) {
        const auto result = test::runTask(tool.execute(args(from, to), context));
        EXPECT_TRUE(result.isError);
        EXPECT_TRUE(result.modelFacingText.contains(u"is inside a .git folder"_s)) << result.modelFacingText.toStdString();
    }
    EXPECT_THROW(test::runTask(tool.execute(args(u"a.txt"_s, u"out/a.txt"_s), context)), ToolContainmentError);
    // Checked after all the refusals, so one that had moved or altered a source would show here.
    EXPECT_EQ(workspace.read(u"a.txt"_s), "a");
    EXPECT_EQ(workspace.read(u".git/HEAD"_s), "ref: refs/heads/main\n");
    EXPECT_FALSE(QFileInfo::exists(outside.path(u"a.txt"_s)));
}
