// The new-board sheet and the column action sheet in the real application:
// a board made from a template with a folder lands in the board folder and
// on the canvas, and a column's action is added, edited and removed from the
// column's menu and gear. Each state is saved in the light and dark schemes.
#include "AppUI/Boards/BoardCanvasView.h"
#include "AppUI/Boards/BoardsSidebarList.h"
#include "AppUI/Boards/ColumnView.h"
#include "AppUI/CardDetail/ColumnActionEditor.h"
#include "AppUI/CardDetail/NewBoardSheet.h"
#include "support/Printers.h"
#include "support/app/WidgetDriving.h"
#include "support/app/e2e/AppHarness.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

class BoardSheetsEndToEnd : public test::AppHarness {
protected:
    BoardsSidebarList *showBoards()
    {
        QMainWindow &window = mainWindow();
        key(&window, Qt::Key_2, Qt::ControlModifier);
        return waitForVisible<BoardsSidebarList>(u"BoardsSidebarList"_s, std::chrono::seconds(5), &window);
    }
    // In the folder picker the sheet opened, the project folder "shop" is
    // chosen; whether the sheet then lists it.
    bool chooseShopInThePicker(NewBoardSheet &sheet)
    {
        auto *picker = waitForVisible<QFileDialog>(u"boardFolderPicker"_s);
        if (!picker)
            return false;
        picker->setDirectory(projects().root());
        picker->selectFile(projects().root() + u"/shop"_s);
        QMetaObject::invokeMethod(picker, "accept");
        return waitFor([&] { return sheet.shownFolders().size() == 1; });
    }
};

TEST_F(BoardSheetsEndToEnd, ABoardIsCreatedFromATemplateWithAFolderAndShownOnTheCanvas)
{
    start();
    QMainWindow &window = mainWindow();
    BoardsSidebarList *sidebar = showBoards();
    ASSERT_TRUE(sidebar);
    click(sidebar->newBoardButton());
    auto *sheet = waitForVisible<NewBoardSheet>(u"NewBoardSheet"_s);
    ASSERT_TRUE(sheet);
    type(sheet->titleField(), u"Shop"_s);
    ASSERT_TRUE(test::chooseFromComboBox(sheet->templatePicker(), BoardTemplates::templateFor(u"product"_s).name));
    ASSERT_TRUE(QDir(projects().root()).mkpath(u"shop"_s));
    click(sheet->addFolderButton());
    ASSERT_TRUE(chooseShopInThePicker(*sheet));
    screenshot(u"new-board-sheet"_s, sheet);

    // Return from the title (on "Add folder…" it opens the picker); a second Return makes no second board.
    click(sheet->titleField());
    key(sheet->titleField(), Qt::Key_Return);
    key(sheet, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !find<NewBoardSheet>(u"NewBoardSheet"_s); }));
    auto *canvas = waitForVisible<BoardCanvasView>(u"BoardCanvasView"_s, std::chrono::seconds(5), &window);
    ASSERT_TRUE(canvas);
    ASSERT_TRUE(waitFor([&] { return canvas->selectedBoardID().has_value() && !canvas->showsEmptyState(); }));
    const QUuid id = *canvas->selectedBoardID();
    std::optional<PersistedBoard> disk;
    ASSERT_TRUE(waitFor([&] { return (disk = boardOnDisk(id)).has_value(); }));
    EXPECT_EQ(disk->title, u"Shop"_s);
    EXPECT_EQ(disk->linkedDirectories, QStringList{QDir::cleanPath(projects().root() + u"/shop"_s)});
    EXPECT_EQ(disk->templateID, u"product"_s);
    EXPECT_EQ(sidebar->model().rowCount(), 1);
    screenshot(u"board-created"_s);
}

// Worked by keys alone: the sheet opens on its title, so typing names the
// board; Tab runs down the form, each folder's remove button before Cancel
// and Create; Return on "Add folder…" opens the folder picker and creates nothing.
TEST_F(BoardSheetsEndToEnd, TheNewBoardSheetTakesTheTitleTypedAtOnceAndReturnOnAddFolderOpensThePicker)
{
    start();
    BoardsSidebarList *sidebar = showBoards();
    ASSERT_TRUE(sidebar);
    click(sidebar->newBoardButton());
    auto *sheet = waitForVisible<NewBoardSheet>(u"NewBoardSheet"_s);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == sheet; }));
    ASSERT_EQ(QApplication::focusWidget(), sheet->titleField());
    QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(sheet)->focusChild();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->role(), QAccessible::EditableText);
    EXPECT_EQ(focused->text(QAccessible::Name), u"Title"_s);
    type(QApplication::focusWidget(), u"Shop"_s);
    EXPECT_EQ(sheet->form().title, u"Shop"_s);
    // Down on the template picker picks the next template, whose skills come as switches.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), sheet->templatePicker());
    QTest::keyClick(sheet->templatePicker(), Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] {
        const QList<QCheckBox *> switches = sheet->skillSwitches();
        return switches.size() == 3 && std::all_of(switches.cbegin(), switches.cend(), [](QCheckBox *toggle) {
                   return toggle->isVisible();
               });
    }));

    // Tab to "Add folder…"; Return opens the picker, where a folder is chosen.
    ASSERT_TRUE(QDir(projects().root()).mkpath(u"shop"_s));
    ASSERT_TRUE(test::tabTo(sheet->addFolderButton()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(chooseShopInThePicker(*sheet));
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == sheet; }));

    ASSERT_TRUE(waitFor([&] {
        auto *remove = sheet->findChild<QToolButton *>(u"removeFolder"_s);
        return remove && remove->isVisible();
    }));
    // The stops from the title on, in order.
    sheet->titleField()->setFocus(Qt::TabFocusReason);
    QStringList stops{sheet->titleField()->objectName()};
    while (QApplication::focusWidget() != sheet->createButton() && stops.size() < 20) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops << QApplication::focusWidget()->objectName();
    }
    QStringList expected{u"boardTitle"_s, u"templatePicker"_s};
    for (qsizetype i = 0; i < sheet->skillSwitches().size(); ++i)
        expected << u"skillSwitch"_s;
    expected << u"removeFolder"_s << u"addFolder"_s << u"cancelNewBoard"_s << u"createBoard"_s;
    EXPECT_EQ(stops, expected);
    screenshot(u"create-ringed"_s, sheet);

    // With a title and a folder, Return on "Add folder…" opens the picker again and creates nothing.
    ASSERT_TRUE(test::tabTo(sheet->addFolderButton(), 20, true));
    screenshot(u"add-folder-ringed"_s, sheet);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(sheet->form().creating) << "Return on \"Add folder…\" creates the board";
    auto *picker = waitForVisible<QFileDialog>(u"boardFolderPicker"_s);
    ASSERT_TRUE(picker);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sidebar->model().rowCount(), 0);
    picker->reject();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == sheet; }));
    EXPECT_EQ(sidebar->model().rowCount(), 0);
    EXPECT_EQ(sheet->shownFolders().size(), 1);

    // Return on Cancel closes the sheet, and makes no board either.
    QPointer<NewBoardSheet> closing = sheet;
    ASSERT_TRUE(test::tabTo(sheet->cancelButton()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(sheet->form().creating) << "Return on Cancel creates the board";
    ASSERT_TRUE(waitFor([&] { return !closing || !closing->isVisible(); }));
    EXPECT_EQ(sidebar->model().rowCount(), 0);
}

TEST_F(BoardSheetsEndToEnd, AColumnActionIsAddedFromTheMenuEditedFromTheGearAndRemoved)
{
    PersistedBoard board = seedBoard(u"Release"_s);
    board.linkedDirectories = {projects().root()};
    const QStringList names{u"Todo"_s, u"QA"_s};
    for (qsizetype i = 0; i < names.size(); ++i)
        board.columns << Column{.id = QUuid::createUuid(), .title = names.at(i), .order = i};
    const QUuid qa = board.columns[1].id;
    seedBoard(board);
    start();
    QMainWindow &window = mainWindow();
    BoardsSidebarList *sidebar = showBoards();
    ASSERT_TRUE(sidebar);
    auto *canvas = waitForVisible<BoardCanvasView>(u"BoardCanvasView"_s, std::chrono::seconds(5), &window);
    ASSERT_TRUE(canvas);
    ASSERT_TRUE(waitFor([&] { return sidebar->model().rowOf(board.id) >= 0; }));
    BoardRowsView *rows = sidebar->list();
    click(rows->viewport(), rows->visualRect(sidebar->model().index(sidebar->model().rowOf(board.id))).center());
    ASSERT_TRUE(waitFor([&] { return canvas->column(qa) != nullptr; }));

    // "Add Column Action…" from the column's menu.
    QMenu *menu = canvas->column(qa)->columnMenu(canvas->column(qa));
    QAction *add = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == u"Add Column Action\u2026"_s)
            add = action;
    }
    ASSERT_TRUE(add);
    add->trigger();
    delete menu;
    auto *editor = waitForVisible<ColumnActionEditor>(u"ColumnActionEditor"_s);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(canvas->column(qa)->editingAction());
    type(editor->instructionEditor(), u"Review the branch"_s);
    click(editor->manualRow());
    screenshot(u"action-sheet"_s, editor);
    click(editor->saveButton());
    ASSERT_TRUE(waitFor([&] { return !find<ColumnActionEditor>(u"ColumnActionEditor"_s); }));
    std::optional<PersistedBoard> disk;
    ASSERT_TRUE(waitFor([&] { return (disk = boardOnDisk(board.id)) && disk->columns[1].action.has_value(); }));
    EXPECT_EQ(disk->columns[1].action->instruction, u"Review the branch"_s);
    EXPECT_EQ(disk->columns[1].action->trigger, u"manual"_s);
    EXPECT_EQ(disk->columns[1].action->scope, u"perCard"_s);
    EXPECT_EQ(disk->columns[1].agentMayAdvanceInto, true);

    // The gear opens it on the stored action; Remove Action clears it.
    ASSERT_TRUE(waitFor([&] {
        auto *gear = canvas->column(qa) ? canvas->column(qa)->findChild<QToolButton *>(u"actionGear"_s) : nullptr;
        return gear && gear->isVisible();
    }));
    screenshot(u"column-with-action"_s, &window);
    click(canvas->column(qa)->findChild<QToolButton *>(u"actionGear"_s));
    editor = waitForVisible<ColumnActionEditor>(u"ColumnActionEditor"_s);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->instructionEditor()->toPlainText(), u"Review the branch"_s);
    EXPECT_TRUE(editor->manualRow()->selected());
    ASSERT_TRUE(editor->removeButton());
    click(editor->removeButton());
    ASSERT_TRUE(waitFor([&] { return (disk = boardOnDisk(board.id)) && !disk->columns[1].action.has_value(); }));
    EXPECT_FALSE(canvas->column(qa)->editingAction());
}

} // namespace
} // namespace pellox
