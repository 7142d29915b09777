/*
 * Pins ModelChoice equality: canonically equivalent Unicode texts match, while a changed id, flag
 * or optional note makes two choices unequal.
 */
#include "ModelKit/ModelChoice.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

// ModelChoice has no printer of its own; failures name the ids.
namespace pellox {
static void PrintTo(const ModelChoice &choice, std::ostream *os)
{
    *os << "ModelChoice(" << choice.id.toStdString() << ")";
}
} // namespace pellox

TEST(ModelChoice, EqualityComparesTextsCanonically)
{
    const ModelChoice composed{u"caf\u00e9"_s, true, u"image attached \u2192 Caf\u00e9"_s};
    // Here é is one code point on the left and e plus U+0301 on the right, so a code-unit
    // comparison would fail.
    EXPECT_EQ(composed, (ModelChoice{u"cafe\u0301"_s, true, u"image attached \u2192 Cafe\u0301"_s}));
    EXPECT_NE(composed, (ModelChoice{u"caf\u00e9"_s, false, u"image attached \u2192 Caf\u00e9"_s}));
    EXPECT_NE(composed, (ModelChoice{u"caf\u00e9"_s, true, std::nullopt}));
    EXPECT_NE(composed, (ModelChoice{u"cafe"_s, true, u"image attached \u2192 Caf\u00e9"_s}));
}
