// The sheets and toasts of the board canvas on real widgets: the board
// settings sheet over real skill folders, the new-card sheet, and the
// feedback toasts with their close buttons.
#include "AppModel/Boards/BoardFeedback.h"
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppUI/Boards/BoardCanvasView.h"
#include "AppUI/Boards/BoardFeedbackToasts.h"
#include "AppUI/Boards/BoardSettingsSheet.h"
#include "AppUI/Boards/NewCardSheet.h"
#include "AppUI/Kit/Theme.h"
#include "support/Deadlines.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/app/BoardsFixture.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/WidgetDriving.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// The settings tests write skill files into temporary folders, open the sheet, wait until it has
// read them, and compare the cached board after Cancel or Save. Skills are written before the
// sheet that should list them opens, and the switches are inspected only after that wait. The
// new-card tests follow a card from the pickers to the callback and the stored card. The toast
// test feeds messages in through a BoardFeedback object and finds their widgets by message id.
QByteArray skillFile(const QString &name, const QString &description)
{
    // The header between the two "---" lines carries the name and the description; the sheet shows
    // the description as the tooltip of the skill's switch.
    return (u"---\nname: "_s + name + u"\ndescription: "_s + description + u"\n---\nDo it.\n"_s).toUtf8();
}

// The user's folders of a test: a home folder and a data folder holding the
// global skill library, both empty until the test writes skills.
struct SkillFolders {
    // Declaration order matters: both folders must exist before the variables below take their
    // paths, and on destruction the variables are restored before the folders go.
    TempWorkspace home;
    TempWorkspace data;
    ScopedEnv homeEnv{"HOME", home.root().toUtf8()};
    ScopedEnv dataEnv{"XDG_DATA_HOME", data.root().toUtf8()};
    // Writes to pellox/skills inside the data folder. For "deploy" that is deploy.md with the
    // description "Global deploy".
    void global(const QString &name) { data.write(u"pellox/skills/"_s + name + u".md"_s, skillFile(name, u"Global "_s + name)); }
};

// Lists the switches in the sheet's order, with a star before each one that is on, so a single
// comparison covers names, order and state.
QStringList switches(const BoardSettingsSheet &sheet)
{
    QStringList out;
    for (const QCheckBox *box : sheet.skillSwitches())
        out << (box->isChecked() ? u"*"_s : QString()) + box->text();
    return out;
}

// Opens the sheet through the canvas's own button and returns it once its skills are read. It uses
// EXPECT and a null return because the fatal ASSERT macros work only in functions returning void;
// callers therefore check the result.
BoardSettingsSheet *openSettings(BoardCanvasView &canvas)
{
    QTest::mouseClick(child<QToolButton>(canvas, u"boardSettings"_s), Qt::LeftButton);
    auto *sheet = qobject_cast<BoardSettingsSheet *>(canvas.settingsSheet());
    EXPECT_TRUE(sheet);
    if (!sheet)
        return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet, scaledMs(5000)));
    // The skills can arrive after the sheet is already on screen, and until then the list of
    // switches may be incomplete.
    EXPECT_TRUE(eventually([&] { return sheet->skillsRead(); }, std::chrono::seconds(10)));
    return sheet;
}

} // namespace

// Opens the sheet three times on one board: cancelled, saved with Return, and saved with no skill
// chosen.
TEST(BoardSettingsSheet, ShowsTheBoardsSkillsAndSavesOnlyOnSave)
{
    Kit::setAnimationsEnabled(false);
    SkillFolders folders;
    TempWorkspace project;
    folders.global(u"deploy"_s);
    folders.global(u"review"_s);
    project.write(u".pellox/skills/release.md"_s, skillFile(u"release"_s, u"Cut a release"_s));
    BoardsFixture f;
    PersistedBoard seeded = boardWithColumns(u"Release"_s, {u"Todo"_s});
    // Linking the project folder brings its "release" skill into the list beside the two global
    // ones.
    seeded.linkedDirectories = {project.root()};
    // "gone" has no file any more: no switch, but it stays chosen.
    seeded.skills = QStringList{u"deploy"_s, u"gone"_s};
    const PersistedBoard board = f.stored(seeded);
    BoardsViewModel &boards = f.start();
    BoardCanvasView canvas(boards);
    canvas.setSelectedBoardID(board.id);
    canvas.resize(1000, 620);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas, scaledMs(5000)));

    BoardSettingsSheet *sheet = openSettings(canvas);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(canvas.showBoardSettings());
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_GE(sheet->height(), 400);
    QLineEdit *title = child<QLineEdit>(*sheet, u"boardSettingsTitle"_s);
    EXPECT_EQ(title->text(), u"Release"_s);
    // Global and project skills share one list in name order. Only "deploy" is on, and "gone" has
    // no switch.
    EXPECT_EQ(switches(*sheet), (QStringList{u"*deploy"_s, u"release"_s, u"review"_s}));
    EXPECT_EQ(sheet->skillSwitches().at(1)->toolTip(), u"Cut a release"_s);
    EXPECT_FALSE(child<QLabel>(*sheet, u"noSkills"_s)->isVisible());
    saveInBothSchemes(*sheet, u"settings-sheet"_s);

    // Cleared: Save is off; Cancel leaves the board as it was.
    QPushButton *save = child<QPushButton>(*sheet, u"boardSettingsSave"_s);
    title->setText(u" \t "_s);
    EXPECT_FALSE(save->isEnabled());
    // Index 1 is "release". Turning it on gives Cancel a changed skill to discard as well as a
    // changed title.
    sheet->skillSwitches().at(1)->setChecked(true);
    QTest::mouseClick(child<QPushButton>(*sheet, u"boardSettingsCancel"_s), Qt::LeftButton);
    // The canvas may let go of the sheet a little after the click, so the test waits, and it looks
    // up the sheet and the title field anew for the next round.
    ASSERT_TRUE(eventually([&] { return !canvas.settingsSheet(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(canvas.showBoardSettings());
    EXPECT_EQ(f.cached(board.id).title, u"Release"_s);
    EXPECT_EQ(f.cached(board.id).skills, (QStringList{u"deploy"_s, u"gone"_s}));

    // Saved: the title trimmed, the missing skill kept beside the new one.
    sheet = openSettings(canvas);
    ASSERT_TRUE(sheet);
    title = child<QLineEdit>(*sheet, u"boardSettingsTitle"_s);
    title->setText(u"  Spring release \n"_s);
    // Index 0 is "deploy" and index 1 is "release", so the chosen set goes from deploy and gone to
    // gone and release.
    sheet->skillSwitches().at(0)->setChecked(false);
    sheet->skillSwitches().at(1)->setChecked(true);
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return !canvas.settingsSheet(); }, std::chrono::seconds(5)));
    PersistedBoard stored = f.cached(board.id);
    EXPECT_EQ(stored.title, u"Spring release"_s);
    ASSERT_TRUE(stored.skills);
    // Sorted before comparing, so the check does not depend on the order in which the chosen
    // skills were stored.
    QStringList skills = *stored.skills;
    skills.sort();
    EXPECT_EQ(skills, (QStringList{u"gone"_s, u"release"_s}));

    // Every skill off: no skills at all, not an empty list.
    sheet = openSettings(canvas);
    ASSERT_TRUE(sheet);
    // Cleared in the sheet's model and not by switches, because "gone" is still chosen and has no
    // switch to turn off.
    sheet->model().selectedSkills.clear();
    QTest::mouseClick(child<QPushButton>(*sheet, u"boardSettingsSave"_s), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !canvas.settingsSheet(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(f.cached(board.id).skills.has_value());
    // The checks so far read the cached board. settle() comes before the read from disk, so that
    // the saved file is compared in its final state.
    f.settle();
    const std::optional<PersistedBoard> disk = f.onDisk(board.id);
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->title, u"Spring release"_s);
    EXPECT_FALSE(disk->skills.has_value());
}

// The board has no linked folders, so the project skills come from the home folder. The first
// sheet finds no skills at all; the second is opened after some have been written.
TEST(BoardSettingsSheet, WithoutFoldersItListsTheHomeProjectAndSaysWhenThereAreNone)
{
    Kit::setAnimationsEnabled(false);
    SkillFolders folders;
    BoardsFixture f;
    const PersistedBoard board = f.stored(boardWithColumns(u"Errands"_s, {u"Todo"_s}));
    BoardsViewModel &boards = f.start();

    {
        BoardSettingsSheet sheet(boards, board, nullptr);
        sheet.show();
        ASSERT_TRUE(eventually([&] { return sheet.skillsRead(); }, std::chrono::seconds(10)));
        EXPECT_TRUE(sheet.skillSwitches().isEmpty());
        EXPECT_TRUE(child<QLabel>(sheet, u"noSkills"_s)->isVisible());
        // A title of line breaks leaves Save on, and saves nothing.
        child<QLineEdit>(sheet, u"boardSettingsTitle"_s)->setText(u"\n\n"_s);
        EXPECT_TRUE(child<QPushButton>(sheet, u"boardSettingsSave"_s)->isEnabled());
        saveInBothSchemes(sheet, u"settings-sheet-no-skills"_s);
        QTest::mouseClick(child<QPushButton>(sheet, u"boardSettingsSave"_s), Qt::LeftButton);
        EXPECT_EQ(f.cached(board.id).title, u"Errands"_s);
    }

    // Written after the first sheet is gone. The second sheet reads the folders anew and lists the
    // global skill and the home folder's skill together.
    folders.global(u"errands"_s);
    folders.home.write(u".pellox/skills/groceries.md"_s, skillFile(u"groceries"_s, u"Shop"_s));
    BoardSettingsSheet sheet(boards, board, nullptr);
    sheet.show();
    ASSERT_TRUE(eventually([&] { return sheet.skillsRead(); }, std::chrono::seconds(10)));
    EXPECT_EQ(switches(sheet), (QStringList{u"errands"_s, u"groceries"_s}));
    EXPECT_FALSE(child<QLabel>(sheet, u"noSkills"_s)->isVisible());
}

// Starts on a board with folders, switches to one without, and creates the card there, so nothing
// picked for the first board may reach the card.
TEST(NewCardSheet, PickersFollowTheBoardAndReturnCreates)
{
    Kit::setAnimationsEnabled(false);
    BoardsFixture f;
    PersistedBoard first = boardWithColumns(u"Website"_s, {u"Todo"_s, u"Doing"_s});
    first.linkedDirectories = {u"/work/site"_s, u"/work/shared/"_s};
    PersistedBoard second = boardWithColumns(u"Errands"_s, {u"Later"_s, u"Now"_s});
    // Order 5 moves "Later" behind "Now", so the first column on show is not the first one stored.
    // The picker must offer "Now" after the switch.
    second.columns[0].order = 5;
    f.stored(first);
    f.stored(second);
    BoardsViewModel &boards = f.start();
    // Collects every call of the callback, so the size check below also catches a card reported
    // twice.
    QList<std::pair<QUuid, QUuid>> created;
    NewCardSheet sheet(boards, first.id, [&](const QUuid &board, const QUuid &card) { created.append({board, card}); },
                       nullptr);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, scaledMs(5000)));
    EXPECT_EQ(sheet.size(), QSize(460, 310));

    QComboBox *board = child<QComboBox>(sheet, u"newCardBoard"_s);
    QComboBox *column = child<QComboBox>(sheet, u"newCardColumn"_s);
    QComboBox *folder = child<QComboBox>(sheet, u"newCardFolder"_s);
    QPushButton *create = child<QPushButton>(sheet, u"newCardCreate"_s);
    EXPECT_EQ(board->currentText(), u"Website"_s);
    EXPECT_EQ(column->currentText(), u"Todo"_s);
    ASSERT_TRUE(folder->isVisible());
    // The folder's label is its last path component even with a trailing slash: "/work/shared/"
    // reads "shared". The item data holds the full path.
    EXPECT_EQ(folder->itemText(1), u"shared"_s);
    EXPECT_EQ(folder->currentData().toString(), u"/work/site"_s);
    EXPECT_FALSE(create->isEnabled());
    QLineEdit *title = child<QLineEdit>(sheet, u"newCardTitle"_s);
    // These two spaces stay in the field, so the text typed later follows them: the field reads "
    // Renew the passport " and the stored title is trimmed.
    QTest::keyClicks(title, u"  "_s);
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible()) << "Return does nothing while Create is off";
    QTest::keyClicks(title, u"Renew the passport "_s);
    EXPECT_TRUE(create->isEnabled());
    saveInBothSchemes(sheet, u"new-card-sheet"_s);

    // Changing the board resets the column and hides the folder picker, because Errands has no
    // folders, but it keeps the typed title.
    ASSERT_TRUE(chooseFromComboBox(board, u"Errands"_s));
    EXPECT_EQ(column->currentText(), u"Now"_s);
    EXPECT_FALSE(folder->isVisible());
    EXPECT_EQ(title->text(), u"  Renew the passport "_s);
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_EQ(created.size(), 1);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(created.first().first, second.id);
    const Card card = f.cachedCard(created.first().second);
    EXPECT_EQ(card.title, u"Renew the passport"_s);
    // The card lands in "Now", the second stored column, which matches what the picker showed and
    // not the order of the stored list.
    EXPECT_EQ(card.columnID, second.columns[1].id);
    // "/work/site" was preselected for the first board; the switch to a board without folders has
    // to drop it.
    EXPECT_EQ(card.targetDirectory, QString());
    f.settle();
}

// Escape must discard a title that could have been saved: the callback is not called and the board
// keeps no card.
TEST(NewCardSheet, EscapeClosesAndStoresNothing)
{
    Kit::setAnimationsEnabled(false);
    BoardsFixture f;
    const PersistedBoard board = f.stored(boardWithColumns(u"Website"_s, {u"Todo"_s}));
    BoardsViewModel &boards = f.start();
    bool called = false;
    NewCardSheet sheet(boards, board.id, [&](const QUuid &, const QUuid &) { called = true; }, nullptr);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, scaledMs(5000)));
    QLineEdit *title = child<QLineEdit>(sheet, u"newCardTitle"_s);
    QTest::keyClicks(title, u"Never made"_s);
    QTest::keyClick(title, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(called);
    EXPECT_TRUE(f.cached(board.id).cards.isEmpty());
}

// Shows one message that stays until it is closed and one with a duration, then closes the first
// through its button.
TEST(BoardFeedbackToasts, ShowTheMessagesAndCloseTheLastingOnes)
{
    Kit::setAnimationsEnabled(false);
    BoardsFixture f;
    const PersistedBoard board = f.stored(boardWithColumns(u"Website"_s, {u"Todo"_s, u"Doing"_s}));
    BoardFeedback feedback;
    BoardsViewModel &boards = f.start();
    boards.setFeedback(&feedback);
    BoardCanvasView canvas(boards);
    canvas.setSelectedBoardID(board.id);
    canvas.resize(900, 560);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas, scaledMs(5000)));
    BoardFeedbackToasts *toasts = canvas.toasts();
    EXPECT_FALSE(toasts->isVisible());

    // The title contains markup on purpose of the text checks below: the toast must show the tags
    // as typed.
    feedback.cardDispatched(u"Fix <b>login</b>"_s);
    // The message with a duration gets no close button, unlike the dispatched one above.
    feedback.add({.text = u"Card moved to \"Doing\""_s, .type = MessageType::success}, 30.0);
    ASSERT_EQ(feedback.messages().size(), 2);
    const FeedbackMessage lasting = feedback.messages().at(0);
    const FeedbackMessage timed = feedback.messages().at(1);
    QApplication::processEvents();
    ASSERT_TRUE(toasts->isVisible());
    QWidget *first = toasts->toast(lasting.id);
    QWidget *second = toasts->toast(timed.id);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(child<QLabel>(*first, u"toastText"_s)->text(), u"Agent working on \"Fix <b>login</b>\""_s);
    // With plain text the label shows "<b>" literally; with automatic detection Qt could treat the
    // title as rich text.
    EXPECT_EQ(child<QLabel>(*first, u"toastText"_s)->textFormat(), Qt::PlainText);
    // Both positions are mapped to the canvas, so they can be compared whatever widgets lie
    // between.
    EXPECT_LT(first->mapTo(&canvas, QPoint()).y(), second->mapTo(&canvas, QPoint()).y()) << "oldest on top";
    EXPECT_EQ(first->findChild<QToolButton *>(u"toastClose"_s) != nullptr, true);
    EXPECT_EQ(second->findChild<QToolButton *>(u"toastClose"_s), nullptr);
    // Centred on the bottom edge.
    const QRect placed = toasts->geometry();
    // One pixel of tolerance covers the rounding of integer centres when a width is odd or even.
    EXPECT_LE(std::abs(placed.center().x() - canvas.width() / 2), 1);
    EXPECT_GT(placed.bottom(), canvas.height() - 40);
    saveInBothSchemes(canvas, u"toasts"_s);

    QTest::mouseClick(first->findChild<QToolButton *>(u"toastClose"_s), Qt::LeftButton);
    // The click has to remove the message from the feedback object itself; the remaining id shows
    // that the right one went.
    ASSERT_EQ(feedback.messages().size(), 1);
    EXPECT_EQ(feedback.messages().first().id, timed.id);
    // The message is already gone here, but its widget is looked for only after pending events
    // have run.
    QApplication::processEvents();
    EXPECT_EQ(toasts->toast(lasting.id), nullptr);
    EXPECT_NE(toasts->toast(timed.id), nullptr);
    // The view model belongs to the fixture, which is declared first and so outlives the feedback
    // object. The pointer is cleared before that object is destroyed.
    boards.setFeedback(nullptr);
}
