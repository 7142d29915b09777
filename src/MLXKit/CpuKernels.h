#pragma once

#include <cstdint>
#include <cstring>
#include <span>

// The CPU engine's numeric work: matrix products over quantised and plain
// weights spread over the WorkerPool, and the small vector helpers of the
// forward pass. Two sets of kernels compute the same results: portable loops,
// and AVX2/FMA ones chosen at start-up when the processor has them.
namespace pellox::CpuKernels {

enum class KernelSet {
    portable,
    avx2,
    // AVX2 throughout, and AVX-512 for one token against quantised weights.
    avx512,
};

// Whether this processor runs the AVX2/FMA kernels.
bool avx2Available();
// Whether it also runs the AVX-512 (F and VL) ones.
bool avx512Available();
// The kernels in use: the widest the processor has.
KernelSet kernelSet();
// Chooses the kernels (tests run each); a set the processor lacks falls back
// to the next narrower one.
void setKernelSet(KernelSet set);

inline float fromBf16(std::uint16_t bits)
{
    const std::uint32_t wide = std::uint32_t(bits) << 16;
    float value;
    std::memcpy(&value, &wide, sizeof value);
    return value;
}

// A weight matrix of `rows` × `cols`, read in place from the model's files.
struct Linear {
    enum class Format {
        f32,
        bf16,
        // MLX's affine 4-bit quantisation: each row is groups of `groupSize`
        // values w = scale * q + bias (scale and bias in bf16, per group), the
        // 4-bit q packed eight to a 32-bit word, the first in the lowest nibble.
        q4,
    };

    Format format = Format::f32;
    int rows = 0;
    int cols = 0;
    int groupSize = 64;
    const void *weight = nullptr;
    const std::uint16_t *scales = nullptr;
    const std::uint16_t *biases = nullptr;
};

// One product of a project() call: out[t * weight->rows + r] = row r · x[t].
struct Projection {
    const Linear *weight = nullptr;
    float *out = nullptr;
};

// Multiplies the `tokens` rows of x (each `cols` wide, all projections' cols)
// by every projection's weight, in one job over the WorkerPool.
void project(const float *x, int tokens, std::span<const Projection> projections);

// Row `row` of `weight` as floats (an embedding lookup).
void readRow(const Linear &weight, int row, float *out);

// Attention over `count` cached positions whose keys (values) lie `stride`
// floats apart: scores[p] = q · key p × scale, and out += Σ weights[p] · value p.
void attentionScores(const float *q, const float *keys, std::size_t stride, int count, int dim, float scale,
                     float *scores);
void attentionSum(const float *weights, const float *values, std::size_t stride, int count, int dim, float *out);

} // namespace pellox::CpuKernels
