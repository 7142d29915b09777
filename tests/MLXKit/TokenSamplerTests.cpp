#include "MLXKit/TokenSampler.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace pellox;

TEST(TokenSamplerTest, DrawsWithinTheNucleusAtItsTemperature)
{
    // Probabilities 0.4, 0.3, 0.2, 0.1 at temperature 1.
    const std::vector<float> logits{std::log(0.3f), std::log(0.4f), std::log(0.1f), std::log(0.2f)};
    struct Case {
        double temperature;
        double topP;
        QSet<int> drawn;
    };
    const Case cases[] = {
        {0, 1.0, {1}},
        {0, 0.1, {1}},
        {1.0, 0.01, {1}},
        // 0.4 falls short of 0.5; 0.4 + 0.3 reaches it.
        {1.0, 0.5, {1, 0}},
        {1.0, 1.0, {0, 1, 2, 3}},
        // Top-p applies to the tempered distribution: at 5 it is nearly flat
        // (0.28, 0.26, 0.24, 0.21), so 0.55 takes three tokens.
        {5.0, 0.55, {1, 0, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.temperature << " " << c.topP);
        TokenSampler sampler({.temperature = c.temperature, .topP = c.topP, .seed = 7});
        QSet<int> drawn;
        for (int i = 0; i < 400; ++i)
            drawn.insert(sampler.sample(logits));
        EXPECT_EQ(drawn, c.drawn);
    }
}

// A vocabulary where the nucleus runs to hundreds of tokens: the draws cover
// exactly the smallest set of most likely tokens that reaches topP, found here
// by sorting everything.
TEST(TokenSamplerTest, TheNucleusOfALargeVocabularyIsTheSmallestHeadReachingTopP)
{
    std::vector<float> logits(4000);
    for (std::size_t i = 0; i < logits.size(); ++i)
        logits[i] = -0.001f * float((i * 7919) % logits.size());
    for (const double topP : {0.1, 0.25}) {
        SCOPED_TRACE(topP);
        std::vector<std::pair<double, int>> byWeight;
        double total = 0;
        for (std::size_t i = 0; i < logits.size(); ++i) {
            byWeight.emplace_back(std::exp(double(logits[i])), int(i));
            total += byWeight.back().first;
        }
        std::sort(byWeight.begin(), byWeight.end(), std::greater<>());
        QSet<int> nucleus;
        double kept = 0;
        for (std::size_t i = 0; i < byWeight.size() && kept < topP * total; ++i) {
            kept += byWeight[i].first;
            nucleus.insert(byWeight[i].second);
        }
        ASSERT_GT(nucleus.size(), 64);

        TokenSampler sampler({.temperature = 1.0, .topP = topP, .seed = 11});
        QSet<int> drawn;
        for (int i = 0; i < 20 * int(nucleus.size()); ++i)
            drawn.insert(sampler.sample(logits));
        EXPECT_EQ(drawn, nucleus);
    }
}
