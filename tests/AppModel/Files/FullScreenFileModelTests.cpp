// The full-screen view's state and editor over a real session view model and
// real files: what it shows by kind, saving through saveUserEdit, conflicts
// from the session and from another program, files that are not UTF-8, and
// the grid's row limit and byte-for-byte saves, and the editor's size cap.
#include "AppModel/Files/FullScreenFileModel.h"

#include "AppModel/Files/FileContentReader.h"
#include "AppModel/Session/AgentViewModel.h"
#include "support/Deadlines.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using pellox::test::TempWorkspace;
using Content = pellox::FullScreenFileModel::Content;

namespace pellox {
namespace {

class FullScreenFileModelTest : public ::testing::Test {
protected:
    // Must stay declared before the session, whose initialiser calls ws.root(). Members are
    // destroyed in reverse order, so the folder also outlives the session using it.
    TempWorkspace ws;
    AgentViewModel session{QUrl::fromLocalFile(ws.root()), std::nullopt, std::nullopt, nullptr};

    // True once the editor has finished opening, which includes opening with a note instead of a
    // draft. Tests therefore check content() afterwards to learn which of the two they got.
    static bool opened(const FullScreenFileModel &file)
    {
        return test::eventually([&] { return file.editing() && !file.opening(); }, std::chrono::seconds(10));
    }
};

TEST_F(FullScreenFileModelTest, ContentAndControlsByKind)
{
    // Picker and editing are independent: an image can be rendered but not edited, a log can be
    // edited but has nothing to render, and a Makefile has neither. Without a picker the content
    // is the source from the start.
    const struct {
        const char *name;
        bool picker;
        bool edit;
        Content content;
    } cases[] = {
        {"notes.md", true, true, Content::rendered},  {"build.log", false, true, Content::source},
        {"shot.png", true, false, Content::rendered}, {"data.tsv", true, true, Content::rendered},
        {"Makefile", false, false, Content::source},  {"page.HTML", true, true, Content::rendered},
    };
    for (const auto &c : cases) {
        FullScreenFileModel file(session, QUrl::fromLocalFile(ws.write(QString::fromUtf8(c.name), "x")));
        EXPECT_EQ(file.kind().has_value(), c.picker) << c.name;
        EXPECT_EQ(file.canEdit(), c.edit) << c.name;
        EXPECT_EQ(file.content(), c.content) << c.name;
        // The source switch wins over the kind, even for an image.
        file.setShowSource(true);
        EXPECT_EQ(file.content(), Content::source) << c.name;
        EXPECT_FALSE(file.lastEditedText()) << c.name;
    }
}

TEST_F(FullScreenFileModelTest, SavesThroughTheSessionAndRefusesWhenTheFileChanged)
{
    const QString path = ws.write(u"main.py"_s, "print(1)\n");
    FullScreenFileModel file(session, QUrl::fromLocalFile(path));
    // Kept to compare after the save: the key has to change with the content, or whatever is keyed
    // by it would go on showing the old text.
    const QString key = file.contentKey();
    file.beginEdit();
    ASSERT_TRUE(opened(file));
    EXPECT_EQ(file.content(), Content::textEditor);
    EXPECT_EQ(file.draft(), u"print(1)\n"_s);

    // Unchanged text closes the editor without a new version.
    file.save();
    EXPECT_FALSE(file.editing());
    EXPECT_EQ(file.version(), 0);

    file.beginEdit();
    ASSERT_TRUE(opened(file));
    file.setDraft(u"print(2)\n"_s);
    file.save();
    EXPECT_FALSE(file.editing());
    EXPECT_EQ(file.version(), 1);
    EXPECT_EQ(ws.read(u"main.py"_s), "print(2)\n");
    EXPECT_NE(file.contentKey(), key);

    // The agent edits meanwhile: the session's version moved.
    file.beginEdit();
    ASSERT_TRUE(opened(file));
    // Plays the agent's part in two steps: the new text goes to disk and trackEdit tells the
    // session, which raises the version the open editor had started from.
    const ChangePreview agent(path, ChangePreview::Kind::modify, u"print(2)\n"_s, u"print(3)\n"_s);
    QFile::remove(path);
    ws.write(u"main.py"_s, "print(3)\n");
    session.trackEdit(agent, LineDiff::CachedDiff(u"print(2)\n"_s, u"print(3)\n"_s).lines);
    file.setDraft(u"mine\n"_s);
    file.save();
    // A conflict loses neither side: the editor stays open with the user's draft, and the agent's
    // text stays on disk.
    EXPECT_TRUE(file.editing());
    EXPECT_TRUE(file.conflict());
    EXPECT_EQ(file.draft(), u"mine\n"_s);
    EXPECT_EQ(ws.read(u"main.py"_s), "print(3)\n");
    // Reload starts again from the file on disk.
    file.beginEdit();
    // The editor was already open, so opened() alone would not show that the reload has cleared
    // the conflict. The wait covers both.
    ASSERT_TRUE(test::eventually([&] { return !file.opening() && !file.conflict(); }, std::chrono::seconds(10)));
    EXPECT_EQ(file.draft(), u"print(3)\n"_s);
    file.setDraft(u"print(4)\n"_s);
    file.save();
    EXPECT_FALSE(file.editing());
    EXPECT_EQ(ws.read(u"main.py"_s), "print(4)\n");

    // Another program writes the file: no version moves, the text on disk does.
    file.beginEdit();
    ASSERT_TRUE(opened(file));
    // Written past the session, so comparing versions would miss it. The save has to compare the
    // text on disk with what the editor opened.
    QFile other(path);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
    other.write("from elsewhere\n");
    other.close();
    file.setDraft(u"print(5)\n"_s);
    file.save();
    EXPECT_TRUE(file.conflict());
    EXPECT_EQ(ws.read(u"main.py"_s), "from elsewhere\n");
    // Cancelling drops the draft and the conflict together and leaves the file as the other
    // program wrote it.
    file.cancel();
    EXPECT_FALSE(file.editing());
    EXPECT_FALSE(file.conflict());
}

TEST_F(FullScreenFileModelTest, AFileThatIsNotUtf8IsNeverReplacedByAnEmptyDraft)
{
    // In UTF-8 the byte 0xE9 announces two continuation bytes, and a newline is not one, so the
    // text cannot be decoded.
    const QByteArray latin1 = "caf\xe9\n";
    const QString path = ws.write(u"legacy.txt"_s, latin1);
    FullScreenFileModel file(session, QUrl::fromLocalFile(path));
    file.beginEdit();
    ASSERT_TRUE(opened(file));
    EXPECT_EQ(file.content(), Content::editNote);
    EXPECT_EQ(file.editNote(), u"Not a UTF-8 text file"_s);
    EXPECT_EQ(file.editNoteDescription(), u"Use Show in File Manager to edit it in your editor."_s);
    EXPECT_FALSE(file.canSave());
    // Called although canSave() is false: save() must refuse by itself, because the empty draft
    // would otherwise replace the file's bytes.
    file.save();
    EXPECT_EQ(ws.read(u"legacy.txt"_s), latin1);
}

TEST_F(FullScreenFileModelTest, AFileOverTheEditCapIsRefusedBeforeItIsRead)
{
    // A source just under the cap, far over the preview's, opens in the editor.
    const QString large = ws.write(u"large.py"_s, QByteArray(FileContentReader::editByteCap, '#'));
    FullScreenFileModel source(session, QUrl::fromLocalFile(large));
    source.beginEdit();
    ASSERT_TRUE(opened(source));
    EXPECT_EQ(source.content(), Content::textEditor);
    // The file has exactly editByteCap bytes, so the limit itself is still allowed and the first
    // refused size is one byte more. Each "#" is one character, hence equal lengths.
    EXPECT_EQ(source.draft().size(), FileContentReader::editByteCap);

    const struct {
        const char *name;
        qint64 size;
    } cases[] = {{"over.txt", FileContentReader::editByteCap + 1}, {"huge.csv", 200'000'000}};
    // One case is plain text and one is a table, as both kinds of editor must check the size
    // before loading anything.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Sparse: its size is in the metadata, its bytes were never written.
        const QString path = ws.write(QString::fromUtf8(c.name), "a,b\n");
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), c.size), 0);
        FullScreenFileModel file(session, QUrl::fromLocalFile(path));
        const qint64 before = test::bytesReadByThisProcess();
        file.beginEdit();
        ASSERT_TRUE(opened(file));
        // Both files are far larger than this bound, so staying below it shows that the refusal
        // comes from the size alone.
        EXPECT_LT(test::bytesReadByThisProcess() - before, 100'000);
        EXPECT_EQ(file.content(), Content::editNote);
        EXPECT_EQ(file.editNote(), u"Too large to edit here"_s);
        EXPECT_EQ(file.editNoteDescription(), u"Use Show in File Manager to edit it in your editor."_s);
        EXPECT_EQ(file.editNoteSymbol(), u"doc.questionmark"_s);
        EXPECT_TRUE(file.draft().isEmpty());
        EXPECT_FALSE(file.canSave());
        // The static check gives the same reason without opening an editor, and no value when
        // editing is allowed.
        EXPECT_EQ(FileContentReader::editRefusal(path), u"Too large to edit here"_s);
    }
    EXPECT_EQ(FileContentReader::editRefusal(large), std::nullopt);
}

TEST_F(FullScreenFileModelTest, TheGridTakesUpTo2000RowsAndSavesOneCellAsOneLine)
{
    // A byte order mark, CRLF line ends and quoted fields with commas are what a careless rewrite
    // would lose. The header and the rows 1 to 1999 make exactly 2,000 rows.
    QByteArray rows = "\xEF\xBB\xBFid,name\r\n";
    for (int r = 1; r < 2000; ++r)
        rows += QByteArray::number(r) + ",\"n, " + QByteArray::number(r) + "\"\r\n";
    const QString path = ws.write(u"big.csv"_s, rows);
    FullScreenFileModel file(session, QUrl::fromLocalFile(path));
    file.beginEdit();
    ASSERT_TRUE(opened(file));
    ASSERT_EQ(file.content(), Content::grid);
    ASSERT_EQ(file.editRows().size(), 2000);
    // editRows() hands out the editor's own rows, so the assignment changes what save() writes.
    // With the header as row 0, row 7 is the record with id 7.
    file.editRows()[7][1] = u"changed"_s;
    file.save();
    EXPECT_FALSE(file.editing());
    // Splitting at the newline leaves the carriage return at the end of each piece, so a changed
    // line end would count as a difference too.
    const QList<QByteArray> before = rows.split('\n');
    const QList<QByteArray> after = ws.read(u"big.csv"_s).split('\n');
    ASSERT_EQ(after.size(), before.size());
    int differing = 0;
    for (qsizetype i = 0; i < before.size(); ++i)
        differing += before[i] != after[i];
    EXPECT_EQ(differing, 1);
    // The old value "n, 7" needed quotes for its comma and the new one does not, so they go from
    // this field only; all other lines keep theirs.
    EXPECT_EQ(after[7], "7,changed\r");
    EXPECT_TRUE(ws.read(u"big.csv"_s).startsWith("\xEF\xBB\xBFid,name\r\n"));

    // One row more makes 2,001. The header counts towards the limit, and the note gives the total.
    const QString over = ws.write(u"over.csv"_s, rows + "2000,last\r\n");
    FullScreenFileModel tooLarge(session, QUrl::fromLocalFile(over));
    tooLarge.beginEdit();
    ASSERT_TRUE(opened(tooLarge));
    EXPECT_EQ(tooLarge.content(), Content::editNote);
    EXPECT_EQ(tooLarge.editNote(), u"Too large to edit as a table (2001 rows)"_s);
    EXPECT_EQ(tooLarge.editNoteSymbol(), u"tablecells"_s);
    EXPECT_FALSE(tooLarge.canSave());

    // The quote opened in the first line never closes, so the rows cannot be told apart and the
    // file is not offered as a grid.
    const QString unclosed = ws.write(u"unclosed.csv"_s, "a,\"b\n1,2\n");
    FullScreenFileModel broken(session, QUrl::fromLocalFile(unclosed));
    broken.beginEdit();
    ASSERT_TRUE(opened(broken));
    EXPECT_EQ(broken.content(), Content::editNote);
    EXPECT_FALSE(broken.canSave());
}

TEST_F(FullScreenFileModelTest, ATabSeparatedGridSavesTabsAndQuotesWhatNeedsIt)
{
    const QString path = ws.write(u"t.tsv"_s, "a\tb\n1\t2\n");
    FullScreenFileModel file(session, QUrl::fromLocalFile(path));
    file.beginEdit();
    ASSERT_TRUE(opened(file));
    // A tab inside a cell would read as a column break, so the field is quoted. Quotes inside a
    // field are doubled and the field quoted: say "hi" becomes "say ""hi""". The first row is
    // untouched and stays without quotes.
    file.editRows()[1][0] = u"x\ty"_s;
    file.editRows()[1][1] = u"say \"hi\""_s;
    file.save();
    EXPECT_EQ(ws.read(u"t.tsv"_s), "a\tb\n\"x\ty\"\t\"say \"\"hi\"\"\"\n");
}

} // namespace
} // namespace pellox
