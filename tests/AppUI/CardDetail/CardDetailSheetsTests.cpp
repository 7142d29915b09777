// The column action sheet and the new-board sheet on real widgets over a
// real boards model in a temporary folder: editing, saving and removing a
// column's action, and creating a board from a template with a folder.
#include "AppUI/CardDetail/ColumnActionEditor.h"
#include "AppUI/CardDetail/NewBoardSheet.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppUI/Kit/SlideFade.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/SettingsForm.h"
#include "support/Deadlines.h"
#include "support/Printers.h"
#include "support/app/BoardsFixture.h"
#include "support/app/MotionProbes.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/WidgetDriving.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// A real click in the middle of the row, so the test also covers how the row handles the mouse.
void clickRow(OptionRow *row)
{
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
}

// Shows a dialog for the length of a scope and owns it. The tests build the editor, hand it over
// here and keep a plain pointer that is good until the scope ends.
struct Sheet {
    explicit Sheet(QDialog *dialog) : dialog(dialog)
    {
        // The dialog must outlive its closing: result() is read afterwards, and the destructor
        // deletes it. Were it to delete itself on close as well, it would be freed twice.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog, scaledMs(5000)));
    }
    ~Sheet() { delete dialog; }
    QDialog *dialog;
};

} // namespace

TEST(ColumnActionEditor, AnActionIsWrittenSavedAndRemovedThroughTheSheet)
{
    Kit::setAnimationsEnabled(false);
    BoardsFixture f;
    PersistedBoard board = boardWithColumns(u"Release"_s, {u"Todo"_s, u"QA"_s});
    // These two folders fill the batch picker, which shows the last part of a path and keeps the
    // whole path in the tooltip.
    board.linkedDirectories = {u"/work/app"_s, u"/work/site"_s};
    f.stored(board);
    BoardsViewModel &boards = f.start();
    // A copy from before any action exists; the later rounds take the column from the model again.
    const Column qa = board.columns[1];

    {
        auto *editor = new ColumnActionEditor(boards, board, qa);
        Sheet sheet(editor);
        // A column without an action: the defaults, nothing to remove.
        EXPECT_EQ(editor->removeButton(), nullptr);
        EXPECT_TRUE(editor->placeholder()->isVisible());
        EXPECT_EQ(editor->placeholder()->text(),
                  u"e.g. Review the changes on this card's branch and comment your findings."_s);
        EXPECT_TRUE(editor->eachCardRow()->selected());
        EXPECT_TRUE(editor->onEntryRow()->selected());
        EXPECT_TRUE(editor->agentMovesBox()->isChecked());
        EXPECT_FALSE(editor->batchDirectorySection()->isVisible());
        EXPECT_FALSE(editor->saveButton()->isEnabled());
        saveInBothSchemes(*editor, u"new-action"_s);

        // Blanks hide the placeholder but cannot be saved.
        QTest::keyClicks(editor->instructionEditor(), u"  "_s);
        EXPECT_FALSE(editor->placeholder()->isVisible());
        EXPECT_FALSE(editor->saveButton()->isEnabled());

        // All cards together: the batch folder and the merge example appear.
        clickRow(editor->allCardsRow());
        EXPECT_TRUE(editor->allCardsRow()->selected());
        EXPECT_FALSE(editor->eachCardRow()->selected());
        EXPECT_TRUE(editor->batchDirectorySection()->isVisible());
        EXPECT_EQ(editor->onEntryRow()->caption(),
                  u"Each arrival triggers a run; arrivals during a run coalesce into one re-run."_s);
        QComboBox *picker = editor->directoryPicker();
        // The two linked folders plus one entry before them, so "app" is at 1 and "site" at 2.
        EXPECT_EQ(picker->count(), 3);
        EXPECT_EQ(picker->itemText(1), u"app"_s);
        EXPECT_EQ(picker->itemData(2, Qt::ToolTipRole).toString(), u"/work/site"_s);
        EXPECT_TRUE(chooseFromComboBox(picker, u"site"_s));
        // A second click on the chosen row must leave it chosen, as these rows work like radio
        // buttons and not like switches. The folder picked just before survives it as well, as the
        // saved action shows.
        clickRow(editor->allCardsRow());
        EXPECT_TRUE(editor->allCardsRow()->selected());

        // Agent moves off, then saved.
        QTest::mouseClick(editor->agentMovesBox(), Qt::LeftButton);
        EXPECT_FALSE(editor->agentMovesBox()->isChecked());
        // With the box off, the sentence speaks of cards that you move. It also carries the
        // column's name and the scope, so it depends on several controls at once.
        EXPECT_EQ(editor->summary()->text(),
                  u"When you move a card into \u201CQA\u201D, pellox runs this once over all cards in the column."_s);
        QTest::keyClicks(editor->instructionEditor(), u"Merge the branches"_s);
        // Return adds a line in the editor and does not close the sheet. The text is now two
        // blanks, the words and a line break; what is stored further down is the words alone.
        QTest::keyClick(editor->instructionEditor(), Qt::Key_Return);
        EXPECT_TRUE(editor->saveButton()->isEnabled());
        saveInBothSchemes(*editor, u"batch-action"_s);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        // Read after the sheet has closed, which works because it does not delete itself.
        EXPECT_EQ(editor->result(), QDialog::Accepted);
    }
    // Settled first, so that the file read next holds the saved action.
    f.settle();
    Column saved = f.onDisk(board.id)->columns[1];
    ASSERT_TRUE(saved.action);
    EXPECT_EQ(saved.action->instruction, u"Merge the branches"_s);
    // Scope and trigger are compared as the strings they are stored as. The trigger was not
    // touched in the sheet, so this is its default being written out.
    EXPECT_EQ(saved.action->scope, u"aggregate"_s);
    EXPECT_EQ(saved.action->targetDirectory, u"/work/site"_s);
    EXPECT_EQ(saved.action->trigger, u"onEntry"_s);
    EXPECT_EQ(saved.agentMayAdvanceInto, false);

    {
        // Opened again on the stored action: edits then Cancel change nothing.
        auto *editor = new ColumnActionEditor(boards, f.cached(board.id), f.cached(board.id).columns[1]);
        Sheet sheet(editor);
        EXPECT_EQ(editor->instructionEditor()->toPlainText(), u"Merge the branches"_s);
        EXPECT_TRUE(editor->allCardsRow()->selected());
        EXPECT_EQ(editor->directoryPicker()->currentText(), u"site"_s);
        ASSERT_NE(editor->removeButton(), nullptr);
        // A manual action does not start when a card arrives, so the question of agents moving
        // cards in falls away and its box is hidden.
        clickRow(editor->manualRow());
        EXPECT_FALSE(editor->agentMovesBox()->isVisible());
        EXPECT_EQ(editor->summary()->text(),
                  u"Pressing \u25B6 on \u201CQA\u201D runs this once over all cards in the column \u2014 nothing starts on its own."_s);
        QTest::keyClick(editor, Qt::Key_Escape);
        EXPECT_EQ(editor->result(), QDialog::Rejected);
    }
    // The switch to manual was made in the sheet and then cancelled, so the model must still hold
    // the trigger saved before.
    EXPECT_EQ(f.cached(board.id).columns[1].action->trigger, u"onEntry"_s);

    {
        // Per card again: a picked folder is not kept; then removed.
        auto *editor = new ColumnActionEditor(boards, f.cached(board.id), f.cached(board.id).columns[1]);
        Sheet sheet(editor);
        clickRow(editor->eachCardRow());
        EXPECT_FALSE(editor->batchDirectorySection()->isVisible());
        // The box was stored as off, so this click ticks it. After the removal the disk holds no
        // action, and agents may move cards into the column again.
        QTest::mouseClick(editor->agentMovesBox(), Qt::LeftButton);
        QTest::mouseClick(editor->removeButton(), Qt::LeftButton);
    }
    f.settle();
    saved = f.onDisk(board.id)->columns[1];
    EXPECT_FALSE(saved.action);
    EXPECT_EQ(saved.agentMayAdvanceInto, true);
}

// Every change of scope and trigger is animated: the batch folder's section
// and the agent-moves checkbox slide and fade in and out, and the summary
// and the caption the change rewrote fade in again. Held halfway, each is
// half shown; then in place. With animations off each change is at its end at once.
TEST(ColumnActionEditor, ScopeAndTriggerChangesSlideAndFade)
{
    // Off at first, so the full heights are measured on widgets at rest and not somewhere along a
    // slide.
    Kit::setAnimationsEnabled(false);
    BoardsFixture f;
    PersistedBoard board = boardWithColumns(u"Release"_s, {u"Todo"_s, u"QA"_s});
    f.stored(board);
    BoardsViewModel &boards = f.start();
    auto *editor = new ColumnActionEditor(boards, board, board.columns[1]);
    Sheet sheet(editor);
    QWidget *section = editor->batchDirectorySection();
    // What slides is the widget around the checkbox, so its height and visibility are the ones
    // followed, not the box's own.
    QWidget *checkbox = editor->agentMovesBox()->parentWidget();
    QWidget *summary = editor->summary();
    QWidget *caption = editor->onEntryRow()->findChild<QLabel *>(u"optionCaption"_s);
    ASSERT_TRUE(caption);
    // Limited to direct children, because a container also holds widgets that may have a motion of
    // their own, and a deeper search could return one of those.
    const auto motionOf = [](QWidget *widget) {
        return widget->findChild<Kit::SlideFade *>(QString(), Qt::FindDirectChildrenOnly);
    };
    // Null when the widget has no motion yet.
    const auto clockOf = [&](QWidget *widget) {
        Kit::SlideFade *motion = motionOf(widget);
        return motion ? motion->findChild<QVariantAnimation *>() : nullptr;
    };
    // How tall each stands once shown.
    QHash<QWidget *, int> full;
    // The checkbox stands open from the start, but the section has no shown height until the scope
    // is changed to all cards. It is then changed back, so the cases begin from each card and on
    // entry.
    full[checkbox] = checkbox->height();
    clickRow(editor->allCardsRow());
    ASSERT_TRUE(eventually([&] { return section->isVisible() && section->height() > 0; }, std::chrono::seconds(5)));
    full[section] = section->height();
    clickRow(editor->eachCardRow());
    ASSERT_FALSE(section->isVisible());
    ASSERT_GT(full[checkbox], 0);

    // The order matters, as each case starts where the one before it ended. The first two open and
    // close the section, the last two hide and show the checkbox; after the fourth the sheet is as
    // it was, ready for the second pass.
    const struct {
        OptionRow *(ColumnActionEditor::*row)() const;
        QWidget *changed;
        bool shown;
        QWidget *rewritten;
    } cases[] = {
        {&ColumnActionEditor::allCardsRow, section, true, caption},
        {&ColumnActionEditor::eachCardRow, section, false, caption},
        {&ColumnActionEditor::manualRow, checkbox, false, summary},
        {&ColumnActionEditor::onEntryRow, checkbox, true, summary},
    };
    for (const bool animations : {true, false}) {
        Kit::setAnimationsEnabled(animations);
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << animations << " " << c.changed->objectName().toStdString() << " "
                                            << c.shown);
            clickRow((editor->*c.row)());
            // Looked up after the click, when the change has given the widget its motion.
            Kit::SlideFade *motion = motionOf(c.changed);
            ASSERT_TRUE(motion);
            if (animations) {
                ASSERT_TRUE(motion->isRunning());
                holdAt(*clockOf(c.changed), 0.5);
                EXPECT_TRUE(c.changed->isVisible());
                EXPECT_NEAR(motion->opacity(), 0.5, 0.02);
                // Half the full height, with one pixel allowed for rounding: a section 41 tall
                // should stand at 20, and 19 to 21 passes.
                EXPECT_TRUE(eventually([&] { return std::abs(c.changed->height() - full[c.changed] / 2) <= 1; },
                                       std::chrono::seconds(5)))
                    << c.changed->height() << " of " << full[c.changed];
                // The rewritten text fades in again.
                Kit::SlideFade *text = motionOf(c.rewritten);
                ASSERT_TRUE(text);
                ASSERT_TRUE(text->isRunning());
                holdAt(*clockOf(c.rewritten), 0.5);
                EXPECT_NEAR(text->opacity(), 0.5, 0.02);
                if (c.shown)
                    saveInBothSchemes(*editor, u"changing-"_s + c.changed->objectName());
                // Both clocks are let go and both motions must have ended before the next click,
                // which would otherwise start from a half-finished state.
                release(*clockOf(c.rewritten));
                release(*clockOf(c.changed));
                ASSERT_TRUE(eventually([&] { return !motion->isRunning() && !text->isRunning(); },
                                       std::chrono::seconds(5)));
            } else {
                EXPECT_FALSE(motion->isRunning());
                // The text may have no motion here; if it has one, it must be at rest.
                if (Kit::SlideFade *text = motionOf(c.rewritten))
                    EXPECT_FALSE(text->isRunning());
            }
            EXPECT_EQ(c.changed->isVisible(), c.shown);
            // At rest the opacity is 1.0 even for a widget that has just been hidden: visibility
            // alone says that it is gone, and the next showing starts from a clean state.
            EXPECT_EQ(motion->opacity(), 1.0);
            // The effect is taken off once the fade is over, so the text is painted directly
            // again.
            EXPECT_EQ(c.rewritten->graphicsEffect(), nullptr);
            if (c.shown)
                EXPECT_TRUE(eventually([&] { return c.changed->height() == full[c.changed]; }, std::chrono::seconds(5)))
                    << c.changed->height() << " of " << full[c.changed];
        }
    }
    Kit::setAnimationsEnabled(false);
}

TEST(NewBoardSheet, ABoardIsCreatedFromATemplateWithAFolderAndASecondReturnMakesNoSecond)
{
    Kit::setAnimationsEnabled(false);
    BoardsFixture f;
    BoardsViewModel &boards = f.start();
    TempWorkspace projects;
    // The chooser selects existing folders, so the one to be picked is made first.
    ASSERT_TRUE(QDir(projects.root()).mkpath(u"shop"_s));
    // Gathers the ids handed to the callback, so a second creation would show up as a second
    // entry.
    QList<QUuid> created;
    auto *sheet = new NewBoardSheet(boards, [&](const QUuid &id) { created << id; });
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, scaledMs(5000)));
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    EXPECT_FALSE(sheet->skillsSection()->isVisible());
    QTest::keyClicks(sheet->titleField(), u"   "_s);
    EXPECT_FALSE(sheet->createButton()->isEnabled());

    const BoardTemplate *engineering = nullptr;
    // Found by its id, and the expected texts below are taken from the template itself, so
    // rewording the template does not break the test.
    for (const BoardTemplate &t : BoardTemplates::starterLibrary()) {
        if (t.id == u"engineering"_s)
            engineering = &t;
    }
    ASSERT_TRUE(engineering);
    ASSERT_TRUE(chooseFromComboBox(sheet->templatePicker(), engineering->name));
    EXPECT_EQ(sheet->aboutText()->text(), engineering->summary);
    EXPECT_EQ(sheet->columnsText()->text(), NewBoardForm::columnsLine(*engineering));
    EXPECT_EQ(sheet->skillsSection()->isVisible(), !engineering->suggestedSkills.isEmpty());
    for (QCheckBox *toggle : sheet->skillSwitches())
        EXPECT_TRUE(toggle->isChecked()) << toggle->text().toStdString();

    // A folder through the chooser, twice: listed once, cleaned.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(sheet->addFolderButton(), Qt::LeftButton);
        QFileDialog *picker = nullptr;
        // The chooser is found by object name among the sheet's children, as it opens alongside
        // the test instead of blocking it.
        ASSERT_TRUE(eventually([&] { return (picker = sheet->findChild<QFileDialog *>(u"boardFolderPicker"_s)); },
                               std::chrono::seconds(5)));
        EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
        picker->setDirectory(projects.root());
        picker->selectFile(projects.root() + u"/shop"_s);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(picker, "accept");
        // The old chooser must be gone before the second round, or the search by name would find
        // it again instead of the new one.
        ASSERT_TRUE(eventually([&] { return !sheet->findChild<QFileDialog *>(u"boardFolderPicker"_s); },
                               std::chrono::seconds(5)));
    }
    EXPECT_EQ(sheet->shownFolders(), QStringList{QDir::cleanPath(projects.root() + u"/shop"_s)});
    // A template and a folder are not enough: the title is still three blanks.
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    // Back in the title (Return on "Add folder…" would open the chooser).
    QTest::mouseClick(sheet->titleField(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return sheet->titleField()->hasFocus(); }, std::chrono::seconds(5)));
    sheet->titleField()->clear();
    QTest::keyClicks(sheet->titleField(), u" Shop "_s);
    EXPECT_TRUE(sheet->createButton()->isEnabled());
    saveInBothSchemes(*sheet, u"filled"_s);

    // Return twice, fast: one board.
    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    // The button goes off as soon as the first Return is handled, before the sheet has closed. The
    // second Return arrives in that span and must find nothing to start.
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return !sheet->isVisible(); }, std::chrono::seconds(10)));
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(boards.boards().size(), 1);
    const PersistedBoard made = boards.boards().first();
    EXPECT_EQ(made.id, created.first());
    // The title is kept exactly as typed, blanks included; they matter only when deciding whether
    // there is a title at all.
    EXPECT_EQ(made.title, u" Shop "_s);
    // The closed sheet is still asked for its folders, so it is deleted by hand at the very end.
    EXPECT_EQ(made.linkedDirectories, sheet->shownFolders());
    EXPECT_EQ(made.columns.size(), engineering->columns.size());
    f.settle();
    EXPECT_TRUE(f.onDisk(made.id).has_value());
    delete sheet;
}
