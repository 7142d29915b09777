/*
 * Runs the skill catalogue against real folders: a project's skills under .pellox/skills and a
 * global folder, scanned separately and then merged by name. A scan returns skills together with
 * notes about skipped files, and the tests check both sides, since a bad file must not cost the
 * user the good ones. Merging is where replacement by name and the cap of 48 apply; the separate
 * lists keep duplicates and go past the cap. The damaged-file tests share one checker, which also
 * measures blocking and memory.
 */
#include "AgentCore/SkillCatalog.h"
#include "support/StoredShapes.h"
#include "support/Unprivileged.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::TempWorkspace;

namespace {

// Keeps order and duplicates, so comparing the result checks sorting and repeated names as well.
QStringList names(const QList<SkillDefinition> &skills)
{
    QStringList result;
    for (const SkillDefinition &skill : skills)
        result.append(skill.name);
    return result;
}

// The extra header text must end with a line break, or the closing "---" would join its last line.
// For example, the name beta without extra text gives "---\nname: beta\n---\nDo it.\n".
QByteArray skillFile(const QString &name, const QString &extra = {})
{
    return (u"---\nname: "_s + name + u"\n"_s + extra + u"---\nDo it.\n"_s).toUtf8();
}

TEST(SkillCatalog, ProjectSkillsReplaceGlobalOnesByExactName)
{
    TempWorkspace home;
    TempWorkspace project;
    home.write(u"skills/commit-messages.md"_s, skillFile(u"commit-messages"_s, u"description: global\n"_s));
    home.write(u"skills/beta.md"_s, skillFile(u"beta"_s));
    project.write(u".pellox/skills/commit.md"_s, skillFile(u"commit-messages"_s, u"description: project\n"_s));
    // This path differs from the one above just in case, so both files exist side by side only on
    // a case-sensitive file system.
    project.write(u".pellox/skills/Commit.md"_s, skillFile(u"Commit-Messages"_s));
    project.write(u".pellox/skills/alpha.md"_s, skillFile(u"Alpha"_s));
    project.write(u".pellox/skills/gamma.markdown"_s, skillFile(u"gamma"_s));

    // Six files give five skills: the project's commit-messages takes the place of the global one,
    // while Commit-Messages is a different name and stays.
    const QList<SkillDefinition> skills = SkillCatalog::load(project.root(), home.path(u"skills"_s));
    // Names that differ only in case may come in either order.
    ASSERT_EQ(skills.size(), 5);
    // Sorting ignores case here: by plain character codes Commit-Messages would come before beta.
    EXPECT_EQ(names(skills).mid(0, 2), QStringList({u"Alpha"_s, u"beta"_s}));
    EXPECT_EQ(skills.last().name, u"gamma"_s);
    for (const SkillDefinition &skill : skills) {
        if (skill.name == u"commit-messages") {
            EXPECT_EQ(skill.description, u"project"_s);
        }
    }
    EXPECT_TRUE(names(skills).contains(u"Commit-Messages"_s));

    // A project folder that does not exist, or no global folder at all, gives an empty list and
    // not an error.
    EXPECT_TRUE(SkillCatalog::load(project.path(u"missing"_s), std::nullopt).isEmpty());
    EXPECT_TRUE(SkillCatalog::globalSkills(std::nullopt).isEmpty());
}

TEST(SkillCatalog, FolderLayoutAndReadingOrder)
{
    TempWorkspace ws;
    const QString dir = ws.mkdir(u"skills"_s);
    ws.write(u"skills/Zeta.md"_s, "Zeta body");
    ws.write(u"skills/alpha.md"_s, skillFile(u"same"_s, u"description: top\n"_s));
    ws.write(u"skills/Notes.MARKDOWN"_s, "notes");
    // Just the last extension is dropped, so this skill is called "a.b".
    ws.write(u"skills/a.b.md"_s, "dotted");
    ws.write(u"skills/notes.txt"_s, "not a skill");
    ws.write(u"skills/.hidden.md"_s, "hidden");
    ws.write(u"skills/empty.md"_s, "\n  \n");
    ws.write(u"skills/release_work/triage.md"_s, "Triage steps");
    ws.write(u"skills/release_work/same.md"_s, skillFile(u"same"_s, u"description: nested\n"_s));
    ws.write(u"skills/engineering/review.md"_s, skillFile(u"review"_s, u"category: Engineering\n"_s));
    // One level of sub-folders is read, as a category; a file two levels down is left out.
    ws.write(u"skills/a/b/deep.md"_s, "too deep");
    ws.write(u"skills/.secret/inside.md"_s, "hidden folder");

    const SkillCatalog::Scan scan = SkillCatalog::loadDirectory(dir);
    // Files directly in the folder come first, then those of each sub-folder, and within each
    // group the order follows the file name, not the skill name. That is why alpha.md, whose skill
    // is "same", stands after a.b, and why upper-case Zeta precedes both.
    EXPECT_EQ(names(scan.skills), QStringList({u"Notes"_s, u"Zeta"_s, u"a.b"_s, u"same"_s, u"review"_s, u"same"_s,
                                               u"triage"_s}));
    EXPECT_TRUE(scan.notes.isEmpty());
    // The file has no header, so its category comes from the folder name: release_work becomes
    // "Release Work". A file at the top level gets "General".
    EXPECT_EQ(scan.skills[6].category, u"Release Work"_s);
    EXPECT_EQ(scan.skills[0].category, u"General"_s);
    EXPECT_EQ(scan.skills[0].source, ws.path(u"skills/Notes.MARKDOWN"_s));

    // Both files named "same" are listed on their own; merged, the one read last wins.
    EXPECT_EQ(SkillCatalog::globalSkills(dir).size(), 7);
    // The workspace folder was never created, so the merge has just the seven global skills to
    // work on, and the two named "same" become one. The nested file is read after alpha.md, which
    // makes its description the one kept.
    const QList<SkillDefinition> merged = SkillCatalog::load(ws.path(u"elsewhere"_s), dir);
    ASSERT_EQ(merged.size(), 6);
    for (const SkillDefinition &skill : merged) {
        if (skill.name == u"same") {
            EXPECT_EQ(skill.description, u"nested"_s);
        }
    }
}

TEST(SkillCatalog, MergedListIsCappedAt48)
{
    TempWorkspace ws;
    // Written from 50 down to 1, so that creation order cannot pass for sorting. The two-digit
    // padding makes text order equal number order.
    for (int i = 50; i >= 1; --i)
        ws.write(u".pellox/skills/"_s + QString::asprintf("s%02d.md", i), "body");
    const QList<SkillDefinition> skills = SkillCatalog::load(ws.root(), std::nullopt);
    ASSERT_EQ(skills.size(), 48);
    EXPECT_EQ(skills.first().name, u"s01"_s);
    EXPECT_EQ(skills.last().name, u"s48"_s);
    // The cap belongs to the merged list; the project's own list still shows all 50.
    EXPECT_EQ(SkillCatalog::projectSkills(ws.root()).size(), 50);
}

TEST(SkillCatalog, OversizedAndNonUtf8FilesAreSkippedWithANote)
{
    TempWorkspace ws;
    // One byte over the limit, while fine.md below has exactly the limit and must still load.
    ws.write(u".pellox/skills/big.md"_s, QByteArray(SkillCatalog::maxSkillFileBytes + 1, 'x'));
    // The byte E9 opens a three-byte sequence in UTF-8, but a space follows, so the text cannot be
    // decoded.
    ws.write(u".pellox/skills/latin1.md"_s, "caf\xE9 notes");
    ws.write(u".pellox/skills/fine.md"_s, QByteArray(SkillCatalog::maxSkillFileBytes, 'x'));
    const SkillCatalog::Scan scan = SkillCatalog::scan(ws.root(), std::nullopt);
    EXPECT_EQ(names(scan.skills), QStringList({u"fine"_s}));
    ASSERT_EQ(scan.notes.size(), 2);
    EXPECT_TRUE(scan.notes[0].contains(u"big.md is 256 KB — skipped"_s)) << scan.notes[0].toStdString();
    EXPECT_TRUE(scan.notes[1].contains(u"latin1.md is not valid UTF-8"_s)) << scan.notes[1].toStdString();
}

// Whatever stands at a skill file's name in the user's folder, the scan
// returns at once, keeps the other skills, names the file in a note and in
// its unreadable list and leaves it as it is, holding no more than the cap. (A folder there is a
// category; an empty file is skipped without a note, as a missing one.)
void checkDamagedSkillFile(const QString &folder, pellox::test::StoredShape shape)
{
    using namespace pellox::test;
    SCOPED_TRACE(nameOf(shape));
    // A healthy neighbour: it must still be found when the file beside it cannot be used.
    QFile reviewer(folder + u"/reviewer.md"_s);
    ASSERT_TRUE(reviewer.open(QIODevice::WriteOnly));
    reviewer.write(skillFile(u"reviewer"_s));
    reviewer.close();
    const QString path = folder + u"/broken.md"_s;
    placeShape(path, shape, SkillCatalog::maxSkillFileBytes, "---\nname: \"broken\"\n---\nDo it.\n");
    struct stat before {};
    // The status is taken with lstat, which describes a link itself and not its target; for the
    // link to a device it is the link that must stay as it was.
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
    // Taken right before the scan, so that the difference further down leaves out memory the test
    // process had used earlier.
    const qint64 peakBefore = peakResidentBytes();
    SkillCatalog::Scan scan;
    expectReturnsWithoutBlocking(path, [&] { scan = SkillCatalog::loadDirectory(folder); },
                                 std::string("scan beside ") + nameOf(shape));
    EXPECT_EQ(names(scan.skills), QStringList{u"reviewer"_s});
    ASSERT_EQ(scan.notes.size(), 1);
    // The space after the path makes sure that the note gives the complete path and then goes on
    // with a reason.
    EXPECT_TRUE(scan.notes.first().startsWith(u"skill file "_s + path + u" "_s)) << scan.notes.first().toStdString();
    // The same file again for the skills panel to list, with a reason.
    ASSERT_EQ(scan.unreadable.size(), 1);
    EXPECT_EQ(scan.unreadable.first().path, path);
    EXPECT_FALSE(scan.unreadable.first().reason.isEmpty());
    EXPECT_LT(peakResidentBytes() - peakBefore, 64 * 1024 * 1024);
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
    // The same inode means that the file was not replaced by a new one, and the same size that it
    // was not cut or extended.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
}

TEST(SkillCatalog, EveryStoredShapeOfASkillFileIsSkippedAtOnceWithANote)
{
    using namespace pellox::test;
    // The shape without read permission is missing from this list because it needs a user other
    // than root, and has its own test below.
    for (const StoredShape shape : {StoredShape::fifo, StoredShape::linkToDevice, StoredShape::oversized,
                                    StoredShape::invalidUtf8}) {
        // The checker uses fixed file names, so each shape gets a folder of its own.
        TempWorkspace global;
        checkDamagedSkillFile(global.root(), shape);
    }
}

// Root reads every file, so as root the test runs itself again as "nobody"
// in a folder given to that user; the child run is the probe.
TEST(SkillCatalog, ASkillFileItsUserMayNotReadIsSkippedWithANote)
{
    // The variable carries the folder to the child run. When it is set, this process is the child:
    // it does the check and returns before it could start another run.
    const QByteArray probeFolder = qgetenv("PELLOX_TEST_UNREADABLE_SKILL");
    if (!probeFolder.isEmpty()) {
        checkDamagedSkillFile(QString::fromUtf8(probeFolder), pellox::test::StoredShape::noPermission);
        return;
    }
    TempWorkspace global;
    // An ordinary user is already bound by file permissions, so no second process is needed.
    if (::geteuid() != 0) {
        checkDamagedSkillFile(global.root(), pellox::test::StoredShape::noPermission);
        return;
    }
    // The child creates both skill files itself, so its user must own the folder before it starts.
    ASSERT_EQ(::chown(QFile::encodeName(global.root()).constData(), 65534, 65534), 0);
    // A returned value is the reason why the run as another user was not possible, and the test is
    // then skipped instead of failed.
    if (const auto skip = pellox::test::rerunAsNobody("PELLOX_TEST_UNREADABLE_SKILL", global.root()))
        GTEST_SKIP() << *skip;
    // This process never wrote broken.md, so finding the text proves that the child got as far as
    // placing it, and that the scan left the contents alone.
    EXPECT_EQ(global.read(u"broken.md"_s), "---\nname: \"broken\"\n---\nDo it.\n");
}

// Two skill files that give one name: both are listed, by file, and the
// sessions use one of them, the same one every time.
TEST(SkillCatalog, TwoFilesOfOneNameAreBothListedAndOneIsUsed)
{
    TempWorkspace home;
    home.write(u"skills/reviewer.md"_s, skillFile(u"reviewer"_s, u"description: the original\n"_s));
    home.write(u"skills/reviewer-copy.md"_s, skillFile(u"reviewer"_s, u"description: the copy\n"_s));
    const QString global = home.path(u"skills"_s);
    QStringList sources;
    for (const SkillDefinition &skill : SkillCatalog::globalSkills(global))
        sources.append(QFileInfo(skill.source).fileName());
    // Sorted because this test is about both files being listed, not about their order.
    sources.sort();
    EXPECT_EQ(sources, (QStringList{u"reviewer-copy.md"_s, u"reviewer.md"_s}));
    const QList<SkillDefinition> used = SkillCatalog::load(home.path(u"workspace"_s), global);
    ASSERT_EQ(names(used), QStringList{u"reviewer"_s});
    // Which of the two descriptions wins is left open; repeated loads just have to agree with the
    // first one.
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(SkillCatalog::load(home.path(u"workspace"_s), global).first().description, used.first().description);
}

TEST(SkillCatalog, CategoryNamesAndGroups)
{
    EXPECT_EQ(SkillCatalog::categoryFolder(u"Data Science"_s), u"data-science"_s);
    EXPECT_EQ(SkillCatalog::categoryFolder(u"Engineering"_s), u"engineering"_s);
    EXPECT_EQ(SkillCatalog::categoryDisplayName(u"data-science"_s), u"Data Science"_s);
    // Underscores work like hyphens, and the case of the folder name does not matter, so both
    // spellings lead to one display name.
    EXPECT_EQ(SkillCatalog::categoryDisplayName(u"DATA_science"_s), u"Data Science"_s);

    const auto skill = [](const QString &name, const QString &category) {
        return SkillDefinition{.name = name, .description = {}, .instructions = {}, .category = category};
    };
    // General stands first and the two Engineering skills are apart, so neither the expected order
    // nor the grouping can come from the input order.
    const QList<SkillDefinition> skills = {skill(u"g1"_s, u"General"_s), skill(u"z1"_s, u"Zeta"_s),
                                           skill(u"e1"_s, u"Engineering"_s), skill(u"a1"_s, u"Automation"_s),
                                           skill(u"d1"_s, u"Documents"_s), skill(u"e2"_s, u"Engineering"_s)};
    const QList<SkillCatalog::SkillGroup> groups = SkillCatalog::grouped(skills);
    QStringList categories;
    for (const auto &group : groups)
        categories.append(group.category);
    // Engineering, Documents and Automation come in a fixed order that is not alphabetical; Zeta
    // follows them, and General goes last.
    EXPECT_EQ(categories, QStringList({u"Engineering"_s, u"Documents"_s, u"Automation"_s, u"Zeta"_s, u"General"_s}));
    // Within a group the skills keep their input order.
    EXPECT_EQ(names(groups[0].skills), QStringList({u"e1"_s, u"e2"_s}));
    EXPECT_TRUE(SkillCatalog::grouped({}).isEmpty());
}

} // namespace
