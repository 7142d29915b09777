/*
 * Compares the CPU kernels with plain double-precision loops, for each kernel set that
 * availableKernelSets() returns. A case builds its random inputs once, then runs them under one
 * set after another, so the sets are held to the same numbers. The generators have fixed seeds,
 * which makes a failing case repeatable. Tolerances follow the size or number of the terms added
 * up, because single-precision rounding grows with them.
 */
#include "MLXKit/CpuKernels.h"
#include "KernelSets.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace pellox;
using namespace pellox::test;

namespace {

// Keeps the upper half of the float: the sign, the exponent and 7 fraction bits. The rest is cut
// off, not rounded; 1.0f is 0x3F800000 and becomes 0x3F80. The reference values are read back
// through fromBf16, so this loss does not count as a kernel error.
std::uint16_t toBf16(float value)
{
    std::uint32_t bits;
    // Copying the bytes is the defined way to get at a float's bits; a pointer cast would break
    // the aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    return std::uint16_t(bits >> 16);
}

// A random 4-bit matrix in the packed layout, with its values as doubles.
struct QuantizedMatrix {
    // Eight 4-bit values per word, the first in the lowest bits, with the rows following one
    // another without padding.
    std::vector<std::uint32_t> words;
    // One scale and one bias per group of consecutive values.
    std::vector<std::uint16_t> scales;
    std::vector<std::uint16_t> biases;
    std::vector<double> values;
    // Holds pointers into the vectors above, so it is valid only as long as this object; a copy
    // would still point at the original's storage.
    CpuKernels::Linear linear;

    // Expects cols to be a multiple of 8 and of group, since the sizes are whole divisions and a
    // group must not run over into the next row. For 5 rows of 64 in groups of 64 that makes 40
    // words and 5 scales.
    QuantizedMatrix(int rows, int cols, int group, std::mt19937 &random)
        : words(std::size_t(rows) * cols / 8), scales(std::size_t(rows) * cols / group),
          biases(std::size_t(rows) * cols / group), values(std::size_t(rows) * cols)
    {
        std::uniform_real_distribution<float> spread(-0.05f, 0.05f);
        for (std::size_t g = 0; g < scales.size(); ++g) {
            // The absolute value and the small offset keep the scale above zero, so the 4-bit
            // values always have an effect.
            scales[g] = toBf16(std::abs(spread(random)) + 0.001f);
            biases[g] = toBf16(spread(random));
        }
        for (std::size_t w = 0; w < words.size(); ++w)
            words[w] = std::uint32_t(random());
        for (std::size_t i = 0; i < values.size(); ++i) {
            // For i = 13 this takes word 1 and shifts it right by 20 bits, which brings the sixth
            // value of that word to the bottom.
            const std::uint32_t q = (words[i / 8] >> (4 * (i % 8))) & 15u;
            const std::size_t g = i / std::size_t(group);
            // With a scale of 0.5, a bias of -1 and q = 6 the value is 2.
            values[i] = double(CpuKernels::fromBf16(scales[g])) * q + CpuKernels::fromBf16(biases[g]);
        }
        linear = {.format = CpuKernels::Linear::Format::q4, .rows = rows, .cols = cols, .groupSize = group,
                  .weight = words.data(), .scales = scales.data(), .biases = biases.data()};
    }
};

} // namespace

// Shapes that leave remainders everywhere the kernels split work: rows that
// are no multiple of the rows taken together or per job, widths with a lone
// last block of 64 beside pairs of blocks, runs of 16 groups and what is left
// after them, and groups wider than a block.
TEST(CpuKernelsTest, QuantizedProductsMatchADoublePrecisionReferenceInEveryKernelSet)
{
    struct Case {
        int rows;
        int cols;
        int group;
        int tokens;
    };
    const Case cases[] = {
        {37, 192, 64, 1}, {5, 64, 64, 1},   {18, 256, 128, 1}, {33, 640, 64, 1},
        {7, 1152, 64, 1}, {37, 192, 64, 3}, {9, 256, 128, 5},
    };
    std::mt19937 random(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " group " << c.group << ", " << c.tokens
                                        << " tokens");
        const QuantizedMatrix matrix(c.rows, c.cols, c.group, random);
        std::vector<float> x(std::size_t(c.tokens) * c.cols);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        for (float &v : x)
            v = normal(random);
        for (const NamedKernelSet &set : availableKernelSets()) {
            SCOPED_TRACE(set.name);
            // Has to be in place before the kernel call; its scope is one pass, so the next pass
            // makes its own choice.
            const KernelSetGuard guard(set.set);
            // Filled with NAN because EXPECT_NEAR fails on it: an output the kernel skips cannot
            // pass by accident.
            std::vector<float> out(std::size_t(c.tokens) * c.rows, NAN);
            const CpuKernels::Projection projection[] = {{&matrix.linear, out.data()}};
            CpuKernels::project(x.data(), c.tokens, projection);
            for (int t = 0; t < c.tokens; ++t) {
                for (int r = 0; r < c.rows; ++r) {
                    // The tolerance follows the sum of the absolute terms, not the result. Terms
                    // of 1000 and -1000 cancel to 0 but still round like large numbers, so about
                    // 0.02 is allowed there.
                    double expected = 0, magnitude = 0;
                    for (int i = 0; i < c.cols; ++i) {
                        const double term = matrix.values[std::size_t(r) * c.cols + i] * x[std::size_t(t) * c.cols + i];
                        expected += term;
                        magnitude += std::abs(term);
                    }
                    EXPECT_NEAR(out[std::size_t(t) * c.rows + r], expected, 1e-5 * magnitude + 1e-6)
                        << "token " << t << ", row " << r;
                }
            }
        }
    }
}

// Attention over cached rows: whole vectors of keys and a remainder, head
// sizes of whole vectors and not, rows further apart than a head.
TEST(CpuKernelsTest, AttentionMatchesADoublePrecisionReference)
{
    struct Case {
        int count;
        int dim;
        int stride;
    };
    // In the second case rows start 1024 floats apart and use only the first 128, so a kernel that
    // took dim for the stride would read the wrong rows.
    const Case cases[] = {{1, 128, 128}, {7, 128, 1024}, {256, 64, 256}, {13, 24, 40}, {5, 4, 4}};
    std::mt19937 random(9);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " rows of " << c.dim << ", stride " << c.stride);
        std::vector<float> q(std::size_t(c.dim)), rows(std::size_t(c.count) * c.stride), weights(std::size_t(c.count));
        for (float &v : q)
            v = normal(random);
        // The gaps between rows get random numbers as well, so reading into them changes the
        // result.
        for (float &v : rows)
            v = normal(random);
        // Kept non-negative, as attention weights are after a softmax.
        for (float &v : weights)
            v = std::abs(normal(random));
        for (const NamedKernelSet &set : availableKernelSets()) {
            SCOPED_TRACE(set.name);
            const KernelSetGuard guard(set.set);
            // The two outputs start differently because the kernels treat them differently: scores
            // are overwritten, so NAN exposes a skipped one, while attentionSum adds to what is
            // already there, so out starts at 1.
            std::vector<float> scores(std::size_t(c.count), NAN), out(std::size_t(c.dim), 1.0f);
            CpuKernels::attentionScores(q.data(), rows.data(), std::size_t(c.stride), c.count, c.dim, 0.5f, scores.data());
            CpuKernels::attentionSum(weights.data(), rows.data(), std::size_t(c.stride), c.count, c.dim, out.data());
            for (int p = 0; p < c.count; ++p) {
                double expected = 0;
                for (int i = 0; i < c.dim; ++i)
                    expected += double(q[std::size_t(i)]) * rows[std::size_t(p) * c.stride + i];
                // The 0.5 is the scale passed to attentionScores, applied here to the finished dot
                // product. A score adds up dim products, so the tolerance grows with dim: 0.0128
                // for 128.
                EXPECT_NEAR(scores[std::size_t(p)], 0.5 * expected, 1e-4 * c.dim) << "score " << p;
            }
            for (int i = 0; i < c.dim; ++i) {
                // Starts from the 1.0 that out held before the call; a kernel that overwrote its
                // output would be off by 1.
                double expected = 1.0;
                for (int p = 0; p < c.count; ++p)
                    expected += double(weights[std::size_t(p)]) * rows[std::size_t(p) * c.stride + i];
                EXPECT_NEAR(out[std::size_t(i)], expected, 1e-4 * c.count) << "output " << i;
            }
        }
    }
}
