/*
 * Applies lists of text replacements to one file through MultiEditTool and checks the message, the
 * preview and the file itself. Edits run in order on the text left by the earlier ones, and the
 * file is written only if all succeed. The helpers build the JSON arguments, so each test reads as
 * a list of old and new strings.
 */
#include "ToolKit/MultiEditTool.h"
#include "ToolKit/ToolContainmentError.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

QJsonObject edit(const QString &oldText, const QString &newText, bool replaceAll = false)
{
    // The replace_all key is left out when false, so such edits also exercise the default for a
    // missing key.
    QJsonObject object{{u"old_string"_s, oldText}, {u"new_string"_s, newText}};
    if (replaceAll)
        object.insert(u"replace_all"_s, true);
    return object;
}

QString args(const QString &path, const QJsonArray &edits)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"path"_s, path}, {u"edits"_s, edits}}).toJson());
}

} // namespace

TEST(MultiEditTool, EditsSeeEachOthersResultsAndCountAsEdits)
{
    test::TempWorkspace workspace;
    workspace.write(u"a.py"_s, "def f():\n    return x + x + x\n");
    MultiEditTool tool;
    const ToolContext context(workspace.root());
    // The first edit gives "return y + y + y", the second then finds "return y" and gives "return
    // z + y + y". The third has two spaces after def where the file has one, and still matches.
    const QString arguments = args(u"a.py"_s, {edit(u"x"_s, u"y"_s, true), edit(u"return y"_s, u"return z"_s),
                                               edit(u"def  f():"_s, u"def g():"_s)});
    // The preview has to be taken before execute, while the file still holds the old text; it must
    // equal the one the run reports.
    const auto preview = tool.changePreview(arguments, context);
    const auto result = test::runTask(tool.execute(arguments, context));
    EXPECT_EQ(result.modelFacingText, u"applied 3 edit(s) to a.py"_s);
    EXPECT_EQ(workspace.read(u"a.py"_s), "def g():\n    return z + y + y\n");
    EXPECT_EQ(result.preview, preview);
    EXPECT_EQ(result.preview->before, u"def f():\n    return x + x + x\n"_s);
}

TEST(MultiEditTool, AllOrNothing)
{
    test::TempWorkspace workspace;
    workspace.write(u"a.txt"_s, "one two three\n");
    MultiEditTool tool;
    const ToolContext context(workspace.root());

    // The second edit looks for what the first removed; the third would match but is never tried.
    const QString arguments = args(u"a.txt"_s, {edit(u"one"_s, u"1"_s), edit(u"one two"_s, u"x"_s), edit(u"three"_s, u"3"_s)});
    // A list that cannot be applied in full has no preview.
    EXPECT_FALSE(tool.changePreview(arguments, context));
    try {
        test::runTask(tool.execute(arguments, context));
        ADD_FAILURE() << "the edits were applied";
    } catch (const ToolError &error) {
        // Edits are numbered from 1 in the message, so the second in the list is "edit 2".
        EXPECT_TRUE(error.description().startsWith(u"not found: edit 2: old_string not present in a.txt."_s))
            << error.description().toStdString();
    }
    EXPECT_EQ(workspace.read(u"a.txt"_s), "one two three\n");

    // An empty list is answered before the path matters: a path outside the workspace raises no
    // containment error here.
    const auto empty = test::runTask(tool.execute(args(u"/etc/passwd"_s, {}), context));
    EXPECT_EQ(empty, ToolResult::text(u"no edits provided"_s, {.isError = true}));
}

TEST(MultiEditTool, RefusesALinkThatLeavesTheWorkspace)
{
    test::TempWorkspace workspace;
    test::TempWorkspace outside;
    outside.write(u"notes.txt"_s, "a\n");
    ASSERT_EQ(::symlink(QFile::encodeName(outside.root()).constData(), QFile::encodeName(workspace.path(u"elsewhere"_s)).constData()), 0);
    MultiEditTool tool;
    EXPECT_THROW(test::runTask(tool.execute(args(u"elsewhere/notes.txt"_s, {edit(u"a"_s, u"b"_s)}), ToolContext(workspace.root()))),
                 ToolContainmentError);
    EXPECT_EQ(outside.read(u"notes.txt"_s), "a\n");
}
