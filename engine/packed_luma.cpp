// The packed-pair comparison: AVX2 where the processor has it (chosen once
// at run time), a plain loop otherwise and for the tail of a row.
#include "packed_luma.h"

#include <cstddef>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define GLOWCAM_PACKED_PAIR_AVX2 1
#endif

// Pixels from `x` on (x even); the mean rounds up, as libyuv's does.
static bool equal_from(const block_pair &b, const uint8_t *r0, const uint8_t *r1, uint32_t x,
                       uint32_t width, packed_order o)
{
    unsigned diff = 0;
    for (; x < width; x += 2) {
        const size_t at = 2 * size_t(x), c = x / 2;
        diff |= (b.y0[x] ^ r0[at + o.y]) | (b.y1[x] ^ r1[at + o.y]);
        if (x + 1 < width)
            diff |= (b.y0[x + 1] ^ r0[at + o.y + 2]) | (b.y1[x + 1] ^ r1[at + o.y + 2]);
        diff |= (b.u[c] ^ ((r0[at + o.u] + r1[at + o.u] + 1) >> 1)) |
                (b.v[c] ^ ((r0[at + o.v] + r1[at + o.v] + 1) >> 1));
    }
    return diff == 0;
}

#ifdef GLOWCAM_PACKED_PAIR_AVX2
// The bytes at `phase` (0 or 1) of each 16-bit word of a and b, packed in
// their own order.
__attribute__((target("avx2"))) static inline __m256i pick_bytes(__m256i a, __m256i b, int phase)
{
    const __m256i low = _mm256_set1_epi16(0x00ff);
    if (phase) {
        a = _mm256_srli_epi16(a, 8);
        b = _mm256_srli_epi16(b, 8);
    } else {
        a = _mm256_and_si256(a, low);
        b = _mm256_and_si256(b, low);
    }
    // packus interleaves the 128-bit lanes; the permute puts them back.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xd8);
}

// 32 pixels a step: 64 bytes of each packed row. The luma bytes against
// the block's luma; the rows' mean, its chroma bytes (U, V, U, V, ... for
// YUY2 and UYVY, V, U, ... for YVYU) against the block's U and V samples
// interleaved the same way.
__attribute__((target("avx2"))) static bool equal_avx2(const block_pair &b, const uint8_t *r0,
                                                       const uint8_t *r1, uint32_t width,
                                                       packed_order o)
{
    const int luma_phase = o.y & 1, chroma_phase = luma_phase ^ 1;
    const bool u_first = o.u < o.v;
    __m256i diff = _mm256_setzero_si256();
    uint32_t x = 0;
    // 64 bytes of each row a step, all inside the row's pixel pairs.
    for (; x + 32 <= width; x += 32) {
        const size_t at = 2 * size_t(x);
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r0 + at));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r0 + at + 32));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r1 + at));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r1 + at + 32));
        const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b.y0 + x));
        const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b.y1 + x));
        diff = _mm256_or_si256(diff, _mm256_xor_si256(pick_bytes(a0, b0, luma_phase), y0));
        diff = _mm256_or_si256(diff, _mm256_xor_si256(pick_bytes(a1, b1, luma_phase), y1));
        const __m256i mean =
            pick_bytes(_mm256_avg_epu8(a0, a1), _mm256_avg_epu8(b0, b1), chroma_phase);
        // The block's 16 U and 16 V samples, interleaved in the frame's order.
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b.u + x / 2));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b.v + x / 2));
        const __m128i first = u_first ? u : v, second = u_first ? v : u;
        const __m256i uv =
            _mm256_set_m128i(_mm_unpackhi_epi8(first, second), _mm_unpacklo_epi8(first, second));
        diff = _mm256_or_si256(diff, _mm256_xor_si256(mean, uv));
        if ((x & 255) == 224 && !_mm256_testz_si256(diff, diff))
            return false;
    }
    return _mm256_testz_si256(diff, diff) && equal_from(b, r0, r1, x, width, o);
}
#endif

bool packed_pair_equal(const block_pair &block, const uint8_t *row0, const uint8_t *row1,
                       uint32_t width, packed_order order)
{
#ifdef GLOWCAM_PACKED_PAIR_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return equal_avx2(block, row0, row1, width, order);
#endif
    return equal_from(block, row0, row1, 0, width, order);
}
