// The warp's bilinear sampling with the AVX2 unit, eight pixels a step: for
// one-channel planes each pixel's two pairs of neighbours come from two
// gathers, for four-channel pixels its four neighbours from eight 64-bit
// loads. The
// arithmetic is the plain loop's of beautify_warp.cpp, so both give the same
// bytes; elsewhere that loop serves.
#include "beautify_internal.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GLOWCAM_HAVE_AVX2_KERNEL 1
#endif

namespace face_beautify
{

#ifdef GLOWCAM_HAVE_AVX2_KERNEL

bool bilinear_gray_wide_available()
{
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

// Eight pixels' source byte offsets from their 16.16 coordinates, each
// pixel `1 << unit_shift` bytes, and their fractions' top eight bits.
__attribute__((target("avx2"))) static inline __m256i sample_offsets(const int32_t *sx,
                                                                     const int32_t *sy, __m256i row,
                                                                     int unit_shift, __m256i *ax,
                                                                     __m256i *ay)
{
    const __m256i byte = _mm256_set1_epi32(255);
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sx));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sy));
    *ax = _mm256_and_si256(_mm256_srli_epi32(x, 8), byte);
    *ay = _mm256_and_si256(_mm256_srli_epi32(y, 8), byte);
    return _mm256_slli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(y, 16), row),
                                              _mm256_srli_epi32(x, 16)),
                             unit_shift);
}

// The plain loop for the pixels [from, n) past the last whole step.
// Source rows `below` bytes apart.
static void bilinear_rest(const uint8_t *src, int below, const int32_t *sx, const int32_t *sy,
                          int from, int n, int channels, uint8_t *out, int out_step)
{
    for (int i = from; i < n; ++i) {
        const int xi = sx[i] >> 16, yi = sy[i] >> 16;
        const int ax = (sx[i] >> 8) & 255, ay = (sy[i] >> 8) & 255;
        const uint8_t *p = src + static_cast<ptrdiff_t>(yi) * below + xi * channels;
        for (int c = 0; c < channels; ++c) {
            const int t = p[c] * (256 - ax) + p[c + channels] * ax;
            const int u = p[c + below] * (256 - ax) + p[c + below + channels] * ax;
            out[i * out_step + c] = static_cast<uint8_t>((t * (256 - ay) + u * ay + 32768) >> 16);
        }
    }
}

// One channel's bilinear blend of eight pixels, as the plain loop does it:
// the samples are bits [shift, shift + 8) of p00 and p10, and of p01 and
// p11 `right` bits further up.
__attribute__((target("avx2"))) static inline __m256i blend_channel(__m256i p00, __m256i p01,
                                                                    __m256i p10, __m256i p11,
                                                                    __m256i ax, __m256i ay,
                                                                    int shift, int right = 0)
{
    const __m256i byte = _mm256_set1_epi32(255);
    p00 = _mm256_and_si256(_mm256_srli_epi32(p00, shift), byte);
    p01 = _mm256_and_si256(_mm256_srli_epi32(p01, shift + right), byte);
    p10 = _mm256_and_si256(_mm256_srli_epi32(p10, shift), byte);
    p11 = _mm256_and_si256(_mm256_srli_epi32(p11, shift + right), byte);
    const __m256i t = _mm256_add_epi32(_mm256_slli_epi32(p00, 8),
                                       _mm256_mullo_epi32(_mm256_sub_epi32(p01, p00), ax));
    const __m256i u = _mm256_add_epi32(_mm256_slli_epi32(p10, 8),
                                       _mm256_mullo_epi32(_mm256_sub_epi32(p11, p10), ax));
    return _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(t, 8),
                                          _mm256_mullo_epi32(_mm256_sub_epi32(u, t), ay)),
                         _mm256_set1_epi32(32768)),
        16);
}

__attribute__((target("avx2"))) void bilinear_gray_wide(const uint8_t *src, int width,
                                                        const int32_t *sx, const int32_t *sy, int n,
                                                        uint8_t *out)
{
    const __m256i row = _mm256_set1_epi32(width);
    const int *base = reinterpret_cast<const int *>(src);
    const int *below = reinterpret_cast<const int *>(src + width);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i ax, ay;
        const __m256i at = sample_offsets(sx + i, sy + i, row, 0, &ax, &ay);
        // Little-endian words: byte 0 the sample, byte 1 its right neighbour.
        const __m256i top = _mm256_i32gather_epi32(base, at, 1);
        const __m256i bottom = _mm256_i32gather_epi32(below, at, 1);
        const __m256i o = blend_channel(top, top, bottom, bottom, ax, ay, 0, 8);
        const __m128i words =
            _mm_packus_epi32(_mm256_castsi256_si128(o), _mm256_extracti128_si256(o, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(words, words));
    }
    bilinear_rest(src, width, sx, sy, i, n, 1, out, 1);
}

// a * 256 + (b - a) * ax2 for channels `shift` and `shift` + 16 of the
// four-channel pixels a and b, one in each 16-bit half of a lane (ax2: the
// fraction in both halves). The exact result fits the half, so the
// products' wrap-around does not matter.
__attribute__((target("avx2"))) static inline __m256i blend_across(__m256i a, __m256i b,
                                                                   __m256i ax2, int shift)
{
    const __m256i even = _mm256_set1_epi32(0x00FF00FF);
    a = _mm256_and_si256(_mm256_srli_epi32(a, shift), even);
    b = _mm256_and_si256(_mm256_srli_epi32(b, shift), even);
    return _mm256_add_epi16(_mm256_slli_epi16(a, 8),
                            _mm256_mullo_epi16(_mm256_sub_epi16(b, a), ax2));
}

// (t * 256 + (u - t) * ay + 32768) >> 16 for the horizontal blends in bits
// [at, at + 16) of t (upper row) and u (lower row).
__attribute__((target("avx2"))) static inline __m256i blend_down(__m256i t, __m256i u, __m256i ay,
                                                                 int at)
{
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    t = _mm256_and_si256(_mm256_srli_epi32(t, at), low);
    u = _mm256_and_si256(_mm256_srli_epi32(u, at), low);
    return _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(t, 8),
                                          _mm256_mullo_epi32(_mm256_sub_epi32(u, t), ay)),
                         _mm256_set1_epi32(32768)),
        16);
}

// The pixel pairs at byte offsets a, b (low half) and c, d (high half).
__attribute__((target("avx2"))) static inline __m256
two_pairs(const uint8_t *base, ptrdiff_t a, ptrdiff_t b, ptrdiff_t c, ptrdiff_t d)
{
    const __m128d ab =
        _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(base + a))),
                     reinterpret_cast<const double *>(base + b));
    const __m128d cd =
        _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(base + c))),
                     reinterpret_cast<const double *>(base + d));
    return _mm256_castpd_ps(_mm256_insertf128_pd(_mm256_castpd128_pd256(ab), cd, 1));
}

// Four-channel pixels: a pixel and its right neighbour are one 64-bit load
// (plain loads: the gathers of four or eight measured slower); the horizontal
// blend runs on two channels a 32-bit lane (its result, at most 255 * 256,
// fits sixteen bits), the vertical one on a channel a lane.
__attribute__((target("avx2"))) void bilinear_rgba_wide(const uint8_t *src, int stride,
                                                        const int32_t *sx, const int32_t *sy, int n,
                                                        uint8_t *out, int out_step)
{
    const uint8_t *top = src, *bottom = src + stride;
    int i = 0;
    for (; out_step == 4 && i + 8 <= n; i += 8) {
        const __m256i byte = _mm256_set1_epi32(255);
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sx + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sy + i));
        const __m256i ax = _mm256_and_si256(_mm256_srli_epi32(x, 8), byte);
        const __m256i ay = _mm256_and_si256(_mm256_srli_epi32(y, 8), byte);
        ptrdiff_t at[8];
        for (int k = 0; k < 8; ++k)
            at[k] = static_cast<ptrdiff_t>(sy[i + k] >> 16) * stride + 4 * (sx[i + k] >> 16);
        const __m256 t_a = two_pairs(top, at[0], at[1], at[4], at[5]);
        const __m256 t_b = two_pairs(top, at[2], at[3], at[6], at[7]);
        const __m256 b_a = two_pairs(bottom, at[0], at[1], at[4], at[5]);
        const __m256 b_b = two_pairs(bottom, at[2], at[3], at[6], at[7]);
        const __m256i p00 = _mm256_castps_si256(_mm256_shuffle_ps(t_a, t_b, 0x88));
        const __m256i p01 = _mm256_castps_si256(_mm256_shuffle_ps(t_a, t_b, 0xDD));
        const __m256i p10 = _mm256_castps_si256(_mm256_shuffle_ps(b_a, b_b, 0x88));
        const __m256i p11 = _mm256_castps_si256(_mm256_shuffle_ps(b_a, b_b, 0xDD));
        const __m256i ax2 = _mm256_or_si256(ax, _mm256_slli_epi32(ax, 16));
        const __m256i te = blend_across(p00, p01, ax2, 0), to = blend_across(p00, p01, ax2, 8);
        const __m256i ue = blend_across(p10, p11, ax2, 0), uo = blend_across(p10, p11, ax2, 8);
        __m256i o = blend_down(te, ue, ay, 0);
        o = _mm256_or_si256(o, _mm256_slli_epi32(blend_down(to, uo, ay, 0), 8));
        o = _mm256_or_si256(o, _mm256_slli_epi32(blend_down(te, ue, ay, 16), 16));
        o = _mm256_or_si256(o, _mm256_slli_epi32(blend_down(to, uo, ay, 16), 24));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * i), o);
    }
    bilinear_rest(src, stride, sx, sy, i, n, 4, out, out_step);
}

__attribute__((target("avx2"))) void bilinear_pairs_wide(const uint8_t *src, int width,
                                                         const int32_t *sx, const int32_t *sy,
                                                         int n, uint8_t *out)
{
    const __m256i row = _mm256_set1_epi32(width);
    const int *base = reinterpret_cast<const int *>(src);
    const int *below = reinterpret_cast<const int *>(src + 2 * width);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i ax, ay;
        const __m256i at = sample_offsets(sx + i, sy + i, row, 1, &ax, &ay);
        // A word holds the pair and its right neighbour's pair.
        const __m256i top = _mm256_i32gather_epi32(base, at, 1);
        const __m256i bottom = _mm256_i32gather_epi32(below, at, 1);
        const __m256i o = _mm256_or_si256(
            blend_channel(top, top, bottom, bottom, ax, ay, 0, 16),
            _mm256_slli_epi32(blend_channel(top, top, bottom, bottom, ax, ay, 8, 16), 8));
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(out + 2 * i),
            _mm_packus_epi32(_mm256_castsi256_si128(o), _mm256_extracti128_si256(o, 1)));
    }
    bilinear_rest(src, 2 * width, sx, sy, i, n, 2, out, 2);
}

#else

void bilinear_pairs_wide(const uint8_t *, int, const int32_t *, const int32_t *, int, uint8_t *) {}

void bilinear_rgba_wide(const uint8_t *, int, const int32_t *, const int32_t *, int, uint8_t *, int)
{
}

bool bilinear_gray_wide_available()
{
    return false;
}

void bilinear_gray_wide(const uint8_t *, int, const int32_t *, const int32_t *, int, uint8_t *) {}

#endif

} // namespace face_beautify
