// The pull-request controls by state: button titles and symbols, the branch
// label and its help, the buttons' help, the open button's address (web
// addresses only), and where the refresh loop ends.
#include "AppModel/SessionPane/PRControls.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::SessionPane;

namespace {

// Branch, base and upstream are fixed, so a case states just what it varies. Without a status and
// address the result stands for a branch that has no pull request yet.
PRState state(qint64 ahead, bool dirty, std::optional<PRStatus> status = std::nullopt,
              std::optional<QString> url = std::nullopt)
{
    PRState made;
    made.branch = u"pellox/shop"_s;
    made.base = u"main"_s;
    made.aheadCount = ahead;
    made.isDirty = dirty;
    made.hasUpstream = true;
    made.status = status;
    made.openPRURL = std::move(url);
    return made;
}

const QString pr = u"https://github.com/acme/shop/pull/7"_s;

} // namespace

TEST(PRControlsTest, ButtonTitleAndSymbolByState)
{
    struct Case {
        PRState state;
        bool creating;
        QString title;
        QString icon;
    };
    // An existing pull request is recognised by its address: the last row is merged but has none,
    // and so it still offers to create one. Uncommitted changes don't alter the title of a closed
    // one.
    const Case cases[] = {
        {state(2, false), false, u"Create PR"_s, u"arrow.triangle.pull"_s},
        {state(2, false), true, u"Creating…"_s, u"arrow.triangle.pull"_s},
        {state(0, false, PRStatus::open, pr), false, u"View PR"_s, u"arrow.triangle.pull"_s},
        {state(0, false, PRStatus::merged, pr), false, u"Merged"_s, u"checkmark.seal.fill"_s},
        {state(0, true, PRStatus::closed, pr), false, u"PR closed"_s, u"xmark.circle"_s},
        {state(0, true, PRStatus::merged), false, u"Create PR"_s, u"arrow.triangle.pull"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(prButtonTitle(c.state, c.creating), c.title);
        // The symbol takes no creating flag, so it holds still while the title changes to
        // "Creating…".
        EXPECT_EQ(prButtonIcon(c.state), c.icon) << c.title.toStdString();
    }
    EXPECT_EQ(prOpenTint(state(0, false, PRStatus::merged, pr)), ColorRole::purple);
    EXPECT_EQ(prOpenTint(state(0, false, PRStatus::closed, pr)), ColorRole::gray);
    EXPECT_EQ(prOpenTint(state(0, false, PRStatus::open, pr)), ColorRole::blue);
}

TEST(PRControlsTest, BranchLabelAndHelpTexts)
{
    // Commits ahead win over uncommitted changes: this state has both, and just the count is
    // shown.
    EXPECT_EQ(prBranchDetail(state(2, true)), u"· 2 ahead of main"_s);
    EXPECT_EQ(prBranchDetail(state(0, true)), u"· uncommitted changes"_s);
    EXPECT_EQ(prBranchDetail(state(0, false)), QString());
    // Base and upstream are removed together. Without a base, "of main" and the arrow disappear;
    // without an upstream, the help gains its second line.
    PRState noBase = state(1, false);
    noBase.base.clear();
    noBase.hasUpstream = false;
    EXPECT_EQ(prBranchDetail(noBase), u"· 1 ahead"_s);
    EXPECT_EQ(prBranchHelp(noBase), u"Branch pellox/shop\nNot yet pushed"_s);
    EXPECT_EQ(prBranchHelp(state(1, false)), u"Branch pellox/shop → main"_s);
    EXPECT_EQ(prCreateHelp(state(2, false)),
              u"Commit, push pellox/shop, and create a pull request on GitHub (base: main)"_s);
    // With no base the parenthesis is dropped whole, not left with an empty name.
    EXPECT_EQ(prCreateHelp(noBase), u"Commit, push pellox/shop, and create a pull request on GitHub"_s);
    EXPECT_EQ(prOpenHelp(state(0, false, PRStatus::open, pr)), u"Open the existing pull request for pellox/shop"_s);
    EXPECT_EQ(prOpenHelp(state(0, false, PRStatus::closed, pr)),
              u"Open the closed (unmerged) pull request for pellox/shop"_s);
}

TEST(PRControlsTest, OpenButtonOpensOnlyWebAddresses)
{
    struct Case {
        QString url;
        bool opens;
    };
    for (const Case &c : {Case{pr, true}, Case{u"http://git.example.test/acme/shop/pull/7"_s, true},
                         Case{u"file:///etc/passwd"_s, false}, Case{u"javascript:alert(1)"_s, false},
                         Case{u"ssh://git@github.com/acme/shop"_s, false}, Case{u"not a url at all"_s, false},
                         Case{u"https://"_s, false}}) {
        EXPECT_EQ(prOpenURL(state(0, false, PRStatus::open, c.url)).has_value(), c.opens) << c.url.toStdString();
    }
    // With no address there is nothing to open, and the result is empty.
    EXPECT_FALSE(prOpenURL(state(2, false)));
}

TEST(PRControlsTest, RefreshLoopEndsOnlyOnAMergedCleanBranch)
{
    EXPECT_TRUE(prRefreshEnds(state(0, false, PRStatus::merged, pr)));
    // Merged but with uncommitted changes, the branch may still have work to propose, so
    // refreshing goes on.
    EXPECT_FALSE(prRefreshEnds(state(0, true, PRStatus::merged, pr)));
    EXPECT_FALSE(prRefreshEnds(state(0, false, PRStatus::open, pr)));
    // An unknown state must not end the loop, or a missing first reading would stop it for good.
    EXPECT_FALSE(prRefreshEnds(std::nullopt));
    // The loop's clock counts on.
    const qint64 first = bootClockMs();
    EXPECT_GT(first, 0);
    // Two readings can fall within the same millisecond, so equality has to be allowed.
    EXPECT_GE(bootClockMs(), first);
}

// The draft flag alone picks text, help and colour, and these must agree: teal goes with the draft
// wording, pink with the call to create a pull request.
TEST(PRControlsTest, ReadyBadgeByDraft)
{
    EXPECT_EQ(prReadyBadgeText(true), u"PR draft"_s);
    EXPECT_EQ(prReadyBadgeHelp(true), u"PR draft opened — finish it in your browser"_s);
    EXPECT_EQ(prReadyBadgeColor(true), ColorRole::teal);
    EXPECT_EQ(prReadyBadgeText(false), u"PR"_s);
    EXPECT_EQ(prReadyBadgeHelp(false), u"Done — create a pull request"_s);
    EXPECT_EQ(prReadyBadgeColor(false), ColorRole::pink);
}
