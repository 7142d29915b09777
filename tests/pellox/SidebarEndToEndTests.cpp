// The sidebar and the skills panel in the real application against a
// loopback router: live rows of a running, a waiting, a failed and an idle
// session whose branch waits for a pull request, one under the pointer; the
// skills panel with a starter update merged by the router's helper model (the
// border shown) and a skill edited; the empty states. Each state is saved as
// a screenshot in the light and dark schemes.
#include "AgentCore/SkillCatalog.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Settings/StarterSkills.h"
#include "AppModel/Session/LiveStatus.h"
#include "AppModel/Sidebar/SkillSeedState.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/SessionPane/ComposerField.h"
#include "AppUI/Shell/RootView.h"
#include "AppUI/Shell/SessionListView.h"
#include "AppUI/Sidebar/GradientEmptyState.h"
#include "AppUI/Sidebar/RainbowBorder.h"
#include "AppUI/Sidebar/SkillsPanel.h"
#include "ModelKit/Backend.h"
#include "ModelKit/ModelCatalog.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/app/e2e/AppHarness.h"
#include "support/model/OpenRouterScript.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::ScriptedReply;
using test::ScriptedResponse;

class SidebarEndToEnd : public test::AppHarness {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
        server.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    // Turns by the first user message's text; the skill merge slowly; the
    // other helper calls are refused.
    ScriptedResponse answer(const RecordedRequest &request) const
    {
        const QString body = QString::fromUtf8(request.body);
        if (body.contains(u"<THEIRS>"_s)) {
            const ScriptedReply merged{.text = starter().contents + u"\nMy own rule, merged.\n"_s};
            return ScriptedResponse::eventStream(merged.sse(u"merge"_s), 32, 150);
        }
        if (!QJsonDocument::fromJson(request.body).object().contains(u"tools"_s))
            return ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
        if (body.contains(u"Keep working"_s)) {
            const ScriptedReply slow{.text = u"Working through the invoices, one shop at a time."_s};
            return ScriptedResponse::eventStream(slow.sse(u"slow"_s), 4, 400);
        }
        if (body.contains(u"Edit the notes"_s)) {
            const ScriptedReply edit{.toolName = u"edit_file"_s,
                                     .toolArguments = {{u"path"_s, u"notes.txt"_s},
                                                       {u"old_string"_s, u"hello"_s},
                                                       {u"new_string"_s, u"hi"_s}}};
            return ScriptedResponse::eventStream(edit.sse(u"call_0"_s), 48);
        }
        return ScriptedResponse::json(401, R"({"error":{"code":401,"message":"No auth credentials found"}})");
    }

    static WorkspaceViewModel &workspace() { return WorkspaceViewModel::shared(); }
    static const SkillCatalog::Starter &starter() { return SkillCatalog::starterLibrary().first(); }
    static QString starterPath()
    {
        return QDir(SkillCatalog::globalSkillsDirectory())
            .filePath(SkillCatalog::categoryFolder(starter().category) + u'/' + starter().filename);
    }

    AgentViewModel &openSession(const QString &name) { return openRouterSession(name, server.url()); }
    void send(AgentViewModel &session, const QString &text)
    {
        auto *field = waitForVisible<ComposerField>(u"composerField"_s);
        ASSERT_TRUE(field);
        ASSERT_TRUE(waitFor([&] { return workspace().selectedSession() == &session; }));
        type(field, text);
        key(field, Qt::Key_Return);
    }

    test::KeyringLock keyringLock;
    LoopbackHttpServer server;
};

TEST_F(SidebarEndToEnd, LiveRowsShowRunningWaitingFailedAndReadyForAPullRequest)
{
    start();
    AgentViewModel &failed = openSession(u"atlas"_s);
    send(failed, u"Total the invoices."_s);
    ASSERT_TRUE(waitFor([&] { return !failed.isRunning() && failed.liveStatus() == LiveStatus::failed; },
                        std::chrono::seconds(30)));

    AgentViewModel &ready = openSession(u"bakery"_s);
    PRState pr;
    pr.branch = u"pellox/bakery-menu"_s;
    pr.aheadCount = 2;
    ready.setPrState(pr);
    ready.setSessionTags({u"frontend"_s, u"design"_s});

    AgentViewModel &waiting = openSession(u"cinema"_s);
    waiting.setApprovalPolicy(ApprovalPolicy::manual);
    send(waiting, u"Edit the notes to say hi."_s);
    ASSERT_TRUE(waitFor([&] { return waiting.liveStatus() == LiveStatus::needsApproval; }, std::chrono::seconds(30)));

    AgentViewModel &running = openSession(u"dairy"_s);
    running.setSessionTags({u"data"_s});
    send(running, u"Keep working on the report."_s);
    ASSERT_TRUE(waitFor([&] { return running.liveStatus() == LiveStatus::running; }, std::chrono::seconds(30)));

    RootView *root = qobject_cast<RootView *>(mainWindow().centralWidget());
    ASSERT_TRUE(root);
    SessionListModel &list = root->model().sessionList();
    auto *view = find<SessionListView>(u"sessionList"_s, &mainWindow());
    ASSERT_TRUE(view);
    // Over the ready session's row: its archive button in place of the badge.
    const QRect readyRow = view->visualRect(list.indexOfRow(ready.id()));
    QTest::mouseMove(view->viewport(), readyRow.center());
    ASSERT_TRUE(waitFor([&] { return root->model().hoveredRow() == ready.id(); }));
    screenshot(u"live-rows"_s);

    EXPECT_EQ(waiting.activity(), Activity::waitingForUser);
    EXPECT_EQ(running.activity(), Activity::planning);
    waiting.stop();
    running.stop();
    ASSERT_TRUE(waitFor([&] { return !waiting.isRunning() && !running.isRunning(); }, std::chrono::seconds(30)));
}

TEST_F(SidebarEndToEnd, TheSkillsPanelMergesAStarterUpdateWithItsBorderAndEditsASkill)
{
    start();
    AgentViewModel &session = openSession(u"shop"_s);
    // The starters were seeded at launch; the first one was edited since and
    // the application shipped another text. The launch's seeding writes the
    // files first and their baselines last, off the GUI thread: it is done
    // once the seeded names are stored, and only then may the test's own
    // baselines stand in for the shipped ones.
    ASSERT_TRUE(waitFor([] {
        return StarterSkills::readSeededNames(SettingsStore::standard()).contains(starter().name());
    }));
    ASSERT_TRUE(QFile::exists(starterPath()));
    SkillSeedState::save({{starter().name(), u"the text shipped before\n"_s}});
    {
        QFile file(starterPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((starter().contents + u"\nMy own rule.\n"_s).toUtf8());
    }
    session.refreshSubagents();
    click(waitForVisible(u"skillsToggle"_s));
    auto *panel = waitForVisible<SkillsPanel>(u"SkillsPanel"_s);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitFor([&] { return find(u"updatesBanner"_s, panel); }));
    const QString row = u"skillRow:"_s + starter().name();
    QWidget *merge = nullptr;
    ASSERT_TRUE(waitFor([&] {
        QWidget *found = find(row, panel);
        return found && (merge = find(u"mergeButton"_s, found)) && merge->isVisible();
    }));
    click(merge);
    ASSERT_TRUE(waitFor([&] { return find(row, panel) && find<RainbowBorder>(u"RainbowBorder"_s, find(row, panel)); }));
    screenshot(u"merging"_s);
    ASSERT_TRUE(waitFor([&] { return session.skillMergeNotes().value(starter().name()) == u"Merged ✓ — review it below."_s; },
                        std::chrono::seconds(30)));
    ASSERT_TRUE(waitFor([&] { return !find(u"updatesBanner"_s, panel); }));

    // Read and edit the merged skill.
    click(find(u"chevron"_s, find(row, panel)));
    ASSERT_TRUE(waitFor([&] { return find(u"editButton"_s, find(row, panel)); }));
    click(find(u"editButton"_s, find(row, panel)));
    QPlainTextEdit *editor = nullptr;
    ASSERT_TRUE(waitFor([&] { return (editor = find<QPlainTextEdit>(u"skillEditor"_s, find(row, panel))); }));
    EXPECT_TRUE(editor->toPlainText().contains(u"My own rule, merged."_s));
    screenshot(u"editing"_s);
}

TEST_F(SidebarEndToEnd, EmptyStatesWithNoSession)
{
    start();
    while (!workspace().live().isEmpty()) {
        const qsizetype open = workspace().live().size();
        workspace().close(workspace().live().first()->id());
        ASSERT_TRUE(waitFor([&] { return workspace().live().size() < open; }));
    }
    auto *empty = waitForVisible<GradientEmptyState>(u"noSession"_s);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->title(), u"No session"_s);
    EXPECT_EQ(empty->message(), u"Create a session to begin."_s);
    EXPECT_FALSE(empty->showsLogo());
    screenshot(u"no-session"_s);
}

} // namespace
} // namespace pellox
