/*
 * Edits files through the tool and compares the reply, the preview and the bytes on disk. Each
 * test builds the JSON arguments with args, then either runs the tool for its result or goes
 * through failure, which turns a thrown Error into its text. Files are read back after refused
 * edits as well, because a failed call must leave them unchanged. Paths that escape the workspace
 * are checked by exception type instead of by message.
 */
#include "ToolKit/EditFileTool.h"
#include "ToolKit/ToolContainmentError.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

QString args(const QString &path, const QString &oldText, const QString &newText, std::optional<bool> replaceAll = {})
{
    QJsonObject object{{u"path"_s, path}, {u"old_string"_s, oldText}, {u"new_string"_s, newText}};
    // Without a value the key is left out altogether, so most calls here also cover the tool's
    // behaviour when replace_all is absent.
    if (replaceAll)
        object.insert(u"replace_all"_s, *replaceAll);
    return QString::fromUtf8(QJsonDocument(object).toJson());
}

// The failure's text as the model reads it.
QString failure(EditFileTool &tool, const QString &arguments, const ToolContext &context)
{
    try {
        test::runTask(tool.execute(arguments, context));
    } catch (const Error &error) {
        return error.description();
    }
    // Reached when the edit went through. No expected message equals this text, so an edit that
    // should have failed shows up as a mismatch.
    return u"(no failure)"_s;
}

} // namespace

TEST(EditFileTool, ReplacesASnippetKeepingModeAndLineEndings)
{
    test::TempWorkspace workspace;
    const QString file = workspace.write(u"src/main.c"_s, "int main() {\r\n    return 0;\r\n}\r\n");
    ::chmod(QFile::encodeName(file).constData(), 0604);
    EditFileTool tool;
    const ToolContext context(workspace.root());

    // The blank line in old_string is not in the file, so no exact match exists even after line
    // endings are adapted. The run of two line feeds has to match the single CR LF before the
    // brace.
    const QString arguments = args(u"src/main.c"_s, u"return 0;\n\n}"_s, u"return 1;\n}"_s);
    const auto preview = tool.changePreview(arguments, context);
    ASSERT_TRUE(preview);
    // Computing the preview must not write: the file still holds its old bytes.
    EXPECT_EQ(workspace.read(u"src/main.c"_s), "int main() {\r\n    return 0;\r\n}\r\n");

    const auto result = test::runTask(tool.execute(arguments, context));
    EXPECT_EQ(result.modelFacingText, u"edited src/main.c (1 replacement(s)) — matched ignoring whitespace"_s);
    // The new text was passed with a bare line feed, yet it lands as CR LF like the rest of the
    // file.
    EXPECT_EQ(workspace.read(u"src/main.c"_s), "int main() {\r\n    return 1;\r\n}\r\n");
    // The preview shown before the edit and the one recorded with it must agree, so what was shown
    // is what was done.
    EXPECT_EQ(result.preview, preview);
    EXPECT_EQ(result.preview->before, u"int main() {\r\n    return 0;\r\n}\r\n"_s);
    struct stat status {};
    ::stat(QFile::encodeName(file).constData(), &status);
    // 0604 is not a mode that the usual umask gives a new file, so replacing the file without
    // copying its mode would be noticed. The mask drops the file type bits from st_mode.
    EXPECT_EQ(status.st_mode & 07777, mode_t(0604));

    // The file now has two lower-case r, both in "return", which gives the 2 in the reply. Without
    // replace_all this would be ambiguous.
    const auto all = test::runTask(tool.execute(args(u"src/main.c"_s, u"r"_s, u"R"_s, true), context));
    EXPECT_EQ(all.modelFacingText, u"edited src/main.c (2 replacement(s))"_s);
}

TEST(EditFileTool, FailuresLeaveTheFileAndSayWhy)
{
    test::TempWorkspace workspace;
    workspace.write(u"a.txt"_s, "one\ntwo\n");
    workspace.write(u"latin1.txt"_s, "caf\xe9\n");
    workspace.mkdir(u"folder"_s);
    EditFileTool tool;
    const ToolContext context(workspace.root());

    EXPECT_EQ(failure(tool, args(u"a.txt"_s, u"three"_s, u"3"_s), context),
              u"not found: old_string not present in a.txt. No similar text found — re-read the file to get its exact current contents."_s);
    // The same arguments that make execute throw give an empty preview here, not an exception.
    EXPECT_FALSE(tool.changePreview(args(u"a.txt"_s, u"three"_s, u"3"_s), context));
    EXPECT_EQ(failure(tool, args(u"missing.txt"_s, u"a"_s, u"b"_s), context), u"not found: missing.txt"_s);
    EXPECT_EQ(failure(tool, args(u"folder"_s, u"a"_s, u"b"_s), context), u"not found: folder"_s);
    // The byte 0xE9 followed by a line feed is not valid UTF-8. The snippet "caf" does occur in
    // the file, so the refusal comes from the encoding and not from a missing match.
    EXPECT_EQ(failure(tool, args(u"latin1.txt"_s, u"caf"_s, u"b"_s), context),
              u"bad arguments: latin1.txt is not valid UTF-8 text — this tool changes text files only"_s);
    EXPECT_EQ(failure(tool, u"{\"path\":\"a.txt\"}"_s, context), u"bad arguments: missing required argument 'old_string'"_s);
    EXPECT_EQ(workspace.read(u"a.txt"_s), "one\ntwo\n");
    EXPECT_EQ(workspace.read(u"latin1.txt"_s), "caf\xe9\n");
}

TEST(EditFileTool, RefusesPathsThatLeaveTheWorkspaceOrEnterGit)
{
    test::TempWorkspace workspace;
    test::TempWorkspace outside;
    outside.write(u"secret.txt"_s, "password=1\n");
    workspace.write(u".git/config"_s, "[core]\n\tbare = false\n");
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path(u"secret.txt"_s)).constData(),
                        QFile::encodeName(workspace.path(u"link.txt"_s)).constData()), 0);
    EditFileTool tool;
    const ToolContext context(workspace.root());

    EXPECT_THROW(test::runTask(tool.execute(args(u"link.txt"_s, u"password=1"_s, u"x"_s), context)), ToolContainmentError);
    // Here the way out is a relative path that climbs above the root, without any link.
    EXPECT_THROW(test::runTask(tool.execute(args(QDir(workspace.root()).relativeFilePath(outside.path(u"secret.txt"_s)), u"password=1"_s, u"x"_s), context)),
                 ToolContainmentError);
    EXPECT_EQ(outside.read(u"secret.txt"_s), "password=1\n");

    EXPECT_TRUE(failure(tool, args(u".git/config"_s, u"bare = false"_s, u"bare = true"_s), context)
                    .startsWith(u"refused: .git/config is inside a .git folder"_s));
    // The snippet was present and unique, so only the folder rule stands between this call and a
    // changed file.
    EXPECT_EQ(workspace.read(u".git/config"_s), "[core]\n\tbare = false\n");
}
