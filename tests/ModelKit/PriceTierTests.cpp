/*
 * Checks that a price tier converts to its symbols and to its raw value and back, and that
 * allPriceTiers lists the tiers from free to premium.
 */
#include "ModelKit/PriceTier.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

TEST(PriceTier, SymbolsAndRawValues)
{
    const struct {
        PriceTier tier;
        int raw;
        QString symbols;
    } cases[] = {
        {PriceTier::free, 0, u"Free"_s},         {PriceTier::cheap, 1, u"$"_s},
        {PriceTier::moderate, 2, u"$$"_s},       {PriceTier::expensive, 3, u"$$$"_s},
        {PriceTier::premium, 4, u"$$$$"_s},
    };
    QList<PriceTier> order;
    for (const auto &c : cases) {
        EXPECT_EQ(symbols(c.tier), c.symbols);
        EXPECT_EQ(rawValue(c.tier), c.raw);
        EXPECT_EQ(priceTierFromRawValue(c.raw), c.tier);
        order.append(c.tier);
    }
    EXPECT_EQ(allPriceTiers(), order);
    // The numbers just outside the range 0 to 4 give no tier instead of the nearest one.
    EXPECT_EQ(priceTierFromRawValue(-1), std::nullopt);
    EXPECT_EQ(priceTierFromRawValue(5), std::nullopt);
}
