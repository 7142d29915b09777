#include "MLXKit/CpuKernels.h"

#include "MLXKit/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <immintrin.h>
#include <utility>
#include <vector>

namespace pellox::CpuKernels {

namespace {

// Eight packed words hold 64 values.
constexpr int kBlock = 64;
// A job's share of a product: rows of one weight, and tokens when there are many.
constexpr int kRowsPerJob = 16;
constexpr int kTokensPerJob = 32;
// One token's task: a few rows, small enough that the pool can even out the
// threads' shares; consecutive tasks are consecutive rows.
constexpr int kRowsPerTask = 8;
// How far ahead of its reads a one-token kernel asks for each row it reads,
// in bytes of that row: with four rows read side by side, 4 KB in flight.
constexpr int kPrefetchAhead = 1024;

std::atomic<KernelSet> &currentSet()
{
    static std::atomic<KernelSet> set{avx512Available() ? KernelSet::avx512
                                      : avx2Available() ? KernelSet::avx2
                                                        : KernelSet::portable};
    return set;
}

const std::uint32_t *packedRow(const Linear &w, int row)
{
    return static_cast<const std::uint32_t *>(w.weight) + std::size_t(row) * std::size_t(w.cols / 8);
}

// Where a kernel reading `rowsAtOnce` consecutive packed rows side by side,
// now at `offset` bytes into each, next asks for memory: kPrefetchAhead
// further along the row or, past its end, as far into the same row of the
// next group of rows, which is what it reads next. (Asking ahead keeps more
// reads in flight than the hardware's prefetcher does alone: a fifth or more
// of the decode speed.)
inline const char *prefetchTarget(const void *row, int offset, int rowBytes, int rowsAtOnce)
{
    const int target = offset + std::min(kPrefetchAhead, rowBytes);
    const char *start = static_cast<const char *>(row);
    return target < rowBytes ? start + target : start + std::ptrdiff_t(rowsAtOnce - 1) * rowBytes + target;
}

// ---- Portable kernels: plain loops in the values' natural order.

float dotPortable(const float *a, const float *b, int n)
{
    float sum = 0;
    for (int i = 0; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

void dequantizeRow(const Linear &w, int row, float *out)
{
    const std::uint32_t *words = packedRow(w, row);
    const int groups = w.cols / w.groupSize;
    const std::uint16_t *scales = w.scales + std::size_t(row) * groups;
    const std::uint16_t *biases = w.biases + std::size_t(row) * groups;
    for (int g = 0; g < groups; ++g) {
        const float scale = fromBf16(scales[g]);
        const float bias = fromBf16(biases[g]);
        for (int i = 0; i < w.groupSize / 8; ++i) {
            const std::uint32_t word = words[g * (w.groupSize / 8) + i];
            for (int j = 0; j < 8; ++j)
                out[g * w.groupSize + i * 8 + j] = scale * float((word >> (4 * j)) & 15u) + bias;
        }
    }
}

// Σ (scale·q + bias)·x = Σ_groups scale·(q·x) + bias·Σx: the sums of x per group come precomputed.
float q4DotPortable(const Linear &w, int row, const float *x, const float *groupSums)
{
    const std::uint32_t *words = packedRow(w, row);
    const int groups = w.cols / w.groupSize;
    const std::uint16_t *scales = w.scales + std::size_t(row) * groups;
    const std::uint16_t *biases = w.biases + std::size_t(row) * groups;
    float sum = 0;
    for (int g = 0; g < groups; ++g) {
        float acc = 0;
        for (int i = 0; i < w.groupSize / 8; ++i) {
            const std::uint32_t word = words[g * (w.groupSize / 8) + i];
            const float *xs = x + g * w.groupSize + i * 8;
            for (int j = 0; j < 8; ++j)
                acc += float((word >> (4 * j)) & 15u) * xs[j];
        }
        sum += fromBf16(scales[g]) * acc + fromBf16(biases[g]) * groupSums[g];
    }
    return sum;
}

float bf16DotPortable(const std::uint16_t *a, const float *b, int n)
{
    float sum = 0;
    for (int i = 0; i < n; ++i)
        sum += fromBf16(a[i]) * b[i];
    return sum;
}

// ---- AVX2/FMA kernels. The quantised ones read a block of 8 words as one
// vector: shifting it by 4·j gives value j of every word, i.e. the values
// w·8 + j for w = 0..7. They therefore work on x (and write dequantised rows)
// in that permuted order within each block of 64, which a dot product does
// not mind as long as both sides share it.

[[gnu::target("avx2,fma")]] inline float horizontalSum(__m256 v)
{
    __m128 sum = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_movehdup_ps(sum));
    return _mm_cvtss_f32(sum);
}

template<int J>
[[gnu::target("avx2,fma")]] inline __m256 nibbles(__m256i words)
{
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(words, 4 * J), _mm256_set1_epi32(15)));
}

[[gnu::target("avx2,fma")]] float dotAvx2(const float *a, const float *b, int n)
{
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), acc1);
    }
    for (; i + 8 <= n; i += 8)
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
    float sum = horizontalSum(_mm256_add_ps(acc0, acc1));
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

// One query's dot products with the keys, four keys at a time, their sums
// folded into one vector by horizontal adds.
[[gnu::target("avx2,fma")]] void attentionScoresAvx2(const float *q, const float *keys, std::size_t stride, int count,
                                                     int dim, float scale, float *scores)
{
    int p = 0;
    for (; p + 4 <= count; p += 4) {
        __m256 acc[4];
        for (__m256 &a : acc)
            a = _mm256_setzero_ps();
        int i = 0;
        for (; i + 8 <= dim; i += 8) {
            const __m256 qv = _mm256_loadu_ps(q + i);
            for (int k = 0; k < 4; ++k)
                acc[k] = _mm256_fmadd_ps(qv, _mm256_loadu_ps(keys + std::size_t(p + k) * stride + i), acc[k]);
        }
        // (a0 a1 a2 a3 per lane pair) -> one 128-bit vector of the four sums.
        const __m256 h01 = _mm256_hadd_ps(acc[0], acc[1]);
        const __m256 h23 = _mm256_hadd_ps(acc[2], acc[3]);
        const __m256 h = _mm256_hadd_ps(h01, h23);
        __m128 sums = _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
        float tail[4] = {};
        for (; i < dim; ++i)
            for (int k = 0; k < 4; ++k)
                tail[k] += q[i] * keys[std::size_t(p + k) * stride + std::size_t(i)];
        sums = _mm_add_ps(sums, _mm_loadu_ps(tail));
        _mm_storeu_ps(scores + p, _mm_mul_ps(sums, _mm_set1_ps(scale)));
    }
    for (; p < count; ++p)
        scores[p] = dotAvx2(q, keys + std::size_t(p) * stride, dim) * scale;
}

// The output stays in registers, 64 values at a time, while the values stream past.
[[gnu::target("avx2,fma")]] void attentionSumAvx2(const float *weights, const float *values, std::size_t stride, int count,
                                                  int dim, float *out)
{
    int i = 0;
    for (; i + 64 <= dim; i += 64) {
        __m256 acc[8];
        for (int k = 0; k < 8; ++k)
            acc[k] = _mm256_loadu_ps(out + i + 8 * k);
        for (int p = 0; p < count; ++p) {
            const __m256 w = _mm256_set1_ps(weights[p]);
            const float *v = values + std::size_t(p) * stride + i;
            for (int k = 0; k < 8; ++k)
                acc[k] = _mm256_fmadd_ps(w, _mm256_loadu_ps(v + 8 * k), acc[k]);
        }
        for (int k = 0; k < 8; ++k)
            _mm256_storeu_ps(out + i + 8 * k, acc[k]);
    }
    for (; i + 8 <= dim; i += 8) {
        __m256 acc = _mm256_loadu_ps(out + i);
        for (int p = 0; p < count; ++p)
            acc = _mm256_fmadd_ps(_mm256_set1_ps(weights[p]), _mm256_loadu_ps(values + std::size_t(p) * stride + i), acc);
        _mm256_storeu_ps(out + i, acc);
    }
    for (; i < dim; ++i)
        for (int p = 0; p < count; ++p)
            out[i] += weights[p] * values[std::size_t(p) * stride + std::size_t(i)];
}

[[gnu::target("avx2,fma")]] inline __m256 loadBf16(const std::uint16_t *p)
{
    const __m256i wide = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    return _mm256_castsi256_ps(_mm256_slli_epi32(wide, 16));
}

[[gnu::target("avx2,fma")]] float bf16DotAvx2(const std::uint16_t *a, const float *b, int n)
{
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        acc0 = _mm256_fmadd_ps(loadBf16(a + i), _mm256_loadu_ps(b + i), acc0);
        acc1 = _mm256_fmadd_ps(loadBf16(a + i + 8), _mm256_loadu_ps(b + i + 8), acc1);
    }
    float sum = horizontalSum(_mm256_add_ps(acc0, acc1));
    for (; i < n; ++i)
        sum += fromBf16(a[i]) * b[i];
    return sum;
}

// Two rows at once: they share the loads of x and give the core two
// independent chains of additions.
[[gnu::target("avx2,fma")]] void q4DotPairAvx2(const Linear &w, int row, int rowCount, const float *xp,
                                               const float *groupSums, float *out)
{
    const int groups = w.cols / w.groupSize;
    const int blocksPerGroup = w.groupSize / kBlock;
    const auto *words0 = reinterpret_cast<const __m256i *>(packedRow(w, row));
    const auto *words1 = reinterpret_cast<const __m256i *>(packedRow(w, row + rowCount - 1));
    const std::uint16_t *scales0 = w.scales + std::size_t(row) * groups;
    const std::uint16_t *biases0 = w.biases + std::size_t(row) * groups;
    const std::uint16_t *scales1 = w.scales + std::size_t(row + rowCount - 1) * groups;
    const std::uint16_t *biases1 = w.biases + std::size_t(row + rowCount - 1) * groups;
    __m256 total0 = _mm256_setzero_ps(), total1 = _mm256_setzero_ps();
    float bias0 = 0, bias1 = 0;
    for (int g = 0; g < groups; ++g) {
        __m256 a0 = _mm256_setzero_ps(), b0 = _mm256_setzero_ps();
        __m256 a1 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps();
        for (int k = 0; k < blocksPerGroup; ++k) {
            const int block = g * blocksPerGroup + k;
            const __m256i q0 = _mm256_loadu_si256(words0 + block);
            const __m256i q1 = _mm256_loadu_si256(words1 + block);
            _mm_prefetch(prefetchTarget(words0, block * 32, w.cols / 2, 2), _MM_HINT_T0);
            _mm_prefetch(prefetchTarget(words1, block * 32, w.cols / 2, 2), _MM_HINT_T0);
            const float *xb = xp + block * kBlock;
            __m256 x = _mm256_loadu_ps(xb);
            a0 = _mm256_fmadd_ps(nibbles<0>(q0), x, a0);
            a1 = _mm256_fmadd_ps(nibbles<0>(q1), x, a1);
            x = _mm256_loadu_ps(xb + 8);
            b0 = _mm256_fmadd_ps(nibbles<1>(q0), x, b0);
            b1 = _mm256_fmadd_ps(nibbles<1>(q1), x, b1);
            x = _mm256_loadu_ps(xb + 16);
            a0 = _mm256_fmadd_ps(nibbles<2>(q0), x, a0);
            a1 = _mm256_fmadd_ps(nibbles<2>(q1), x, a1);
            x = _mm256_loadu_ps(xb + 24);
            b0 = _mm256_fmadd_ps(nibbles<3>(q0), x, b0);
            b1 = _mm256_fmadd_ps(nibbles<3>(q1), x, b1);
            x = _mm256_loadu_ps(xb + 32);
            a0 = _mm256_fmadd_ps(nibbles<4>(q0), x, a0);
            a1 = _mm256_fmadd_ps(nibbles<4>(q1), x, a1);
            x = _mm256_loadu_ps(xb + 40);
            b0 = _mm256_fmadd_ps(nibbles<5>(q0), x, b0);
            b1 = _mm256_fmadd_ps(nibbles<5>(q1), x, b1);
            x = _mm256_loadu_ps(xb + 48);
            a0 = _mm256_fmadd_ps(nibbles<6>(q0), x, a0);
            a1 = _mm256_fmadd_ps(nibbles<6>(q1), x, a1);
            x = _mm256_loadu_ps(xb + 56);
            b0 = _mm256_fmadd_ps(nibbles<7>(q0), x, b0);
            b1 = _mm256_fmadd_ps(nibbles<7>(q1), x, b1);
        }
        total0 = _mm256_fmadd_ps(_mm256_set1_ps(fromBf16(scales0[g])), _mm256_add_ps(a0, b0), total0);
        total1 = _mm256_fmadd_ps(_mm256_set1_ps(fromBf16(scales1[g])), _mm256_add_ps(a1, b1), total1);
        bias0 += fromBf16(biases0[g]) * groupSums[g];
        bias1 += fromBf16(biases1[g]) * groupSums[g];
    }
    out[0] = horizontalSum(total0) + bias0;
    if (rowCount > 1)
        out[1] = horizontalSum(total1) + bias1;
}

// ---- AVX-512 kernel for one token against quantised rows, the bulk of a
// decoded token. A 512-bit load takes two blocks of 64 (16 words): shifting
// it by 4·j gives value j of every word, so x comes in its own order, per pair
// of blocks: value (w / 8)·64 + (w % 8)·8 + j goes to j·16 + w. A lone last
// block keeps the AVX2 order.

#define PELLOX_AVX512 gnu::target("avx512f,avx512vl,avx2,fma")

[[PELLOX_AVX512]] inline float horizontalSum512(__m512 v)
{
    const __m256 high = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
    return horizontalSum(_mm256_add_ps(_mm512_castps512_ps256(v), high));
}

template<int J>
[[PELLOX_AVX512]] inline __m512 nibbles512(__m512i words)
{
    // The top nibble needs no mask, the lowest no shift.
    // A lookup of 0..15 as floats reads only each lane's lowest four bits:
    // one step where masking and converting take two.
    const __m512 values = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    if constexpr (J == 0)
        return _mm512_permutexvar_ps(words, values);
    else
        return _mm512_permutexvar_ps(_mm512_srli_epi32(words, 4 * J), values);
}

template<int J, int R>
[[PELLOX_AVX512]] inline void accumulate512(const __m512i (&q)[R], const float *xb, __m512 (&even)[R], __m512 (&odd)[R])
{
    const __m512 x = _mm512_loadu_ps(xb + 16 * J);
    for (int r = 0; r < R; ++r) {
        if constexpr (J % 2 == 0)
            even[r] = _mm512_fmadd_ps(nibbles512<J>(q[r]), x, even[r]);
        else
            odd[r] = _mm512_fmadd_ps(nibbles512<J>(q[r]), x, odd[r]);
    }
}

// Values 0..7 of every word.
template<int R, int... J>
[[PELLOX_AVX512]] inline void accumulateAll512(const __m512i (&q)[R], const float *xb, __m512 (&even)[R],
                                               __m512 (&odd)[R], std::integer_sequence<int, J...>)
{
    (accumulate512<J>(q, xb, even, odd), ...);
}

[[PELLOX_AVX512]] inline __m512 loadBf16x16(const std::uint16_t *p)
{
    const __m512i wide = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
    return _mm512_castsi512_ps(_mm512_slli_epi32(wide, 16));
}

// Σ_g bias_g · (Σ x over group g), sixteen groups at a time.
[[PELLOX_AVX512]] inline float biasTerm512(const std::uint16_t *biases, const float *groupSums, int groups)
{
    __m512 acc = _mm512_setzero_ps();
    int g = 0;
    for (; g + 16 <= groups; g += 16)
        acc = _mm512_fmadd_ps(loadBf16x16(biases + g), _mm512_loadu_ps(groupSums + g), acc);
    float sum = horizontalSum512(acc);
    for (; g < groups; ++g)
        sum += fromBf16(biases[g]) * groupSums[g];
    return sum;
}

// One block of 64 in the AVX2 order: Σ_j value j of every word · x[j·8 ..].
template<int... J>
[[PELLOX_AVX512]] inline __m256 blockDot(__m256i q, const float *xb, std::integer_sequence<int, J...>)
{
    __m256 acc = _mm256_setzero_ps();
    ((acc = _mm256_fmadd_ps(nibbles<J>(q), _mm256_loadu_ps(xb + 8 * J), acc)), ...);
    return acc;
}

// Four rows at once (the last repeated when fewer are left): they share each
// load of x, and eight independent chains of additions keep the FMA units busy.
[[PELLOX_AVX512]] void q4DotQuadAvx512(const Linear &w, int row, int rowCount, const float *xp, const float *groupSums,
                                       float *out)
{
    constexpr int R = 4;
    const int blocks = w.cols / kBlock;
    const int groups = w.cols / w.groupSize;
    const int blocksPerGroup = w.groupSize / kBlock;
    const std::uint32_t *words[R];
    const std::uint16_t *scales[R];
    const std::uint16_t *biases[R];
    for (int r = 0; r < R; ++r) {
        const int at = row + std::min(r, rowCount - 1);
        words[r] = packedRow(w, at);
        scales[r] = w.scales + std::size_t(at) * groups;
        biases[r] = w.biases + std::size_t(at) * groups;
    }
    __m512 total[R];
    for (__m512 &t : total)
        t = _mm512_setzero_ps();
    __m512 chunkScales[R];
    int chunkEnd = 0;
    const __m512i lowThenHigh = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    int b = 0;
    for (; b + 2 <= blocks; b += 2) {
        __m512i q[R];
        __m512 even[R], odd[R];
        for (int r = 0; r < R; ++r) {
            q[r] = _mm512_loadu_si512(words[r] + b * 8);
            _mm_prefetch(prefetchTarget(words[r], b * 32, w.cols / 2, R), _MM_HINT_T0);
            even[r] = _mm512_setzero_ps();
            odd[r] = _mm512_setzero_ps();
        }
        const float *xb = xp + b * kBlock;
        accumulateAll512(q, xb, even, odd, std::make_integer_sequence<int, 8>{});
        // The low eight lanes belong to block b, the high eight to block b + 1.
        if (blocksPerGroup == 1 && b % 16 == 0 && b + 16 <= blocks) {
            // Groups of one block: sixteen scales come in one load, and each
            // pair of blocks picks its two from them below.
            for (int r = 0; r < R; ++r)
                chunkScales[r] = loadBf16x16(scales[r] + b);
            chunkEnd = b + 16;
        }
        if (b < chunkEnd) {
            const __m512i pick = _mm512_add_epi32(_mm512_set1_epi32(b % 16), lowThenHigh);
            for (int r = 0; r < R; ++r)
                total[r] = _mm512_fmadd_ps(_mm512_permutexvar_ps(pick, chunkScales[r]), _mm512_add_ps(even[r], odd[r]),
                                           total[r]);
        } else {
            const int first = b / blocksPerGroup;
            const int second = (b + 1) / blocksPerGroup;
            for (int r = 0; r < R; ++r) {
                const __m512 scale = _mm512_mask_blend_ps(__mmask16(0xFF00), _mm512_set1_ps(fromBf16(scales[r][first])),
                                                          _mm512_set1_ps(fromBf16(scales[r][second])));
                total[r] = _mm512_fmadd_ps(scale, _mm512_add_ps(even[r], odd[r]), total[r]);
            }
        }
    }
    float tail[R] = {};
    if (b < blocks) {
        const float *xb = xp + b * kBlock;
        for (int r = 0; r < R; ++r) {
            const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(words[r] + b * 8));
            tail[r] = fromBf16(scales[r][b / blocksPerGroup]) *
                      horizontalSum(blockDot(q, xb, std::make_integer_sequence<int, 8>{}));
        }
    }
    for (int r = 0; r < rowCount && r < R; ++r)
        out[r] = horizontalSum512(total[r]) + tail[r] + biasTerm512(biases[r], groupSums, groups);
}

template<int J>
[[gnu::target("avx2,fma")]] inline void storeDequantized(__m256i q, __m256 scale, __m256 bias, float *out)
{
    _mm256_storeu_ps(out + 8 * J, _mm256_fmadd_ps(nibbles<J>(q), scale, bias));
}

// A quantised row as floats in the permuted order of the AVX2 kernels.
[[gnu::target("avx2,fma")]] void dequantizeRowPermutedAvx2(const Linear &w, int row, float *out)
{
    const int groups = w.cols / w.groupSize;
    const int blocksPerGroup = w.groupSize / kBlock;
    const auto *words = reinterpret_cast<const __m256i *>(packedRow(w, row));
    const std::uint16_t *scales = w.scales + std::size_t(row) * groups;
    const std::uint16_t *biases = w.biases + std::size_t(row) * groups;
    for (int g = 0; g < groups; ++g) {
        const __m256 scale = _mm256_set1_ps(fromBf16(scales[g]));
        const __m256 bias = _mm256_set1_ps(fromBf16(biases[g]));
        for (int k = 0; k < blocksPerGroup; ++k) {
            const int block = g * blocksPerGroup + k;
            const __m256i q = _mm256_loadu_si256(words + block);
            float *o = out + block * kBlock;
            storeDequantized<0>(q, scale, bias, o);
            storeDequantized<1>(q, scale, bias, o);
            storeDequantized<2>(q, scale, bias, o);
            storeDequantized<3>(q, scale, bias, o);
            storeDequantized<4>(q, scale, bias, o);
            storeDequantized<5>(q, scale, bias, o);
            storeDequantized<6>(q, scale, bias, o);
            storeDequantized<7>(q, scale, bias, o);
        }
    }
}

// Four rows against two tokens: eight sums share each load.
[[gnu::target("avx2,fma")]] void tile4x2Avx2(const float *const rows[4], const float *x0, const float *x1, int n,
                                             float out[8])
{
    __m256 acc[8];
    for (__m256 &a : acc)
        a = _mm256_setzero_ps();
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 v0 = _mm256_loadu_ps(x0 + k);
        const __m256 v1 = _mm256_loadu_ps(x1 + k);
        for (int i = 0; i < 4; ++i) {
            const __m256 r = _mm256_loadu_ps(rows[i] + k);
            acc[2 * i] = _mm256_fmadd_ps(r, v0, acc[2 * i]);
            acc[2 * i + 1] = _mm256_fmadd_ps(r, v1, acc[2 * i + 1]);
        }
    }
    for (int i = 0; i < 8; ++i)
        out[i] = horizontalSum(acc[i]);
    for (; k < n; ++k) {
        for (int i = 0; i < 4; ++i) {
            out[2 * i] += rows[i][k] * x0[k];
            out[2 * i + 1] += rows[i][k] * x1[k];
        }
    }
}

void tile4x2Portable(const float *const rows[4], const float *x0, const float *x1, int n, float out[8])
{
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = dotPortable(rows[i], x0, n);
        out[2 * i + 1] = dotPortable(rows[i], x1, n);
    }
}

// x in the AVX2 kernels' order: within each block of 64, value w·8 + j goes to j·8 + w.
void permute(const float *x, int cols, float *out)
{
    for (int block = 0; block + kBlock <= cols; block += kBlock)
        for (int w = 0; w < 8; ++w)
            for (int j = 0; j < 8; ++j)
                out[block + j * 8 + w] = x[block + w * 8 + j];
}

// x in the AVX-512 one-token kernel's order: per pair of blocks, value
// (w / 8)·64 + (w % 8)·8 + j goes to j·16 + w; a lone last block as in permute().
void permuteWide(const float *x, int cols, float *out)
{
    int pair = 0;
    for (; pair + 2 * kBlock <= cols; pair += 2 * kBlock)
        for (int w = 0; w < 16; ++w)
            for (int j = 0; j < 8; ++j)
                out[pair + j * 16 + w] = x[pair + (w / 8) * kBlock + (w % 8) * 8 + j];
    permute(x + pair, cols - pair, out + pair);
}

struct Job {
    int projection = 0;
    int rowBegin = 0;
    int rowEnd = 0;
    int tokenBegin = 0;
    int tokenEnd = 0;
};

// What one project() call shares among its jobs.
struct Inputs {
    const float *x = nullptr;
    int cols = 0;
    int tokens = 0;
    bool avx2 = false;
    // One token through the AVX-512 quantised kernel, with x in its order.
    bool wide = false;
    // x permuted per token, for the AVX2 quantised kernels.
    std::vector<float> permuted{};
    // Per projection, per token, the sums of x over each quantisation group (one token only).
    std::vector<std::vector<float>> groupSums{};

    bool usesPermuted(const Linear &w) const { return avx2 && w.format == Linear::Format::q4; }
    const float *token(const Linear &w, int t) const
    {
        return (usesPermuted(w) ? permuted.data() : x) + std::size_t(t) * std::size_t(cols);
    }
};

void runOneToken(const Inputs &in, const Projection &p, const float *groupSums, int rowBegin, int rowEnd)
{
    const Linear &w = *p.weight;
    const float *x = in.token(w, 0);
    switch (w.format) {
    case Linear::Format::q4:
        if (in.wide) {
            for (int r = rowBegin; r < rowEnd; r += 4)
                q4DotQuadAvx512(w, r, std::min(4, rowEnd - r), x, groupSums, p.out + r);
        } else if (in.avx2) {
            for (int r = rowBegin; r < rowEnd; r += 2)
                q4DotPairAvx2(w, r, std::min(2, rowEnd - r), x, groupSums, p.out + r);
        } else {
            for (int r = rowBegin; r < rowEnd; ++r)
                p.out[r] = q4DotPortable(w, r, x, groupSums);
        }
        return;
    case Linear::Format::bf16: {
        const auto *rows = static_cast<const std::uint16_t *>(w.weight);
        for (int r = rowBegin; r < rowEnd; ++r) {
            const std::uint16_t *row = rows + std::size_t(r) * w.cols;
            p.out[r] = in.avx2 ? bf16DotAvx2(row, x, w.cols) : bf16DotPortable(row, x, w.cols);
        }
        return;
    }
    case Linear::Format::f32: {
        const auto *rows = static_cast<const float *>(w.weight);
        for (int r = rowBegin; r < rowEnd; ++r) {
            const float *row = rows + std::size_t(r) * w.cols;
            p.out[r] = in.avx2 ? dotAvx2(row, x, w.cols) : dotPortable(row, x, w.cols);
        }
        return;
    }
    }
}

// Many tokens: the job's rows are turned into floats once, then multiplied
// with each of its tokens, four rows by two tokens at a time.
void runManyTokens(const Inputs &in, const Projection &p, const Job &job)
{
    const Linear &w = *p.weight;
    thread_local std::vector<float> scratch;
    scratch.resize(std::size_t(kRowsPerJob) * std::size_t(w.cols));
    const float *rows[kRowsPerJob];
    for (int r = job.rowBegin; r < job.rowEnd; ++r) {
        float *slot = scratch.data() + std::size_t(r - job.rowBegin) * w.cols;
        switch (w.format) {
        case Linear::Format::q4:
            if (in.avx2)
                dequantizeRowPermutedAvx2(w, r, slot);
            else
                dequantizeRow(w, r, slot);
            break;
        case Linear::Format::bf16:
            readRow(w, r, slot);
            break;
        case Linear::Format::f32:
            slot = const_cast<float *>(static_cast<const float *>(w.weight)) + std::size_t(r) * w.cols;
            break;
        }
        rows[r - job.rowBegin] = slot;
    }
    const int rowCount = job.rowEnd - job.rowBegin;
    for (int i = 0; i < rowCount; i += 4) {
        const float *quad[4];
        for (int k = 0; k < 4; ++k)
            quad[k] = rows[std::min(i + k, rowCount - 1)];
        for (int t = job.tokenBegin; t < job.tokenEnd; t += 2) {
            const int t1 = std::min(t + 1, job.tokenEnd - 1);
            float sums[8];
            if (in.avx2)
                tile4x2Avx2(quad, in.token(w, t), in.token(w, t1), w.cols, sums);
            else
                tile4x2Portable(quad, in.token(w, t), in.token(w, t1), w.cols, sums);
            for (int k = 0; k < 4 && i + k < rowCount; ++k) {
                const int row = job.rowBegin + i + k;
                p.out[std::size_t(t) * w.rows + row] = sums[2 * k];
                p.out[std::size_t(t1) * w.rows + row] = sums[2 * k + 1];
            }
        }
    }
}

} // namespace

bool avx2Available()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool avx512Available()
{
    return avx2Available() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

KernelSet kernelSet()
{
    return currentSet().load(std::memory_order_relaxed);
}

void setKernelSet(KernelSet set)
{
    if (set == KernelSet::avx512 && !avx512Available())
        set = KernelSet::avx2;
    if (set == KernelSet::avx2 && !avx2Available())
        set = KernelSet::portable;
    currentSet().store(set);
}

namespace {

// What every job of a product shares: x as each kernel wants it, and for one
// token the sums of x over each quantisation group.
Inputs prepare(const float *x, int tokens, std::span<const Projection> projections)
{
    const KernelSet set = kernelSet();
    Inputs in{.x = x, .cols = projections.front().weight->cols, .tokens = tokens, .avx2 = set != KernelSet::portable,
              .wide = set == KernelSet::avx512 && tokens == 1};
    const bool anyQuantized = std::any_of(projections.begin(), projections.end(),
                                          [](const Projection &p) { return p.weight->format == Linear::Format::q4; });
    // The AVX2 quantised kernels take whole blocks of 64 per group.
    const bool blocksFit = std::all_of(projections.begin(), projections.end(), [](const Projection &p) {
        return p.weight->format != Linear::Format::q4 || p.weight->groupSize % kBlock == 0;
    });
    if (!blocksFit)
        in.avx2 = in.wide = false;
    if (in.avx2 && anyQuantized) {
        in.permuted.resize(std::size_t(tokens) * std::size_t(in.cols));
        for (int t = 0; t < tokens; ++t)
            (in.wide ? permuteWide : permute)(x + std::size_t(t) * in.cols, in.cols,
                                              in.permuted.data() + std::size_t(t) * in.cols);
    }
    if (tokens > 1)
        return in;
    // Projections of one group size share their sums.
    in.groupSums.resize(projections.size());
    for (std::size_t i = 0; i < projections.size(); ++i) {
        const Linear &w = *projections[i].weight;
        std::vector<float> &sums = in.groupSums[i];
        if (w.format != Linear::Format::q4)
            continue;
        if (i > 0 && projections[i - 1].weight->format == Linear::Format::q4 &&
            projections[i - 1].weight->groupSize == w.groupSize) {
            sums = in.groupSums[i - 1];
            continue;
        }
        sums.assign(std::size_t(in.cols / w.groupSize), 0.0f);
        for (std::size_t g = 0; g < sums.size(); ++g)
            for (int k = 0; k < w.groupSize; ++k)
                sums[g] += x[g * std::size_t(w.groupSize) + std::size_t(k)];
    }
    return in;
}

} // namespace

void project(const float *x, int tokens, std::span<const Projection> projections)
{
    if (projections.empty() || tokens <= 0)
        return;
    const Inputs in = prepare(x, tokens, projections);
    if (tokens == 1) {
        // Tasks run through the projections' rows in order, so that a
        // thread's share of them is one stretch of each weight.
        std::vector<int> firstTask(projections.size() + 1, 0);
        for (std::size_t i = 0; i < projections.size(); ++i)
            firstTask[i + 1] = firstTask[i] + (projections[i].weight->rows + kRowsPerTask - 1) / kRowsPerTask;
        WorkerPool::shared().run(firstTask.back(), [&](int task) {
            std::size_t i = 0;
            while (task >= firstTask[i + 1])
                ++i;
            const Projection &p = projections[i];
            const int rowBegin = (task - firstTask[i]) * kRowsPerTask;
            runOneToken(in, p, in.groupSums[i].data(), rowBegin, std::min(p.weight->rows, rowBegin + kRowsPerTask));
        });
        return;
    }

    std::vector<Job> jobs;
    for (int p = 0; p < int(projections.size()); ++p) {
        const int rows = projections[p].weight->rows;
        for (int r = 0; r < rows; r += kRowsPerJob) {
            for (int t = 0; t < tokens; t += kTokensPerJob)
                jobs.push_back({p, r, std::min(rows, r + kRowsPerJob), t, std::min(tokens, t + kTokensPerJob)});
        }
    }
    WorkerPool::shared().run(int(jobs.size()), [&](int index) {
        const Job &job = jobs[std::size_t(index)];
        runManyTokens(in, projections[std::size_t(job.projection)], job);
    });
}

void readRow(const Linear &weight, int row, float *out)
{
    switch (weight.format) {
    case Linear::Format::q4:
        dequantizeRow(weight, row, out);
        return;
    case Linear::Format::bf16: {
        const std::uint16_t *values = static_cast<const std::uint16_t *>(weight.weight) + std::size_t(row) * weight.cols;
        for (int i = 0; i < weight.cols; ++i)
            out[i] = fromBf16(values[i]);
        return;
    }
    case Linear::Format::f32:
        std::memcpy(out, static_cast<const float *>(weight.weight) + std::size_t(row) * weight.cols,
                    sizeof(float) * std::size_t(weight.cols));
        return;
    }
}

void attentionScores(const float *q, const float *keys, std::size_t stride, int count, int dim, float scale,
                     float *scores)
{
    if (kernelSet() != KernelSet::portable)
        return attentionScoresAvx2(q, keys, stride, count, dim, scale, scores);
    for (int p = 0; p < count; ++p)
        scores[p] = dotPortable(q, keys + std::size_t(p) * stride, dim) * scale;
}

void attentionSum(const float *weights, const float *values, std::size_t stride, int count, int dim, float *out)
{
    if (kernelSet() != KernelSet::portable)
        return attentionSumAvx2(weights, values, stride, count, dim, out);
    for (int p = 0; p < count; ++p)
        for (int i = 0; i < dim; ++i)
            out[i] += weights[p] * values[std::size_t(p) * stride + std::size_t(i)];
}

} // namespace pellox::CpuKernels
