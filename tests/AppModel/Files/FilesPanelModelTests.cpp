// The files panel's state over a real session view model and real folders:
// snapshots, the newest one winning, touch marks, following the agent.
#include "AppModel/Files/FilesPanelModel.h"

#include "AppModel/Files/FileTree.h"
#include "AppModel/Session/AgentViewModel.h"
#include "support/Deadlines.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using pellox::test::TempWorkspace;

namespace pellox {
namespace {

// Waits only for the loading flag, up to 20 seconds. Callers assert the result first, since the
// tree is still empty or old while a walk is running.
bool waitLoaded(const FilesPanelModel &panel)
{
    return test::eventually([&] { return !panel.loading(); }, std::chrono::seconds(20));
}

// Builds the JSON arguments of a read_file call. The path goes in unescaped, so it must not
// contain quotes or backslashes.
QString readArgs(const QString &path)
{
    return uR"({"path":")"_s + path + u"\"}"_s;
}

TEST(FilesPanelModel, OpensLoadingThenHoldsTheSnapshotWithFolderRowsUnselectable)
{
    TempWorkspace ws;
    ws.write(u"src/main.py"_s, "print(1)\n");
    ws.write(u"README.md"_s, "# hi\n");
    AgentViewModel model(QUrl::fromLocalFile(ws.root()), std::nullopt, std::nullopt, nullptr);
    FilesPanelModel panel(model);
    // The walk starts with the panel and ends later, so the state before the first snapshot is
    // defined: an empty tree, following on and nothing selected.
    EXPECT_TRUE(panel.loading());
    EXPECT_TRUE(panel.tree().isEmpty());
    EXPECT_TRUE(panel.follow());
    EXPECT_FALSE(panel.selection());
    ASSERT_TRUE(waitLoaded(panel));
    ASSERT_EQ(panel.tree().size(), 2);
    const FileTreeModel &rows = panel.treeModel();
    // Folders come first, so src is row 0 and README.md row 1.
    const QModelIndex folder = rows.index(0, 0);
    EXPECT_EQ(folder.data().toString(), u"src"_s);
    EXPECT_FALSE(rows.flags(folder) & Qt::ItemIsSelectable);
    EXPECT_EQ(rows.rowCount(folder), 1);
    const QModelIndex file = rows.index(0, 0, folder);
    EXPECT_TRUE(rows.flags(file) & Qt::ItemIsSelectable);
    EXPECT_EQ(rows.parent(file), folder);
    // Looking up by URL reaches rows below the top level, and the index it returns equals the one
    // built through the parent.
    EXPECT_EQ(rows.indexOf(QUrl::fromLocalFile(ws.path(u"src/main.py"_s))), file);
    EXPECT_EQ(file.data(FileTreeModel::symbolRole).toString(), u"doc"_s);

    TempWorkspace hiddenOnly;
    hiddenOnly.write(u".git/config"_s, "");
    hiddenOnly.mkdir(u"node_modules"_s);
    // A new working directory sets the loading flag again within the call, before any wait. The
    // flag is what tells a walk still running from a folder with nothing to show, as both have an
    // empty tree.
    model.setWorkingDirectory(QUrl::fromLocalFile(hiddenOnly.root()));
    EXPECT_TRUE(panel.loading());
    ASSERT_TRUE(waitLoaded(panel));
    EXPECT_TRUE(panel.tree().isEmpty());
}

TEST(FilesPanelModel, TheNewestSnapshotWinsOverASlowerEarlierWalk)
{
    TempWorkspace big;
    // With 40 folders of 100 files this tree has 4,040 nodes, slightly more than the snapshot
    // budget, so its walk takes far longer than that of a single file.
    for (int folder = 0; folder < 40; ++folder)
        for (int file = 0; file < 100; ++file)
            QFile(big.mkdir(u"d"_s + QString::number(folder)) + u"/f"_s + QString::number(file)).open(QIODevice::WriteOnly);
    TempWorkspace small;
    small.write(u"only.txt"_s, "");
    AgentViewModel model(QUrl::fromLocalFile(big.root()), std::nullopt, std::nullopt, nullptr);
    FilesPanelModel panel(model);
    model.setWorkingDirectory(QUrl::fromLocalFile(small.root()));
    // Loading ends with the newer snapshot and says nothing about the older walk, which may still
    // be running at this point.
    ASSERT_TRUE(waitLoaded(panel));
    // Let the big walk end too, and its result come back: it must not replace
    // the newer snapshot.
    ASSERT_TRUE(test::poolWorkDelivered());
    ASSERT_EQ(panel.tree().size(), 1);
    EXPECT_EQ(panel.tree()[0].name, u"only.txt"_s);
}

TEST(FilesPanelModel, FollowsTheAgentsCurrentFileWhileOnAndMarksTouches)
{
    TempWorkspace ws;
    const QString a = ws.write(u"a.py"_s, "a\n");
    const QString b = ws.write(u"b.py"_s, "b\n");
    // A real file in a skipped folder: the agent can read it, but the outline has no row for it.
    const QString outside = ws.write(u"node_modules/lib.js"_s, "x\n");
    AgentViewModel model(QUrl::fromLocalFile(ws.root()), std::nullopt, std::nullopt, nullptr);
    FilesPanelModel panel(model);
    ASSERT_TRUE(waitLoaded(panel));

    // The argument is a relative path. It is resolved against the session's working directory, so
    // the selection comes out as the full URL.
    model.trackToolRead(u"read_file"_s, readArgs(u"a.py"_s));
    EXPECT_EQ(panel.selection(), QUrl::fromLocalFile(a));
    // This index is used again after the edit below. That works because touches change the marks
    // on existing rows; a new snapshot would make a kept index invalid.
    const QModelIndex rowA = panel.treeModel().indexOf(QUrl::fromLocalFile(a));
    EXPECT_EQ(rowA.data(FileTreeModel::touchRole).toInt(), int(FileTouch::read));
    EXPECT_EQ(rowA.data(Qt::ToolTipRole).toString(), u"Read by the agent"_s);

    // A user's choice stays until the agent's file changes again.
    panel.select(QUrl::fromLocalFile(b));
    EXPECT_EQ(panel.selection(), QUrl::fromLocalFile(b));

    // With following off the agent's next file is still tracked by the session, but the selection
    // stays on b.
    panel.toggleFollow();
    EXPECT_FALSE(panel.follow());
    model.trackToolRead(u"read_file"_s, readArgs(outside));
    EXPECT_EQ(panel.selection(), QUrl::fromLocalFile(b));
    // On again: straight to the agent's file, even one the outline has no row for.
    panel.toggleFollow();
    EXPECT_EQ(panel.selection(), QUrl::fromLocalFile(outside));
    EXPECT_FALSE(panel.treeModel().indexOf(*panel.selection()).isValid());

    // An edit marks the pencil; a read after it keeps it.
    const ChangePreview edit(a, ChangePreview::Kind::modify, u"a\n"_s, u"a2\n"_s);
    model.trackEdit(edit, LineDiff::CachedDiff(u"a\n"_s, u"a2\n"_s).lines);
    model.trackToolRead(u"read_file"_s, readArgs(u"a.py"_s));
    // Edited outranks read. If the later read replaced the mark, the row would lose the sign that
    // its file was changed.
    EXPECT_EQ(rowA.data(FileTreeModel::touchRole).toInt(), int(FileTouch::edited));
    EXPECT_EQ(rowA.data(Qt::ToolTipRole).toString(), u"Edited by the agent"_s);
    EXPECT_EQ(panel.selection(), QUrl::fromLocalFile(a));
    // The single edit gives version 1, and the reads around it do not raise it. Line numbers start
    // at 1, so the only line of the file is reported as 1.
    EXPECT_EQ(panel.selectionVersion(), 1);
    EXPECT_EQ(panel.selectionChangedLines(), QSet<qint64>{1});

    // The panel keeps neither state itself: expanding hands the selection to the session as its
    // full-screen file, and closing clears the session's showFiles.
    panel.expandSelection();
    EXPECT_EQ(model.fullScreenFile(), QUrl::fromLocalFile(a));
    model.setShowFiles(true);
    panel.close();
    EXPECT_FALSE(model.showFiles());
}

TEST(FilesPanelModel, RowSymbolsByExtension)
{
    // The folder test comes before the extension, so a folder called folder.json gets the folder
    // symbol and not the braces. Case is ignored, and extensions without a symbol of their own
    // fall back to "doc".
    const struct {
        const char *name;
        bool folder;
        const char *symbol;
    } cases[] = {
        {"src", true, "folder.fill"},       {"App.swift", false, "swift"},     {"notes.MD", false, "doc.text"},
        {"a.markdown", false, "doc.text"},   {"a.txt", false, "doc.text"},      {"c.json", false, "curlybraces"},
        {"c.yml", false, "curlybraces"},     {"c.plist", false, "curlybraces"}, {"Report.PDF", false, "photo"},
        {"p.heic", false, "photo"},          {"Makefile", false, "doc"},        {"main.cpp", false, "doc"},
        {"folder.json", true, "folder.fill"},
    };
    for (const auto &c : cases) {
        FileNode node;
        node.name = QString::fromUtf8(c.name);
        node.isDirectory = c.folder;
        EXPECT_EQ(FilesPanelModel::icon(node), QString::fromUtf8(c.symbol)) << c.name;
    }
}

} // namespace
} // namespace pellox
