// The pull-request dot: none without work to propose, teal for a fresh
// draft, pink naming the branch otherwise.
#include "AppModel/SessionPane/PRDot.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

TEST(PRDotTest, ColourAndTextByTheStateAndTheDraftsAge)
{
    // The time is fixed and passed in, so the draft's age is exact and doesn't depend on when the
    // test runs.
    const QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(10, 0), Qt::UTC);
    PRState ahead;
    ahead.branch = u"feature"_s;
    ahead.aheadCount = 1;
    PRState proposed = ahead;
    proposed.openPRURL = u"https://example.invalid/pr/1"_s;
    PRState draft = ahead;
    // A draft counts as fresh for under 120 seconds: at 119 it is teal, and at exactly 120 the dot
    // turns pink again.
    draft.draftOpenedAt = now.addSecs(-119);
    PRState staleDraft = ahead;
    staleDraft.draftOpenedAt = now.addSecs(-120);

    EXPECT_EQ(PRDot::dot(std::nullopt, now), std::nullopt);
    // A default state has no commits ahead, so there is nothing to propose.
    EXPECT_EQ(PRDot::dot(PRState{}, now), std::nullopt);
    // The address suppresses the dot although the branch is still one commit ahead.
    EXPECT_EQ(PRDot::dot(proposed, now), std::nullopt);
    EXPECT_EQ(PRDot::dot(ahead, now), (PRDot::Dot{ColorRole::pink, u"Done — create a pull request for feature"_s}));
    EXPECT_EQ(PRDot::dot(draft, now), (PRDot::Dot{ColorRole::teal, u"PR draft opened — finish it in your browser"_s}));
    EXPECT_EQ(PRDot::dot(staleDraft, now), (PRDot::Dot{ColorRole::pink, u"Done — create a pull request for feature"_s}));
}
