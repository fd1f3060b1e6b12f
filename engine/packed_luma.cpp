// The packed-luma comparison: AVX2 where the processor has it (chosen once
// at run time), a plain loop otherwise and for the tail of a row.
#include "packed_luma.h"

#include <cstddef>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define GLOWCAM_PACKED_LUMA_AVX2 1
#endif

static bool equal_from(const uint8_t *luma, const uint8_t *packed, uint32_t x, uint32_t width)
{
    uint8_t diff = 0;
    for (; x < width; ++x)
        diff |= uint8_t(luma[x] ^ packed[2 * size_t(x)]);
    return diff == 0;
}

#ifdef GLOWCAM_PACKED_LUMA_AVX2
// 32 luma samples a step: the Y bytes of 64 packed bytes, packed to bytes
// in their own order, against 32 bytes of the luma row. A step reads one
// byte after its last luma sample, so the row's last sample is left to
// the tail.
__attribute__((target("avx2"))) static bool equal_avx2(const uint8_t *luma, const uint8_t *packed,
                                                       uint32_t width)
{
    const __m256i low_bytes = _mm256_set1_epi16(0x00ff);
    __m256i diff = _mm256_setzero_si256();
    uint32_t x = 0;
    for (; x + 32 < width; x += 32) {
        const uint8_t *at = packed + 2 * size_t(x);
        const __m256i a =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at)), low_bytes);
        const __m256i b = _mm256_and_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 32)), low_bytes);
        // packus interleaves the 128-bit lanes; the permute puts them back.
        const __m256i y = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xd8);
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(luma + x));
        diff = _mm256_or_si256(diff, _mm256_xor_si256(y, l));
        // A changed row stops within 256 samples.
        if ((x & 255) == 224 && !_mm256_testz_si256(diff, diff))
            return false;
    }
    return _mm256_testz_si256(diff, diff) && equal_from(luma, packed, x, width);
}
#endif

bool packed_luma_equal(const uint8_t *luma, const uint8_t *packed, uint32_t width)
{
#ifdef GLOWCAM_PACKED_LUMA_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return equal_avx2(luma, packed, width);
#endif
    return equal_from(luma, packed, 0, width);
}
