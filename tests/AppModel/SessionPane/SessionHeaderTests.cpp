// The session header's rules over a real session model: the side-panel
// toggles keep at most one panel open, the sandbox counts as off only with
// both flags, and the folder badge names a worktree's repository.
#include "AppModel/SessionPane/SessionHeader.h"

#include "AppModel/Session/AgentViewModel.h"
#include "support/Printers.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::SessionPane;

namespace {

// The order files, artifacts, skills matters, as the tests fill this struct by position. The
// defaulted comparison lets one EXPECT_EQ check all three panels together.
struct Flags {
    bool files, artifacts, skills;
    bool operator==(const Flags &) const = default;
};

Flags flags(const AgentViewModel &model)
{
    return {model.showFiles(), model.showArtifacts(), model.showSkills()};
}

// Members are built in the order they are declared, so the folder has to stay above the model that
// takes its root. They go in reverse order, which ends the model while its folder still exists.
class SessionHeaderTest : public ::testing::Test {
protected:
    test::TempWorkspace folder;
    AgentViewModel model{QUrl::fromLocalFile(folder.root()), std::nullopt, std::nullopt, nullptr};
};

} // namespace

// All steps run on one model, so each row starts from the state the row before it left. The second
// press of artifacts closes it, while pressing files with skills open swaps the two.
TEST_F(SessionHeaderTest, OpeningAPanelClosesTheOthersAndClosingLeavesAllClosed)
{
    struct Step {
        PanelFlag pressed;
        Flags after;
    };
    const Step steps[] = {
        {PanelFlag::files, {true, false, false}},
        {PanelFlag::artifacts, {false, true, false}},
        {PanelFlag::artifacts, {false, false, false}},
        {PanelFlag::skills, {false, false, true}},
        {PanelFlag::files, {true, false, false}},
        {PanelFlag::files, {false, false, false}},
    };
    for (const Step &step : steps) {
        togglePanel(model, step.pressed);
        EXPECT_EQ(flags(model), step.after) << int(step.pressed);
    }
    // Both set from outside the header: closing one leaves the other.
    model.setShowFiles(true);
    model.setShowSkills(true);
    // Skills is already on, so this press is a closing one and clears only its own flag. Closing
    // the other panels belongs to opening, which is why files stays shown.
    togglePanel(model, PanelFlag::skills);
    EXPECT_EQ(flags(model), (Flags{true, false, false}));
}

TEST_F(SessionHeaderTest, ToggleCountsAndHelpFollowTheModel)
{
    EXPECT_EQ(panelToggleCount(model, PanelFlag::files), 0);
    EXPECT_EQ(panelToggleCount(model, PanelFlag::artifacts), 0);
    // The skills count follows the number of names set on the session: two names, so 2.
    model.setSessionSkills({u"pdf"_s, u"charts"_s});
    EXPECT_EQ(panelToggleCount(model, PanelFlag::skills), 2);
    EXPECT_EQ(panelToggleText(PanelFlag::files).helpOff, u"Browse the session's files (read-only)"_s);
    EXPECT_EQ(panelToggleText(PanelFlag::skills).helpOff, u"Attach reusable skills to this session"_s);
    EXPECT_EQ(panelToggleText(PanelFlag::artifacts).helpOn, u"Hide artifacts"_s);
}

TEST(SessionHeaderTextTest, SandboxIsOffOnlyWithBothFlags)
{
    EXPECT_FALSE(isUnsandboxed(false, false));
    EXPECT_FALSE(isUnsandboxed(true, false));
    EXPECT_FALSE(isUnsandboxed(false, true));
    EXPECT_TRUE(isUnsandboxed(true, true));
    EXPECT_TRUE(sandboxToggleHelp(true).startsWith(u"Running OUTSIDE the sandbox"_s));
    EXPECT_TRUE(sandboxToggleHelp(false).startsWith(u"Run outside the sandbox (for system configuration)"_s));
    const QStringList lines = unsandboxConfirmMessage().split(u'\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_TRUE(lines[4].isEmpty());
    EXPECT_TRUE(lines[2].contains(u"anything your Linux user can"_s));
}

TEST(SessionHeaderTextTest, FolderOfAWorktreeSessionIsItsRepository)
{
    const QUrl repo = QUrl::fromLocalFile(u"/home/ann/projects/acme"_s);
    // The trailing slash is deliberate input: the branch must still come from the last named
    // folder, acme-3f2a, and not from the empty text after the slash.
    const QUrl worktree = QUrl::fromLocalFile(u"/home/ann/.pellox/worktrees/acme-3f2a/"_s);
    EXPECT_EQ(sessionFolder(repo, worktree), repo);
    // With no repository known, the session's own folder is used as it is.
    EXPECT_EQ(sessionFolder(std::nullopt, worktree), worktree);
    EXPECT_EQ(folderLabel(repo), u"\U0001F4C1 acme"_s);
    EXPECT_EQ(worktreeBranch(worktree), u"pellox/acme-3f2a"_s);
    EXPECT_EQ(notebookToggleText(false).title, u"Switch to Notebook"_s);
    EXPECT_EQ(notebookToggleText(true).systemImage, u"bubble.left.and.bubble.right"_s);
}
