// Colour regions (BGRA, RGBA) to YUV 4:2:0 for the tone edits and their
// changes back onto the colour channels. BT.601 full range, the same integer
// weights both ways. Pixels are read and written as 32-bit words so that the
// loops vectorise; RS and BS are the bit shifts of red and blue in a word.
#include <algorithm>
#include <cstring>

#include "beautify_internal.h"

namespace face_beautify
{

namespace
{

inline int clamp_byte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

inline uint32_t word_at(const uint8_t *p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Luma of one row of pixels.
template <int RS, int BS>
inline void luma_row(const uint8_t *__restrict row, int w, uint8_t *__restrict out)
{
    for (int x = 0; x < w; ++x) {
        const uint32_t p = word_at(row + 4 * x);
        const int R = (p >> RS) & 255, G = (p >> 8) & 255, B = (p >> BS) & 255;
        out[x] = static_cast<uint8_t>((77 * R + 150 * G + 29 * B + 128) >> 8);
    }
}

// Chroma from a 2 x 2 block's colour sums.
inline uint8_t chroma_u(int R, int G, int B)
{
    const int l = (77 * R + 150 * G + 29 * B + 512) >> 10;
    return static_cast<uint8_t>(clamp_byte(128 + (((((B + 2) >> 2) - l) * 144 + 128) >> 8)));
}
inline uint8_t chroma_v(int R, int G, int B)
{
    const int l = (77 * R + 150 * G + 29 * B + 512) >> 10;
    return static_cast<uint8_t>(clamp_byte(128 + (((((R + 2) >> 2) - l) * 183 + 128) >> 8)));
}

// Chroma of the blocks over two rows: `pairs` whole blocks, then one of a
// single column when `odd` (its pixels taken twice).
template <int RS, int BS>
inline void chroma_row(const uint8_t *__restrict r0, const uint8_t *__restrict r1, int pairs,
                       bool odd, uint8_t *__restrict u, uint8_t *__restrict v)
{
    for (int cx = 0; cx < pairs; ++cx) {
        const uint32_t a = word_at(r0 + 8 * cx), b = word_at(r0 + 8 * cx + 4);
        const uint32_t c = word_at(r1 + 8 * cx), d = word_at(r1 + 8 * cx + 4);
        const int R = static_cast<int>(((a >> RS) & 255) + ((b >> RS) & 255) + ((c >> RS) & 255) +
                                       ((d >> RS) & 255));
        const int G = static_cast<int>(((a >> 8) & 255) + ((b >> 8) & 255) + ((c >> 8) & 255) +
                                       ((d >> 8) & 255));
        const int B = static_cast<int>(((a >> BS) & 255) + ((b >> BS) & 255) + ((c >> BS) & 255) +
                                       ((d >> BS) & 255));
        u[cx] = chroma_u(R, G, B);
        v[cx] = chroma_v(R, G, B);
    }
    if (odd) {
        const uint32_t a = word_at(r0 + 8 * pairs), c = word_at(r1 + 8 * pairs);
        const int R = static_cast<int>(2 * (((a >> RS) & 255) + ((c >> RS) & 255)));
        const int G = static_cast<int>(2 * (((a >> 8) & 255) + ((c >> 8) & 255)));
        const int B = static_cast<int>(2 * (((a >> BS) & 255) + ((c >> BS) & 255)));
        u[pairs] = chroma_u(R, G, B);
        v[pairs] = chroma_v(R, G, B);
    }
}

// A row pair at a time, so that each pixel is read from memory once: luma
// per pixel, chroma from the block's mean colour (a block cut by the
// region's odd bottom edge takes its row twice), the copies.
template <int RS, int BS> void to_yuv420(const uint8_t *px, int stride, const region_yuv &yuv)
{
    const int w = yuv.w, h = yuv.h, cw = yuv.cw;
    for (int cy = 0; cy < yuv.ch; ++cy) {
        const int y0 = 2 * cy, y1 = std::min(y0 + 1, h - 1);
        const uint8_t *r0 = px + static_cast<ptrdiff_t>(y0) * stride;
        const uint8_t *r1 = px + static_cast<ptrdiff_t>(y1) * stride;
        for (int y = y0; y <= y1; ++y) {
            const uint8_t *row = y == y0 ? r0 : r1;
            uint8_t *out = yuv.y + static_cast<ptrdiff_t>(y) * w;
            luma_row<RS, BS>(row, w, out);
            std::memcpy(yuv.y0 + static_cast<ptrdiff_t>(y) * w, out, static_cast<size_t>(w));
        }
        uint8_t *u = yuv.u + static_cast<ptrdiff_t>(cy) * cw;
        uint8_t *v = yuv.v + static_cast<ptrdiff_t>(cy) * cw;
        chroma_row<RS, BS>(r0, r1, w / 2, w / 2 < cw, u, v);
        std::memcpy(yuv.u0 + static_cast<ptrdiff_t>(cy) * cw, u, static_cast<size_t>(cw));
        std::memcpy(yuv.v0 + static_cast<ptrdiff_t>(cy) * cw, v, static_cast<size_t>(cw));
    }
}

// A pixel with its luma and chroma changes; no change gives the same word.
template <int RS, int BS> inline uint32_t changed(uint32_t p, int dy, int du, int dv)
{
    const int R = clamp_byte(static_cast<int>((p >> RS) & 255) + dy + ((359 * dv + 128) >> 8));
    const int G =
        clamp_byte(static_cast<int>((p >> 8) & 255) + dy - ((88 * du + 183 * dv + 128) >> 8));
    const int B = clamp_byte(static_cast<int>((p >> BS) & 255) + dy + ((454 * du + 128) >> 8));
    const uint32_t keep = ~((255u << RS) | (255u << 8) | (255u << BS));
    return (p & keep) | static_cast<uint32_t>(R) << RS | static_cast<uint32_t>(G) << 8 |
           static_cast<uint32_t>(B) << BS;
}

// One row's pixels [2 c0, 2 c1) (pairs sharing a chroma sample), and the
// single last pixel when `last` is set.
template <int RS, int BS>
inline void changes_row(const uint8_t *__restrict Y, const uint8_t *__restrict Y0,
                        const uint8_t *__restrict U, const uint8_t *__restrict U0,
                        const uint8_t *__restrict V, const uint8_t *__restrict V0, int c0, int c1,
                        int last, uint8_t *__restrict row)
{
    for (int c = c0; c < c1; ++c) {
        const int du = U[c] - U0[c], dv = V[c] - V0[c];
        for (int k = 0; k < 2; ++k) {
            const int x = 2 * c + k;
            const uint32_t p = changed<RS, BS>(word_at(row + 4 * x), Y[x] - Y0[x], du, dv);
            std::memcpy(row + 4 * x, &p, 4);
        }
    }
    if (last >= 0) {
        const int x = 2 * last;
        const uint32_t p = changed<RS, BS>(word_at(row + 4 * x), Y[x] - Y0[x], U[last] - U0[last],
                                           V[last] - V0[last]);
        std::memcpy(row + 4 * x, &p, 4);
    }
}

template <int RS, int BS>
void changes_back(const region_yuv &yuv, const span *touched, uint8_t *px, int stride)
{
    const int w = yuv.w, cw = yuv.cw, pairs = w / 2;
    for (int y = 0; y < yuv.h; ++y) {
        const span s = touched[y];
        if (s.hi <= s.lo)
            continue;
        const ptrdiff_t c_row = static_cast<ptrdiff_t>(y / 2) * cw;
        const int c0 = s.lo / 2, c1 = std::min(pairs, (s.hi + 1) / 2);
        // An odd width's last pixel has a chroma sample of its own.
        const int last = pairs < cw && s.hi > 2 * pairs ? pairs : -1;
        changes_row<RS, BS>(yuv.y + static_cast<ptrdiff_t>(y) * w,
                            yuv.y0 + static_cast<ptrdiff_t>(y) * w, yuv.u + c_row, yuv.u0 + c_row,
                            yuv.v + c_row, yuv.v0 + c_row, c0, c1, last,
                            px + static_cast<ptrdiff_t>(y) * stride);
    }
}

} // namespace

GLOWCAM_BEAUTIFY_HOT void rgba_to_yuv420(const uint8_t *px, int stride, int ri, int bi,
                                         const region_yuv &yuv)
{
    (void)bi;
    if (ri == 0)
        to_yuv420<0, 16>(px, stride, yuv);
    else
        to_yuv420<16, 0>(px, stride, yuv);
}

GLOWCAM_BEAUTIFY_HOT void yuv420_changes_to_rgba(const region_yuv &yuv, const span *touched, int ri,
                                                 int bi, uint8_t *px, int stride)
{
    (void)bi;
    if (ri == 0)
        changes_back<0, 16>(yuv, touched, px, stride);
    else
        changes_back<16, 0>(yuv, touched, px, stride);
}

} // namespace face_beautify
