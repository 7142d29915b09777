// Answering and cancelling what a turn waits for, stopping a turn and
// archiving a session, on a view model over a real store in a temporary folder.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Workspace/SettingsStore.h"
#include "SessionStore/AsyncFileStore.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/app/PendingAnswers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::answerOf;
using pellox::test::parkApproval;
using pellox::test::parkQuestions;
using pellox::test::runTask;
using pellox::test::TempWorkspace;

namespace {

// Fixture with one model over a sessions folder and a second FileStore, m_files, on that same
// folder, so a test can act through the model and read the saved session back from disk. Members
// are initialised in declaration order, so both folders must stay above the stores and the model
// that take their paths.
class AgentViewModelStopTest : public ::testing::Test {
protected:
    // The policy setting does not live in the temporary folders, so an "allow all" answer would
    // otherwise carry over into the next test.
    void TearDown() override { SettingsStore::standard().remove(u"pellox.approvalPolicy"_s); }

    OneShot<bool> ask(const ApprovalRequest &request) { return parkApproval(model, request); }

    TempWorkspace m_folder;
    TempWorkspace m_sessions;
    FileStore m_files{FileStore::Options{m_sessions.root()}};
    AgentViewModel model{QUrl::fromLocalFile(m_folder.root()), std::nullopt, std::nullopt,
                         std::make_shared<AsyncFileStore>(FileStore(FileStore::Options{m_sessions.root()}))};
    const ApprovalRequest critical{.id = QUuid::createUuid(), .toolName = u"bash"_s, .summary = u"rm -rf build"_s,
                                   .safety = SafetyClass::critical};
    const ApprovalRequest gated{.id = QUuid::createUuid(), .toolName = u"write_file"_s, .summary = u"a.txt"_s,
                                .safety = SafetyClass::gated};
};

TEST_F(AgentViewModelStopTest, ANotificationAnswersOnlyThePendingRequest)
{
    const OneShot<bool> shot = ask(critical);
    // A fresh random id matches no pending request, so even an approving answer has to leave the
    // shot open and the request in place.
    model.resolveApprovalFromNotification(QUuid::createUuid(), true, false);
    EXPECT_FALSE(shot.isAnswered());
    EXPECT_EQ(model.pendingApproval(), critical);

    model.resolveApprovalFromNotification(critical.id, true, false);
    EXPECT_TRUE(answerOf(shot));
    EXPECT_EQ(model.pendingApproval(), std::nullopt);
    EXPECT_FALSE(model.approvalContinuation());
    // Answered once: a late second answer changes nothing.
    model.resolveApprovalFromNotification(critical.id, false, true);
    // Compares the model's policy with a fresh load from the settings, so a change made in just
    // one of the two places would show.
    EXPECT_EQ(model.approvalPolicy(), AgentViewModel::loadApprovalPolicy());
}

TEST_F(AgentViewModelStopTest, AllowAllApprovesEverythingAndExemptsACriticalTool)
{
    struct Case {
        const char *name;
        bool installSession;
        ApprovalRequest request;
        ApprovalPolicy policy;
        QSet<QString> exempted;
    };
    // Every case starts from manual. Allowing all on the critical bash request switches the policy
    // and exempts bash; on the gated request it switches the policy and exempts nothing; with the
    // one-call flag set the request is approved but the policy stays manual.
    const QList<Case> cases = {
        {"critical", false, critical, ApprovalPolicy::autoApproveAll, {u"bash"_s}},
        {"gated", false, gated, ApprovalPolicy::autoApproveAll, {}},
        {"install session, critical", true, critical, ApprovalPolicy::manual, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one model, so policy, exemptions and flag are reset each time. The
        // stored key is removed too, or the last check would see the value written by the case
        // before.
        SettingsStore::standard().remove(u"pellox.approvalPolicy"_s);
        model.setSessionOnlyApprovalPolicy(ApprovalPolicy::manual);
        model.setUserExemptedTools({});
        model.setAllowAllAllowsOneCall(c.installSession);
        const OneShot<bool> shot = ask(c.request);
        model.resolveApproval(true, true);
        EXPECT_TRUE(answerOf(shot));
        EXPECT_EQ(model.approvalPolicy(), c.policy);
        EXPECT_EQ(model.userExemptedTools(), c.exempted);
        // The install session never writes the user's stored policy.
        EXPECT_EQ(SettingsStore::standard().contains(u"pellox.approvalPolicy"_s), !c.installSession);
    }
}

TEST_F(AgentViewModelStopTest, StoppingATurnDeniesItsApprovalAndSkipsItsQuestions)
{
    OneShot<bool> approval = ask(critical);
    OneShot<QList<UserAnswer>> questions =
        parkQuestions(model, {UserQuestion{.prompt = u"Which branch?"_s}, UserQuestion{.prompt = u"Push?"_s}});
    // Idle: nothing to stop.
    model.cancelTurn();
    EXPECT_FALSE(approval.isAnswered());
    EXPECT_FALSE(questions.isAnswered());

    // The same call that did nothing above now takes effect, because the model counts as running.
    model.setIsRunning(true);
    model.cancelTurn();
    EXPECT_FALSE(answerOf(approval));
    // Two questions were parked, so two cancelled answers come back: one for each prompt.
    EXPECT_EQ(answerOf(questions), QList<UserAnswer>(2, UserAnswer::cancelledAnswer()));
    EXPECT_EQ(model.pendingApproval(), std::nullopt);
    EXPECT_TRUE(model.pendingQuestions().isEmpty());
    EXPECT_FALSE(model.approvalContinuation());
    EXPECT_FALSE(model.questionContinuation());
    // The turn itself says when it has ended.
    EXPECT_TRUE(model.isRunning());
}

TEST_F(AgentViewModelStopTest, ArchivingStopsTheTurnAndSavesTheSessionArchived)
{
    model.setSessionTitle(u"Old work"_s);
    model.setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"hi"_s}});
    model.setIsRunning(true);
    const OneShot<bool> approval = ask(gated);
    // Runs the task to its end, so the save is complete before the folder is read.
    runTask(model.archive());
    EXPECT_TRUE(model.archived());
    EXPECT_FALSE(answerOf(approval));
    // Reads through the separate store, so the archived flag must have reached the folder and not
    // just the model.
    const std::optional<PersistedSession> stored = m_files.load(model.sessionID());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->archived, true);
    EXPECT_EQ(stored->title, u"Old work"_s);
    // The model was made without a repository home, so there is no worktree to retain.
    EXPECT_TRUE(model.retainedWorktreeFolders().isEmpty());
}

} // namespace
