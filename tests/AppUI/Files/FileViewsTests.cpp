// The file views on real files under the test display: the content view's
// lines, gutter and shading, the files panel over a real session view model,
// the table view and grid editor, the image view and the full-screen editor.
#include "AppModel/Files/FileTree.h"
#include "AppModel/Files/FilesPanelModel.h"
#include "AppModel/Files/FullScreenFileModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppUI/Files/CSVTableView.h"
#include "AppUI/Files/FileContentView.h"
#include "AppUI/Files/FilesPanel.h"
#include "AppUI/Files/FullScreenFileView.h"
#include "AppUI/Files/ImageFileView.h"
#include "AppUI/Kit/ContentUnavailableView.h"
#include "AppUI/Kit/Theme.h"
#include "support/Deadlines.h"
#include "support/TempWorkspace.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/Screenshots.h"
#include "support/app/TestImages.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using pellox::test::TempWorkspace;

namespace pellox {
namespace {

// Gives each test its own folder and at most one window. show() fills the window with the view
// under test and screenshot() takes pictures of it as it stands.
class FileViewsTest : public ::testing::Test {
protected:
    TempWorkspace ws;
    // Owns the view through Qt's parent link, so a pointer returned by show() is dead after
    // window.reset() or the next show().
    std::unique_ptr<QWidget> window;

    // The window goes in the destructor's body, before the members are destroyed, so whatever its
    // views still do on the way out, and the events left in the queue, find the folder in place.
    ~FileViewsTest() override
    {
        window.reset();
        QCoreApplication::processEvents();
    }

    // Builds the view from `args` with the window added as the last constructor argument, its
    // parent. Arguments are forwarded, so an lvalue reaches a reference parameter as the test's
    // own object. An earlier window is deleted by the assignment.
    template <typename View, typename... Args>
    View *show(QSize size, Args &&...args)
    {
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        // Without margins the view gets the whole of `size`.
        column->setContentsMargins(0, 0, 0, 0);
        auto *view = new View(std::forward<Args>(args)..., window.get());
        column->addWidget(view);
        window->resize(size);
        Kit::applyScheme(window.get(), ColorScheme::light);
        window->show();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function has to return the view.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::scaledMs(5000)));
        return view;
    }

    // Each state in both schemes; `settled` says when the view has redrawn.
    void screenshot(const QString &state, const std::function<bool()> &settled = {})
    {
        // The running test names the folder, as in
        // "FileViewsTest.TableViewAndGridEditor/table-light", so a state's name has to be unique
        // only within its test.
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString folder = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
        for (const auto &[scheme, name] : {std::pair{ColorScheme::light, u"light"_s}, {ColorScheme::dark, u"dark"_s}}) {
            Kit::applyScheme(window.get(), scheme);
            QCoreApplication::processEvents();
            // An empty function counts as false, so states given without a condition are taken
            // after one round of events.
            if (settled)
                EXPECT_TRUE(test::eventually(settled, std::chrono::seconds(10)));
            EXPECT_FALSE(test::saveScreenshot(*window, folder + u'/' + state + u'-' + name).isEmpty());
        }
        // Back to the scheme show() set, so the test goes on as it was before the pictures.
        Kit::applyScheme(window.get(), ColorScheme::light);
        QCoreApplication::processEvents();
    }
};

// True once a text has been loaded and no further read is under way. The second half matters after
// setVersion(), when an earlier text is already there.
bool settled(const FileContentView *view)
{
    return view->isLoaded() && !view->isReading();
}

TEST_F(FileViewsTest, ContentViewNumbersColoursAndShadesAndKeepsTheNewestRead)
{
    // Each round adds 34 fixed bytes and its number twice: 120 × 34 + 2 × 252 digits = 4584 bytes,
    // which the size label gives as 5 KB.
    QByteArray source;
    for (int i = 1; i <= 120; ++i)
        source += "def f" + QByteArray::number(i) + "(x):  # line " + QByteArray::number(i) + "\n    return \"s\"\n";
    const QString path = ws.write(u"module.py"_s, source);
    auto *view = show<FileContentView>(QSize(640, 420), QUrl::fromLocalFile(path), 0, QSet<qint64>{3, 4, 500}, true,
                                       [] {});
    ASSERT_TRUE(test::eventually([&] { return settled(view); }, std::chrono::seconds(10)));
    EXPECT_FALSE(view->note());
    EXPECT_EQ(view->byteCount(), source.size());
    // 120 rounds of two lines make 240 line feeds, and the empty block after the last one is the
    // 241st.
    EXPECT_EQ(view->textView()->blockCount(), 241);
    EXPECT_EQ(view->textView()->gutterWidth(), 28);
    EXPECT_TRUE(view->textView()->isReadOnly());
    // Lines beyond the end are counted but shade nothing.
    EXPECT_EQ(view->findChild<QToolButton *>(u"changedCount"_s)->text(), u"3 changed"_s);
    EXPECT_EQ(view->textView()->extraSelections().size(), 2);
    EXPECT_EQ(view->findChild<QLabel *>(u"fileSize"_s)->text(), u"5 KB"_s);
    ASSERT_TRUE(view->findChild<QToolButton *>(u"expandButton"_s));
    screenshot(u"source"_s, [&] { return settled(view); });

    // Two versions in a row: whatever comes back first, the newest text stays.
    QFile::remove(path);
    ws.write(u"module.py"_s, "first\n");
    // The test runs no event loop between this call and setVersion(2), so an answer to the first
    // that comes through this thread's queue arrives when the second has already been asked for.
    view->setVersion(1);
    QFile::remove(path);
    ws.write(u"module.py"_s, "second\nversion\n");
    view->setVersion(2);
    ASSERT_TRUE(test::eventually([&] { return settled(view); }, std::chrono::seconds(10)));
    EXPECT_EQ(view->textView()->document()->firstBlock().text(), u"second"_s);

    QFile::remove(path);
    ws.write(u"module.py"_s, "\xff\xfe\x00");
    view->setVersion(3);
    // The text file had no note, so waiting for one as well makes sure the new bytes, and not the
    // earlier text, are what the view has settled on.
    ASSERT_TRUE(test::eventually([&] { return settled(view) && view->note(); }, std::chrono::seconds(10)));
    EXPECT_EQ(view->note(), u"Binary file"_s);
    auto *notice = view->findChild<Kit::ContentUnavailableView *>(u"fileNotice"_s);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->description(), u"Use Show in File Manager to open it in your editor."_s);
    screenshot(u"binary"_s, [&] { return settled(view); });
}

// A new version whose first change lies out of sight scrolls the text until
// that line sits in the middle, over the scroll's own clock, and the reload
// keeps the place; with animations off it is there at once. The first
// appearance does not scroll.
TEST_F(FileViewsTest, ANewVersionScrollsToItsFirstChangeAndCentresIt)
{
    QByteArray source;
    for (int i = 1; i <= 400; ++i)
        source += "line " + QByteArray::number(i) + "\n";
    const QString path = ws.write(u"long.txt"_s, source);
    // Given out of order on purpose of the check below: the first change is the smallest number,
    // 300, not the first one listed.
    auto *view = show<FileContentView>(QSize(640, 420), QUrl::fromLocalFile(path), 0, QSet<qint64>{310, 300}, true,
                                       [] {});
    ASSERT_TRUE(test::eventually([&] { return settled(view); }, std::chrono::seconds(10)));
    NumberedTextView *text = view->textView();
    QScrollBar *bar = text->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0);
    // Animations go off again however the test ends, also when an ASSERT returns from the middle
    // of the loop.
    const auto restore = qScopeGuard([] { Kit::setAnimationsEnabled(false); });
    const auto centred = [&] {
        const QRect line = text->cursorRect(QTextCursor(text->document()->findBlockByNumber(299)));
        return std::abs(line.center().y() - text->viewport()->height() / 2) <= line.height();
    };
    // Raised on every pass, so each setVersion() brings a number the view has not had yet.
    int version = 0;
    // Set by the pass without animations and compared against by the animated one.
    int target = -1;
    // The order matters: the pass at once finds where the scroll has to end. Run first, the
    // animated pass would compare with -1 and fail.
    for (const bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "at once");
        bar->setValue(0);
        Kit::setAnimationsEnabled(animated);
        view->setVersion(++version);
        // Looked up after setVersion(), and may be null on the pass without animations.
        auto *clock = text->findChild<QVariantAnimation *>(u"centreScroll"_s);
        if (animated) {
            ASSERT_TRUE(clock);
            ASSERT_EQ(clock->state(), QAbstractAnimation::Running);
            // Held still and put at half its time, so the checks on the way do not depend on how
            // fast the machine is: the bar has left the top and not yet reached the target.
            clock->pause();
            clock->setCurrentTime(clock->duration() / 2);
            EXPECT_GT(bar->value(), 0);
            EXPECT_LT(bar->value(), target);
            EXPECT_FALSE(centred());
            clock->resume();
            ASSERT_TRUE(test::eventually([&] { return clock->state() != QAbstractAnimation::Running; },
                                         std::chrono::seconds(5)));
            EXPECT_EQ(bar->value(), target);
        } else {
            // No clock at all and a clock at rest are equally good; what counts is that the bar is
            // already in place.
            EXPECT_TRUE(!clock || clock->state() != QAbstractAnimation::Running);
            target = bar->value();
            EXPECT_GT(target, 0);
        }
        EXPECT_TRUE(centred());
        // The scroll was checked before this wait. The file has not changed, so the text read
        // again has the same lines and the same bar value still means the same place.
        ASSERT_TRUE(test::eventually([&] { return settled(view); }, std::chrono::seconds(10)));
        EXPECT_EQ(bar->value(), target) << "the reload keeps the place";
        EXPECT_TRUE(centred());
    }
}

TEST_F(FileViewsTest, FilesPanelBrowsesMarksAndPreviews)
{
    ws.write(u"src/app.py"_s, "print('hi')\n");
    ws.write(u"src/util.swift"_s, "let x = 1\n");
    ws.write(u"README.md"_s, "# Project\n");
    ws.write(u"dist/bundle.js"_s, "");
    AgentViewModel model(QUrl::fromLocalFile(ws.root()), std::nullopt, std::nullopt, nullptr);
    // Recorded before the panel exists, so there is already a file to follow when the panel first
    // loads.
    model.trackToolRead(u"read_file"_s, uR"({"path":"README.md"})"_s);
    auto *panel = show<FilesPanel>(QSize(360, 640), model);
    ASSERT_TRUE(test::eventually([&] { return !panel->panelModel().loading(); }, std::chrono::seconds(10)));
    QTreeView *tree = panel->treeView();
    EXPECT_TRUE(tree->isVisible());
    // Following: the agent's file is previewed from the start.
    ASSERT_TRUE(panel->preview());
    EXPECT_EQ(panel->preview()->url(), QUrl::fromLocalFile(ws.path(u"README.md"_s)));

    // A folder row opens and closes but is never selected.
    const QModelIndex folder = tree->model()->index(0, 0);
    // Row 0 shows two rules of the list: a folder comes before README.md, and dist, which by name
    // would come ahead of src, is not there.
    EXPECT_EQ(folder.data().toString(), u"src"_s);
    // Making the folder current must change neither the tree's selection nor the model's, which
    // stays on README.md.
    tree->setCurrentIndex(folder);
    EXPECT_FALSE(tree->selectionModel()->isSelected(folder));
    EXPECT_EQ(panel->panelModel().selection(), QUrl::fromLocalFile(ws.path(u"README.md"_s)));
    // Opened before the click, since a row inside a closed folder has no visual rectangle to aim
    // at.
    tree->expand(folder);
    const QModelIndex app = tree->model()->index(0, 0, folder);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(app).center());
    EXPECT_EQ(panel->panelModel().selection(), QUrl::fromLocalFile(ws.path(u"src/app.py"_s)));
    // The preview is fetched from the panel at each try and checked for null, so the wait holds no
    // pointer from before the selection changed.
    ASSERT_TRUE(test::eventually([&] { return panel->preview() && settled(panel->preview()); },
                                 std::chrono::seconds(10)));
    EXPECT_EQ(panel->preview()->url(), QUrl::fromLocalFile(ws.path(u"src/app.py"_s)));
    screenshot(u"browsing"_s, [&] { return settled(panel->preview()); });
    // The panel's line under its header, and the preview's under its toolbar.
    test::expectDividersFollowTheScheme(*window);

    // The button does not open anything itself as far as the test looks: its effect is read from
    // the session's model, which now names the previewed file.
    QTest::mouseClick(panel->preview()->findChild<QToolButton *>(u"expandButton"_s), Qt::LeftButton);
    EXPECT_EQ(model.fullScreenFile(), QUrl::fromLocalFile(ws.path(u"src/app.py"_s)));
    // Following was on from the start, so a single click turns it off.
    QTest::mouseClick(panel->findChild<QToolButton *>(u"followButton"_s), Qt::LeftButton);
    EXPECT_FALSE(panel->panelModel().follow());

    // A folder holding nothing but .git counts as empty, so the panel shows its empty state and
    // not a tree.
    TempWorkspace empty;
    empty.mkdir(u".git"_s);
    model.setWorkingDirectory(QUrl::fromLocalFile(empty.root()));
    ASSERT_TRUE(test::eventually([&] { return !panel->panelModel().loading(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(panel->findChild<QWidget *>(u"emptyFolder"_s)->isVisible());
    screenshot(u"empty"_s);
}

// A folder with more entries than the panel lists: the top level is there
// and a note under the tree says it is cut; a name with a line break keeps
// to its row.
TEST_F(FileViewsTest, FilesPanelSaysWhenItsTreeIsCut)
{
    ws.write(u"two\nlines.txt"_s, "");
    ws.write(u"README.md"_s, "# Project\n");
    // Ten files more than the budget in this folder alone, so the tree is cut whatever else is
    // listed.
    for (int i = 0; i < FileTree::snapshotBudget + 10; ++i)
        ws.write(u"data/row-"_s + QString::number(i) + u".csv"_s, "");
    AgentViewModel model(QUrl::fromLocalFile(ws.root()), std::nullopt, std::nullopt, nullptr);
    auto *panel = show<FilesPanel>(QSize(360, 640), model);
    ASSERT_TRUE(test::eventually([&] { return !panel->panelModel().loading(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(panel->panelModel().treeCut());
    auto *notice = panel->findChild<QLabel *>(u"fileTreeCut"_s);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), FilesPanelModel::cutNotice());
    QTreeView *tree = panel->treeView();
    const QModelIndex top = tree->model()->index(0, 0);
    EXPECT_EQ(top.data().toString(), u"data"_s);
    // The three entries are data, README.md and the name with the line break: the cut takes rows
    // from inside data, not from the top level.
    EXPECT_EQ(tree->model()->rowCount(), 3);
    // The line feed in the name is shown as the sign U+21B5, which keeps the row one line high.
    EXPECT_EQ(tree->model()->index(2, 0).data().toString(), u"two\u21B5lines.txt"_s);
    screenshot(u"cut"_s);

    // A folder within the budget is not cut.
    TempWorkspace small;
    small.write(u"a.txt"_s, "");
    model.setWorkingDirectory(QUrl::fromLocalFile(small.root()));
    // Just after the switch the flag can still speak for the first folder, so the wait asks for
    // both: loading over and the cut gone.
    ASSERT_TRUE(test::eventually([&] { return !panel->panelModel().loading() && !panel->panelModel().treeCut(); },
                                 std::chrono::seconds(20)));
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(FileViewsTest, TableViewAndGridEditor)
{
    QByteArray csv = "name,score,comment\n";
    // The quoted last field holds a comma and still has to count as one cell.
    for (int r = 0; r < 30; ++r)
        csv += "row" + QByteArray::number(r) + "," + QByteArray::number(r * 7) + ",\"a, b\"\n";
    // A row with one cell where the others have three.
    csv += "short\n";
    auto *table = show<CSVTableView>(QSize(520, 420), QUrl::fromLocalFile(ws.write(u"t.csv"_s, csv)));
    ASSERT_TRUE(test::eventually([&] { return table->isLoaded(); }, std::chrono::seconds(10)));
    // The header counts as a row of the model: 1 + 30 + the short one = 32.
    EXPECT_EQ(table->tableView()->model()->rowCount(), 32);
    // "comment": 7 characters × 7.2 + 18; the short names stay at 64.
    EXPECT_EQ(table->tableView()->columnWidth(2), qRound(7 * 7.2 + 18));
    EXPECT_EQ(table->tableView()->columnWidth(0), 64);
    EXPECT_FALSE(table->moreRows()->isVisible());
    screenshot(u"table"_s);

    table->setUrl(QUrl::fromLocalFile(ws.write(u"empty.csv"_s, "")));
    ASSERT_TRUE(test::eventually([&] { return table->isLoaded(); }, std::chrono::seconds(10)));
    EXPECT_EQ(table->findChild<Kit::ContentUnavailableView *>(u"tableNotice"_s)->title(), u"Empty file"_s);

    // The second row is short, so the grid has to fill two cells that the data does not have.
    QList<QStringList> rows{{u"h1"_s, u"h2"_s, u"h3"_s}, {u"a"_s}, {u"b"_s, u"c"_s, u"d"_s}};
    window.reset();
    // The editor works on this very list: what is typed is read back from `rows` below, with no
    // save in between.
    auto *grid = show<CSVGridEditor>(QSize(520, 200), rows);
    EXPECT_EQ(grid->columnWidth(0), 150);
    // Row 1 has data in column 0 alone, so this cell is mere filling and refuses editing.
    const QModelIndex filler = grid->model()->index(1, 1);
    EXPECT_FALSE(grid->model()->flags(filler) & Qt::ItemIsEditable);
    const QModelIndex cell = grid->model()->index(2, 1);
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    auto *field = grid->findChild<QLineEdit *>();
    ASSERT_TRUE(field);
    // With the old text selected, typing replaces "c"; otherwise the cell would end up with both.
    field->selectAll();
    QTest::keyClicks(field, u"typed"_s);
    // Keystroke by keystroke, before the field closes.
    EXPECT_EQ(rows[2][1], u"typed"_s);
    // Editing another row must not write the filler cells into the data: the short row keeps its
    // single cell.
    EXPECT_EQ(rows[1], QStringList{u"a"_s});
    screenshot(u"grid"_s);
    // The grid goes before the rows it edits.
    window.reset();
}

TEST_F(FileViewsTest, ImageViewDecodesOffTheGuiThreadAndNamesWhatItCannotShow)
{
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    auto *view = show<ImageFileView>(QSize(400, 300),
                                     QUrl::fromLocalFile(ws.write(u"shot.png"_s, test::encoded(image, "PNG"))));
    ASSERT_TRUE(test::eventually([&] { return view->isDecoded(); }, std::chrono::seconds(10)));
    EXPECT_EQ(view->image().size(), QSize(120, 80));
    screenshot(u"image"_s);
    window.reset();
    // The name promises an image, the bytes are plain text, so decoding has to fail.
    auto *heic = show<ImageFileView>(QSize(400, 300), QUrl::fromLocalFile(ws.write(u"photo.HEIC"_s, "not decodable")));
    // isDecoded() means that the attempt is over, not that it worked: it turns true here as well,
    // and the failure shows in its own widget.
    ASSERT_TRUE(test::eventually([&] { return heic->isDecoded(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(heic->findChild<QWidget *>(u"imageFailed"_s)->isVisible());
    screenshot(u"undecodable"_s);
}

TEST_F(FileViewsTest, FullScreenEditorSavesWithCtrlSAndEscapeExitsOnlyWhileViewing)
{
    const QString path = ws.write(u"notes.log"_s, "one\ntwo\n");
    AgentViewModel model(QUrl::fromLocalFile(ws.root()), std::nullopt, std::nullopt, nullptr);
    // The model names the file as open in full screen, so that Escape has something to clear at
    // the end.
    model.setFullScreenFile(QUrl::fromLocalFile(path));
    auto *view = show<FullScreenFileView>(QSize(800, 500), model, QUrl::fromLocalFile(path));
    // Ctrl+S and Escape are the window's shortcuts: they act only once it is active.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), test::scaledMs(5000)));
    view->setFocus();
    // A .log file has no rendered form to switch to, so the picker stays hidden.
    EXPECT_FALSE(view->findChild<QWidget *>(u"renderPicker"_s)->isVisible());
    auto *edit = view->findChild<QToolButton *>(u"editButton"_s);
    ASSERT_TRUE(edit->isVisible());
    QTest::mouseClick(edit, Qt::LeftButton);
    // Editing may begin some time after the click, so the editor's text is looked at only when the
    // model says so.
    ASSERT_TRUE(test::eventually([&] { return view->fileModel().editing(); }, std::chrono::seconds(10)));
    EXPECT_EQ(view->editor()->toPlainText(), u"one\ntwo\n"_s);
    // While editing, Escape leaves the view where it is.
    QTest::keyClick(view->editor(), Qt::Key_Escape);
    EXPECT_TRUE(model.fullScreenFile());
    // The text ends in a line feed, so the end is an empty third line: "three" and Return make it
    // "one\ntwo\nthree\n".
    view->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(view->editor(), u"three"_s);
    QTest::keyClick(view->editor(), Qt::Key_Return);
    screenshot(u"editing"_s);
    test::expectDividersFollowTheScheme(*window);
    QTest::keyClick(view->editor(), Qt::Key_S, Qt::ControlModifier);
    // Checked without a wait: by the time the key press returns, the save has ended the editing
    // and the file holds the new text.
    EXPECT_FALSE(view->fileModel().editing());
    EXPECT_EQ(ws.read(u"notes.log"_s), "one\ntwo\nthree\n");
    // The save raises the file's version from nothing to 1, the same kind of number that
    // setVersion() hands to a content view.
    EXPECT_EQ(model.fileVersions().value(path), 1);
    screenshot(u"saved"_s);
    // The same key as before, now with editing over: this time it clears the model's full-screen
    // file.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(model.fullScreenFile());
}

// Both sides of the Rendered / Source switch are painted in the window's
// scheme, also when the scheme changes while the view is open.
TEST_F(FileViewsTest, BothSidesOfTheRenderSwitchFollowTheSchemeOnScreen)
{
    // A table has both a rendered and a source side, so the switch is shown.
    const QString path = ws.write(u"prices.csv"_s, "item,price\nbread,3\n");
    AgentViewModel model(QUrl::fromLocalFile(ws.root()), std::nullopt, std::nullopt, nullptr);
    model.setFullScreenFile(QUrl::fromLocalFile(path));
    auto *view = show<FullScreenFileView>(QSize(800, 500), model, QUrl::fromLocalFile(path));
    auto *rendered = view->findChild<QToolButton *>(u"renderedChoice"_s);
    auto *source = view->findChild<QToolButton *>(u"sourceChoice"_s);
    ASSERT_TRUE(rendered && source);
    ASSERT_TRUE(test::eventually([&] { return source->isVisible(); }, std::chrono::seconds(5)));
    // Fusion shades a button's face a little from top to bottom: a face shows a
    // colour when it lies near it and nearer to it than to the other candidates.
    const auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // A tie counts as not shown: a face 30 away from `colour` and 30 away from another candidate
    // is rejected. The limit of 120 also rejects a face that is nearest to `colour` but far from
    // all of them.
    const auto shows = [&](QColor face, QColor colour, std::initializer_list<QColor> others) {
        for (const QColor &other : others)
            if (distance(face, other) <= distance(face, colour))
                return false;
        return distance(face, colour) <= 120;
    };
    // A point of the face away from the text and the edge.
    const auto face = [](const QToolButton *button) {
        const QImage shown = test::screenPixels(*button);
        return shown.pixelColor(4, shown.height() / 2);
    };
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString folder = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
    // Light, dark, light again, then dark with the other side chosen: each a live switch.
    const struct {
        ColorScheme scheme;
        bool showSource;
        const char *name;
    } steps[] = {{ColorScheme::light, false, "light"}, {ColorScheme::dark, false, "dark"},
                 {ColorScheme::light, false, "light-again"}, {ColorScheme::dark, true, "dark-source"}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        Kit::applyScheme(window.get(), step.scheme);
        // The first three steps leave the rendered side chosen; the click in the last one swaps
        // the two buttons' parts.
        if (step.showSource)
            QTest::mouseClick(source, Qt::LeftButton);
        ASSERT_EQ(source->isChecked(), step.showSource);
        QToolButton *chosen = step.showSource ? source : rendered;
        QToolButton *other = step.showSource ? rendered : source;
        const QPalette scheme = window->palette();
        const QColor button = scheme.color(QPalette::Active, QPalette::Button);
        const QColor highlight = scheme.color(QPalette::Active, QPalette::Highlight);
        // The button colour of the scheme not in use is among the candidates, so a face left in
        // the earlier scheme's colours fails the check.
        const QColor otherScheme = Kit::palette(step.scheme == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark)
                                       .color(QPalette::Active, QPalette::Button);
        // The repaint comes with later events, so the face is grabbed anew at each try until it
        // shows the colour or five seconds are over.
        EXPECT_TRUE(test::eventually([&] { return shows(face(other), button, {otherScheme, highlight}); },
                                     std::chrono::seconds(5)))
            << face(other).name().toStdString() << " against " << button.name().toStdString();
        EXPECT_TRUE(test::eventually([&] { return shows(face(chosen), highlight, {button, otherScheme}); },
                                     std::chrono::seconds(5)))
            << face(chosen).name().toStdString() << " against " << highlight.name().toStdString();
        EXPECT_FALSE(test::saveScreenshot(*window, folder + u'/' + QString::fromLatin1(step.name)).isEmpty());
    }
}

} // namespace
} // namespace pellox
