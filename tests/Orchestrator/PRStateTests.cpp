/*
 * Checks the rule that decides whether a branch still needs a pull request, and the conversion
 * between PRStatus and its text. Both are plain functions of their input, so no repository is
 * involved.
 */
#include "Orchestrator/PRState.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

TEST(PRState, NeedsPullRequestOnlyForWorkNoPullRequestCovers)
{
    struct Case {
        const char *label;
        PRState state;
        bool needs;
    };
    // An open pull request settles the matter whatever the counts say. With a merged or closed one
    // the rows turn on uncommitted changes: 3 commits ahead of a merged request need nothing,
    // while a dirty folder does. Without any status, one commit ahead or a dirty folder is enough,
    // unless an open address is known.
    const Case cases[] = {
        {"merged, no local changes", {.branch = u"b"_s, .aheadCount = 3, .status = PRStatus::merged}, false},
        {"merged, local changes", {.branch = u"b"_s, .isDirty = true, .status = PRStatus::merged}, true},
        {"closed, local changes", {.branch = u"b"_s, .isDirty = true, .status = PRStatus::closed}, true},
        {"open, whatever the counts", {.branch = u"b"_s, .aheadCount = 5, .isDirty = true, .status = PRStatus::open}, false},
        {"no status but an open address", {.branch = u"b"_s, .aheadCount = 2, .openPRURL = u"https://x/pull/1"_s}, false},
        {"no status, nothing ahead, clean", {.branch = u"b"_s}, false},
        {"no status, one ahead", {.branch = u"b"_s, .aheadCount = 1}, true},
        {"no status, dirty", {.branch = u"b"_s, .isDirty = true}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.state.needsPR(), c.needs) << c.label;
    EXPECT_TRUE((PRState{.status = PRStatus::merged}).isMerged());
    EXPECT_FALSE((PRState{.status = PRStatus::closed}).isMerged());
}

TEST(PRState, StatusReadsItsExactRawText)
{
    EXPECT_EQ(prStatusFromRawValue(u"open"), PRStatus::open);
    EXPECT_EQ(prStatusFromRawValue(u"merged"), PRStatus::merged);
    EXPECT_EQ(prStatusFromRawValue(u"closed"), PRStatus::closed);
    // Matching is by exact case, and an unknown word gives no value instead of a default status.
    EXPECT_EQ(prStatusFromRawValue(u"OPEN"), std::nullopt);
    EXPECT_EQ(prStatusFromRawValue(u"draft"), std::nullopt);
    EXPECT_EQ(toString(PRStatus::merged), u"merged"_s);
}

} // namespace
