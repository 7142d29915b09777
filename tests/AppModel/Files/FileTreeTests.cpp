// The snapshot walk of the files panel on real folders: skipped and hidden
// entries, order, the shared budget, links, unreadable folders.
#include "AppModel/Files/FileTree.h"
#include "AppModel/Files/FileTreeModel.h"

#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <functional>

#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using pellox::test::TempWorkspace;

namespace pellox {
namespace {

// FileTree::children takes the budget by reference and counts it down. The by-value parameter
// gives it a variable to change, so callers can pass a constant, and left receives what remains.
QList<FileNode> walk(const QString &folder, int budget = FileTree::snapshotBudget, int *left = nullptr)
{
    QList<FileNode> tree = FileTree::children(QUrl::fromLocalFile(folder), budget);
    if (left)
        *left = budget;
    return tree;
}

// One level only. The slash lets a single comparison check the names, their order and which
// entries are folders.
QStringList names(const QList<FileNode> &nodes)
{
    QStringList shown;
    for (const FileNode &node : nodes)
        shown.append(node.name + (node.isDirectory ? u"/"_s : QString()));
    return shown;
}

// The pointer leads into the list passed in, so that list must outlive it. It is null when this
// level has no such name; deeper levels are not searched.
const FileNode *child(const QList<FileNode> &nodes, const QString &name)
{
    for (const FileNode &node : nodes)
        if (node.name == name)
            return &node;
    return nullptr;
}

// Counts nodes at every depth. A file has no child list and an empty folder has an empty one, and
// both count as 1, which matches what the walk charges to its budget.
int count(const QList<FileNode> &nodes)
{
    int total = 0;
    for (const FileNode &node : nodes)
        total += 1 + (node.children ? count(*node.children) : 0);
    return total;
}

TEST(FileTree, SkipsBuildFoldersAtAnyDepthAndHiddenEntriesButListsFilesOfThoseNames)
{
    TempWorkspace ws;
    ws.write(u"src/node_modules/pkg/index.js"_s, "");
    ws.write(u"src/deep/target/out.o"_s, "");
    ws.write(u"src/deep/dist"_s, "a file named dist");
    ws.write(u".git/HEAD"_s, "");
    ws.write(u".env"_s, "");
    ws.write(u"src/.hidden/x"_s, "");
    ws.write(u"target"_s, "a file named target");
    ws.write(u"dist/bundle.js"_s, "");
    const QList<FileNode> tree = walk(ws.root());
    // The dist folder is gone while the file called target stays: the skip list applies to folders
    // only.
    EXPECT_EQ(names(tree), (QStringList{u"src/"_s, u"target"_s}));
    const FileNode *src = child(tree, u"src"_s);
    ASSERT_TRUE(src && src->children);
    // Inside src both node_modules and .hidden are dropped. One level deeper the target folder is
    // dropped too, while the file named dist remains and has no child list.
    EXPECT_EQ(names(*src->children), QStringList{u"deep/"_s});
    EXPECT_EQ(names(*(*src->children)[0].children), QStringList{u"dist"_s});
    EXPECT_FALSE((*(*src->children)[0].children)[0].children.has_value());

    TempWorkspace onlyHidden;
    onlyHidden.write(u".config/a"_s, "");
    onlyHidden.write(u".cache/b"_s, "");
    onlyHidden.mkdir(u"node_modules"_s);
    EXPECT_TRUE(walk(onlyHidden.root()).isEmpty());
    // Pins the number of skipped names, so that adding or removing one has to be done here as
    // well.
    EXPECT_EQ(FileTree::skip().size(), 18);
}

TEST(FileTree, FoldersComeFirstEachGroupInCaseInsensitiveOrder)
{
    TempWorkspace ws;
    for (const QString &name : {u"cherry"_s, u"Banana"_s, u"apple"_s})
        ws.write(name, "");
    for (const QString &name : {u"zeta"_s, u"Alpha"_s, u"mid"_s})
        ws.mkdir(name);
    const QList<FileNode> tree = walk(ws.root());
    // Comparing by character code would put "Banana" before "apple", since capitals sort ahead of
    // small letters.
    EXPECT_EQ(names(tree), (QStringList{u"Alpha/"_s, u"mid/"_s, u"zeta/"_s, u"apple"_s, u"Banana"_s, u"cherry"_s}));
    for (const FileNode &node : tree) {
        EXPECT_EQ(node.id, node.url);
        // The URL is the plain path without a slash at the end, for folders too. Lookups by URL,
        // such as the tree model's indexOf, compare against this form.
        EXPECT_EQ(node.url, QUrl::fromLocalFile(ws.path(node.name)));
        // Every folder carries a child list, even an empty one.
        EXPECT_EQ(node.children.has_value(), node.isDirectory);
    }
}

TEST(FileTree, TheBudgetIsSharedAndSpentLevelByLevelInDisplayedOrder)
{
    // Three nodes: the top level (x, then y) first, then the first of x's files.
    TempWorkspace ws;
    for (int i = 1; i <= 5; ++i)
        ws.write(u"x/f"_s + QString::number(i), "");
    ws.write(u"y"_s, "");
    int left = -1;
    bool isCut = false;
    // The top level takes two of the three nodes, which leaves one for x, so only f1 of its five
    // files is listed.
    left = 3;
    QList<FileNode> tree = FileTree::children(QUrl::fromLocalFile(ws.root()), left, &isCut);
    EXPECT_EQ(left, 0);
    EXPECT_TRUE(isCut);
    EXPECT_EQ(count(tree), 3);
    EXPECT_EQ(names(tree), (QStringList{u"x/"_s, u"y"_s}));
    EXPECT_EQ(names(*tree[0].children), QStringList{u"f1"_s});
    // Enough for everything: nothing is cut.
    left = 7;
    // The tree has 2 + 5 = 7 nodes, so the budget ends at 0 without a cut. isCut is still true
    // from the call before, so the walk must write false itself.
    tree = FileTree::children(QUrl::fromLocalFile(ws.root()), left, &isCut);
    EXPECT_EQ(count(tree), 7);
    EXPECT_FALSE(isCut);
    // Spent exactly on the last entry, with only empty folders unread: not cut.
    TempWorkspace exact;
    exact.mkdir(u"empty"_s);
    exact.write(u"a"_s, "");
    // A budget of zero alone does not mean a cut: the walk must still find out whether the folder
    // it has not listed holds anything.
    left = 2;
    tree = FileTree::children(QUrl::fromLocalFile(exact.root()), left, &isCut);
    EXPECT_EQ(names(tree), (QStringList{u"empty/"_s, u"a"_s}));
    EXPECT_FALSE(isCut);

    // A skipped folder costs nothing.
    TempWorkspace skipped;
    skipped.write(u"target/out"_s, "");
    skipped.write(u"a"_s, "");
    // The single node goes to the file a, although a folder named target stands beside it.
    EXPECT_EQ(names(walk(skipped.root(), 1)), QStringList{u"a"_s});

    // Nothing is read without budget; a folder it no longer covers is empty, never childless.
    EXPECT_TRUE(walk(ws.root(), 0).isEmpty());
    EXPECT_TRUE(walk(ws.root(), -5).isEmpty());
    TempWorkspace deep;
    deep.write(u"a/b/c/file"_s, "");
    // The nodes a and b use up the budget, so c is not listed. The folder b still carries a list,
    // an empty one, which keeps it recognisable as a folder.
    const QList<FileNode> cut = walk(deep.root(), 2);
    ASSERT_EQ(names(cut), QStringList{u"a/"_s});
    ASSERT_EQ(names(*cut[0].children), QStringList{u"b/"_s});
    ASSERT_TRUE((*cut[0].children)[0].children.has_value());
    EXPECT_TRUE((*cut[0].children)[0].children->isEmpty());
}

TEST(FileTree, AGeneratedTreeOfTenThousandFilesStopsAtExactlyFourThousandNodes)
{
    TempWorkspace ws;
    for (int folder = 0; folder < 100; ++folder) {
        const QString dir = ws.mkdir(u"d"_s + QString::number(folder));
        for (int file = 0; file < 100; ++file) {
            QFile made(dir + u"/f"_s + QString::number(file) + u".txt"_s);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        }
    }
    // Starts at a value the walk cannot leave behind, so the 0 checked below must have come from
    // it. The whole tree has 100 + 10,000 nodes; the budget covers the 100 folders and 3,900
    // files.
    int left = -1;
    EXPECT_EQ(count(walk(ws.root(), FileTree::snapshotBudget, &left)), 4000);
    EXPECT_EQ(left, 0);
}

// The shape: the top-level files beside folders of ten thousand
// files each. The top level is listed whole, every folder is there, and the
// walk says the tree is cut.
TEST(FileTree, AFiftyThousandFileWorkspaceShowsItsTopLevelAndSaysItIsCut)
{
    TempWorkspace ws;
    QStringList top;
    for (int i = 0; i < 20; ++i) {
        // Starting at 100 keeps every number at three digits, so text order is also the order of
        // creation and the list can serve as the expected one.
        top.append(u"top-"_s + QString::number(100 + i) + u".txt"_s);
        ws.write(top.last(), "");
    }
    for (int folder = 0; folder < 5; ++folder) {
        const QByteArray dir = QFile::encodeName(ws.mkdir(u"big"_s + QString::number(folder)));
        for (int file = 0; file < 10000; ++file) {
            const QByteArray path = dir + "/f" + QByteArray::number(file);
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    int left = FileTree::snapshotBudget;
    // Here the cut flag matters to the reader of the panel: the top level looks complete, and only
    // the flag tells that the folders below are not.
    bool cut = false;
    const QList<FileNode> tree = FileTree::children(QUrl::fromLocalFile(ws.root()), left, &cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(count(tree), FileTree::snapshotBudget);
    QStringList expected{u"big0/"_s, u"big1/"_s, u"big2/"_s, u"big3/"_s, u"big4/"_s};
    expected += top;
    EXPECT_EQ(names(tree), expected);
    // The first folder in the order shown gets what is left.
    EXPECT_EQ(tree[0].children->size(), FileTree::snapshotBudget - 25);
    EXPECT_TRUE(tree[1].children->isEmpty());
}

// Names as the file system holds them: invalid UTF-8 is listed with the
// replacement character, a line break keeps to its row.
TEST(FileTree, NamesWithInvalidUtf8OrALineBreakAreListedOnOneRow)
{
    TempWorkspace ws;
    for (const QByteArray &name : {QByteArray("bad-\xff\xfe.txt"), QByteArray("two\nlines.txt"), QByteArray("plain.txt")}) {
        // The path is put together as bytes and opened directly, because a QString holds Unicode
        // text and could not carry the bytes 0xFF and 0xFE unchanged.
        const QByteArray path = QFile::encodeName(ws.root()) + '/' + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const QList<FileNode> tree = walk(ws.root());
    ASSERT_EQ(tree.size(), 3) << names(tree).join(u", "_s).toStdString();
    QStringList shown;
    for (const FileNode &node : tree)
        shown.append(FileTreeModel::displayName(node.name));
    // Sorted here so the positions below depend on the shown names alone and not on how the walk
    // orders unusual ones.
    shown.sort();
    // Only the beginning is compared, so the check does not depend on how many replacement
    // characters two invalid bytes give.
    EXPECT_TRUE(shown.at(0).startsWith(u"bad-\uFFFD"_s)) << shown.at(0).toStdString();
    EXPECT_EQ(shown.at(1), u"plain.txt"_s);
    EXPECT_EQ(shown.at(2), u"two\u21B5lines.txt"_s);

    FileTreeModel model;
    model.setTree(tree);
    // The same rule seen through the model's display role, which is what a view draws. A raw line
    // break there would spread one row over several lines.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString text = model.data(model.index(row, 0), Qt::DisplayRole).toString();
        EXPECT_FALSE(text.contains(u'\n') || text.contains(u'\r')) << text.toStdString();
    }
}

TEST(FileTree, LinksAreListedAsFilesAndNeverEntered)
{
    TempWorkspace ws;
    ws.write(u"real/inside.txt"_s, "");
    ASSERT_TRUE(QFile::link(ws.path(u"real"_s), ws.path(u"toReal"_s)));
    // A link to itself can never be resolved, yet it must still appear as an entry.
    ASSERT_TRUE(QFile::link(ws.path(u"loop"_s), ws.path(u"loop"_s)));
    // Following this link would lead the walk out of the workspace and into the whole file system.
    ASSERT_TRUE(QFile::link(u"/"_s, ws.path(u"toRoot"_s)));
    const QList<FileNode> tree = walk(ws.root());
    // Links sort among the files, after the real folder, even where their target is a folder.
    EXPECT_EQ(names(tree), (QStringList{u"real/"_s, u"loop"_s, u"toReal"_s, u"toRoot"_s}));
    for (const QString &link : {u"loop"_s, u"toReal"_s, u"toRoot"_s}) {
        const FileNode *node = child(tree, link);
        ASSERT_TRUE(node);
        EXPECT_FALSE(node->isDirectory);
        EXPECT_FALSE(node->children.has_value());
    }
}

// A folder the walking user cannot read, walked as "nobody" (as root the test
// runs itself again through setpriv; that child is the probe).
TEST(FileTreeUnprivileged, AnUnreadableFolderComesBackEmptyAndTheWalkGoesOn)
{
    // The variable holds the root of a prepared tree and is set only in the child run. With it the
    // test just walks and checks; without it the test builds the tree and starts that child.
    const QByteArray probeRoot = qgetenv("PELLOX_TEST_UNREADABLE_TREE");
    if (!probeRoot.isEmpty()) {
        const QString root = QString::fromUtf8(probeRoot);
        const QList<FileNode> tree = walk(root);
        EXPECT_EQ(names(tree), (QStringList{u"locked/"_s, u"open/"_s, u"top.txt"_s}));
        EXPECT_TRUE(child(tree, u"locked"_s)->children->isEmpty());
        EXPECT_EQ(names(*child(tree, u"open"_s)->children), QStringList{u"inside.txt"_s});
        // The unreadable folder as the starting point of a walk gives an empty list as well.
        EXPECT_TRUE(walk(root + u"/locked"_s).isEmpty());
        return;
    }
    TempWorkspace ws;
    ws.write(u"top.txt"_s, "");
    ws.write(u"open/inside.txt"_s, "");
    ws.write(u"locked/secret.txt"_s, "");
    // Qt's permission flags use one hex digit each for owner, user, group and others, so 0x7755
    // means rwxr-xr-x. The root needs it too: without read and search rights for others, the child
    // could not get to the folders below.
    QFile::setPermissions(ws.root(), QFile::Permissions(0x7755));
    QFile::setPermissions(ws.path(u"open"_s), QFile::Permissions(0x7755));
    // Leaves rights to the owner alone, so "nobody" can see the folder's name in its parent but
    // cannot list what is in it.
    QFile::setPermissions(ws.path(u"locked"_s), QFile::Permissions(0x7000));
    if (const auto skipped = test::rerunAsNobody("PELLOX_TEST_UNREADABLE_TREE", ws.root()))
        GTEST_SKIP() << *skipped;
}

} // namespace
} // namespace pellox
