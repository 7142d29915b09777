// The workspace model from end to end, as a user meets it: started over a
// store of saved sessions on a real git repository, it lists them, opens
// one, isolates a second session on the same repository in a worktree,
// deletes that session keeping its uncommitted work on a commit of its
// branch, and takes the answer to an approval from a notification action on
// the session bus.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "support/GitRepo.h"
#include "support/Printers.h"
#include "support/app/FakeNotificationServer.h"
#include "support/app/NotifyingWorkspaceFixture.h"
#include "support/app/PendingAnswers.h"
#include "support/app/WorkspaceFixture.h"

#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeNotificationServer;
using pellox::test::answerOf;
using pellox::test::git;
using pellox::test::runTask;
using pellox::test::sessionIDs;
using pellox::test::waitFor;

namespace {

// Real git on a busy machine: the deadline only guards against a hang.
constexpr std::chrono::minutes gitDeadline{3};

class WorkspaceScenarioTest : public pellox::test::NotifyingWorkspaceFixture {
protected:
    static QDateTime hoursAgo(int hours) { return QDateTime::currentDateTimeUtc().addSecs(-3600 * hours); }

    // A stored session with a conversation, so that opening it gives a session with content.
    PersistedSession storeConversation(const QString &title, const QString &folder, const QDateTime &updatedAt,
                                       bool archived = false)
    {
        PersistedSession session = storeSession(title, folder, updatedAt, archived);
        session.history = {ChatMessage{.role = ChatMessage::Role::user, .content = u"Where does it fail?"_s}};
        files.save(session);
        return session;
    }

    AgentViewModel *newest() const { return workspace->live().isEmpty() ? nullptr : workspace->live().last(); }

    pellox::test::IsolatedGitConfig m_gitConfig;
    pellox::test::TempWorkspace m_repos;
};

TEST_F(WorkspaceScenarioTest, ListsOpensIsolatesDeletesKeepingWorkAndAnswersFromANotification)
{
    const QString repo = m_repos.path(u"repo"_s);
    pellox::test::initRepository(repo);
    const QUrl repoURL = QUrl::fromLocalFile(repo);
    const PersistedSession parser = storeConversation(u"Parser work"_s, repo, hoursAgo(1));
    const PersistedSession notes = storeConversation(u"Notes"_s, m_home.root(), hoursAgo(2));
    const PersistedSession old = storeConversation(u"Old release"_s, repo, hoursAgo(30), true);

    // Started over the store: the saved and archived lists, newest first.
    WorkspaceViewModel &ws = make();
    EXPECT_EQ(sessionIDs(ws.saved()), (std::vector<QUuid>{parser.id, notes.id}));
    EXPECT_EQ(sessionIDs(ws.archived()), std::vector<QUuid>{old.id});
    ASSERT_EQ(ws.live().size(), 1);

    // Opening one: a live session on the repository, selected.
    runTask(ws.open(parser.id));
    ASSERT_EQ(ws.live().size(), 2);
    AgentViewModel *opened = newest();
    EXPECT_EQ(opened->sessionID(), parser.id);
    EXPECT_EQ(opened->sessionTitle(), u"Parser work"_s);
    EXPECT_EQ(opened->workingDirectory(), repoURL);
    EXPECT_FALSE(opened->isIsolated());
    EXPECT_FALSE(opened->isBlank());
    EXPECT_EQ(ws.selectedID(), opened->id());
    EXPECT_TRUE(ws.isInUse(repoURL));
    EXPECT_EQ(sessionIDs(ws.recentNotLive()), std::vector<QUuid>{notes.id});

    // Second sessions on the same repository are isolated in worktrees, and
    // deleting one keeps its uncommitted work on its branch, whether it has
    // a conversation or none (a blank one is also removed by its close).
    const QRegularExpression layout(u"^"_s + QRegularExpression::escape(repo) + u"/\\.pellox/worktrees/(s-[0-9A-F]{6})$"_s);
    for (const bool conversed : {false, true}) {
        SCOPED_TRACE(conversed ? "with a conversation" : "blank");
        const qsizetype liveBefore = ws.live().size();
        ws.newSession(repoURL);
        ASSERT_TRUE(waitFor([&] { return ws.live().size() == liveBefore + 1; }, gitDeadline));
        AgentViewModel *isolated = newest();
        ASSERT_TRUE(isolated->isIsolated());
        EXPECT_EQ(ws.selectedID(), isolated->id());
        EXPECT_EQ(isolated->repoHome(), repoURL);
        const QString folder = isolated->workingDirectory().toLocalFile();
        const QRegularExpressionMatch match = layout.match(folder);
        ASSERT_TRUE(match.hasMatch()) << folder.toStdString();
        const QString branch = u"pellox/"_s + match.captured(1);
        EXPECT_EQ(git(folder, {u"branch"_s, u"--show-current"_s}), branch);
        // The worktree never shows as a change of the main checkout.
        EXPECT_EQ(git(repo, {u"status"_s, u"--porcelain"_s}), QString());

        QFile work(folder + u"/parser.c"_s);
        ASSERT_TRUE(work.open(QIODevice::WriteOnly));
        work.write("int parse(void) { return 0; }\n");
        work.close();
        if (conversed)
            isolated->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"Start the parser"_s}});

        const QUuid sessionID = isolated->sessionID();
        QStringList notices;
        const QMetaObject::Connection watch = QObject::connect(&ws, &WorkspaceViewModel::noticeChanged, &ws, [&] {
            if (ws.notice())
                notices << *ws.notice();
        });
        ws.remove(sessionID);
        EXPECT_EQ(ws.live().size(), liveBefore);
        EXPECT_EQ(ws.liveSession(sessionID), nullptr);
        EXPECT_FALSE(ws.worktrees().contains(isolated->id()));
        const QString kept = u"Kept branch "_s + branch + u" — its commits weren't merged. Recover with: git switch "_s
            + branch;
        ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(folder) && ws.notice() == kept; }, gitDeadline))
            << ws.notice().value_or(u"no notice"_s).toStdString();
        EXPECT_EQ(git(repo, {u"log"_s, u"-1"_s, u"--format=%s"_s, branch}), u"pellox: WIP (session closed)"_s);
        EXPECT_EQ(git(repo, {u"show"_s, branch + u":parser.c"_s}), u"int parse(void) { return 0; }"_s);
        EXPECT_FALSE(git(repo, {u"worktree"_s, u"list"_s}).contains(folder));
        EXPECT_TRUE(waitFor([&] { return !storedFilesExist(sessionID); }));
        // One removal, reported once: no other notice on the way.
        runTask(ws.refresh());
        QObject::disconnect(watch);
        EXPECT_EQ(notices.join(u"\n"_s).toStdString(), kept.toStdString());
    }
    EXPECT_EQ(git(repo, {u"status"_s, u"--porcelain"_s}), QString());
    EXPECT_EQ(sessionIDs(ws.saved()), (std::vector<QUuid>{parser.id, notes.id}));

    // An approval parked on the opened session, while another one is
    // selected, is posted and answered from the notification's action.
    ws.setSelectedID(ws.live().first()->id());
    const ApprovalRequest request{.id = QUuid::createUuid(), .toolName = u"bash"_s, .summary = u"make test"_s,
                                  .safety = SafetyClass::gated};
    const OneShot<bool> shot = pellox::test::parkApproval(*opened, request);
    opened->onNeedsApproval()(request);
    ASSERT_TRUE(waitFor([&] {
        return std::ranges::any_of(server.notifyCalls(), [](const FakeNotificationServer::NotifyCall &call) {
            return call.summary == u"Approve “bash”?"_s;
        });
    }));
    const FakeNotificationServer::NotifyCall posted = server.notifyCalls().last();
    EXPECT_EQ(posted.body, u"Parser work\nmake test"_s);
    // Once a second notice posted after it has arrived, the notifier has read the server's id for it.
    for (const QString &marker : {u"marker 1"_s, u"marker 2"_s}) {
        notifier.post(marker, QString());
        ASSERT_TRUE(waitFor([&] { return server.notifyCalls().last().summary == marker; }));
    }
    server.invokeAction(posted.id, BoardNotifier::allowActionID);
    ASSERT_TRUE(waitFor([&] { return shot.isAnswered(); }));
    EXPECT_TRUE(answerOf(shot));
    EXPECT_EQ(opened->pendingApproval(), std::nullopt);
    EXPECT_TRUE(waitFor([&] { return server.closeCalls().contains(posted.id); }));
}

} // namespace
