// The workspace's notifications end to end: a session's approval request
// reaches a stand-in notification server on the test bus (on a connection of
// its own), the server's action signals answer the session, and finished
// turns and questions reach the board model and the notifier.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Sidebar/TrayBridge.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "BoardKit/BoardBuilders.h"
#include "BoardKit/BoardNotification.h"
#include "support/Printers.h"
#include "support/app/FakeNotificationServer.h"
#include "support/app/NotifyingWorkspaceFixture.h"
#include "support/app/PendingAnswers.h"
#include "support/app/WorkspaceFixture.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeNotificationServer;
using pellox::test::answerOf;
using pellox::test::waitFor;

namespace {

const QStringList kApprovalActions = {u"default"_s, u"Open"_s, u"pellox.approval.allow"_s, u"Allow"_s,
                                      u"pellox.approval.allow-all"_s, u"Allow all this session"_s,
                                      u"pellox.approval.deny"_s, u"Deny"_s};

// Each call makes a new id, so two requests for the same tool still count as different ones.
ApprovalRequest request(const QString &tool = u"bash"_s, SafetyClass safety = SafetyClass::gated)
{
    return ApprovalRequest{.id = QUuid::createUuid(), .toolName = tool, .summary = u"make -j4"_s, .safety = safety};
}

// A workspace with a notifier on the test bus, a notification server that
// shows actions, and a board model over a board store in a temporary folder.
class WorkspaceNotificationsTest : public pellox::test::NotifyingWorkspaceFixture {
protected:
    void SetUp() override
    {
        NotifyingWorkspaceFixture::SetUp();
        // When the base setup skips or fails, the test body does not run but TearDown() does, so
        // `session` stays null and TearDown() must not use it.
        if (IsSkipped() || HasFatalFailure())
            return;
        make();
        session = workspace->live().first();
        // This title is the first line of an approval's body for a session without a card, and
        // several expectations below spell it out.
        session->setSessionTitle(u"Fix the build"_s);
    }
    void TearDown() override
    {
        NotifyingWorkspaceFixture::TearDown();
        // The setting, the stored policy and the tray's pending request are reached through static
        // functions and outlive the fixture. They are put back here so that one test cannot change
        // the outcome of the next.
        SessionDefaults::setBoardNotificationsEnabled(true);
        SettingsStore::standard().remove(u"pellox.approvalPolicy"_s);
        TrayBridge::shared().setPending(std::nullopt);
    }

    // A tool call of the session's turn needs the user.
    OneShot<bool> ask(const ApprovalRequest &request)
    {
        // The request is parked before the callback runs, so the session already has it pending
        // when the notification goes out. The returned shot is answered when the request is
        // settled, or when a later one replaces it.
        OneShot<bool> shot = pellox::test::parkApproval(*session, request);
        session->onNeedsApproval()(request);
        return shot;
    }

    // Every Notify sent so far has reached the server, and the notifier has
    // read every id it answered, once a marker posted now has arrived.
    QList<FakeNotificationServer::NotifyCall> settledNotifications()
    {
        // Posts marker notifications and waits for them to arrive, which makes it possible to say
        // that something was not posted without sleeping for a guessed time.
        static const QString marker = u"marker"_s;
        const auto markers = [&] {
            return std::count_if(server.notifyCalls().cbegin(), server.notifyCalls().cend(),
                                 [](const FakeNotificationServer::NotifyCall &call) { return call.summary == marker; });
        };
        // The server keeps markers from earlier calls, so arrival is judged by the rise in their
        // number: the first call goes from 0 to 2, the second from 2 to 4.
        const auto before = markers();
        notifier.post(marker, QString());
        EXPECT_TRUE(waitFor([&] { return markers() == before + 1; }));
        // Another marker: by the time it arrives the notifier has read the earlier replies.
        notifier.post(marker, QString());
        EXPECT_TRUE(waitFor([&] { return markers() == before + 2; }));
        QList<FakeNotificationServer::NotifyCall> calls = server.notifyCalls();
        // Callers never see the markers, so their counts and positions refer to real
        // notifications. Those add up over the whole test.
        calls.removeIf([](const FakeNotificationServer::NotifyCall &call) { return call.summary == marker; });
        return calls;
    }
    // The id of the one approval notification shown.
    uint shownApproval()
    {
        // Expects a single notification in the test so far, so it suits the first request of a
        // test. The 0 after a failed expectation merely avoids reading from an empty list.
        const QList<FakeNotificationServer::NotifyCall> calls = settledNotifications();
        EXPECT_EQ(calls.size(), 1);
        return calls.isEmpty() ? 0 : calls.last().id;
    }

    // Set in SetUp() to the session the workspace starts with.
    AgentViewModel *session = nullptr;
};

// The body has two lines, a title and the request's summary. The title is the card's when the
// session belongs to one, and otherwise the session's own.
TEST_F(WorkspaceNotificationsTest, AnApprovalIsPostedWithItsActionsTitledByTheCardOrTheSession)
{
    const ApprovalRequest plain = request();
    ask(plain);
    QList<FakeNotificationServer::NotifyCall> calls = settledNotifications();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].appName, u"pellox"_s);
    EXPECT_EQ(calls[0].summary, u"Approve “bash”?"_s);
    EXPECT_EQ(calls[0].body, u"Fix the build\nmake -j4"_s);
    // The list alternates between action key and label, as desktop notifications expect, and its
    // order is compared too.
    EXPECT_EQ(calls[0].actions, kApprovalActions);

    session->setBoardRef(BoardRef{.boardID = QUuid::createUuid(), .cardID = QUuid::createUuid(),
                                  .boardTitle = u"Release"_s, .cardTitle = u"Ship 2.0"_s});
    ask(request(u"write_file"_s));
    // The list holds earlier calls as well, so the new notification is at position 1 and the first
    // one is still at 0.
    calls = settledNotifications();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].summary, u"Approve “write_file”?"_s);
    EXPECT_EQ(calls[1].body, u"Ship 2.0\nmake -j4"_s);
    // The first request was replaced: its notification is withdrawn.
    EXPECT_TRUE(waitFor([&] { return server.closeCalls() == QList<uint>{calls[0].id}; }));
}

// The user counts as watching when the application is active and this session is selected. Being
// watched holds back a notification except for the tool "computer", and the setting switched off
// holds back both kinds.
TEST_F(WorkspaceNotificationsTest, PostedOnlyWhenTheUserIsNotWatchingOrForTheDesktopTool)
{
    struct Case {
        const char *name;
        bool active;
        bool selected;
        QString tool;
        bool notificationsOn;
        bool posted;
    };
    const QList<Case> cases = {
        {"inactive application", false, true, u"bash"_s, true, true},
        {"another session selected", true, false, u"bash"_s, true, true},
        {"watching", true, true, u"bash"_s, true, false},
        {"watching, desktop tool", true, true, u"computer"_s, true, true},
        {"notifications off", false, false, u"bash"_s, false, false},
        {"notifications off, desktop tool", true, true, u"computer"_s, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        active = c.active;
        // A random id stands for another session, because all that counts is that it differs from
        // this one.
        workspace->setSelectedID(c.selected ? session->id() : QUuid::createUuid());
        const qsizetype before = settledNotifications().size();
        // Switched off just while the request is raised, so the cases show that the setting is
        // read at that moment.
        SessionDefaults::setBoardNotificationsEnabled(c.notificationsOn);
        ask(request(c.tool));
        SessionDefaults::setBoardNotificationsEnabled(true);
        // Compares the growth of the list, since notifications from earlier cases stay in it.
        EXPECT_EQ(settledNotifications().size() - before, c.posted ? 1 : 0);
    }
}

// Allow, deny and allow-all settle the request. The default action just brings the session up and
// leaves the question open.
TEST_F(WorkspaceNotificationsTest, EachActionFromTheServerAnswersTheSessionsPendingApproval)
{
    struct Case {
        QString actionKey;
        std::optional<bool> answer; // none: still pending
        ApprovalPolicy policy;
        QSet<QString> exempted;
    };
    // Allow-all does more than answer: it also switches the session to autoApproveAll and exempts
    // the tool "bash". The single answers leave the policy at manual and the exempted set empty.
    const QList<Case> cases = {
        {BoardNotifier::allowActionID, true, ApprovalPolicy::manual, {}},
        {BoardNotifier::denyActionID, false, ApprovalPolicy::manual, {}},
        {BoardNotifier::allowAllActionID, true, ApprovalPolicy::autoApproveAll, {u"bash"_s}},
        {BoardNotifier::defaultActionID, std::nullopt, ApprovalPolicy::manual, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.actionKey.toStdString());
        // Undoes what an earlier case may have changed: the policy and exemptions after allow-all,
        // the selection and the tray request after the default action.
        session->setSessionOnlyApprovalPolicy(ApprovalPolicy::manual);
        session->setUserExemptedTools({});
        workspace->setSelectedID(QUuid::createUuid());
        TrayBridge::shared().setPending(std::nullopt);
        const qsizetype before = settledNotifications().size();
        const ApprovalRequest critical = request(u"bash"_s, SafetyClass::critical);
        const OneShot<bool> shot = ask(critical);
        const QList<FakeNotificationServer::NotifyCall> calls = settledNotifications();
        ASSERT_EQ(calls.size(), before + 1);
        const uint id = calls.last().id;

        // Sent by the server over the bus, so its effect arrives later and is waited for in both
        // branches.
        server.invokeAction(id, c.actionKey);
        if (c.answer) {
            ASSERT_TRUE(waitFor([&] { return shot.isAnswered(); }));
            EXPECT_EQ(answerOf(shot), *c.answer);
            EXPECT_EQ(session->pendingApproval(), std::nullopt);
            // Answered: the notification goes, wherever the answer came from.
            EXPECT_TRUE(waitFor([&] { return server.closeCalls().contains(id); }));
        } else {
            // The selection was a random id before, so this change can only come from the action.
            // Once it is seen, the request is checked to be still open.
            ASSERT_TRUE(waitFor([&] { return workspace->selectedID() == session->id(); }));
            EXPECT_EQ(TrayBridge::shared().pending(), TrayBridge::Request(TrayBridge::ShowSessions{}));
            EXPECT_FALSE(shot.isAnswered());
            EXPECT_EQ(session->pendingApproval(), critical);
            // Denies the request that was left open, so that nothing stays pending at the end of
            // the case.
            session->resolveApproval(false, false);
        }
        EXPECT_EQ(session->approvalPolicy(), c.policy);
        EXPECT_EQ(session->userExemptedTools(), c.exempted);
    }
}

// An answer counts when both its session and its request match what is pending. One notification
// here has an outdated request, the other a session the workspace does not have.
TEST_F(WorkspaceNotificationsTest, AnswersForAnotherRequestOrASessionThatIsNotLiveAreIgnored)
{
    const QUuid elsewhere = QUuid::createUuid();
    // Selecting another id does two things: the requests count as unwatched and are posted, and an
    // unwanted change of selection would be noticed at the end.
    workspace->setSelectedID(elsewhere);
    const ApprovalRequest first = request();
    const OneShot<bool> firstShot = ask(first);
    const uint firstID = shownApproval();
    const ApprovalRequest second = request();
    const OneShot<bool> secondShot = ask(second);
    EXPECT_TRUE(firstShot.isAnswered()); // replaced: the turn no longer waits on it

    // The first request's notification, answered late, leaves the second pending.
    server.invokeAction(firstID, BoardNotifier::allowActionID);
    // The same request, shown for a session that is not live.
    notifier.postApproval(ApprovalNotification::forRequest(u"bash"_s, QString(), u"make"_s, QUuid::createUuid(), second.id));
    const QList<FakeNotificationServer::NotifyCall> calls = settledNotifications();
    // The three are the first request, the second, and the one posted by hand, which is the last
    // in the list.
    ASSERT_EQ(calls.size(), 3);
    server.invokeAction(calls.last().id, BoardNotifier::allowActionID);
    // The default action would change the selection and the tray's pending request, so both are
    // checked below along with the answer.
    server.invokeAction(calls.last().id, BoardNotifier::defaultActionID);
    settledNotifications(); // the signals have arrived

    EXPECT_FALSE(secondShot.isAnswered());
    EXPECT_EQ(session->pendingApproval(), second);
    EXPECT_EQ(workspace->selectedID(), elsewhere);
    EXPECT_EQ(TrayBridge::shared().pending(), std::nullopt);
}

// The notification is taken back when the request is settled on the session itself, without any
// action from the server.
TEST_F(WorkspaceNotificationsTest, AnAnswerInTheWindowOrAStoppedTurnClosesTheNotification)
{
    struct Case {
        const char *name;
        // Acts on the view model directly, in the way each case describes.
        std::function<void(AgentViewModel &)> settle;
        bool answer;
    };
    const QList<Case> cases = {
        {"allowed in the window", [](AgentViewModel &s) { s.resolveApproval(true, false); }, true},
        {"denied in the window", [](AgentViewModel &s) { s.resolveApproval(false, false); }, false},
        {"turn stopped",
         [](AgentViewModel &s) {
             // The session is marked as running around the cancel. Stopping the turn has to answer
             // the parked request with a refusal, so that nothing keeps waiting on it.
             s.setIsRunning(true);
             s.cancelTurn();
             s.setIsRunning(false);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = settledNotifications().size();
        const OneShot<bool> shot = ask(request());
        const QList<FakeNotificationServer::NotifyCall> calls = settledNotifications();
        ASSERT_EQ(calls.size(), before + 1);
        c.settle(*session);
        EXPECT_TRUE(waitFor([&] { return server.closeCalls().contains(calls.last().id); }));
        // Needs no wait of its own: the notification is withdrawn because the request was settled,
        // so by now the answer is there.
        ASSERT_TRUE(shot.isAnswered());
        EXPECT_EQ(answerOf(shot), c.answer);
    }
}

// With allowAllAllowsOneCall set, the allow-all action approves the waiting call and nothing more,
// unlike in the test of the actions above.
TEST_F(WorkspaceNotificationsTest, AnInstallSessionsAllowAllFromANotificationAllowsOneCallOnly)
{
    session->setSessionOnlyApprovalPolicy(ApprovalPolicy::manual);
    session->setAllowAllAllowsOneCall(true);
    const OneShot<bool> shot = ask(request(u"bash"_s, SafetyClass::critical));
    server.invokeAction(shownApproval(), BoardNotifier::allowAllActionID);
    ASSERT_TRUE(waitFor([&] { return shot.isAnswered(); }));
    EXPECT_TRUE(answerOf(shot));
    // The policy, the exempted tools and the stored setting are three places where a lasting
    // permission could be kept, and all three must be unchanged.
    EXPECT_EQ(session->approvalPolicy(), ApprovalPolicy::manual);
    EXPECT_TRUE(session->userExemptedTools().isEmpty());
    EXPECT_FALSE(SettingsStore::standard().contains(u"pellox.approvalPolicy"_s));
}

// The board model hears of each finished turn, failed or watched ones included. Only the
// notification depends on success and on whether the user is looking.
TEST_F(WorkspaceNotificationsTest, AFinishedTurnReachesTheBoardModelAndNotifiesOnlyOnSuccessUnwatched)
{
    struct Case {
        const char *name;
        bool success;
        bool watching;
        bool posted;
    };
    const QList<Case> cases = {
        {"succeeded, unwatched", true, false, true},
        {"succeeded, watched", true, true, false},
        {"failed, unwatched", false, false, false},
    };
    QSignalSpy completed(&boards, &BoardsViewModel::turnDidComplete);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        completed.clear();
        // The selection is left alone in this test, so the application's state by itself decides
        // whether the session is being watched.
        active = c.watching;
        const qsizetype before = settledNotifications().size();
        session->onTurnComplete()(c.success, 0.25, u"Done."_s);
        // The signal is emitted while the callback runs, so the spy is read without waiting. A
        // wrong count stops the test before the first entry is used.
        ASSERT_EQ(completed.size(), 1);
        EXPECT_EQ(completed[0], QVariantList({session->sessionID(), c.success, 0.25, u"Done."_s}));
        const QList<FakeNotificationServer::NotifyCall> calls = settledNotifications();
        ASSERT_EQ(calls.size(), before + (c.posted ? 1 : 0));
        if (c.posted) {
            // The expected text comes from the same builder the application uses, so this checks
            // which text is shown and not its wording.
            const BoardNotification::Text text = BoardNotification::sessionCompleted(u"Fix the build"_s);
            EXPECT_EQ(calls.last().summary, text.title);
            EXPECT_EQ(calls.last().body, text.body);
        }
    }
}

// The finished turn's notice leads back: its default action selects the
// session and tells the application, with the server's activation token, to
// show it; its token is kept per notification, and a token alone shows nothing.
TEST_F(WorkspaceNotificationsTest, AFinishedTurnsNoticeOpensItsSessionWithTheServersActivationToken)
{
    QSignalSpy activated(&notifier, &BoardNotifier::sessionActivated);
    // An inactive application and a foreign selection make both turns unwatched, so each posts its
    // own notification, and a later change of selection can be seen.
    active = false;
    workspace->setSelectedID(QUuid::createUuid());
    session->onTurnComplete()(true, 0.25, u"Done."_s);
    session->onTurnComplete()(true, 0.5, u"Done again."_s);
    const QList<FakeNotificationServer::NotifyCall> calls = settledNotifications();
    ASSERT_EQ(calls.size(), 2);
    for (const auto &call : calls)
        EXPECT_EQ(call.actions, QStringList({BoardNotifier::defaultActionID, u"Open"_s}));

    // A token with no action that follows, then one of another notification's.
    server.invokeAction(calls[0].id, u"unknown"_s, u"stale_TIME1"_s);
    // Of the two actions sent, the unknown one must not activate anything. The spy should
    // therefore hold one entry, with the token that came for this notification and not the one
    // sent for the other.
    server.invokeAction(calls[1].id, BoardNotifier::defaultActionID, u"click_TIME42"_s);
    ASSERT_TRUE(waitFor([&] { return activated.size() == 1; }));
    EXPECT_EQ(activated[0], QVariantList({QVariant::fromValue(session->id()), u"click_TIME42"_s}));
    EXPECT_EQ(workspace->selectedID(), session->id());

    // A server that sends no token: the activation comes without one.
    workspace->setSelectedID(QUuid::createUuid());
    // This notification was given "stale_TIME1" earlier, together with the unknown action. The
    // activation is still expected to carry an empty token, so an old token must not be used for a
    // later click.
    server.invokeAction(calls[0].id, BoardNotifier::defaultActionID);
    ASSERT_TRUE(waitFor([&] { return activated.size() == 2; }));
    EXPECT_EQ(activated[1], QVariantList({QVariant::fromValue(session->id()), QString()}));
    EXPECT_EQ(workspace->selectedID(), session->id());
}

// The session's callback can run after its workspace is destroyed, so it must reach the board
// model and the notifier without going through the workspace.
TEST_F(WorkspaceNotificationsTest, ATurnThatEndsAfterTheWorkspaceIsGoneStillReachesTheBoardModel)
{
    QSignalSpy completed(&boards, &BoardsViewModel::turnDidComplete);
    std::unique_ptr<AgentViewModel> survivor(session);
    // A QObject deletes its children. Without this the workspace would delete the session on
    // reset, and the unique_ptr would then delete it a second time.
    survivor->setParent(nullptr);
    active = true; // a gone workspace has no selection: nobody is watching
    workspace.reset();
    survivor->onTurnComplete()(true, 1.5, u"All green."_s);
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed[0][0].toUuid(), survivor->sessionID());
    const QList<FakeNotificationServer::NotifyCall> calls = settledNotifications();
    // Posted although the application is active, because without a workspace no session counts as
    // selected.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].summary, BoardNotification::sessionCompleted(u"Fix the build"_s).title);
}

// A question has two effects for a session with a card: a notification and a comment stored on the
// card. Without a card it has neither.
TEST_F(WorkspaceNotificationsTest, AQuestionOnACardIsNotifiedAndPostedOnTheCard)
{
    const Column todo = pellox::test::makeColumn(u"To Do"_s, 0);
    const Card card = pellox::test::makeCard(u"Ship 2.0"_s, todo.id);
    const PersistedBoard board = pellox::test::makeBoard(u"Release"_s, {todo}, {card});
    // The board is saved and then loaded, because the model has to know the card before a comment
    // can be added to it.
    boards.store()->save(board);
    pellox::test::runTask(boards.load());

    // Without a card nothing happens.
    session->onNeedsInput()(u"Which branch?"_s);
    session->setBoardRef(BoardRef{.boardID = board.id, .cardID = card.id, .boardTitle = u"Release"_s,
                                  .cardTitle = u"Ship 2.0"_s});
    // The same question as before, now with a card. The single notification expected below shows
    // that the first call posted none.
    session->onNeedsInput()(u"Which branch?"_s);

    const QList<FakeNotificationServer::NotifyCall> calls = settledNotifications();
    ASSERT_EQ(calls.size(), 1);
    const BoardNotification::Text text = BoardNotification::inputNeeded(u"Ship 2.0"_s, u"Release"_s, u"Which branch?"_s);
    EXPECT_EQ(calls[0].summary, text.title);
    EXPECT_EQ(calls[0].body, text.body);
    std::optional<PersistedBoard> stored;
    // The comment is saved in the background, so the board is read again on each try. The lambda
    // fills `stored`, which the checks below then use, and it tests for an empty result before
    // looking at the card.
    ASSERT_TRUE(waitFor([&] {
        stored = boards.store()->load(board.id);
        return stored && !stored->cards.first().comments.isEmpty();
    }));
    ASSERT_EQ(stored->cards.first().comments.size(), 1);
    EXPECT_EQ(stored->cards.first().comments.first().body,
              u"❓ I have a question: Which branch? — open this card's session to answer."_s);
}

} // namespace
