// The workspace model's start: its first session, the first reload of the
// lists, and a workspace without a store.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "support/Printers.h"
#include "support/app/WorkspaceFixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

using WorkspaceStartTest = pellox::test::WorkspaceFixture;

TEST_F(WorkspaceStartTest, TheFirstSessionOpensOnTheHomeFolderSelectedAndTheListsFillIn)
{
    // Both sessions are stored before make(), because the lists checked below come from what the
    // store holds when the workspace starts.
    const PersistedSession earlier = storeSession(u"Earlier"_s, m_home.root());
    // The last argument marks this one archived, so it has to turn up in archived() and not beside
    // the earlier one in saved().
    const PersistedSession old = storeSession(u"Old"_s, m_home.root(), QDateTime::currentDateTimeUtc().addDays(-3), true);
    WorkspaceViewModel &ws = make();

    ASSERT_EQ(ws.live().size(), 1);
    AgentViewModel *first = ws.live().first();
    EXPECT_EQ(ws.selectedID(), first->id());
    EXPECT_EQ(ws.selectedSession(), first);
    EXPECT_EQ(first->workingDirectory(), QUrl::fromLocalFile(m_home.root()));
    EXPECT_FALSE(first->isIsolated());
    EXPECT_FALSE(first->wantsLazyIsolation());
    EXPECT_EQ(ws.sessionRepo().value(first->id()), QUrl::fromLocalFile(m_home.root()));
    ASSERT_EQ(ws.saved().size(), 1);
    EXPECT_EQ(ws.saved().first().id, earlier.id);
    ASSERT_EQ(ws.archived().size(), 1);
    EXPECT_EQ(ws.archived().first().id, old.id);
    // The path equals the home folder only once `sub/..` is folded away, so a plain comparison of
    // the text would miss it.
    EXPECT_TRUE(ws.isInUse(QUrl::fromLocalFile(m_home.root() + u"/sub/.."_s)));
}

TEST_F(WorkspaceStartTest, AlwaysWorktreesMarksTheFirstSessionForLazyIsolation)
{
    // Set before make(), since the first session is created during the start.
    SessionDefaults::setAlwaysWorktrees(true);
    WorkspaceViewModel &ws = make();
    EXPECT_TRUE(ws.live().first()->wantsLazyIsolation());
    // The setting is static, and an EXPECT above does not end the test, so this reset is reached
    // even when the check fails.
    SessionDefaults::setAlwaysWorktrees(false);
}

TEST_F(WorkspaceStartTest, WithoutAStoreThereIsOneSessionAndNoLists)
{
    services.store = nullptr;
    WorkspaceViewModel &ws = make();
    EXPECT_EQ(ws.live().size(), 1);
    EXPECT_TRUE(ws.saved().isEmpty());
    EXPECT_TRUE(ws.archived().isEmpty());
}

} // namespace
