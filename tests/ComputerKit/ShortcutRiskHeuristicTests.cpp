/*
 * Checks that a shortcut name is classed by whole words, whatever their case, and that risk values
 * convert to and from their exact lower-case spelling.
 */
#include "ComputerKit/ShortcutRiskHeuristic.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

TEST(ShortcutRiskHeuristic, WholeWordsOfTheSensitiveSet)
{
    // Hyphens, underscores and spaces separate words; letters and digits join them. So "Café
    // Lights" matches, while "lights2" is one longer word and doesn't.
    const std::pair<QString, bool> cases[] = {
        {u"Unlock Car"_s, true},
        {u"Garage-Door Status"_s, true},
        {u"send_email"_s, true},
        {u"Café Lights"_s, true},
        {u"REBOOT"_s, true},
        {u"Doorbell Chime"_s, false},
        {u"carpool"_s, false},
        {u"light"_s, false},
        {u"lights2"_s, false},
        {u"Morning Music"_s, false},
        {u""_s, false},
        {u"   "_s, false},
        {u"lightsé"_s, false},        // 'é' is a letter: one word
        {u"pay😀"_s, true},           // an emoji is neither letter nor number
    };
    // Without a match the answer is nullopt, not benign: the heuristic can raise a risk but never
    // vouches for a name.
    for (const auto &[name, sensitive] : cases)
        EXPECT_EQ(ShortcutRiskHeuristic::classify(name),
                  sensitive ? std::optional(ShortcutRisk::sensitive) : std::nullopt)
            << name.toStdString();
    EXPECT_EQ(ShortcutRiskHeuristic::sensitiveWords().size(), 50);
}

TEST(ShortcutRiskRawValues, CaseSensitive)
{
    EXPECT_EQ(shortcutRiskFromRawValue(u"benign"), ShortcutRisk::benign);
    EXPECT_EQ(shortcutRiskFromRawValue(u"sensitive"), ShortcutRisk::sensitive);
    EXPECT_EQ(shortcutRiskFromRawValue(u"Benign"), std::nullopt);
    EXPECT_EQ(toString(ShortcutRisk::sensitive), u"sensitive"_s);
}
