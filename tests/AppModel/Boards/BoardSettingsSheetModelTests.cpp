// A board's settings sheet without its widgets: when Save is on, what a save
// stores, and where the project's skills are looked for.
#include "AppModel/Boards/BoardSettingsSheetModel.h"

#include "support/app/BoardsFixture.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

TEST(BoardSettingsSheetModel, SaveTable)
{
    // Whether Save is on depends on spaces and tabs alone, so a title of line breaks passes
    // canSave(). save() then finds no title left and stores nothing at all: the row with "\n \n"
    // also chose no skills, yet the board keeps both "Board" and its old skill. With a usable
    // title, an empty choice is stored as no value.
    const struct {
        const char *what;
        QString title;
        QStringList skills;
        bool canSave;
        QString storedTitle;
        std::optional<QStringList> storedSkills;
    } cases[] = {
        {"a padded title is stored trimmed", u"  Launch \t"_s, {u"deploy"_s}, true, u"Launch"_s, QStringList{u"deploy"_s}},
        {"spaces and tabs only keep Save off", u" \t "_s, {u"deploy"_s}, false, u"Board"_s, QStringList{u"old"_s}},
        {"line breaks leave Save on but store nothing", u"\n \n"_s, {}, true, u"Board"_s, QStringList{u"old"_s}},
        {"no skill chosen stores none, not an empty list", u"Board"_s, {}, true, u"Board"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        BoardsFixture f;
        PersistedBoard seeded = boardWithColumns(u"Board"_s, {u"Todo"_s});
        // A skill that no row chooses, so a save that did nothing can be told from one that stored
        // the choice.
        seeded.skills = QStringList{u"old"_s};
        const PersistedBoard board = f.stored(seeded);
        BoardsViewModel &boards = f.start();
        BoardSettingsSheetModel sheet(boards, board);
        // The sheet starts from the board's own title and skills, before the row's values go in.
        EXPECT_EQ(sheet.title, u"Board"_s) << c.what;
        EXPECT_EQ(sheet.selectedSkills, QSet<QString>{u"old"_s}) << c.what;
        sheet.title = c.title;
        sheet.selectedSkills = QSet<QString>(c.skills.begin(), c.skills.end());
        EXPECT_EQ(sheet.canSave(), c.canSave) << c.what;
        // A row with Save off skips the save and checks that editing the sheet alone leaves the
        // cached board as it was.
        if (c.canSave)
            sheet.save();
        EXPECT_EQ(f.cached(board.id).title, c.storedTitle) << c.what;
        EXPECT_EQ(f.cached(board.id).skills, c.storedSkills) << c.what;
        // Lets the writes of this row end before its fixture goes.
        f.settle();
    }
}

TEST(BoardSettingsSheetModel, SkillRootIsTheFirstLinkedFolderElseHome)
{
    PersistedBoard board = boardWithColumns(u"Board"_s, {});
    // Without a linked folder the home folder is used. With two linked below, the first in the
    // list is taken.
    EXPECT_EQ(BoardSettingsSheetModel::skillRoot(board), QDir::homePath());
    board.linkedDirectories = {u"/work/app"_s, u"/work/lib"_s};
    EXPECT_EQ(BoardSettingsSheetModel::skillRoot(board), u"/work/app"_s);
}
