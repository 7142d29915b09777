/*
 * Runs ListDirTool over small temporary folder trees and compares the text the model would
 * receive, character for character. The shared helper decodes nothing itself: it passes raw JSON
 * to a fresh tool, so argument fallbacks are exercised along with the listing. The tests cover
 * depth and order, the entry cap, and links that point out of the workspace.
 */
#include "ToolKit/ListDirTool.h"

#include "ToolKit/ToolContainmentError.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

QString list(const ToolContext &context, const QString &arguments)
{
    ListDirTool tool;
    return runTask(tool.execute(arguments, context)).modelFacingText;
}

} // namespace

TEST(ListDirTool, DepthOrderAndSkippedFolders)
{
    TempWorkspace ws;
    ws.write(u"b.txt"_s, "b");
    ws.write(u".hidden"_s, "h");
    ws.write(u"A/inner/deep.txt"_s, "d");
    ws.write(u"A/a.txt"_s, "a");
    ws.write(u"node_modules/pkg/index.js"_s, "x");
    ws.write(u".git/HEAD"_s, "ref");
    const ToolContext context(ws.root());

    // Depth 2 shows A/inner/ but not deep.txt, which sits at level 3. The .git and node_modules
    // folders are listed as entries, yet HEAD and pkg/, both at level 2, stay out.
    EXPECT_EQ(list(context, uR"({"depth":2})"_s),
              u".git/\n.hidden\nA/\nA/a.txt\nA/inner/\nb.txt\nnode_modules/"_s);
    // Bad arguments fall back to depth 1 of the working directory.
    EXPECT_EQ(list(context, uR"({"depth":"3"})"_s), u".git/\n.hidden\nA/\nb.txt\nnode_modules/"_s);
    EXPECT_EQ(list(context, uR"({"depth":-1})"_s), list(context, u"{}"_s));
    // Paths are relative to the folder named, so no "A/" prefix appears.
    EXPECT_EQ(list(context, uR"({"path":"A","depth":9})"_s), u"a.txt\ninner/\ninner/deep.txt"_s);
    // The folder named is entered whatever its name.
    EXPECT_EQ(list(context, uR"({"path":".git"})"_s), u"HEAD"_s);
    EXPECT_EQ(list(ToolContext(ws.mkdir(u"empty"_s)), u"{}"_s), u"(empty)"_s);
}

TEST(ListDirTool, CapAtFourHundredEntries)
{
    TempWorkspace ws;
    // Zero-padding to three digits makes name order equal number order, so f399 is the 400th
    // entry.
    for (int i = 0; i < 400; ++i)
        ws.write(u"exact/f%1"_s.arg(i, 3, 10, QLatin1Char('0')), "");
    for (int i = 0; i < 401; ++i)
        ws.write(u"over/f%1"_s.arg(i, 3, 10, QLatin1Char('0')), "");
    const ToolContext context(ws.root());
    // Exactly 400 entries must carry no note, whose extra lines would raise this count.
    EXPECT_EQ(list(context, uR"({"path":"exact"})"_s).split(u'\n').size(), 400);
    const QString capped = list(context, uR"({"path":"over"})"_s);
    EXPECT_TRUE(capped.endsWith(
        u"f399\n\n… [listing capped at 400 entries — list a subdirectory or lower the depth to see more]"_s));
}

TEST(ListDirTool, LinksAreNotFollowedOutOfTheWorkspace)
{
    TempWorkspace ws;
    ws.write(u"outside/secret.txt"_s, "s");
    const QString root = ws.mkdir(u"proj"_s);
    ASSERT_TRUE(QFile::link(ws.path(u"outside"_s), ws.path(u"proj/out"_s)));
    const ToolContext context(root);
    EXPECT_THROW(list(context, uR"({"path":"out"})"_s), ToolContainmentError);
    // Listed as an entry, never entered.
    EXPECT_EQ(list(context, uR"({"depth":3})"_s), u"out"_s);
    EXPECT_THROW(list(context, uR"({"path":"missing"})"_s), ToolError);
}
