/*
 * Checks how a balance maps to a low flag and a bucket, and when a bucket raises an alert. Both
 * tables share one scale: -1 means not low, and higher numbers mean less credit.
 */
#include "ModelKit/CreditThresholds.h"

#include <gtest/gtest.h>
#include <limits>

using namespace pellox;

namespace {

TEST(CreditThresholds, PutsBalancesInBucketsAtTheirEdges)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double balance;
        bool low;
        int bucket;
    };
    // Upper edges belong to the lower rung: 10.0 gives 0, 5.0 gives 1 and 0.25 gives 3. NaN counts
    // as not low.
    const std::vector<Case> cases{
        {10.01, false, -1}, {10.0, true, 0}, {5.01, true, 0}, {5.0, true, 1},   {1.01, true, 1},
        {1.0, true, 2},     {0.26, true, 2}, {0.25, true, 3}, {0.0, true, 3},   {-4.5, true, 3},
        {nan, false, -1},   {inf, false, -1}, {-inf, true, 3}, {250.0, false, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CreditThresholds::isLow(c.balance), c.low) << c.balance;
        EXPECT_EQ(CreditThresholds::bucket(c.balance), c.bucket) << c.balance;
    }
}

TEST(CreditThresholds, AlertsOncePerLowerRung)
{
    struct Case {
        int newBucket;
        std::optional<int> last;
        bool alert;
    };
    // Only a bucket above the last one alerts, so 3 after 1 does and 1 after 2 doesn't.
    const std::vector<Case> cases{
        {0, std::nullopt, true}, {2, 2, false}, {1, 2, false}, {3, 1, true},
        {-1, std::nullopt, false}, {0, -1, true}, {3, 3, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CreditThresholds::shouldAlert(c.newBucket, c.last), c.alert)
            << c.newBucket << " after " << c.last.value_or(-99);
}

} // namespace
