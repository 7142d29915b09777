#include "ToolKit/EditReverser.h"
#include "ToolKit/EditFileTool.h"
#include "ToolKit/LineDiff.h"
#include "ToolKit/WriteFileTool.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;
using namespace pellox::EditReverser;

namespace {

EditLogEntry entry(EditLogEntry::Kind kind, QList<EditHunk> hunks, std::optional<QString> renamedFrom = {})
{
    EditLogEntry e;
    e.file = u"src/a.txt"_s;
    e.kind = kind;
    e.hunks = std::move(hunks);
    e.renamedFrom = std::move(renamedFrom);
    return e;
}

// The log entry of a change made by a tool, as the session records it from the preview.
EditLogEntry recorded(const ChangePreview &preview)
{
    EditLogEntry e;
    e.file = preview.path;
    e.kind = preview.kind == ChangePreview::Kind::create ? EditLogEntry::Kind::create : EditLogEntry::Kind::modify;
    e.hunks = LineDiff::editHunks(preview.before, preview.after, LineDiff::kCachedContext);
    return e;
}

QString editArgs(const QString &oldText, const QString &newText)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"path"_s, u"f.txt"_s}, {u"old_string"_s, oldText}, {u"new_string"_s, newText}}).toJson());
}

} // namespace

TEST(EditReverser, CreatesDeletesAndRenames)
{
    const auto created = entry(EditLogEntry::Kind::create, {EditHunk{QString(), u"one\ntwo"_s, 1}});
    EXPECT_EQ(revert(created, std::nullopt), Outcome(Conflict{u"src/a.txt is already gone"_s}));
    EXPECT_EQ(revert(created, u"one\ntwo\n"_s), Outcome(Delete{}));
    // A created file that was rewritten since is left alone: deleting it would lose the later work.
    EXPECT_EQ(revert(created, u"one\ntwo\nthree\n"_s), Outcome(Conflict{u"src/a.txt changed since it was created"_s}));

    const auto deleted = entry(EditLogEntry::Kind::delete_, {EditHunk{u"old"_s, QString(), 1}});
    EXPECT_EQ(revert(deleted, u""_s), Outcome(Conflict{u"src/a.txt exists again"_s}));
    EXPECT_EQ(revert(deleted, std::nullopt), Outcome(Write{u"old"_s}));
    EXPECT_EQ(revert(entry(EditLogEntry::Kind::delete_, {}), std::nullopt), Outcome(Write{QString()}));

    EXPECT_EQ(revert(entry(EditLogEntry::Kind::rename, {}, u"b.txt"_s), std::nullopt), Outcome(Rename{u"src/a.txt"_s, u"b.txt"_s}));
    EXPECT_EQ(revert(entry(EditLogEntry::Kind::rename, {}), u"x"_s), Outcome(Rename{u"src/a.txt"_s, u"src/a.txt"_s}));
}

TEST(EditReverser, ModifyReversesByTextHighestHunkFirst)
{
    const QString current = u"a\nB\nc\nD\ne\n"_s;
    const auto modified = entry(EditLogEntry::Kind::modify,
                                {EditHunk{u"b"_s, u"B"_s, 2}, EditHunk{u"d"_s, u"D"_s, 4}, EditHunk{u"same"_s, u"same"_s, 9}});
    EXPECT_EQ(revert(modified, current), Outcome(Write{u"a\nb\nc\nd\ne\n"_s}));
    EXPECT_EQ(revert(modified, std::nullopt), Outcome(Conflict{u"src/a.txt is gone"_s}));

    // Equal start lines keep their order: the first turns "X" into "Y", then the second finds "Y".
    const auto ordered = entry(EditLogEntry::Kind::modify, {EditHunk{u"Y"_s, u"X"_s, 3}, EditHunk{u"Z"_s, u"Y"_s, 3}});
    EXPECT_EQ(revert(ordered, u"X"_s), Outcome(Write{u"Z"_s}));

    const QString changedSince = u"the edited region in src/a.txt changed since"_s;
    EXPECT_EQ(revert(modified, u"a\nB\nB\nD\n"_s), Outcome(Conflict{changedSince}));
    EXPECT_EQ(revert(modified, u"a\nc\nD\n"_s), Outcome(Conflict{changedSince}));
    const auto removal = entry(EditLogEntry::Kind::modify, {EditHunk{u"d"_s, u"D"_s, 4}, EditHunk{u"x"_s, QString(), 1}});
    EXPECT_EQ(revert(removal, current), Outcome(Conflict{u"can't anchor an un-contextualized insertion in src/a.txt"_s}));

    // Spacing changed since: still found.
    const auto spaced = entry(EditLogEntry::Kind::modify, {EditHunk{u"x = 1"_s, u"if a:\n    x = 2"_s, 1}});
    EXPECT_EQ(revert(spaced, u"if a:\n\tx = 2\n"_s), Outcome(Write{u"x = 1\n"_s}));
    // …but a file would only be emptied where the recorded text stands exactly.
    const auto emptying = entry(EditLogEntry::Kind::modify, {EditHunk{QString(), u"a b"_s, 1}});
    EXPECT_EQ(revert(emptying, u"a b"_s), Outcome(Write{QString()}));
    EXPECT_EQ(revert(emptying, u"a\n\nb"_s), Outcome(Conflict{changedSince}));
}

TEST(EditReverser, UndoesRealEditsAfterLaterOnes)
{
    test::TempWorkspace workspace;
    const ToolContext context(workspace.root());
    WriteFileTool write;
    EditFileTool edit;
    const QString original = u"header\n\nfn one() {\n    return 1;\n}\n\n\n\n\nfn two() {\n    return 2;\n}\n"_s;
    const auto created = test::runTask(write.execute(
        QString::fromUtf8(QJsonDocument(QJsonObject{{u"path"_s, u"f.txt"_s}, {u"content"_s, original}}).toJson()), context));
    const auto first = test::runTask(edit.execute(editArgs(u"return 1;"_s, u"return 10;"_s), context));
    const auto second = test::runTask(edit.execute(editArgs(u"return 2;"_s, u"return 20;"_s), context));
    const auto later = test::runTask(edit.execute(editArgs(u"return 20;"_s, u"return 200;"_s), context));
    const QString now = QString::fromUtf8(workspace.read(u"f.txt"_s));

    // The first edit's region is untouched since: it is undone, the later work stays.
    const auto undoFirst = revert(recorded(*first.preview), now);
    ASSERT_TRUE(std::holds_alternative<Write>(undoFirst));
    EXPECT_EQ(std::get<Write>(undoFirst).text, QString(now).replace(u"return 10;"_s, u"return 1;"_s));
    // The second edit's region was edited again: a conflict, not an overwrite.
    EXPECT_TRUE(std::holds_alternative<Conflict>(revert(recorded(*second.preview), now)));
    EXPECT_EQ(revert(recorded(*later.preview), now), Outcome(Write{QString(now).replace(u"200"_s, u"20"_s)}));
    // The file was created, then changed: undoing the creation must not delete it.
    EXPECT_TRUE(std::holds_alternative<Conflict>(revert(recorded(*created.preview), now)));
    EXPECT_EQ(revert(recorded(*created.preview), original), Outcome(Delete{}));
}
