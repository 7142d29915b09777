// Desktop notifications through a stand-in notification server on the test
// session bus, on a connection of its own, so every call and signal crosses the bus.
#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Shell/StartupGate.h"

#include "AppModel/Workspace/SessionDefaults.h"
#include "support/Deadlines.h"
#include "support/app/FakeNotificationServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <QDBusServiceWatcher>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeNotificationServer;

namespace {

constexpr std::chrono::seconds kDeadline(10);

struct Answer {
    QUuid sessionID;
    QUuid requestID;
    ApprovalNotificationAction action;

    friend bool operator==(const Answer &, const Answer &) = default;
};

// The notifier and what it answered, over a server that tests drive.
class BoardNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "run inside scripts/test-env.sh for a session bus";
        SessionDefaults::setBoardNotificationsEnabled(true);
    }
    void TearDown() override { SessionDefaults::setBoardNotificationsEnabled(true); }

    std::unique_ptr<BoardNotifier> makeNotifier()
    {
        return std::make_unique<BoardNotifier>(
            [this](const QUuid &session, const QUuid &request, ApprovalNotificationAction action) {
                answers.append({session, request, action});
            });
    }

    // Posts an approval and waits for the server's id.
    static uint postApproval(BoardNotifier &notifier, FakeNotificationServer &server, const ApprovalNotification &approval)
    {
        const qsizetype before = server.notifyCalls().size();
        notifier.postApproval(approval);
        if (!test::eventually([&] { return server.notifyCalls().size() == before + 1; }, kDeadline))
            return 0;
        // The notifier has the id once it has read the reply: wait for a later round trip.
        notifier.post(u"marker"_s, QString());
        if (!test::eventually([&] { return server.notifyCalls().size() == before + 2; }, kDeadline))
            return 0;
        return server.notifyCalls().at(before).id;
    }

    // Every signal the server emitted before this one has reached the notifier
    // once this one has: a valid answer that must be the only one recorded.
    void expectOnlyAnswerAfter(FakeNotificationServer &server, uint id, const Answer &answer)
    {
        server.invokeAction(id, BoardNotifier::denyActionID);
        ASSERT_TRUE(test::eventually([&] { return !answers.isEmpty(); }, kDeadline));
        EXPECT_EQ(answers, QList<Answer>({answer}));
    }

    QList<Answer> answers;
    const QUuid sessionID = QUuid::createUuid();
    const QUuid requestID = QUuid::createUuid();
};

ApprovalNotification approval(const QUuid &sessionID, const QUuid &requestID, const QString &subtitle = u"Fix the build"_s)
{
    return ApprovalNotification::forRequest(u"bash"_s, subtitle, u"make -j4"_s, sessionID, requestID);
}

const QStringList kApprovalActions = {u"default"_s, u"Open"_s, u"pellox.approval.allow"_s, u"Allow"_s,
                                      u"pellox.approval.allow-all"_s, u"Allow all this session"_s,
                                      u"pellox.approval.deny"_s, u"Deny"_s};

// Sends a signal that claims to be the server's from a connection that does
// not own its name, and waits until the bus has taken it.
void sendFromAnotherConnection(uint id, const QString &actionKey)
{
    const QString name = u"pellox-test-intruder-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QDBusConnection intruder = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        QDBusMessage signal = QDBusMessage::createSignal(u"/org/freedesktop/Notifications"_s,
                                                         u"org.freedesktop.Notifications"_s, u"ActionInvoked"_s);
        signal << id << actionKey;
        ASSERT_TRUE(intruder.send(signal));
        // The bus handles one connection's messages in order: once it answers
        // this, it has routed the signal.
        ASSERT_TRUE(intruder.interface()->isServiceRegistered(u"org.freedesktop.Notifications"_s).value());
    }
    QDBusConnection::disconnectFromBus(name);
}

// An approval notification already shown by the server, as `id`.
class PostedApprovalTest : public BoardNotifierTest {
protected:
    void SetUp() override
    {
        BoardNotifierTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(server.isRegistered());
        notifier = makeNotifier();
        id = postApproval(*notifier, server, approval(sessionID, requestID));
        ASSERT_NE(id, 0u);
    }

    FakeNotificationServer server;
    std::unique_ptr<BoardNotifier> notifier;
    uint id = 0;
};

} // namespace

// Asked once however often it is called, again once the settings window resets the flag.
TEST_F(BoardNotifierTest, AsksForCapabilitiesOnceAndAgainAfterAReset)
{
    FakeNotificationServer server;
    ASSERT_TRUE(server.isRegistered());
    auto notifier = makeNotifier();
    QSignalSpy finished(notifier.get(), &BoardNotifier::authorizationFinished);
    notifier->requestAuthorizationIfNeeded();
    notifier->requestAuthorizationIfNeeded();
    EXPECT_TRUE(notifier->requestedAuthorization());
    ASSERT_TRUE(test::eventually([&] { return finished.size() == 1; }, kDeadline));
    notifier->requestAuthorizationIfNeeded();
    EXPECT_EQ(server.capabilitiesCalls(), 1);
    EXPECT_EQ(notifier->authorizationErrorDescription(), std::nullopt);

    server.failCapabilities(u"notifications are switched off"_s);
    notifier->setRequestedAuthorization(false);
    notifier->requestAuthorizationIfNeeded();
    ASSERT_TRUE(test::eventually([&] { return finished.size() == 2; }, kDeadline));
    EXPECT_EQ(server.capabilitiesCalls(), 2);
    EXPECT_EQ(notifier->authorizationErrorDescription(), u"notifications are switched off"_s);

    // A failed question still lets notices through, plainly.
    const uint id = postApproval(*notifier, server, approval(sessionID, requestID));
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(server.notifyCalls().front().actions.isEmpty());
}

TEST_F(BoardNotifierTest, AnApprovalIsPostedWithItsActionsWhenTheServerShowsActions)
{
    struct Case {
        QStringList capabilities;
        QString subtitle;
        QString body;
        QStringList actions;
    };
    const QList<Case> cases = {
        {{u"body"_s, u"actions"_s}, u"Fix the build"_s, u"Fix the build\nmake -j4"_s, kApprovalActions},
        {{u"body"_s, u"actions"_s}, QString(), u"make -j4"_s, kApprovalActions},
        {{u"body"_s}, u"Fix the build"_s, u"Fix the build\nmake -j4"_s, {}},
    };
    for (const Case &c : cases) {
        FakeNotificationServer server(c.capabilities);
        ASSERT_TRUE(server.isRegistered());
        auto notifier = makeNotifier();
        // Not asked beforehand: the post asks and waits for the answer.
        ASSERT_NE(postApproval(*notifier, server, approval(sessionID, requestID, c.subtitle)), 0u);
        const FakeNotificationServer::NotifyCall &call = server.notifyCalls().front();
        EXPECT_EQ(call.appName, u"pellox"_s);
        EXPECT_EQ(call.replacesId, 0u);
        EXPECT_EQ(call.summary, u"Approve “bash”?"_s);
        EXPECT_EQ(call.body, c.body);
        EXPECT_EQ(call.actions, c.actions) << c.capabilities.join(u',').toStdString();
        EXPECT_EQ(call.appIcon, u"co.brennwick.pellox"_s);
        EXPECT_EQ(call.hints.value(u"desktop-entry"_s), QVariant(u"co.brennwick.pellox"_s));
        // Sent as a byte, as the protocol has it: the turn waits, so critical.
        EXPECT_EQ(call.hints.value(u"urgency"_s).typeId(), QMetaType::UChar);
        EXPECT_EQ(call.hints.value(u"urgency"_s).value<uchar>(), 2);
        // The category, as the server's bus message carries it: a string.
        EXPECT_EQ(call.hints.value(u"category"_s).typeId(), QMetaType::QString);
        EXPECT_EQ(call.hints.value(u"category"_s).toString(), u"x-pellox.approval"_s);
        EXPECT_EQ(call.expireTimeout, -1);
        EXPECT_EQ(server.capabilitiesCalls(), 1);
    }
}

// Nothing goes out while the setting is off; withdrawing still does.
TEST_F(PostedApprovalTest, NothingIsPostedWithBoardNotificationsOff)
{
    SessionDefaults::setBoardNotificationsEnabled(false);
    notifier->post(u"“Card” finished"_s, u"body"_s);
    notifier->postApproval(approval(sessionID, QUuid::createUuid()));
    notifier->removeApprovalNotification(requestID);
    SessionDefaults::setBoardNotificationsEnabled(true);
    notifier->post(u"after"_s, QString());
    ASSERT_TRUE(test::eventually([&] { return server.notifyCalls().size() == 3; }, kDeadline));
    EXPECT_EQ(server.notifyCalls().back().summary, u"after"_s);
    EXPECT_EQ(server.closeCalls(), QList<uint>({id}));
}

TEST_F(PostedApprovalTest, EachActionFromTheServerAnswersThroughTheResponder)
{
    const QList<std::pair<QString, ApprovalNotificationAction>> cases = {
        {u"pellox.approval.allow"_s, ApprovalNotificationAction::allow},
        {u"pellox.approval.allow-all"_s, ApprovalNotificationAction::allowAll},
        {u"pellox.approval.deny"_s, ApprovalNotificationAction::deny},
        {u"default"_s, ApprovalNotificationAction::open},
    };
    for (const auto &[key, action] : cases) {
        answers.clear();
        server.invokeAction(id, key);
        ASSERT_TRUE(test::eventually([&] { return !answers.isEmpty(); }, kDeadline)) << key.toStdString();
        EXPECT_EQ(answers, QList<Answer>({{sessionID, requestID, action}})) << key.toStdString();
    }
}

// A notifier made while the application starts listens to the server only
// once the window has painted, or as soon as it first speaks to the server:
// an approval posted before then is answered all the same.
TEST_F(BoardNotifierTest, MadeDuringTheStartAnApprovalPostedBeforeTheWindowPaintedIsAnswered)
{
    FakeNotificationServer server;
    ASSERT_TRUE(server.isRegistered());
    StartupGate::hold();
    const std::unique_ptr<BoardNotifier> early = makeNotifier();
    const uint id = postApproval(*early, server, approval(sessionID, requestID));
    ASSERT_NE(id, 0u);
    server.invokeAction(id, BoardNotifier::allowActionID);
    ASSERT_TRUE(test::eventually([&] { return !answers.isEmpty(); }, kDeadline));
    EXPECT_EQ(answers, QList<Answer>({{sessionID, requestID, ApprovalNotificationAction::allow}}));
    StartupGate::open();
    answers.clear();
    expectOnlyAnswerAfter(server, id, {sessionID, requestID, ApprovalNotificationAction::deny});
}

// Only the server that showed a notification answers for it, and only for ours.
TEST_F(PostedApprovalTest, ActionsFromOtherConnectionsUnknownIdsOrUnknownKeysAreIgnored)
{
    sendFromAnotherConnection(id, BoardNotifier::allowAllActionID);
    server.invokeAction(id + 100, BoardNotifier::allowAllActionID);
    server.invokeAction(id, u"pellox.approval.everything"_s);
    expectOnlyAnswerAfter(server, id, {sessionID, requestID, ApprovalNotificationAction::deny});
}

// A server that takes over the name knows none of the old ids, even where its own numbers repeat them.
TEST_F(BoardNotifierTest, ANewServerCannotAnswerForTheOldOnesIds)
{
    // Held across both servers, so no other process takes the name in between.
    const pellox::test::DesktopServicesLock lock;
    ASSERT_TRUE(lock.isHeld());
    auto notifier = makeNotifier();
    uint oldId = 0;
    {
        FakeNotificationServer old;
        ASSERT_TRUE(old.isRegistered());
        oldId = postApproval(*notifier, old, approval(sessionID, requestID));
        ASSERT_NE(oldId, 0u);
    }
    FakeNotificationServer server;
    ASSERT_TRUE(server.isRegistered());
    server.invokeAction(oldId, BoardNotifier::allowActionID);
    const QUuid newRequest = QUuid::createUuid();
    const uint id = postApproval(*notifier, server, approval(sessionID, newRequest));
    ASSERT_EQ(id, oldId);
    EXPECT_TRUE(answers.isEmpty());
    expectOnlyAnswerAfter(server, id, {sessionID, newRequest, ApprovalNotificationAction::deny});
}

// The bus may hand over announcements of the name that went out before the
// notifier listened: the arrival of the server it talks to, or the departure
// of an earlier one. Its notifications on screen still answer.
TEST_F(BoardNotifierTest, ALateAnnouncementOfTheSameServerKeepsItsNotifications)
{
    const pellox::test::DesktopServicesLock lock;
    ASSERT_TRUE(lock.isHeld());
    FakeNotificationServer server;
    ASSERT_TRUE(server.isRegistered());
    auto notifier = makeNotifier();
    const uint id = postApproval(*notifier, server, approval(sessionID, requestID));
    ASSERT_NE(id, 0u);
    auto *watcher = notifier->findChild<QDBusServiceWatcher *>();
    ASSERT_TRUE(watcher);
    const QString name = u"org.freedesktop.Notifications"_s;
    Q_EMIT watcher->serviceOwnerChanged(name, u":1.9999"_s, QString());
    Q_EMIT watcher->serviceOwnerChanged(name, QString(), server.uniqueName());
    expectOnlyAnswerAfter(server, id, {sessionID, requestID, ApprovalNotificationAction::deny});
    EXPECT_EQ(server.capabilitiesCalls(), 1);
}

TEST_F(PostedApprovalTest, RemovingAnApprovalClosesItsNotification)
{
    notifier->removeApprovalNotification(requestID);
    ASSERT_TRUE(test::eventually([&] { return server.closeCalls() == QList<uint>({id}); }, kDeadline));
    // Withdrawn: a late click on it answers nothing.
    server.invokeAction(id, BoardNotifier::allowActionID);

    // Withdrawn before the server gave its id: closed as soon as it does.
    const QUuid quick = QUuid::createUuid();
    notifier->postApproval(approval(sessionID, quick));
    notifier->removeApprovalNotification(quick);
    ASSERT_TRUE(test::eventually([&] { return server.closeCalls().size() == 2; }, kDeadline));
    EXPECT_EQ(server.closeCalls().back(), server.notifyCalls().back().id);

    // Dismissed by the user: forgotten.
    const QUuid dismissed = QUuid::createUuid();
    const uint dismissedId = postApproval(*notifier, server, approval(sessionID, dismissed));
    ASSERT_NE(dismissedId, 0u);
    server.dismiss(dismissedId);
    server.invokeAction(dismissedId, BoardNotifier::allowActionID);

    const QUuid last = QUuid::createUuid();
    const uint lastId = postApproval(*notifier, server, approval(sessionID, last));
    ASSERT_NE(lastId, 0u);
    expectOnlyAnswerAfter(server, lastId, {sessionID, last, ApprovalNotificationAction::deny});
    EXPECT_EQ(server.closeCalls().size(), 2);
}

// Withdrawn while the server's capabilities were still being asked: never sent.
TEST_F(BoardNotifierTest, AnApprovalWithdrawnBeforeItWasSentIsNeverSent)
{
    FakeNotificationServer server;
    ASSERT_TRUE(server.isRegistered());
    auto notifier = makeNotifier();
    notifier->postApproval(approval(sessionID, requestID));
    notifier->removeApprovalNotification(requestID);
    notifier->post(u"after"_s, QString());
    ASSERT_TRUE(test::eventually([&] { return !server.notifyCalls().isEmpty(); }, kDeadline));
    EXPECT_EQ(server.notifyCalls().size(), 1);
    EXPECT_EQ(server.notifyCalls().front().summary, u"after"_s);
    EXPECT_TRUE(server.closeCalls().isEmpty());
}

// A server that renders markup gets the texts escaped; one that does not gets them as they are.
TEST_F(BoardNotifierTest, TextsAreEscapedForAServerThatRendersMarkup)
{
    const QString tool = u"<b>bash</b>"_s;
    const QString card = u"Card <a href=\"https://example.invalid/\">here</a>"_s;
    const QString summary = u"rm -rf build && echo <i>done</i>"_s;
    struct Case {
        QStringList capabilities;
        QString summary;
        QString body;
    };
    const QList<Case> cases = {
        {{u"body"_s, u"actions"_s, u"body-markup"_s, u"body-hyperlinks"_s},
         u"Approve “&lt;b&gt;bash&lt;/b&gt;”?"_s,
         u"Card &lt;a href=&quot;https://example.invalid/&quot;&gt;here&lt;/a&gt;\nrm -rf build &amp;&amp; echo &lt;i&gt;done&lt;/i&gt;"_s},
        {{u"body"_s, u"actions"_s}, u"Approve “<b>bash</b>”?"_s, card + u'\n' + summary},
    };
    for (const Case &c : cases) {
        FakeNotificationServer server(c.capabilities);
        ASSERT_TRUE(server.isRegistered());
        auto notifier = makeNotifier();
        ASSERT_NE(postApproval(*notifier, server,
                               ApprovalNotification::forRequest(tool, card, summary, sessionID, requestID)),
                  0u);
        EXPECT_EQ(server.notifyCalls().front().summary, c.summary);
        EXPECT_EQ(server.notifyCalls().front().body, c.body);
        // The plain notice after it too.
        notifier->post(card, summary);
        ASSERT_TRUE(test::eventually([&] { return server.notifyCalls().size() == 3; }, kDeadline));
        EXPECT_EQ(server.notifyCalls().back().summary + u'\n' + server.notifyCalls().back().body, c.body);
    }
}

// The finished-turn and input-needed notices: as given, without buttons, never replacing one another.
TEST_F(BoardNotifierTest, FinishedTurnAndInputNeededNoticesArePostedAsGiven)
{
    FakeNotificationServer server;
    ASSERT_TRUE(server.isRegistered());
    auto notifier = makeNotifier();
    const BoardNotification::Text finished = BoardNotification::sessionCompleted(u"Refactor the parser"_s);
    const BoardNotification::Text question =
        BoardNotification::inputNeeded(u"Parser"_s, u"Sprint"_s, u"Which grammar should it follow?"_s);
    notifier->post(finished);
    notifier->post(finished);
    notifier->post(question);
    ASSERT_TRUE(test::eventually([&] { return server.notifyCalls().size() == 3; }, kDeadline));
    const QList<FakeNotificationServer::NotifyCall> &calls = server.notifyCalls();
    EXPECT_EQ(calls[0].summary, u"“Refactor the parser” finished"_s);
    EXPECT_EQ(calls[0].body, u"pellox finished its turn. Open the session to review."_s);
    EXPECT_EQ(calls[2].summary, u"“Parser” has a question for you"_s);
    EXPECT_EQ(calls[2].body,
              u"On the Sprint board: Which grammar should it follow?. Open the card's session to answer."_s);
    for (const auto &call : calls) {
        EXPECT_EQ(call.appName, u"pellox"_s);
        EXPECT_EQ(call.replacesId, 0u);
        EXPECT_TRUE(call.actions.isEmpty());
        EXPECT_EQ(call.appIcon, u"co.brennwick.pellox"_s);
        EXPECT_EQ(call.hints.value(u"desktop-entry"_s), QVariant(u"co.brennwick.pellox"_s));
        EXPECT_EQ(call.hints.value(u"urgency"_s).value<uchar>(), 1);
        EXPECT_FALSE(call.hints.contains(u"category"_s));
    }
    EXPECT_NE(calls[0].id, calls[1].id);
}

// Other test processes share the bus, and each asks whichever server holds
// the name: a test counts only what its own process sent.
TEST_F(BoardNotifierTest, AnotherProcessOnTheBusIsAnsweredButNotCounted)
{
    FakeNotificationServer server;
    ASSERT_TRUE(server.isRegistered());
    QProcess other;
    other.start(u"dbus-send"_s, {u"--session"_s, u"--print-reply"_s, u"--dest=org.freedesktop.Notifications"_s,
                                 u"/org/freedesktop/Notifications"_s, u"org.freedesktop.Notifications.GetCapabilities"_s});
    // The server answers on this thread: its event loop runs meanwhile.
    ASSERT_TRUE(test::eventually([&] { return other.state() == QProcess::NotRunning; }, kDeadline));
    EXPECT_TRUE(other.readAllStandardOutput().contains("actions"));
    EXPECT_EQ(server.capabilitiesCalls(), 0);

    auto notifier = makeNotifier();
    notifier->post(u"Here"_s, QString());
    ASSERT_TRUE(test::eventually([&] { return server.notifyCalls().size() == 1; }, kDeadline));
    EXPECT_EQ(server.capabilitiesCalls(), 1);
    EXPECT_EQ(server.notifyCalls().front().summary, u"Here"_s);
    EXPECT_EQ(server.notifyCalls().front().id, 1u);
}

// Without a session bus it does nothing at all.
TEST(BoardNotifierWithoutBus, DoesNothing)
{
    BoardNotifier notifier({}, QDBusConnection(QString()));
    notifier.requestAuthorizationIfNeeded();
    notifier.post(u"title"_s, u"body"_s);
    notifier.removeApprovalNotification(QUuid::createUuid());
    EXPECT_FALSE(notifier.requestedAuthorization());
}
