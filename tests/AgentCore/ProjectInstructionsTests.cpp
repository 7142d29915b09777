#include "AgentCore/ProjectInstructions.h"
#include "support/LinkTrees.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::ScopedEnv;
using pellox::test::TempWorkspace;

namespace {

QStringList displayPaths(const ProjectInstructions &instructions)
{
    QStringList paths;
    for (const auto &file : instructions.files)
        paths.append(file.displayPath);
    return paths;
}

TEST(ProjectInstructions, FindsAncestorsWorkspaceAndDescendantsInPromptOrder)
{
    TempWorkspace tree;
    tree.mkdir(u"repo/.git"_s);
    tree.write(u"repo/AGENTS.md"_s, "repository rules");
    tree.write(u"repo/a/CLAUDE.md"_s, "a rules");
    tree.write(u"repo/a/b/c/CLAUDE.md"_s, "workspace claude");
    tree.write(u"repo/a/b/c/AGENTS.md"_s, "workspace agents");
    tree.write(u"repo/a/b/c/web/docs/CLAUDE.md"_s, "docs");
    tree.write(u"repo/a/b/c/1/2/3/4/5/6/AGENTS.md"_s, "six down");
    tree.write(u"repo/a/b/c/1/2/3/4/5/6/7/AGENTS.md"_s, "seven down");
    tree.write(u"repo/a/b/c/node_modules/pkg/AGENTS.md"_s, "dependency");
    tree.write(u"repo/a/b/c/build/AGENTS.md"_s, "build output");
    tree.write(u"repo/a/b/c/.hidden/AGENTS.md"_s, "hidden");
    tree.write(u"repo/a/b/c/blank/AGENTS.md"_s, "  \n\n");
    tree.write(u"repo/a/b/c/latin1/AGENTS.md"_s, "caf\xE9");
    tree.mkdir(u"repo/a/b/c/folder/CLAUDE.md"_s); // a folder of that name is no file
    // A link back to the workspace: following it would loop.
    pellox::test::makeLink(tree.path(u"repo/a/b/c"_s), tree.path(u"repo/a/b/c/web/loop"_s));
    pellox::test::makeLink(tree.path(u"repo/a"_s), tree.path(u"repo/a/b/c/linked"_s));
    tree.write(u"global/AGENTS.md"_s, "global rules");

    const auto loaded = ProjectInstructions::load(tree.path(u"repo/a/b/./c/"_s), tree.path(u"global/AGENTS.md"_s));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(displayPaths(*loaded), QStringList({u"AGENTS.md (global)"_s, u"../../../AGENTS.md"_s,
                                                  u"../../CLAUDE.md"_s, u"AGENTS.md"_s, u"CLAUDE.md"_s,
                                                  u"web/docs/CLAUDE.md"_s, u"1/2/3/4/5/6/AGENTS.md"_s}));
    EXPECT_EQ(loaded->files[0].contents, u"global rules"_s);
    EXPECT_EQ(loaded->files[1].path, tree.path(u"repo/AGENTS.md"_s));
    EXPECT_EQ(loaded->truncationDetails, QStringList({u"latin1/AGENTS.md is not valid UTF-8 — skipped"_s}));
    EXPECT_TRUE(loaded->truncated);
    EXPECT_EQ(loaded->summary(), displayPaths(*loaded).join(u", "_s));
}

TEST(ProjectInstructions, WorkspaceOutsideARepositoryOrAtItsRootSearchesOnlyItself)
{
    TempWorkspace home;
    ScopedEnv homeVariable("HOME", QFile::encodeName(home.root()));
    home.write(u"AGENTS.md"_s, "home notes");
    home.write(u"proj/CLAUDE.md"_s, "project");
    auto loaded = ProjectInstructions::load(home.path(u"proj"_s), std::nullopt);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(displayPaths(*loaded), QStringList({u"CLAUDE.md"_s}));

    home.mkdir(u"repo/.git"_s);
    home.write(u"repo/AGENTS.md"_s, "root of the repository");
    loaded = ProjectInstructions::load(home.path(u"repo"_s), std::nullopt);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(displayPaths(*loaded), QStringList({u"AGENTS.md"_s}));

    EXPECT_EQ(ProjectInstructions::load(home.path(u"nothing-here"_s), std::nullopt), std::nullopt);
}

TEST(ProjectInstructions, GlobalFileCountsOnceAndBlankOnesAreSkipped)
{
    TempWorkspace ws;
    ws.write(u"AGENTS.md"_s, "shared");
    const auto same = ProjectInstructions::load(ws.root(), ws.root() + u"/./AGENTS.md"_s);
    ASSERT_TRUE(same);
    EXPECT_EQ(displayPaths(*same), QStringList({u"AGENTS.md (global)"_s}));

    TempWorkspace empty;
    empty.write(u"global.md"_s, "\n\n   \n");
    EXPECT_EQ(ProjectInstructions::load(empty.root(), empty.path(u"global.md"_s)), std::nullopt);
}

TEST(ProjectInstructions, FileAndTotalCaps)
{
    TempWorkspace ws;
    ws.write(u"AGENTS.md"_s, QByteArray(24576, 'a'));
    // "é" straddles byte 24,576: the partial character becomes U+FFFD.
    ws.write(u"a/AGENTS.md"_s, QByteArray(24575, 'b') + "\xC3\xA9" + QByteArray(20000, 'c'));
    const auto loaded = ProjectInstructions::load(ws.root(), std::nullopt);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(displayPaths(*loaded), QStringList({u"AGENTS.md"_s}));
    EXPECT_EQ(loaded->files[0].contents, QString(24576, u'a'));
    EXPECT_EQ(loaded->truncationDetails,
              QStringList({u"a/AGENTS.md is 43 KB — only the first 24 KB is visible"_s,
                           u"a/AGENTS.md dropped entirely — 32 KB total budget exhausted"_s}));

    TempWorkspace cut;
    cut.write(u"AGENTS.md"_s, QByteArray(24575, 'b') + "\xC3\xA9");
    const auto alone = ProjectInstructions::load(cut.root(), std::nullopt);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->files[0].contents, QString(24575, u'b') + u"\uFFFD\n… (file truncated)"_s);
    EXPECT_EQ(alone->truncationDetails, QStringList({u"AGENTS.md is 24 KB — only the first 24 KB is visible"_s}));
    EXPECT_TRUE(alone->systemPromptBlock().endsWith(
        u"… (file truncated)\n\n(TRUNCATED: AGENTS.md is 24 KB — only the first 24 KB is visible. Use read_file on the "
        "full file if you need the rest.)"_s));
    EXPECT_EQ(alone->warningSummary(),
              u"Project instructions truncated — content past the cap is INVISIBLE to the agent: AGENTS.md is 24 KB — "
              "only the first 24 KB is visible. Keep each file under 24 KB (move history/design to docs/ and point to it)."_s);

    TempWorkspace budget;
    budget.write(u"AGENTS.md"_s, QByteArray(20000, 'x'));
    budget.write(u"d1/AGENTS.md"_s, QByteArray(10000, 'y'));
    budget.write(u"d2/AGENTS.md"_s, QByteArray(5000, 'z'));
    budget.write(u"d3/AGENTS.md"_s, "small");
    const auto tight = ProjectInstructions::load(budget.root(), std::nullopt);
    ASSERT_TRUE(tight);
    EXPECT_EQ(displayPaths(*tight), QStringList({u"AGENTS.md"_s, u"d1/AGENTS.md"_s}));
    EXPECT_EQ(tight->truncationDetails,
              QStringList({u"d2/AGENTS.md and 1 more file(s) dropped entirely — 32 KB total budget exhausted"_s}));
}

TEST(ProjectInstructions, AtMost24Files)
{
    TempWorkspace ws;
    for (int i = 0; i < 30; ++i)
        ws.write(QString::asprintf("d%02d/CLAUDE.md", i), "rule");
    const auto loaded = ProjectInstructions::load(ws.root(), std::nullopt);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->files.size(), 24);
    EXPECT_EQ(loaded->files.last().displayPath, u"d23/CLAUDE.md"_s);
    EXPECT_EQ(loaded->truncationDetails, QStringList({u"6 more file(s) dropped entirely — 24-file cap"_s}));
}

TEST(ProjectInstructions, PromptSectionLayout)
{
    const ProjectInstructions instructions{
        .files = {{u"/g"_s, u"AGENTS.md (global)"_s, u"G"_s}, {u"/w/AGENTS.md"_s, u"AGENTS.md"_s, u"W\n"_s}},
        .truncated = false,
        .truncationDetails = {},
    };
    const QString block = instructions.systemPromptBlock();
    EXPECT_TRUE(block.startsWith(u"Project instructions — the user maintains the CLAUDE.md / AGENTS.md files below in "
                                 "this workspace."_s));
    EXPECT_TRUE(block.endsWith(u"\n\n===== AGENTS.md (global) =====\nG\n\n===== AGENTS.md =====\nW\n"_s));
    EXPECT_EQ(instructions.warningSummary(), std::nullopt);
}

TEST(ProjectInstructions, DescendantScanStopsAtItsBounds)
{
    TempWorkspace ws;
    ws.write(u"AGENTS.md"_s, "root rules");
    for (int i = 0; i < 30; ++i)
        ws.write(u"f"_s + QString::number(i) + u"/file.txt"_s, "");
    // Reached only by listing more than 31 folders.
    ws.write(u"f9/g/h/AGENTS.md"_s, "deep");

    EXPECT_FALSE(ProjectInstructions::descendantDirectories(ws.root()).stoppedEarly);
    EXPECT_EQ(ProjectInstructions::descendantDirectories(ws.root()).folders.size(), 32);

    const auto byFolders = ProjectInstructions::load(ws.root(), std::nullopt, {.folders = 20});
    ASSERT_TRUE(byFolders);
    EXPECT_EQ(displayPaths(*byFolders), QStringList({u"AGENTS.md"_s}));
    EXPECT_EQ(byFolders->truncationDetails,
              QStringList({u"the search for instruction files stopped after 20 folders — deeper files were not "
                           "looked for"_s}));

    const auto scan = ProjectInstructions::descendantDirectories(ws.root(), {.entries = 45});
    EXPECT_TRUE(scan.stoppedEarly);
    EXPECT_EQ(scan.stopDetail,
              u"the search for instruction files stopped after 45 entries — deeper files were not looked for"_s);
    EXPECT_LT(scan.folders.size(), 32);
}

TEST(ProjectInstructions, WritingTheGlobalFile)
{
    TempWorkspace ws;
    const QString path = ws.path(u"data/pellox/AGENTS.md"_s);
    ProjectInstructions::writeGlobal(u"  \n"_s, path);
    EXPECT_FALSE(QFile::exists(path));
    ProjectInstructions::writeGlobal(u"  keep me \n"_s, path);
    EXPECT_EQ(ProjectInstructions::readGlobal(path), u"  keep me \n"_s);
    ProjectInstructions::writeGlobal(u"\n"_s, path);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(ProjectInstructions::readGlobal(path), u""_s);
}

} // namespace
