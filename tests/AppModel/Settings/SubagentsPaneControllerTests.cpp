// The Sub-agents pane over real folders: the lists, the starters, the template.
#include "AgentCore/SubagentCatalog.h"
#include "AppModel/Settings/SubagentsPaneController.h"
#include "support/Deadlines.h"
#include "support/TempWorkspace.h"
#include "support/app/FakeFileManager.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// Gives an empty array both for a file that can't be opened and for one with no content, so
// comparing the result with non-empty bytes also fails when the file is missing.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the order of the list, so the comparisons below check how the pane sorts its definitions
// as well as which ones it holds.
QStringList names(const QList<SubagentDefinition> &list)
{
    QStringList out;
    for (const auto &d : list)
        out.append(d.name);
    return out;
}

// Two separate temporary roots, so that agents of the project and agents of the global folder
// can't be mistaken for each other. A test must keep this object alive as long as the pane that
// was given its paths.
struct Folders {
    test::TempWorkspace data;
    test::TempWorkspace project;
    // Builds the path only. Tests that write to the same place through `data` have to repeat the
    // relative part, "pellox/agents".
    QString global() const { return data.path(u"pellox/agents"_s); }
};

TEST(SubagentsPane, StartersAllMissingPartlyMissingAndPresent)
{
    Folders f;
    SubagentsPaneController pane(QUrl::fromLocalFile(f.project.root()), f.global());
    // `true` is the command that succeeds without doing anything, so showing a folder opens no
    // window while the tests run.
    pane.setFolderOpener(u"true"_s);
    pane.reloadSubagents();
    // Nothing has been installed in the global folder yet, and that reads as an empty list.
    EXPECT_TRUE(pane.subagents().isEmpty());

    pane.installStarters();
    // The status names the starters in the order they are installed, while the list checked next
    // is alphabetical: "explore" comes first here but third there.
    EXPECT_EQ(pane.subagentsStatus(), u"installed explore, spike, architect, engineer, reviewer"_s);
    EXPECT_EQ(names(pane.subagents()), (QStringList{u"architect"_s, u"engineer"_s, u"explore"_s, u"reviewer"_s,
                                                    u"spike"_s}));
    // All five files exist by now, so this call has nothing to add and the status says so instead
    // of naming any starter.
    pane.installStarters();
    EXPECT_EQ(pane.subagentsStatus(), u"already installed"_s);

    // One deleted, one edited: only the missing one comes back, the edit stays.
    QFile::remove(QDir(f.global()).filePath(u"spike.md"_s));
    const QString architect = QDir(f.global()).filePath(u"architect.md"_s);
    // The note is added to the installed bytes, so the content differs from the starter and an
    // overwrite by the next install would show up in the comparison.
    const QByteArray edited = bytesOf(architect) + "\nMy own note.\n";
    f.data.write(u"pellox/agents/architect.md"_s, edited);
    pane.installStarters();
    // Of the five starters only spike.md is absent. An existing file counts as installed whatever
    // its content, so the edited architect isn't named.
    EXPECT_EQ(pane.subagentsStatus(), u"installed spike"_s);
    EXPECT_EQ(bytesOf(architect), edited);

    // A full reload drops the message of the last action, leaving an empty status.
    pane.reload();
    EXPECT_EQ(pane.subagentsStatus(), u""_s);
}

// A template that could not be written is not reported as created, and no
// file manager is asked to show it.
TEST(SubagentsPane, ATemplateThatCouldNotBeWrittenSaysWhy)
{
    Folders f;
    // A plain file where the agents folder belongs stops the write, also for root.
    f.data.write(u"pellox/agents"_s, "not a folder");
    SubagentsPaneController pane(QUrl::fromLocalFile(f.project.root()), f.global());
    pane.setFolderOpener(u"false"_s);
    pane.createAgentTemplate();
    const QString status = pane.subagentsStatus();
    // Only the start of the message is compared. What follows "cannot write" is left open, and the
    // whole status is printed if the check fails.
    EXPECT_TRUE(status.startsWith(u"Couldn't create researcher.md: cannot write "_s)) << status.toStdString();
    // The file in the way must keep its bytes: a failed write may not replace it to make room for
    // the folder.
    EXPECT_EQ(bytesOf(f.global()), "not a folder");
}

TEST(SubagentsPane, TemplateNamesCountUpAndReuseAFreedName)
{
    // Each template made is shown in the file manager over the bus: held, so
    // that no other test's stand-in file manager is there to be shown it.
    const test::DesktopServicesLock desktop;
    ASSERT_TRUE(desktop.isHeld());
    Folders f;
    SubagentsPaneController pane(QUrl::fromLocalFile(f.project.root()), f.global());
    pane.setFolderOpener(u"true"_s);
    pane.createAgentTemplate();
    EXPECT_EQ(pane.subagentsStatus(), u"created researcher.md"_s);
    pane.createAgentTemplate();
    EXPECT_EQ(pane.subagentsStatus(), u"created researcher-2.md"_s);
    pane.createAgentTemplate();
    EXPECT_EQ(pane.subagentsStatus(), u"created researcher-3.md"_s);
    // Frees a number in the middle. With researcher and researcher-3 left, the search for a name
    // starts from the lowest again and finds 2 free, rather than going on to 4.
    QFile::remove(QDir(f.global()).filePath(u"researcher-2.md"_s));
    pane.createAgentTemplate();
    EXPECT_EQ(pane.subagentsStatus(), u"created researcher-2.md"_s);
    // No reload was asked for, so creating a template must itself refresh the list.
    EXPECT_EQ(names(pane.subagents()),
              (QStringList{u"researcher"_s, u"researcher-2"_s, u"researcher-3"_s}));

    // Compared byte for byte. The `name` line carries the number from the file name, so the name
    // listed above matches the file, and the text ends without a newline.
    const QByteArray expected = "---\n"
                                "name: researcher-2\n"
                                "description: >\n"
                                "  Read-only investigator. Dispatch when you need to gather facts or fan out\n"
                                "  several independent questions at once.\n"
                                "tier: standard\n"
                                "tools: [read_file, list_dir, glob, search]\n"
                                "isolation: shared\n"
                                "---\n"
                                "\n"
                                "## Responsibilities\n"
                                "You investigate and report. You never modify files.\n"
                                "\n"
                                "## Method\n"
                                "1. Start from the workspace listing; prefer local files.\n"
                                "2. Use search/glob to locate, read_file to confirm.\n"
                                "\n"
                                "## Return\n"
                                "Call `report` with a short summary, findings (cite file:line), and follow-ups.";
    EXPECT_EQ(bytesOf(QDir(f.global()).filePath(u"researcher-2.md"_s)), expected);
    // In the order checked above, index 1 is researcher-2. Its parsed fields show that the
    // template's own header reads back as `standard` and `shared`.
    const SubagentDefinition &made = pane.subagents()[1];
    EXPECT_EQ(made.tier, ModelTier::standard);
    EXPECT_EQ(made.isolation, SubagentDefinition::Isolation::shared);
}

TEST(SubagentsPane, ProjectAgentsOfTheHomeFolderAndTheToolsLine)
{
    Folders f;
    // The three files cover the three forms of the tools line: fixer has no `tools` but works in a
    // worktree, lister names its tools, and reader has neither, so it falls back to the read-only
    // default.
    f.project.write(u".pellox/agents/fixer.md"_s,
                    "---\nname: fixer\ndescription: Fixes.\ntier: advanced\nisolation: worktree\n---\nFix things.\n");
    f.project.write(u".pellox/agents/lister.md"_s,
                    "---\nname: lister\ndescription: Lists.\ntools: [list_dir, glob]\n---\nList.\n");
    f.project.write(u".pellox/agents/reader.md"_s, "---\nname: reader\ndescription: Reads.\n---\nRead.\n");
    SubagentsPaneController pane(QUrl::fromLocalFile(f.project.root()), f.global());
    // The reveal below opens nothing on the test desktop.
    pane.setFolderOpener(u"true"_s);
    pane.reloadSubagents();
    // Has to stop the test on failure, because the lines below index the list at 0, 1 and 2.
    ASSERT_EQ(names(pane.projectSubagents()), (QStringList{u"fixer"_s, u"lister"_s, u"reader"_s}));
    const QStringList lines = {SubagentsPaneController::toolsLine(pane.projectSubagents()[0]),
                               SubagentsPaneController::toolsLine(pane.projectSubagents()[1]),
                               SubagentsPaneController::toolsLine(pane.projectSubagents()[2])};
    // Without a `tools` entry the default depends on the isolation: `worktree` gives the write
    // set, and no isolation entry gives read-only. An explicit list is shown as written, joined by
    // commas.
    EXPECT_EQ(lines, (QStringList{u"tools: write set (default)"_s, u"tools: list_dir, glob"_s,
                                  u"tools: read-only (default)"_s}));
    EXPECT_EQ(SubagentsPaneController::isolationRole(SubagentDefinition::Isolation::worktree), ColorRole::orange);
    EXPECT_TRUE(pane.projectHeading().startsWith(u"Default workspace · "_s));

    // The file manager answers, so no reveal is left waiting on the bus when the test ends.
    test::FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.isRegistered());
    // No starter or template was made in this test, so the reveal itself has to create the global
    // folder before it can be shown.
    pane.revealAgentsFolder();
    EXPECT_TRUE(QDir(f.global()).exists()) << "created to be shown";
    // The request travels over the bus, so the call is polled for, up to ten seconds. Reading the
    // first call below needs at least one to have arrived.
    ASSERT_TRUE(test::eventually([&] { return !fileManager.showItemsCalls().isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(fileManager.showItemsCalls().first().uris, QStringList{QUrl::fromLocalFile(f.global()).toString()});
}

} // namespace
