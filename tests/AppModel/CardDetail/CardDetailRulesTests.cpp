// The card sheet's tag dialogs, attachment locations and the new-board
// form, without a widget.
#include "AppModel/CardDetail/AttachmentLocation.h"
#include "AppModel/CardDetail/CardLabelsRules.h"
#include "AppModel/CardDetail/NewBoardForm.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

// These tests call the card sheet's rules directly and compare what comes back with literal
// values. The tag rules and the attachment lookup are checked as tables, where std::nullopt stands
// for nothing to rename or no file to open. The new-board form keeps state between calls, so its
// tests are sequences: an expectation depends on the title, folders, flags and template left by
// the steps before it.
TEST(CardLabelsRules, RenameIsOfferedOnlyForANameThatDiffersInMoreThanLetterCase)
{
    struct Case {
        QString typed;
        std::optional<QString> target;
        bool enabled; // the old name with spaces around it may be pressed, and renames nothing
    };
    // The two answers part ways for the padded old name: "api  " differs from "api" as typed, so
    // it may be pressed, yet trimming brings it back to the old name and the target is nullopt.
    // "Api" fails both checks, and " backend " comes out trimmed as "backend".
    const QList<Case> cases{
        {u"api"_s, std::nullopt, false},       {u"API"_s, std::nullopt, false},      {u"Api"_s, std::nullopt, false},
        {u"   "_s, std::nullopt, false},       {u""_s, std::nullopt, false},         {u"api  "_s, std::nullopt, true},
        {u"\n api \t"_s, std::nullopt, true}, {u" backend "_s, u"backend"_s, true}, {u"apis"_s, u"apis"_s, true},
        {u"Backend"_s, u"Backend"_s, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CardLabelsRules::renameTarget(u"api"_s, c.typed), c.target) << c.typed.toStdString();
        EXPECT_EQ(CardLabelsRules::canRename(u"api"_s, c.typed), c.enabled) << c.typed.toStdString();
    }
    EXPECT_EQ(CardLabelsRules::renameTitle(u"api"_s), u"Rename \u201Capi\u201D everywhere?"_s);
    EXPECT_EQ(CardLabelsRules::deleteTitle(u"api"_s), u"Delete \u201Capi\u201D from every card?"_s);
    EXPECT_EQ(CardLabelsRules::suggestionHelp(u"ui"_s),
              u"Add \u201Cui\u201D. Right-click to rename or delete everywhere."_s);
}

TEST(AttachmentLocation, AStoredNameThatWouldLeaveTheCardsFolderHasNoFile)
{
    const QString folder = u"/data/boards/attachments/CARD"_s;
    struct Case {
        QString fileName;
        std::optional<QString> file;
    };
    // A usable name is a single plain path component. A separator inside it is refused just as
    // ".." is, and an empty name would point at the folder itself.
    const QList<Case> cases{
        {u"1A2B3C4D-shot.png"_s, folder + u"/1A2B3C4D-shot.png"_s},
        {u"a-b c.txt"_s, folder + u"/a-b c.txt"_s},
        {u"../x"_s, std::nullopt},
        {u".."_s, std::nullopt},
        {u"."_s, std::nullopt},
        {u"sub/x"_s, std::nullopt},
        {u"/etc/passwd"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const Case &c : cases) {
        CardAttachment attachment;
        attachment.fileName = c.fileName;
        EXPECT_EQ(AttachmentLocation::fileOf(folder, attachment), c.file) << c.fileName.toStdString();
        // Without a folder even the well-formed names have no file.
        EXPECT_EQ(AttachmentLocation::fileOf(std::nullopt, attachment), std::nullopt);
    }
}

TEST(NewBoardForm, CreateNeedsATitleAFolderAndNoCreationRunning)
{
    NewBoardForm form;
    EXPECT_FALSE(form.canCreate());
    // A title of blanks counts as no title, so the folder added next is not enough.
    form.title = u" \t "_s;
    form.addDirectory(u"/home/me/proj/"_s);
    EXPECT_FALSE(form.canCreate());
    form.title = u"  Release "_s;
    EXPECT_TRUE(form.canCreate());
    form.creating = true;
    EXPECT_FALSE(form.canCreate());
    form.creating = false;

    // Folders are cleaned and kept once.
    form.addDirectory(u"/home/me/./proj"_s);
    form.addDirectory(u"/srv/site/../app"_s);
    // "/home/me/proj/" and "/home/me/./proj" clean to the same path and leave one entry; "site/.."
    // cancels out, giving /srv/app.
    EXPECT_EQ(form.directories, (QStringList{u"/home/me/proj"_s, u"/srv/app"_s}));
    form.removeDirectory(u"/home/me/proj"_s);
    form.removeDirectory(u"/srv/app"_s);
    EXPECT_TRUE(form.directories.isEmpty());
    // The title is still set and nothing is being created, so the empty folder list alone blocks
    // creation.
    EXPECT_FALSE(form.canCreate());
}

TEST(NewBoardForm, ATemplateSwitchesItsSuggestedSkillsOnAndShowsItsColumns)
{
    NewBoardForm form;
    EXPECT_EQ(form.chosenTemplate().id, u"blank"_s);
    EXPECT_TRUE(form.selectedSkills.isEmpty());
    const BoardTemplate *withSkills = nullptr;
    for (const BoardTemplate &t : BoardTemplates::starterLibrary()) {
        if (!t.suggestedSkills.isEmpty() && !withSkills)
            withSkills = &t;
    }
    ASSERT_NE(withSkills, nullptr);
    form.chooseTemplate(withSkills->id);
    const QSet<QString> all(withSkills->suggestedSkills.begin(), withSkills->suggestedSkills.end());
    EXPECT_EQ(form.selectedSkills, all);
    // One skill is switched off by hand first: going to the blank template and back must bring the
    // full suggestion again, without remembering that choice.
    form.setSkill(withSkills->suggestedSkills.first(), false);
    form.chooseTemplate(u"blank"_s);
    EXPECT_TRUE(form.selectedSkills.isEmpty());
    form.chooseTemplate(withSkills->id);
    EXPECT_EQ(form.selectedSkills, all);

    const BoardTemplate sample{.id = u"x"_s,
                               .name = u"X"_s,
                               .summary = u""_s,
                               .color = u"#000000"_s,
                               .columns = {{.title = u"Todo"_s}, {.title = u"Review"_s, .actionInstruction = u"Look"_s},
                                           {.title = u"Done"_s}}};
    // The gear follows just the column that has an action instruction.
    EXPECT_EQ(NewBoardForm::columnsLine(sample), u"Todo \u00B7 Review \u2699\uFE0E \u00B7 Done"_s);
}
