// The Skills pane over real folders and the real settings file.
#include "AgentCore/SkillCatalog.h"
#include "AppModel/Settings/SkillsPaneController.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// Runs a SkillsPaneController over temporary folders and compares what it reports with what ends
// up on disk and in the settings. `data` holds the skills folder handed to the controller,
// `picked` the files a user would choose to import, and `project` the workspace root. The
// temporary folders are new for each test, but the settings file is shared through
// SettingsStore::standard(), so it is removed before and after every test to keep default skills
// from carrying over.
class SkillsPane : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(SettingsStore::standard().filePath()); }
    void TearDown() override { QFile::remove(SettingsStore::standard().filePath()); }
    test::TempWorkspace data;
    test::TempWorkspace picked;
    test::TempWorkspace project;
    QString global() const { return data.path(u"pellox/skills"_s); }
};

TEST_F(SkillsPane, ImportNamesEachFileAfterItsBaseNameWithTheFirstFreeCounter)
{
    // The names a.md and a-2.md are occupied before the import, so the picked a.md must count on
    // to a-3.md instead of overwriting either of them.
    SkillsPaneController pane(QUrl::fromLocalFile(project.root()), global());
    data.write(u"pellox/skills/a.md"_s, "# a\n");
    data.write(u"pellox/skills/a-2.md"_s, "# a2\n");
    // The file name decides, not the front matter: the two SKILL.md files declare "first" and
    // "second" yet become SKILL and SKILL-2. Only the last suffix is dropped, so api.guide.md
    // gives api.guide, and notes.txt is stored as notes.md. The missing file is passed over
    // without stopping the rest.
    const QList<QUrl> files = {
        QUrl::fromLocalFile(picked.write(u"notes.txt"_s, "Take notes.\n")),
        QUrl::fromLocalFile(picked.write(u"one/SKILL.md"_s, "---\nname: first\n---\nOne.\n")),
        QUrl::fromLocalFile(picked.write(u"two/SKILL.md"_s, "---\nname: second\n---\nTwo.\n")),
        QUrl::fromLocalFile(picked.write(u"a.md"_s, "# a3\n")),
        QUrl::fromLocalFile(picked.write(u"api.guide.md"_s, "Guide.\n")),
        QUrl::fromLocalFile(picked.path(u"missing.md"_s)),
    };
    pane.importSkills(files);
    EXPECT_EQ(pane.skillsStatus(), u"imported notes, SKILL, SKILL-2, a-3, api.guide"_s);
    for (const QString &name : {u"notes.md"_s, u"SKILL.md"_s, u"SKILL-2.md"_s, u"a-3.md"_s, u"api.guide.md"_s})
        EXPECT_TRUE(QFileInfo::exists(QDir(global()).filePath(name))) << name.toStdString();
    pane.importSkills({QUrl::fromLocalFile(picked.path(u"missing.md"_s))});
    EXPECT_EQ(pane.skillsStatus(), u"nothing imported"_s);
}

TEST_F(SkillsPane, DefaultSkillsIgnoreCaseAndMoveToTheEnd)
{
    // Two spellings of one name are stored on purpose. Turning "pdf" on removes both and appends
    // the new spelling, which leaves charts, pdf.
    SettingsStore::standard().setStringList(u"pellox.defaultSkills"_s, {u"PDF"_s, u"charts"_s, u"pdf"_s});
    SkillsPaneController pane(QUrl::fromLocalFile(project.root()), global());
    EXPECT_TRUE(pane.isDefaultSkill(u"Pdf"_s));
    // The match ignores case but still needs the whole name.
    EXPECT_FALSE(pane.isDefaultSkill(u"pdfs"_s));
    pane.setDefaultSkill(u"pdf"_s, true);
    EXPECT_EQ(SettingsStore::standard().stringListValue(u"pellox.defaultSkills"_s),
              (QStringList{u"charts"_s, u"pdf"_s}));
    // Turning on a name that is already listed moves it to the end and takes over the new
    // spelling: charts, pdf becomes pdf, Charts.
    pane.setDefaultSkill(u"Charts"_s, true);
    EXPECT_EQ(pane.defaultSkillNames(), (QStringList{u"pdf"_s, u"Charts"_s}));
    pane.setDefaultSkill(u"PDF"_s, false);
    EXPECT_EQ(SettingsStore::standard().stringListValue(u"pellox.defaultSkills"_s), QStringList{u"Charts"_s});
    pane.setDefaultSkill(u"nothing"_s, false);
    EXPECT_EQ(SettingsStore::standard().stringListValue(u"pellox.defaultSkills"_s), QStringList{u"Charts"_s})
        << "stored in every case";
}

TEST_F(SkillsPane, StartersDeleteAndExpand)
{
    SkillsPaneController pane(QUrl::fromLocalFile(project.root()), global());
    pane.setFolderOpener(u"true"_s);
    pane.reloadSkills();
    EXPECT_TRUE(pane.skills().isEmpty());
    pane.installSkillStarters();
    EXPECT_TRUE(pane.skillsStatus().startsWith(u"installed "_s));
    ASSERT_EQ(pane.skills().size(), SkillCatalog::starterLibrary().size());
    pane.installSkillStarters();
    EXPECT_EQ(pane.skillsStatus(), u"already installed"_s);

    // Held as a copy, because the name and path are still needed after the deletion has taken the
    // entry out of the pane's list.
    const SkillDefinition victim = pane.skills().first();
    // Made a default and expanded first, so that the checks after the deletion can show that both
    // marks are cleared with the file.
    pane.setDefaultSkill(victim.name, true);
    pane.toggleSkillExpand(victim.name);
    EXPECT_EQ(pane.expandedSkill(), victim.name);
    EXPECT_EQ(SkillsPaneController::deleteMessage(victim),
              u"This permanently removes "_s + QFileInfo(victim.source).fileName() +
                  u" from your skills folder. You can reinstall starters anytime."_s);
    pane.deleteSkill(victim);
    EXPECT_EQ(pane.skillsStatus(), u"deleted "_s + victim.name);
    EXPECT_FALSE(QFileInfo::exists(victim.source));
    EXPECT_TRUE(QFileInfo(victim.source).dir().exists()) << "its category folder stays";
    EXPECT_FALSE(pane.isDefaultSkill(victim.name));
    EXPECT_FALSE(pane.expandedSkill());
    EXPECT_EQ(pane.skills().size(), SkillCatalog::starterLibrary().size() - 1);

    // Partly missing: only the deleted one comes back.
    pane.installSkillStarters();
    EXPECT_EQ(pane.skillsStatus(), u"installed "_s + victim.name);
    // A second toggle of the same name collapses it again.
    pane.toggleSkillExpand(u"x"_s);
    pane.toggleSkillExpand(u"x"_s);
    EXPECT_FALSE(pane.expandedSkill());
    EXPECT_EQ(SkillsPaneController::deleteMessage(std::nullopt),
              u"This permanently removes the skill from your skills folder. You can reinstall starters anytime."_s);

    // Written after the earlier loads, so it takes a reload to find it; the same reload clears the
    // "installed" status left from above.
    project.write(u".pellox/skills/local.md"_s, "---\nname: local\ndescription: Here only.\n---\nBody.\n");
    pane.reload();
    EXPECT_EQ(pane.skillsStatus(), u""_s);
    ASSERT_EQ(pane.projectSkills().size(), 1);
    EXPECT_EQ(pane.projectSkills().first().name, u"local"_s);
}

} // namespace
